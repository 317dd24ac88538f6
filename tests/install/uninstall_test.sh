#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# ./dev install and ./dev uninstall where another user (nobody) can reach into the prefix, where
# the user changed what was installed, where the record says more than install wrote, and with
# a prefix spelled another way. Run as root: root's uninstall is the one that can do harm.
# cmake and dpkg-query are stand-ins: the stand-in install copies a small tree, as CMake's
# install rules would (writing through whatever links it meets), and writes its manifest.
set -eu
source=$1
if [ "$(id -u)" != 0 ] || ! id nobody > /dev/null 2>&1; then
  echo "needs root and the user nobody: skipped"
  exit 77
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/uninstall-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"  # nobody walks in, as into any folder of the system
mkdir "$tmp/stubs" "$tmp/tree" "$tmp/tree/bin" "$tmp/tree/share" "$tmp/tree/share/man" \
  "$tmp/tree/share/man/man1" "$tmp/tree/share/doc" "$tmp/tree/share/doc/artgroup-programs"
printf '#!/bin/sh\necho appform\n' > "$tmp/tree/bin/appform"
printf '#!/bin/sh\necho rosterview\n' > "$tmp/tree/bin/rosterview"
chmod 755 "$tmp/tree/bin/appform" "$tmp/tree/bin/rosterview"
echo "appform manual" | gzip -9n > "$tmp/tree/share/man/man1/appform.1.gz"
echo "# the user's README" > "$tmp/tree/share/doc/artgroup-programs/README.md"
cat > "$tmp/stubs/cmake" <<STUB
#!/bin/sh
case "\$1" in
  --install)
    root="\${DESTDIR:-}\$4"
    mkdir -p "\$root"
    cp -R "$tmp/tree/." "\$root/"
    # CMake's manifest has no line end after its last line.
    printf %s "\$(cd "$tmp/tree" && find . -type f | sed "s|^\\.|\$root|")" > "\$2/install_manifest.txt" ;;
  --build) ;;
  *) while [ "\$1" != -B ]; do shift; done; mkdir -p "\$2"; : > "\$2/programs.txt" ;;
esac
STUB
printf '#!/bin/sh\necho "install ok installed"\n' > "$tmp/stubs/dpkg-query"
chmod +x "$tmp/stubs/cmake" "$tmp/stubs/dpkg-query"

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
dev() { PATH="$tmp/stubs:$PATH" PACKAGE_DIR="$tmp/build" WEB=off "$source/dev" "$@"; }
as_nobody() { setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups sh -c "$1"; }
installed() { # prefix: what the install put there and nothing is missing
  for f in bin/appform bin/rosterview share/man/man1/appform.1.gz share/doc/artgroup-programs/README.md; do
    [ -f "$1/$f" ] || { echo "$1/$f missing" >&2; return 1; }
  done
}
install_fresh() { # prefix
  rm -rf "$1"
  dev install "$1" > /dev/null 2> "$tmp/install.log" || { cat "$tmp/install.log" >&2; fail "install into $1"; }
}
uninstall() { # prefix: exit code in $code, messages in $tmp/log
  set +e
  dev uninstall "$1" > /dev/null 2> "$tmp/log"
  code=$?
  set -e
}
# A folder elsewhere that root cares about, holding files with the installed names and bytes.
victim=$tmp/victim
mkdir "$victim"
cp "$tmp/tree/bin/appform" "$tmp/tree/share/man/man1/appform.1.gz" "$victim/"
victim_sum=$(cd "$victim" && sha256sum appform appform.1.gz)
victim_intact() { [ "$(cd "$victim" && sha256sum appform appform.1.gz 2>&1)" = "$victim_sum" ]; }
p=$tmp/prefix
record=$p/share/artgroup-programs/installed.txt

