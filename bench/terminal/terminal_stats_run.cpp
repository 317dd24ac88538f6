// SPDX-License-Identifier: GPL-2.0-or-later
// Runs appform or rosterview in the terminal and writes the host's run statistics, one
// "name value" per line, to the file named second.
#include <cstdio>
#include <cstring>

#include "appform/appform.h"
#include "rosterview/rosterview.h"
#include "platform/hosts/terminal/terminal_host.h"
#include "bench/support/run_figures.h"

// A RunFigures watches the program picked by the first argument while run_terminal_program drives
// it. The figures are written after that call returns, so writing them is no part of the run they
// measure, and the program's exit code becomes this process's own.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: terminal_stats_run appform|rosterview STATS_FILE\n");
    return 2;
  }
  RunFigures s;
  // Only the exact word rosterview picks the viewer; any other first argument runs appform.
  const int code = run_terminal_program(std::strcmp(argv[1], "rosterview") == 0 ? run_roster_viewer : appform_main, s);
  if (FILE* f = std::fopen(argv[2], "w")) {
    // A first_... figure still at -1 means the run never presented a picture or never waited for a
    // key.
    std::fprintf(f,
                 "exit_code %d\nframes_presented %llu\nemulated_frames %llu\nemulated_ns %lld\nreal_ns %lld\n"
                 "first_frame_ns %lld\nbytes_written %llu\nresyncs %llu\nfirst_wait_emulated_ns %lld\n"
                 "first_wait_real_ns %lld\n",
                 code, static_cast<unsigned long long>(s.frames_presented),
                 static_cast<unsigned long long>(s.emulated_frames), static_cast<long long>(s.emulated_ns),
                 static_cast<long long>(s.real_ns), static_cast<long long>(s.first_frame_ns),
                 static_cast<unsigned long long>(s.bytes_written), static_cast<unsigned long long>(s.resyncs),
                 static_cast<long long>(s.first_wait_emulated_ns), static_cast<long long>(s.first_wait_real_ns));
    std::fclose(f);
  }
  return code;
}
