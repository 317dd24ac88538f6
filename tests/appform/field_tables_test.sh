#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The form's fields as the checked-in documents show them are what the form's table says now;
# the manual pages get theirs when they are built. Also: a document without the markers passes
# through unchanged, and one whose table is not closed is refused.
#   field_tables_test.sh TOOL DOCUMENT...
set -eu
tool=$1; shift
tmp=$(mktemp -d "${TMPDIR:-/tmp}/field-tables.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for doc in "$@"; do
  grep -q "FORM_FIELDS begin" "$doc" || fail "$doc has no FORM_FIELDS table"
  "$tool" "$doc" "$tmp/doc" || fail "$tool $doc failed"
  if ! cmp -s "$doc" "$tmp/doc"; then
    diff -u "$doc" "$tmp/doc" >&2 || true
    fail "the fields in $doc are not the form's; write them again with: $tool $doc $doc"
  fi
done
printf 'no table\nhere\n' > "$tmp/plain"
"$tool" "$tmp/plain" "$tmp/plain.out" && cmp -s "$tmp/plain" "$tmp/plain.out" || fail "a document without markers was changed"
printf '<!-- FORM_FIELDS begin -->\nold\n' > "$tmp/open"
if "$tool" "$tmp/open" "$tmp/open.out" 2> "$tmp/err"; then fail "a table without its end marker was taken"; fi
grep -q "open:1:" "$tmp/err" || fail "the refusal does not name the line: $(cat "$tmp/err")"
echo "ok"