# Links out of the prefix: a folder on the way to installed files swapped for a link to the
# victim, by nobody who was given share/man, and by root's own mistake for bin.
install_fresh "$p"
chown nobody "$p/share/man"
as_nobody "mv '$p/share/man/man1' '$p/share/man/old' && ln -s '$victim' '$p/share/man/man1'"
mv "$p/bin" "$p/bin.old"
ln -s "$victim" "$p/bin"
uninstall "$p"
victim_intact || fail "uninstall removed files through a link: $(ls "$victim")"
[ $code = 1 ] || fail "uninstall through links exits $code, not 1"
grep -q "kept $p/share/man/man1/appform.1.gz: $p/share/man/man1 is a link" "$tmp/log" ||
  fail "the manual page kept through a link is not named: $(cat "$tmp/log")"
grep -q "kept $p/bin/appform: $p/bin is a link" "$tmp/log" || fail "appform kept is not named: $(cat "$tmp/log")"
[ ! -e "$p/share/doc/artgroup-programs/README.md" ] || fail "the README, reached without links, was kept"

# The prefix itself given to nobody, who swaps bin: the record could be theirs, nothing is removed.
install_fresh "$p"
chown nobody "$p"
as_nobody "mv '$p/bin' '$p/bin.old' && ln -s '$victim' '$p/bin'"
uninstall "$p"
victim_intact || fail "uninstall from a prefix of nobody's removed files through a link"
[ $code = 1 ] || fail "uninstall from a prefix of nobody's exits $code"
grep -q "$p belongs to nobody" "$tmp/log" || fail "the refusal does not say whose the prefix is: $(cat "$tmp/log")"
[ -f "$p/bin.old/appform" ] && [ -f "$p/share/doc/artgroup-programs/README.md" ] ||
  fail "files were removed from a prefix whose record was not trusted"

# What the user changed stays, named; the rest goes.
install_fresh "$p"
echo "my own notes" >> "$p/share/doc/artgroup-programs/README.md"
uninstall "$p"
[ $code = 1 ] || fail "uninstall that kept a file exits $code"
grep -q "my own notes" "$p/share/doc/artgroup-programs/README.md" 2> /dev/null || fail "the changed README was removed"
grep -q "kept $p/share/doc/artgroup-programs/README.md: changed since the install" "$tmp/log" ||
  fail "the changed README is not named with why: $(cat "$tmp/log")"
[ ! -e "$p/bin/appform" ] || fail "an unchanged program was kept"
# Put right, the next uninstall takes it and the rest.
mkdir -p "$p/share/doc/artgroup-programs"
cp "$tmp/tree/share/doc/artgroup-programs/README.md" "$p/share/doc/artgroup-programs/README.md"
uninstall "$p"
[ $code = 0 ] && [ ! -e "$p" ] || fail "the second uninstall left $(find "$p" 2>&1 | head -3)"

# A record that says more than install wrote, or that others could have written, is refused
# whole: nothing is removed, exit 1.
mkdir -p "$tmp/elsewhere/d"
cp "$tmp/tree/bin/appform" "$tmp/elsewhere/x"
cp "$tmp/tree/bin/appform" "$tmp/x"
sum=$(sha256sum < "$tmp/elsewhere/x" | cut -c1-64)
# what is done to the fresh install | what the message says
while IFS='|' read -r change says; do
  install_fresh "$p"
  sh -c "$change" || fail "$change: could not be done"
  uninstall "$p"
  [ $code = 1 ] || fail "$change: exit code $code"
  grep -qF -- "$says" "$tmp/log" || fail "$change: the message should say \"$says\": $(cat "$tmp/log")"
  installed "$p" || fail "$change: files were removed"
  [ -f "$tmp/elsewhere/x" ] && [ -d "$tmp/elsewhere/d" ] && [ -f "$tmp/x" ] || fail "$change: removed a file outside the prefix"
