#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Tests under load: stress-ng busy on half the cores while ctest runs the selection ROUNDS
# times in a row. Says each round's failures, then how many rounds passed whole.
#   tests/under_load.sh BUILD_DIR [ROUNDS [CTEST ARGS...]]
# ROUNDS is 3, the selection the end-to-end and browser tests (-L '^(e2e|browser)$');
# LOAD_CORES (half of nproc) and JOBS (4) change the load and ctest's parallel jobs.
set -eu
build=$1 rounds=${2:-3}
shift $(( $# < 2 ? $# : 2 ))
[ $# -gt 0 ] || set -- -L '^(e2e|browser)$'
cores=${LOAD_CORES:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}
command -v stress-ng > /dev/null || { echo "stress-ng is not installed (./dev soak installs it)" >&2; exit 2; }
log=$(mktemp -d "${TMPDIR:-/tmp}/under-load.XXXXXX")
stress-ng --cpu "$cores" --quiet &
load=$!
trap 'kill "$load" 2>/dev/null || true; wait "$load" 2>/dev/null || true' EXIT
whole=0
round=1
while [ "$round" -le "$rounds" ]; do
  start=$(date +%s)
  if ctest --test-dir "$build" -j "${JOBS:-4}" --timeout 600 --output-on-failure "$@" > "$log/round-$round.log" 2>&1; then
    whole=$((whole + 1))
  fi
  failed=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p' "$log/round-$round.log" | tr '\n' ' ')
  ran=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log/round-$round.log")
  echo "round $round: ${ran:-?} tests in $(( $(date +%s) - start )) s, failed: ${failed:-none}"
  round=$((round + 1))
done
echo "under stress-ng --cpu $cores: $whole of $rounds rounds passed whole (logs in $log)"
[ "$whole" -eq "$rounds" ]
