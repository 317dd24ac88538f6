#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Figures of the window host under Xvfb: rosterview bouncing in the window it opens with (on this
# 1280x1024 screen), and in a 720x400 and a 1280x1024 window (SIZES picks others). Over the
# steady bounce only (after a warm-up): the CPU of the program and of the display server (Xvfb),
# each in % of one core, the frames presented per second (against the VGA's 70.087), and the
# program's resident memory. Then the floor under them (window_floor, a bare X client at
# FLOOR_SIZE): "copy" moves the window's picture onto itself by 2 rows and puts the 2 new rows,
# "put" puts the whole picture from shared memory, "rows" puts only the 2 new rows. Each is run
# RUNS times; the last line of each gives the medians.
#   [SIZES="default 960x720 ..."] [FLOORS="copy put rows"] [FLOOR_SIZE=1067x800] \
#     bench/render/window_figures.sh [BUILD_DIR] [SECONDS] [RUNS]
set -euo pipefail
BUILD_DIR=${1:-build}
SECONDS_TO_RUN=${2:-30}
RUNS=${3:-3}
WARMUP=3
for tool in Xvfb; do
  command -v "$tool" >/dev/null || { echo "window figures: $tool is missing, skipped" >&2; exit 0; }
done
[ -x "$BUILD_DIR/bin/measure_window" ] || { echo "window figures: $BUILD_DIR/bin/measure_window is not built, skipped" >&2; exit 0; }

exec 3< <(exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
XVFB_PID=$!
read -r -u 3 DISPLAY_NUMBER
export DISPLAY=:$DISPLAY_NUMBER SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER SDL_RENDER_DRIVER
trap 'kill $XVFB_PID 2>/dev/null || true' EXIT

# CPU time of every thread of a process, in nanoseconds.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
now_ns() { date +%s%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

FLOOR_SIZE=${FLOOR_SIZE:-1067x800}
items=()
for size in ${SIZES-default 720x400 1280x1024}; do items+=("$size"); done
if [ -x "$BUILD_DIR/bin/window_floor" ]; then
  for mode in ${FLOORS-copy put}; do items+=("floor-$mode"); done
fi
for size in "${items[@]}"; do
  if [ "$size" = default ]; then w=0 h=0; else w=${size%x*} h=${size#*x}; fi
  : >/tmp/window_figures.$$
  for run in $(seq "$RUNS"); do
    out=$(mktemp)
    case $size in
      floor-*) "$BUILD_DIR/bin/window_floor" "${size#floor-}" "${FLOOR_SIZE%x*}" "${FLOOR_SIZE#*x}" "$WARMUP" "$SECONDS_TO_RUN" >"$out" 2>&1 & ;;
      *) "$BUILD_DIR/bin/measure_window" "$w" "$h" "$WARMUP" "$SECONDS_TO_RUN" >"$out" 2>&1 & ;;
    esac
    pid=$!
    sleep "$WARMUP"
    sleep 0.2
    p0=$(cpu_ns "$pid") x0=$(cpu_ns "$XVFB_PID") t0=$(now_ns)
    sleep "$(awk -v s="$SECONDS_TO_RUN" 'BEGIN { print s - 0.4 }')"
    p1=$(cpu_ns "$pid") x1=$(cpu_ns "$XVFB_PID") t1=$(now_ns)
    rss=$(awk '/VmRSS/ { print $2 / 1024 }' /proc/"$pid"/status)
    wait "$pid" || { echo "window figures: $size failed: $(cat "$out")" >&2; exit 1; }
    rate=$(sed -n -e 's/.* presented (\([0-9.]*\)\/s.*/\1/p' -e 's/^floor .*(\([0-9.]*\)\/s).*/\1/p' "$out")
    case $size in
      default) label="default $(sed -n 's/^window \([0-9]*x[0-9]*\):.*/\1/p' "$out")" ;;
      floor-*) label="$size $FLOOR_SIZE" ;;
      *) label=$size ;;
    esac
    awk -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v t=$((t1 - t0)) -v r="$rate" -v m="$rss" -v s="$label" -v n="$run" \
      'BEGIN { printf "%s run %d: program %.2f %%, Xvfb %.2f %%, together %.2f %% of one core; %s frames/s presented; resident %.1f MB\n",
               s, n, 100 * p / t, 100 * x / t, 100 * (p + x) / t, r, m
               printf "%f %f %f %s %f\n", 100 * p / t, 100 * x / t, 100 * (p + x) / t, r, m > "/dev/stderr" }' \
      2>>/tmp/window_figures.$$
    rm -f "$out"
  done
  med() { awk -v c="$1" '{ print $c }' /tmp/window_figures.$$ | median; }
  echo "$label median of $RUNS: program $(med 1) %, Xvfb $(med 2) %, together $(med 3) % of one core;" \
       "$(med 4) frames/s presented (70.087 on the VGA); resident $(med 5) MB"
  rm -f /tmp/window_figures.$$
done