done <<CASES
echo 'file $sum $tmp/elsewhere/x' >> '$record'|an absolute path, outside the prefix
echo 'file $sum ../../x' >> '$record'|a path with '..'
echo 'dir - $tmp/elsewhere/d' >> '$record'|an absolute path, outside the prefix
echo 'file $sum bin/../../x' >> '$record'|a path with '..'
echo 'rm -rf /' >> '$record'|not a line install writes
chown nobody '$record'|belongs to nobody
chmod 666 '$record'|can be written by others
chown nobody '$p/share/artgroup-programs'|$p/share/artgroup-programs belongs to nobody
chmod 777 '$p/share'|$p/share can be written by others
ln '$record' '$tmp/record-link'|2 names
cp '$record' '$tmp/record-copy' && ln -sf '$tmp/record-copy' '$record'|a link is not followed
CASES

# Nor does the install write through a link where a folder of the prefix goes.
rm -rf "$p"
mkdir -p "$p"
ln -s "$victim" "$p/bin"
printf 'not a program' > "$victim/rosterview"
set +e
dev install "$p" > /dev/null 2> "$tmp/log"
code=$?
set -e
[ $code = 1 ] || fail "install through a link exits $code"
grep -q "$p/bin is a link, not a folder" "$tmp/log" || fail "install through a link says: $(cat "$tmp/log")"
[ "$(cat "$victim/rosterview")" = "not a program" ] && victim_intact || fail "install wrote through a link"
rm "$victim/rosterview" "$p/bin"

# An install cut short (a folder stands where the manual page goes) leaves nothing that its
# record does not name: the uninstall takes all it put there.
rm -rf "$p"
mkdir -p "$p/share/man/man1/appform.1.gz"
set +e
dev install "$p" > /dev/null 2> "$tmp/log"
code=$?
set -e
[ $code = 1 ] || fail "an install cut short exits $code"
[ -f "$p/bin/appform" ] || fail "the install was cut short before the programs: $(cat "$tmp/log")"
uninstall "$p"
left=$(cd "$p" && find . | sort | tr '\n' ' ')
[ "$left" = ". ./share ./share/man ./share/man/man1 ./share/man/man1/appform.1.gz " ] ||
  fail "after an install cut short and an uninstall, left: $left ($(cat "$tmp/log"))"

# Installing into a folder of nobody's is refused before anything is built or installed.
mkdir "$tmp/nobodys"
chown nobody "$tmp/nobodys"
set +e
dev install "$tmp/nobodys/p" > /dev/null 2> "$tmp/log"
code=$?
set -e
[ $code = 2 ] || fail "install under a folder of nobody's exits $code"
[ "$(wc -l < "$tmp/log")" = 1 ] && grep -q "cannot install in $tmp/nobodys/p: $tmp/nobodys belongs to nobody" "$tmp/log" ||
  fail "install under a folder of nobody's says: $(cat "$tmp/log")"
[ ! -e "$tmp/nobodys/p" ] || fail "install made $tmp/nobodys/p all the same"

# A prefix with a newline is refused, not split: the install in the second half stays.
install_fresh "$tmp/b"
set +e
dev uninstall "$tmp/a
$tmp/b" > /dev/null 2> "$tmp/log"
code=$?
set -e
[ $code = 2 ] || fail "uninstall with a newline in the prefix exits $code"
[ "$(wc -l < "$tmp/log")" = 1 ] || fail "the refusal is not one line: $(cat "$tmp/log")"
installed "$tmp/b" || fail "uninstall with a newline in the prefix removed from $tmp/b"

# One prefix however it is spelled; the folders install made above it go too.
# spelled at install | spelled at uninstall
while IFS='|' read -r at_install at_uninstall; do
  rm -rf "$tmp/up"
  install_fresh "$tmp/$at_install"
  installed "$tmp/up/more/p" || fail "install into $at_install"
  uninstall "$tmp/$at_uninstall"
  [ $code = 0 ] || fail "installed as $at_install, uninstalled as $at_uninstall: exit $code: $(cat "$tmp/log")"
  [ ! -e "$tmp/up" ] || fail "installed as $at_install, uninstalled as $at_uninstall: left $(find "$tmp/up" | head -3)"
done <<CASES
up/more/p/|up/more/p
up/more/p|up/more/./p
up/./more/p|up/more/p/
up/more/../more/p|up/more/p
CASES
[ $failed = 0 ] || exit 1
echo "ok: uninstall"
