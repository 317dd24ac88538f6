// rosterview bouncing in a 720x400 SDL window for a while: frames presented per second and the
// process's CPU time. Run by window_figures.sh under Xvfb.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "platform/hosts/window/window_host.h"
#include "rosterview/rosterview.h"

int main(int argc, char** argv) {
  WindowOptions options;
  options.width = 720;
  options.height = 400;
  options.break_after_seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  WindowRunStats stats;
  const int code = run_window_program(run_roster_viewer, "rosterview", options, &stats);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const double cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  std::printf("window host, rosterview in 720x400: %.1f s, %llu frames emulated (%.2f/s), %llu presented (%.2f/s, "
              "the VGA's rate is 70.09/s), CPU %.2f s = %.1f %% of one core, exit code %d\n",
              stats.seconds, static_cast<unsigned long long>(stats.frames), double(stats.frames) / stats.seconds,
              static_cast<unsigned long long>(stats.presented), double(stats.presented) / stats.seconds, cpu,
              100.0 * cpu / stats.seconds, code);
  return code == 255 ? 0 : 1;
}
