#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# appform/notice.conf in a copy of the source tree:
#   rebuild SOURCE    the notice a build shows follows an edit of the file at the next build
#   bad-value SOURCE  a value too long for its screen row stops the configure step, naming it
#   not-a-file SOURCE a link to /dev/zero, a FIFO, a device, a folder or a 1 GB file is refused
#                     at once, naming the file and what it is, without reading it
set -eu
mode=$1
source=$2
jobs=${JOBS:-4}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/notice-conf-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/src"
for entry in CMakeLists.txt cmake appform platform rosterview tools tests bench debian; do
  cp -R "$source/$entry" "$tmp/src/"
done
# The install rules' documents (not the pictures).
mkdir "$tmp/src/docs"
cp -R "$source/docs/man" "$source/docs/user" "$tmp/src/docs/"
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

# The notice's lines as appform/settings.cmake fills them in from the file as it stands.
expect_notice() {
  expected=$(cmake -DNOTICE_CONF="$conf" -P "$tmp/src/appform/settings.cmake" | sed -n 's/^-- line [1-4]: //p')
  shown=$(notice)
  [ "$shown" = "$expected" ] || fail "the notice shows
$shown
and should show
$expected"
}

case "$mode" in
  rebuild)
    write_conf "Pixel Harbour" "555-201-4477" "NEWBLOOD" "NONE" "01/01/70"
    cmake -S "$tmp/src" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release -DWEB_PAGE_DIR= > "$tmp/configure.log" ||
      { cat "$tmp/configure.log"; fail "the first configure failed"; }
    cmake --build "$tmp/build" -j "$jobs" --target appform_headless_file > "$tmp/build.log" ||
      { tail -30 "$tmp/build.log"; fail "the first build failed"; }
    expect_notice
    notice | grep -q 'Pixel Harbour 555-201-4477$' || fail "the first build's notice lacks the board"

    # The board moved: other values, other lengths. Only a build, no configure by hand.
    write_conf "Art Base" "+1 555 0100 ext 2" "JOINER" "no" "1970-01-01 or 01/01/70"
    cmake --build "$tmp/build" -j "$jobs" --target appform_headless_file > "$tmp/build.log" ||
      { tail -30 "$tmp/build.log"; fail "the build after the edit failed"; }
    expect_notice
    notice | grep -q 'Art Base +1 555 0100 ext 2$' || fail "the notice after the edit lacks the new board"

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
  not-a-file)
    # Each one alone, through the settings script; memory as /usr/bin/time counts it (KB).
    # what notice.conf is made | what the message says
    while IFS='|' read -r make says; do
      rm -rf "$conf"
      sh -c "$make"
      set +e
      /usr/bin/time -o "$tmp/time" -f %M timeout 60 cmake -DNOTICE_CONF="$conf" -P "$tmp/src/appform/settings.cmake" \
        > "$tmp/out" 2>&1
      code=$?
      set -e
      [ $code = 1 ] || fail "$make: exit code $code (124: it did not end within 60 s)"
      tr -s ' \n' '  ' < "$tmp/out" > "$tmp/message"
      grep -qF "$conf$says" "$tmp/message" || { cat "$tmp/out"; fail "$make: the message should say \"$says\""; }
      [ "$(tail -1 "$tmp/time")" -lt 65536 ] || fail "$make: $(tail -1 "$tmp/time") KB of memory"
    done <<CASES
ln -s /dev/zero '$conf'|: is a character device (through a link to /dev/zero), not a regular file
mkfifo '$conf'|: is a FIFO (a named pipe), not a regular file
ln -s /dev/null '$conf'|: is a character device (through a link to /dev/null)
mkdir '$conf'|: is a directory, not a regular file
truncate -s 1G '$conf'|: is 1073741824 bytes
ln -s nowhere '$conf'| is missing
CASES
    # And as the configure step meets it: stopped, with nothing generated.
    rm -rf "$conf"
    ln -s /dev/zero "$conf"
    if timeout 300 cmake -S "$tmp/src" -B "$tmp/build" -DBUILD_TESTING=OFF -DWEB_PAGE_DIR= > "$tmp/configure.log" 2>&1; then
      fail "a notice.conf linked to /dev/zero did not stop the configure step"
    fi
    grep -q 'is a character device' "$tmp/configure.log" || { cat "$tmp/configure.log"; fail "the configure step does not say why"; }
    [ ! -e "$tmp/build/Makefile" ] || fail "a build was generated all the same"
    ;;
  *) echo "usage: $0 rebuild|bad-value|not-a-file SOURCE" >&2; exit 2 ;;
esac
echo "ok: $mode"
