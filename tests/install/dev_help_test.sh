#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# ./dev help: every command in one line, and each one's own help, all without installing or
# building anything.
set -eu
dev=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
summary=$("$dev" help) || fail "./dev help exits $?"
[ "$("$dev" --help)" = "$summary" ] || fail "./dev --help differs from ./dev help"
commands=$(echo "$summary" | sed -n 's/^  \([a-z][a-z]*\) .*/\1/p' | sort -u)
# Every command ./dev takes (its top-level case, indented two spaces) is listed.
dispatched=$(sed -n 's/^  \([a-z][a-z-]*\)\( |.*\)\{0,1\})\( .*\)\{0,1\}$/\1/p' "$dev" | sort -u)
[ "$(echo "$dispatched" | wc -l)" -ge 10 ] || fail "found only these commands in ./dev: $dispatched"
for c in $dispatched; do
  echo "$commands" | grep -qx "$c" || fail "./dev help does not list $c"
done
for c in $commands; do
  [ "$(echo "$summary" | grep -c "^  $c\b")" -ge 1 ] || fail "$c"
  text=$("$dev" help "$c") || fail "./dev help $c exits $?"
  echo "$text" | head -1 | grep -q "^\./dev $c\b" || fail "./dev help $c begins: $(echo "$text" | head -1)"
  [ "$(echo "$text" | wc -l)" -ge 3 ] || fail "./dev help $c says too little: $text"
  wide=$(echo "$text" | awk 'length($0) > 100') || true
  [ -z "$wide" ] || fail "./dev help $c has lines over 100 columns: $wide"
done
wide=$(echo "$summary" | awk 'length($0) > 100') || true
[ -z "$wide" ] || fail "./dev help has lines over 100 columns: $wide"
if "$dev" help no-such-command > /dev/null 2>&1; then fail "./dev help no-such-command succeeds"; fi
if "$dev" no-such-command > /dev/null 2>&1; then fail "./dev no-such-command succeeds"; fi
if "$dev" record > /dev/null 2>&1; then fail "./dev record without a folder succeeds"; fi
for port in abc 70000; do
  if err=$("$dev" run door "$port" 2>&1 > /dev/null); then fail "./dev run door $port succeeds"; fi
  echo "$err" | head -1 | grep -q "^dev: run door: PORT is a number" || fail "./dev run door $port says: $err"
done
# roster import: options, then one FILE; a miscount is ./dev's to say, before any build.
for args in "a.ans b.ans" "--first-row 3" "--nearest-colours" "--first-row a.ans"; do
  # shellcheck disable=SC2086  # the words of each case are its arguments
  if err=$("$dev" roster import $args 2>&1 > /dev/null); then fail "./dev roster import $args succeeds"; fi
  echo "$err" | head -1 | grep -q "^dev: roster import wants one FILE" ||
    fail "./dev roster import $args says: $(echo "$err" | head -1)"
done
echo "ok: $(echo "$commands" | wc -l) commands"
