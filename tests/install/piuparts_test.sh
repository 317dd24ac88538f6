#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The package in a clean system: Debian's piuparts installs it into a fresh bookworm chroot
# (debootstrap, from the archive as apt is configured here), purges it and checks that nothing
# is left behind.
#   piuparts_test.sh 'BUILD/package/*.deb'
# Exit status 77 (skipped) where it cannot run, saying why.
set -eu
skip() { echo "skipped: $*"; exit 77; }
# shellcheck disable=SC2086
set -- $1
[ $# -eq 1 ] && [ -f "$1" ] || { echo "FAIL: no one package in $*"; exit 1; }
[ "$(id -u)" = 0 ] || skip "piuparts needs root to build and enter its chroot; as root: piuparts --no-upgrade-test -d bookworm $1"
command -v piuparts > /dev/null || [ -x /usr/sbin/piuparts ] ||
  skip "piuparts is not installed (./dev test installs it)"
log=$(mktemp "${TMPDIR:-/tmp}/piuparts.XXXXXX")
trap 'rm -f "$log"' EXIT
# A fetch from the archive that fails (a busy mirror, a slow network) says nothing of the
# package: such a run is tried once more before it counts.
fetch_failed() {
  grep -qiE "Failed to fetch|Couldn't download|Failed getting release|Temporary failure|Connection timed out|Could not resolve|Unable to fetch" "$log"
}
start=$(date +%s)
tries=0
until PATH="/usr/sbin:/sbin:$PATH" piuparts --no-upgrade-test -d bookworm -l "$log" "$1" > /dev/null 2>&1; do
  tries=$((tries + 1))
  if [ "$tries" -lt 2 ] && fetch_failed; then
    echo "piuparts could not fetch from the archive; trying once more"
    continue
  fi
  grep -E ' (ERROR|FAIL): |^  ' "$log" | tail -40
  echo "FAIL: piuparts --no-upgrade-test -d bookworm $1 ($(( $(date +%s) - start )) s)"
  exit 1
done
grep -E 'INFO: PASS: ' "$log"
echo "ok: piuparts installed and purged $1 in a clean bookworm in $(( $(date +%s) - start )) s"
