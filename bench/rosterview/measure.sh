#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# rosterview in the terminal host, inside tmux: CPU use over a long bounce, start-up time,
# and the host's own figures (emulated frame rate against real time, first frame).
#   bench/rosterview/measure.sh [BUILD_DIR] [SECONDS]     (defaults: build, 60)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
RUN_SECONDS=${2:-60}
BIN=$BUILD_DIR/bin/rosterview
STATS_BIN=$BUILD_DIR/bench/rosterview/rosterview-stats
for b in "$BIN" "$STATS_BIN"; do
  [ -x "$b" ] || { echo "measure.sh: $b is missing; build first (./dev build)" >&2; exit 1; }
done
command -v tmux >/dev/null || { echo "measure.sh: tmux is needed" >&2; exit 1; }

WORK=$(mktemp -d)
SOCKET=rosterview-measure-$$
tmx() { tmux -L "$SOCKET" "$@"; }
cleanup() { tmx kill-server 2>/dev/null || true; rm -rf "$WORK"; }
trap cleanup EXIT

now_ns() { date +%s%N; }
clk_tck=$(getconf CLK_TCK)

# CPU seconds (user + system) of a process, from /proc/PID/stat fields 14 and 15.
cpu_ticks() {
  local stat rest
  stat=$(cat "/proc/$1/stat")
  rest=${stat##*) }
  # shellcheck disable=SC2086
  set -- $rest
  echo $(( ${12} + ${13} ))
}

# Starts a program in its own 80x25 tmux session; the pane keeps its exit status.
start() { # session, command
  tmx new-session -d -s "$1" -x 80 -y 25 "$2"
  tmx set-option -t "$1" remain-on-exit on >/dev/null
}

# The first session gives the start-up time: from the exec to the picture in the pane.
start shown "date +%s%N > $WORK/exec_ns; exec $BIN"
pid=$(tmx display -p -t shown '#{pane_pid}')
seen_ns=""
for _ in $(seq 1 2000); do
  if tmx capture-pane -p -t shown 2>/dev/null | grep -q 'Founders'; then seen_ns=$(now_ns); break; fi
done
# The second runs the same program with the host's figures written at the end.
start stats "exec $STATS_BIN 2> $WORK/stats"
stats_pid=$(tmx display -p -t stats '#{pane_pid}')

t0=$(now_ns); c0=$(cpu_ticks "$pid"); s0=$(cpu_ticks "$stats_pid")
sleep "$RUN_SECONDS"
t1=$(now_ns); c1=$(cpu_ticks "$pid"); s1=$(cpu_ticks "$stats_pid")
whole=$(cpu_ticks "$pid")
tmx send-keys -t shown q
tmx send-keys -t stats q
for _ in $(seq 1 100); do
  [ "$(tmx display -p -t shown '#{pane_dead}')" = 1 ] && [ "$(tmx display -p -t stats '#{pane_dead}')" = 1 ] && break
  sleep 0.05
done
exit_shown=$(tmx display -p -t shown '#{pane_dead_status}')
exit_stats=$(tmx display -p -t stats '#{pane_dead_status}')

awk -v c0="$c0" -v c1="$c1" -v s0="$s0" -v s1="$s1" -v whole="$whole" -v t0="$t0" -v t1="$t1" \
    -v hz="$clk_tck" -v exec_ns="$(cat "$WORK/exec_ns")" -v seen_ns="${seen_ns:-0}" \
    -v ex1="$exit_shown" -v ex2="$exit_stats" -f /dev/fd/3 "$WORK/stats" 3<<'AWK'
BEGIN { FS = "=" }
{ v[$1] = $2 }
END {
  secs = (t1 - t0) / 1e9
  printf "rosterview in tmux, %.1f s of bouncing\n", secs
  printf "  CPU use over that time:      %.3f %% of one core (%d ticks of 1/%d s)\n", 100 * (c1 - c0) / hz / secs, c1 - c0, hz
  printf "  CPU time for the whole run:  %.0f ms\n", 1000 * whole / hz
  if (seen_ns > 0) printf "  start-up, exec to picture in the pane: %.1f ms (pane polled by tmux, an upper bound)\n", (seen_ns - exec_ns) / 1e6
  else print "  start-up: the picture never showed in the pane"
  printf "  exit status after a key:     %s\n", ex1
  if (v["real_ns"] > 0) {
    rate = v["emulated_frames"] / (v["real_ns"] / 1e9)
    printf "terminal host figures (second copy, %.1f %% CPU):\n", 100 * (s1 - s0) / hz / secs
    printf "  emulated frames:             %d in %.3f s of real time = %.3f Hz (%+.3f %% of 70.086 Hz)\n", \
           v["emulated_frames"], v["real_ns"] / 1e9, rate, 100 * (rate / 70.0863 - 1)
    printf "  emulated time / real time:   %.5f\n", v["emulated_ns"] / v["real_ns"]
    printf "  frames written:              %d, %d bytes\n", v["frames_presented"], v["bytes_written"]
    printf "  first frame written after:   %.2f ms\n", v["first_frame_ns"] / 1e6
    printf "  clock resyncs:               %d\n", v["resyncs"]
    printf "  exit status after a key:     %s\n", ex2
  } else {
    print "terminal host figures: none written"
  }
}
AWK
