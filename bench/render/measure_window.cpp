// SPDX-License-Identifier: GPL-2.0-or-later
// rosterview bouncing in an SDL window of a given size: frames presented per second over the
// steady bounce, after a warm-up. Run by window_figures.sh under Xvfb, which measures the CPU
// of this process and of the display server over the same steady part.
//   measure_window WIDTH HEIGHT WARMUP_SECONDS STEADY_SECONDS   (0 0: the size it opens with)
#include <cstdio>
#include <cstdlib>

#include "platform/hosts/window/window_host.h"
#include "rosterview/rosterview.h"

int main(int argc, char** argv) {
  WindowOptions options;
  options.width = argc > 1 ? std::atoi(argv[1]) : 0;
  options.height = argc > 2 ? std::atoi(argv[2]) : 0;
  const double warmup = argc > 3 ? std::atof(argv[3]) : 3.0;
  const double steady = argc > 4 ? std::atof(argv[4]) : 30.0;
  options.steady_after_seconds = warmup;
  options.break_after_seconds = warmup + steady;
  options.keep_last_screen = false;
  WindowRunStats stats;
  const int code = run_window_program(run_roster_viewer, "rosterview", options, &stats);
  std::printf(
      "window %dx%d: over the steady %.2f s, %llu frames emulated (%.3f/s), %llu presented (%.3f/s, "
      "the VGA's rate is 70.087/s); exit code %d\n",
      stats.width, stats.height, stats.steady_seconds, static_cast<unsigned long long>(stats.steady_frames),
      double(stats.steady_frames) / stats.steady_seconds, static_cast<unsigned long long>(stats.steady_presented),
      double(stats.steady_presented) / stats.steady_seconds, code);
  return code == 255 ? 0 : 1;
}
