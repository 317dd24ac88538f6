#!/bin/sh
# ./dev package in a build of its own (the programs alone, no page): the Debian package holds
# the four programs, their manual pages and the README, carries the programs' own version, and
# depends on what its binaries link (SDL2 among them).
set -eu
source=$1
version=$2  # project(... VERSION ...), from ctest
tmp=$(mktemp -d "${TMPDIR:-/tmp}/package-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake -S "$source" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > "$tmp/log"
BUILD_DIR="$tmp/build" WEB=off JOBS=${JOBS:-4} "$source/dev" package > "$tmp/out" 2> "$tmp/log" ||
  { tail -40 "$tmp/log"; fail "./dev package failed"; }
deb=$(tail -1 "$tmp/out")
[ -f "$deb" ] || fail "./dev package named no package: $(cat "$tmp/out")"

[ "$(dpkg-deb -f "$deb" Package)" = artgroup-programs ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version), programs say $version"
dpkg-deb -f "$deb" Maintainer | grep -q '<.*@.*>' || fail "no maintainer"
dpkg-deb -f "$deb" Description | grep -q 'appform' || fail "no description"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsdl2-2.0-0 libtinfo6 libstdc++6 libc6; do
  echo "$depends" | grep -q "\\b$lib\\b" || fail "Depends lacks $lib: $depends"
done

# The files, and nothing else.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort > "$tmp/files"
cat > "$tmp/expected" <<LIST
./usr/bin/appform
./usr/bin/appform-window
./usr/bin/rosterview
./usr/bin/rosterview-window
./usr/share/doc/artgroup-programs/README.md
./usr/share/man/man1/appform-window.1
./usr/share/man/man1/appform.1
./usr/share/man/man1/rosterview-window.1
./usr/share/man/man1/rosterview.1
LIST
sort -o "$tmp/expected" "$tmp/expected"
diff -u "$tmp/expected" "$tmp/files" || fail "the package holds other files than the programs, pages and README"
dpkg-deb -c "$deb" | grep '^-rwxr-xr-x .* ./usr/bin/appform$' > /dev/null || fail "appform is not executable"

# The packaged program is the built one and says the version.
mkdir "$tmp/unpacked"
dpkg-deb -x "$deb" "$tmp/unpacked"
[ "$("$tmp/unpacked/usr/bin/appform" --version)" = "appform $version" ] || fail "the packaged appform's version"
echo "ok: $deb"
