#!/bin/sh
# appform/notice.conf in a copy of the source tree:
#   rebuild SOURCE    the notice a build shows follows an edit of the file at the next build
#   bad-value SOURCE  a value too long for its screen row stops the configure step, naming it
#   bytes SOURCE      a byte order mark, NUL, lone CR or other stray byte is named, with its line
set -eu
mode=$1
source=$2
jobs=${JOBS:-4}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/notice-conf-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
copy_source() {
  mkdir "$tmp/src"
  for entry in CMakeLists.txt cmake appform platform rosterview tools tests bench; do
    cp -R "$source/$entry" "$tmp/src/"
  done
}
conf=$tmp/src/appform/notice.conf

fail() { echo "FAIL: $*" >&2; exit 1; }

write_conf() { # name number alias phone dob
  printf '# a test notice\nWHQ_BOARD_NAME = "%s"\nWHQ_BOARD_NUMBER = "%s"\nLOGON_ALIAS = "%s"\n' "$1" "$2" "$3" > "$conf"
  printf 'LOGON_PHONE_ANSWER = "%s"\nLOGON_DOB_ANSWER = "%s"\n' "$4" "$5" >> "$conf"
}

# The notice's rows as the headless host shows them after a run of Enters alone.
notice() {
  (cd "$tmp" && "$tmp/build/bin/appform_headless_file" "$(printf '\r\r\r\r\r\r\r\r')" --screen) | head -4
}

expect_notice() { # name number alias phone dob
  expected=$(printf 'Ok now you have to UL your app to the WHQ %s %s\nLogon As   ALIAS: %s\n           PHONE: %s\n             DOB: %s   if it asks' "$@")
  shown=$(notice)
  [ "$shown" = "$expected" ] || fail "the notice shows
$shown
and should show
$expected"
}

