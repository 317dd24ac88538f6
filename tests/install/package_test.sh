#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# ./dev package and ./dev install with ./dev uninstall, in a build folder of their own, with
# the page when WEB is not off (its web build beside it, BUILD-web).
#   package_test.sh package SOURCE VERSION BUILD    the package: its files, fields, times, lintian
#   package_test.sh uninstall SOURCE VERSION BUILD  install into a prefix with files of others,
#                                                   uninstall, and only those files are left
set -eu
export TZ=UTC  # ar and dpkg-deb show times in local time
mode=$1 source=$2 version=$3 build=$4
tmp=$(mktemp -d "${TMPDIR:-/tmp}/package-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
web=${WEB:-off}
dev() { PACKAGE_DIR="$build" WEB="$web" JOBS=${JOBS:-4} "$source/dev" "$@"; }

package() {
  epoch=1700000000  # 2023-11-14 22:13:20 UTC
  SOURCE_DATE_EPOCH=$epoch dev package > "$tmp/out" 2> "$tmp/log" || { tail -40 "$tmp/log"; fail "./dev package failed"; }
  deb=$(tail -1 "$tmp/out")
  [ -f "$deb" ] || fail "./dev package named no package: $(cat "$tmp/out")"
  grep -q "sudo apt install $deb" "$tmp/log" || fail "./dev package does not say how to install it"
  # No test was configured or built for the package.
  grep -q '^BUILD_TESTING:BOOL=OFF' "$build/CMakeCache.txt" || fail "the package's build has the tests on"
  [ ! -e "$build/bin/unit_tests" ] || fail "the package's build built the tests"

  [ "$(dpkg-deb -f "$deb" Package)" = artgroup-programs ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version), the project's is $version"
  dpkg-deb -f "$deb" Maintainer | grep -q '<.*@.*>' || fail "no maintainer"
  dpkg-deb -f "$deb" Description | grep -q 'appform' || fail "no description"
  long=$(dpkg-deb -f "$deb" Description | awk 'length > 80' | head -1)
  [ -z "$long" ] || fail "a description line over 80 columns: $long"
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libsdl2-2.0-0 libtinfo6 libstdc++6 libc6; do
    echo "$depends" | grep -q "\\b$lib\\b" || fail "Depends lacks $lib: $depends"
  done

  # The files, and nothing else.
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort > "$tmp/files"
  sort > "$tmp/expected" <<LIST
./usr/bin/appform
./usr/bin/appform-door
./usr/bin/appform-window
./usr/bin/rosterview
./usr/bin/rosterview-door
./usr/bin/rosterview-window
./usr/share/doc/artgroup-programs/README.md
./usr/share/doc/artgroup-programs/changelog.gz
./usr/share/doc/artgroup-programs/copyright
./usr/share/doc/artgroup-programs/door.md
./usr/share/man/man1/appform-door.1.gz
./usr/share/man/man1/appform-window.1.gz
./usr/share/man/man1/appform.1.gz
./usr/share/man/man1/rosterview-door.1.gz
./usr/share/man/man1/rosterview-window.1.gz
./usr/share/man/man1/rosterview.1.gz
LIST
  if [ "$web" != off ]; then
    # The whole page as its build lists it, and lintian's note on it.
    { sed 's|^|./usr/share/artgroup-programs/page/|' "$build-web/page_files.txt"
      echo ./usr/share/lintian/overrides/artgroup-programs
    } | sort -o "$tmp/expected" - "$tmp/expected"
    grep -qx './usr/share/artgroup-programs/page/appform-facts.json' "$tmp/expected" || fail "the page's list lacks appform-facts.json"
  fi
  diff -u "$tmp/expected" "$tmp/files" || fail "the package holds other files than the programs, pages and documents"
  dpkg-deb -c "$deb" | grep '^-rwxr-xr-x .* ./usr/bin/appform$' > /dev/null || fail "appform is not executable"

  # Every time is SOURCE_DATE_EPOCH's: the archive's members, the files, the gzip headers.
  for member in $(ar t "$deb"); do
    [ "$(ar tv "$deb" "$member" | awk '{print $4, $5, $6, $7}')" = "Nov 14 22:13 2023" ] ||
      fail "archive member $member: $(ar tv "$deb" "$member")"
  done
  other=$(dpkg-deb -c "$deb" | awk '$4 " " $5 != "2023-11-14 22:13"' | head -1)
  [ -z "$other" ] || fail "a file with another time: $other"
  mkdir "$tmp/unpacked"
  dpkg-deb -x "$deb" "$tmp/unpacked"
  for gz in "$tmp"/unpacked/usr/share/man/man1/*.gz "$tmp/unpacked/usr/share/doc/artgroup-programs/changelog.gz"; do
    # Header bytes 4-7 are the time, bit 3 of byte 3 a stored name: both empty.
    [ "$(od -An -tx1 -j3 -N5 "$gz" | tr -d ' ')" = 0000000000 ] || fail "$gz: a name or time in its gzip header"
  done

  # The manual pages carry the version and the changelog's date; the changelog is the repo's.
  date=$(sed -n 's/^ -- .*>  //p' "$source/debian/changelog" | head -1)
  date=$(date -u -d "$date" +%Y-%m-%d)
  for page in "$tmp"/unpacked/usr/share/man/man1/*.gz; do
    zcat "$page" | grep -m1 '^\.TH' | grep -qF "\"$date\" \"artgroup-programs $version\"" ||
      fail "$page: $(zcat "$page" | grep -m1 '^\.TH')"
  done
  if [ "$web" != off ]; then
    # The packaged page is the built one, byte for byte.
    while read -r f; do
      cmp -s "$build-web/page/$f" "$tmp/unpacked/usr/share/artgroup-programs/page/$f" || fail "the packaged page's $f is not the built one"
    done < "$build-web/page_files.txt"
  fi
  zcat "$tmp/unpacked/usr/share/doc/artgroup-programs/changelog.gz" | cmp -s - "$source/debian/changelog" ||
    fail "the changelog is not debian/changelog"
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$tmp/unpacked/usr/share/doc/artgroup-programs/copyright" || fail "the copyright file is not machine-readable"

  # The packaged program is the built one, stripped, and says the version and licence.
  out=$("$tmp/unpacked/usr/bin/appform" --version)
  [ "$(echo "$out" | head -1)" = "appform $version" ] || fail "the packaged appform's version: $out"
  echo "$out" | grep -q '^License: GPL-2.0-or-later' || fail "no licence line in --version: $out"
  for p in "$tmp"/unpacked/usr/bin/*; do
    readelf -S "$p" | grep -q '\.comment\|\.symtab' && fail "$p keeps .comment or symbols"
    readelf -d "$p" | grep -q 'BIND_NOW' || fail "$p: no BIND_NOW"
    readelf -h "$p" | grep -q 'DYN' || fail "$p is not position-independent"
    # No path of the source or build folder compiled in (source locations, debug information).
    for tree in "$source" "$build"; do
      ! grep -qF "$(realpath "$tree")" "$p" || fail "$p holds the path $(realpath "$tree")"
    done
  done

  # Debian's own checker, where it is installed (./dev test installs it): not one remark.
  if command -v lintian > /dev/null; then
    lintian -I "$deb" > "$tmp/lintian" 2>&1 || true
    grep -v 'running with root privileges' "$tmp/lintian" > "$tmp/remarks" || true
    [ ! -s "$tmp/remarks" ] || { cat "$tmp/remarks"; fail "lintian has remarks"; }
    echo "lintian -I: nothing to say"
  else
    echo "lintian is not installed: not run"
  fi
  echo "ok: $deb, $(stat -c %s "$deb") bytes"
}

round_trip() {
  prefix="$tmp/prefix with space"
  # Someone else's files where the programs go, and an empty folder that was there before.
  mkdir -p "$prefix/bin" "$prefix/share/man/man1" "$prefix/share/doc"
  echo other > "$prefix/bin/other"
  echo other > "$prefix/share/man/man1/other.1"
  find "$prefix" | sort > "$tmp/before"
  PATH=/usr/bin:/bin dev install "$prefix" > "$tmp/out" 2> "$tmp/log" || { tail -40 "$tmp/log"; fail "./dev install failed"; }
  [ -x "$prefix/bin/appform" ] || fail "no appform installed"
  [ -f "$prefix/share/man/man1/appform.1.gz" ] || fail "no manual page installed"
  grep -qF "export PATH=\"$prefix/bin:\$PATH\"" "$tmp/log" || fail "install does not say how to put $prefix/bin on PATH"
  PATH="$prefix/bin:/usr/bin:/bin" dev install "$prefix" > "$tmp/out" 2> "$tmp/log2" || fail "the second install failed"
  ! grep -q "not on PATH" "$tmp/log2" || fail "install asks for $prefix/bin on PATH although it is there"

  dev uninstall "$prefix" 2> "$tmp/log" || { cat "$tmp/log"; fail "./dev uninstall failed"; }
  find "$prefix" | sort > "$tmp/after"
  diff -u "$tmp/before" "$tmp/after" || fail "uninstall left other than what was there before"
  [ "$(cat "$prefix/bin/other")" = other ] || fail "uninstall touched another file"
  ! dev uninstall "$prefix" 2> "$tmp/log" || fail "a second uninstall succeeded"

  # Into a fresh prefix: afterwards not even the prefix is left.
  dev install "$tmp/fresh" > /dev/null 2> "$tmp/log" || fail "install into a fresh prefix"
  dev uninstall "$tmp/fresh" 2> "$tmp/log" || fail "uninstall from a fresh prefix"
  [ ! -e "$tmp/fresh" ] || fail "left in a fresh prefix: $(find "$tmp/fresh")"
  echo "ok: install and uninstall"
}

case "$mode" in
  package) package ;;
  uninstall) round_trip ;;
  *) fail "mode: $mode" ;;
esac
