#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The measuring scripts behind the README's figures; each starts what it needs (tmux, Xvfb).
# usage: bench/measure.sh [BUILD_DIR]
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for script in bench/terminal/measure_terminal.py bench/rosterview/measure.sh bench/render/window_figures.sh \
              bench/wakeups/measure_wakeups.py bench/wakeups/close_latency.py bench/door/measure_door.py; do
  [ -x "$script" ] || continue
  echo "== $script"
  "$script" "$build" || echo "($script failed with $?)"
done
