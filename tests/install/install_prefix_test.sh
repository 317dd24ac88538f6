#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# ./dev install PREFIX refuses, in one line with exit code 2 and before anything is built or
# created, a prefix CMake's install cannot take; others pass on to the build. cmake and
# dpkg-query are stand-ins here: a refused prefix never reaches them, an accepted one does.
set -eu
source=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/install-prefix-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/stubs" "$tmp/work"
printf '#!/bin/sh\necho "$*" >> "%s/cmake-called"\nexit 1\n' "$tmp" > "$tmp/stubs/cmake"
printf '#!/bin/sh\necho "install ok installed"\n' > "$tmp/stubs/dpkg-query"
chmod +x "$tmp/stubs/cmake" "$tmp/stubs/dpkg-query"
touch "$tmp/work/a-file"
ln -s nowhere "$tmp/work/dangling"

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# prefix | what the one line says, or nothing for a prefix that is accepted
while IFS='|' read -r prefix expected; do
  rm -f "$tmp/cmake-called"
  before=$(cd "$tmp/work" && find . | sort)
  set +e
  (cd "$tmp/work" && PATH="$tmp/stubs:$PATH" WEB=off "$source/dev" install "$prefix") > "$tmp/out" 2> "$tmp/err"
  code=$?
  set -e
  after=$(cd "$tmp/work" && find . | sort)
  [ "$before" = "$after" ] || fail "$prefix: the install made $(printf '%s\n' "$after" | grep -vxF "$before" | head -3)"
  if [ -n "$expected" ]; then
    [ $code = 2 ] || fail "$prefix: exit code $code, not 2"
    [ "$(wc -l < "$tmp/err")" = 1 ] || fail "$prefix: not one line: $(cat "$tmp/err")"
    grep -qF -- "$expected" "$tmp/err" || fail "$prefix: the line should say \"$expected\": $(cat "$tmp/err")"
    [ ! -e "$tmp/cmake-called" ] || fail "$prefix: cmake ran: $(cat "$tmp/cmake-called")"
  else
    [ -e "$tmp/cmake-called" ] || fail "$prefix: refused: $(cat "$tmp/err")"
  fi
done <<CASES
back\\slash|cannot install in $tmp/work/back\\slash: a backslash is a directory separator
$tmp/work/ab\\|a backslash is a directory separator
a-file|$tmp/work/a-file is not a directory
a-file/sub/dir|cannot install in $tmp/work/a-file/sub/dir: $tmp/work/a-file is not a directory
dangling/x|$tmp/work/dangling is not a directory
semi;colon|
with space/and'quote|
$tmp/work/x/../y|
CASES
# A control character in the prefix: one line, the path shown escaped, nothing made. A newline
# would have the record read as two paths.
for prefix in "$tmp/work/a
$tmp/work/b" "$tmp/work/ends-in-a-newline
" "$(printf 'tab\there')" "$(printf 'esc\033[31m')" "$(printf 'c1\302\233x')"; do
  rm -f "$tmp/cmake-called"
  before=$(cd "$tmp" && find . -path ./out -prune -o -path ./err -prune -o -print | sort)
  set +e
  (cd "$tmp/work" && PATH="$tmp/stubs:$PATH" WEB=off "$source/dev" install "$prefix") > "$tmp/out" 2> "$tmp/err"
  code=$?
  set -e
  after=$(cd "$tmp" && find . -path ./out -prune -o -path ./err -prune -o -print | sort)
  shown=$(printf %s "$prefix" | tr -c '[:print:]' '?')
  [ $code = 2 ] || fail "$shown: exit code $code, not 2"
  [ "$(wc -l < "$tmp/err")" = 1 ] || fail "$shown: not one line: $(cat "$tmp/err")"
  grep -q 'holds a control character' "$tmp/err" || fail "$shown: $(cat "$tmp/err")"
  [ ! -e "$tmp/cmake-called" ] || fail "$shown: cmake ran"
  [ "$before" = "$after" ] || fail "$shown: made $(printf '%s\n' "$after" | grep -vxF "$before" | head -3)"
done
[ $failed = 0 ] || exit 1
echo "ok: install prefixes"