case "$mode" in
  rebuild)
    copy_source
    write_conf "Pixel Harbour" "555-201-4477" "NEWBLOOD" "NONE" "01/01/70"
    cmake -S "$tmp/src" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release -DWEB_PAGE_DIR= > "$tmp/configure.log" ||
      { cat "$tmp/configure.log"; fail "the first configure failed"; }
    cmake --build "$tmp/build" -j "$jobs" --target appform_headless_file > "$tmp/build.log" ||
      { tail -30 "$tmp/build.log"; fail "the first build failed"; }
    expect_notice "Pixel Harbour" "555-201-4477" "NEWBLOOD" "NONE" "01/01/70"

    # The board moved: other values, other lengths. Only a build, no configure by hand.
    write_conf "Art Base" "+1 555 0100 ext 2" "JOINER" "no" "1970-01-01 or 01/01/70"
    cmake --build "$tmp/build" -j "$jobs" --target appform_headless_file > "$tmp/build.log" ||
      { tail -30 "$tmp/build.log"; fail "the build after the edit failed"; }
    expect_notice "Art Base" "+1 555 0100 ext 2" "JOINER" "no" "1970-01-01 or 01/01/70"

    # A bad edit stops the next build the same way, and names the setting.
    write_conf "Art Base" "+1 555 0100 ext 2" "JOINER" "n\"o" "01/01/70"
    if cmake --build "$tmp/build" --target appform_headless_file > "$tmp/build.log" 2>&1; then
      fail "a quote in LOGON_PHONE_ANSWER did not stop the build"
    fi
    tr -s ' \n' '  ' < "$tmp/build.log" > "$tmp/message"
    grep -q 'LOGON_PHONE_ANSWER is "n"o", which holds a "' "$tmp/message" ||
      { cat "$tmp/build.log"; fail "the message does not name LOGON_PHONE_ANSWER"; }
    ;;
  bad-value)
    copy_source
    long=ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ
    write_conf "Pixel Harbour" "555-201-4477" "$long" "NONE" "01/01/70"
    if cmake -S "$tmp/src" -B "$tmp/build" -DBUILD_TESTING=OFF -DWEB_PAGE_DIR= > "$tmp/configure.log" 2>&1; then
      fail "a 78-character LOGON_ALIAS did not stop the configure step"
    fi
    tr -s ' \n' '  ' < "$tmp/configure.log" > "$tmp/message"
    grep -q "LOGON_ALIAS too long: LOGON_ALIAS is \"$long\"" "$tmp/message" &&
      grep -q 'would be 96 characters, and it must fit in 79' "$tmp/message" ||
      { cat "$tmp/configure.log"; fail "the message does not say what is wrong with LOGON_ALIAS"; }
    [ ! -e "$tmp/build/Makefile" ] || fail "a build was generated all the same"
    ;;
  bytes)
    # case | the file, as printf's format | what the message must say (blanks squeezed), or
    # nothing for a file that is read
    good='WHQ_BOARD_NAME = "Pixel Harbour"\nWHQ_BOARD_NUMBER = "555-201-4477"\nLOGON_ALIAS = "NEWBLOOD"\nLOGON_PHONE_ANSWER = "NONE"\nLOGON_DOB_ANSWER = "01/01/70"\n'
    crlf='# caf\303\251\r\nWHQ_BOARD_NAME = "Pixel Harbour"\r\nWHQ_BOARD_NUMBER = "555-201-4477"\r\nLOGON_ALIAS = "NEWBLOOD"\r\nLOGON_PHONE_ANSWER = "NONE"\r\nLOGON_DOB_ANSWER = "01/01/70"\r\n'
    tabs='WHQ_BOARD_NAME\t=\t"Pixel Harbour"\nWHQ_BOARD_NUMBER = "555-201-4477"\nLOGON_ALIAS = "NEWBLOOD"\nLOGON_PHONE_ANSWER = "NONE"\nLOGON_DOB_ANSWER = "01/01/70"\n'
    failed=0
    while IFS='|' read -r what format expected; do
      # shellcheck disable=SC2059
      printf "$format" > "$tmp/notice.conf"
      if cmake -DNOTICE_CONF="$tmp/notice.conf" -P "$source/appform/settings.cmake" > "$tmp/out" 2>&1; then
        ok=yes
      else
        ok=no
      fi
      tr -s ' \n' '  ' < "$tmp/out" > "$tmp/message"
      if [ -z "$expected" ]; then
        { [ $ok = yes ] && grep -qF 'LOGON_ALIAS = "NEWBLOOD"' "$tmp/message"; } ||
          { echo "FAIL: $what: not read" >&2; cat "$tmp/out" >&2; failed=1; }
      elif [ $ok = yes ] || ! grep -qF -- "$expected" "$tmp/message"; then
        echo "FAIL: $what: the message should say: $expected" >&2
        cat "$tmp/out" >&2
        failed=1
      fi
    done <<CASES
byte order mark|\357\273\277$good|line 1 starts with a byte order mark (the bytes EF BB BF)
UTF-16|\377\376W\000H\000Q\000|line 1 starts with a UTF-16 byte order mark (the bytes FF FE)
NUL in a value|# board\nWHQ_BOARD_NAME = "Pixel"\nLOGON_ALIAS = "NEW\000BLOOD"\n|NUL byte at line 3, column 19:
CR-only line ends|# board\rWHQ_BOARD_NAME = "Pixel Harbour"\rLOGON_ALIAS = "NEWBLOOD"\r|line 1 ends in a CR alone (column 8)
a control byte|WHQ_BOARD_NAME = "Pixel"\n\nLOGON_ALIAS = "NEW\033BLOOD"\n|control byte 0x1B at line 3, column 19:
DEL|WHQ_BOARD_NAME = "Pixel"\n\177\n|control byte 0x7F at line 2, column 1:
UTF-8 in a value|WHQ_BOARD_NAME = "Pixel"\nLOGON_ALIAS = "caf\303\251"\n|line 2: LOGON_ALIAS is "caf
a no-break space|WHQ_BOARD_NAME = "Pixel"\nLOGON_ALIAS =\302\240"NEWBLOOD"\n|line 2, column 14 holds the byte 0xC2, which is not ASCII
a quote|WHQ_BOARD_NAME = "Pix"el"\n|line 1: WHQ_BOARD_NAME is "Pix"el", which holds a "
tabs and LF|$tabs|
CR LF and UTF-8 in a comment|$crlf|
CASES
    [ $failed = 0 ] || exit 1
    ;;
  *) echo "usage: $0 rebuild|bad-value|bytes SOURCE" >&2; exit 2 ;;
esac
echo "ok: $mode"
