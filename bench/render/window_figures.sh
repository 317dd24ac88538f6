#!/usr/bin/env bash
# Figures of the window host under Xvfb: rosterview bouncing in a 720x400 window for 30 s,
# its CPU use and the frames presented per second (against the VGA's 70.09).
#   bench/render/window_figures.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
BUILD_DIR=${1:-build}
SECONDS_TO_RUN=${2:-30}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "window figures: $tool is missing, skipped" >&2; exit 0; }
done
for bin in rosterview-window measure_window; do
  [ -x "$BUILD_DIR/bin/$bin" ] || { echo "window figures: $BUILD_DIR/bin/$bin is not built, skipped" >&2; exit 0; }
done

exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
XVFB_PID=$!
read -r -u 3 DISPLAY_NUMBER
export DISPLAY=:$DISPLAY_NUMBER SDL_AUDIODRIVER=dummy
trap 'kill $XVFB_PID 2>/dev/null || true' EXIT

# The program itself: CPU time from /proc over the run, the window resized to 720x400.
"$BUILD_DIR/bin/rosterview-window" >/dev/null 2>&1 &
PROGRAM_PID=$!
WINDOW=""
for _ in $(seq 100); do
  WINDOW=$(xdotool search --onlyvisible --pid "$PROGRAM_PID" 2>/dev/null | head -1 || true)
  [ -n "$WINDOW" ] && break
  sleep 0.05
done
[ -n "$WINDOW" ] || { echo "window figures: rosterview-window showed no window" >&2; kill "$PROGRAM_PID"; exit 1; }
xdotool windowsize "$WINDOW" 720 400
sleep 1
cpu_ticks() { awk '{print $14 + $15}' "/proc/$PROGRAM_PID/stat"; }
START_TICKS=$(cpu_ticks)
START_NS=$(date +%s%N)
sleep "$SECONDS_TO_RUN"
END_TICKS=$(cpu_ticks)
END_NS=$(date +%s%N)
xdotool windowfocus --sync "$WINDOW" key space
wait "$PROGRAM_PID" || true
HZ=$(getconf CLK_TCK)
awk -v t=$((END_TICKS - START_TICKS)) -v hz="$HZ" -v ns=$((END_NS - START_NS)) \
  'BEGIN { s = ns / 1e9; printf "rosterview-window, 720x400 under Xvfb: %.2f s CPU in %.1f s = %.1f %% of one core\n", t / hz, s, 100 * t / hz / s }'

# The same host and program with a frame count: presented pictures per second.
"$BUILD_DIR/bin/measure_window" "$SECONDS_TO_RUN"
