// SPDX-License-Identifier: GPL-2.0-or-later
// rosterview in the terminal, writing the terminal host's figures for the run to standard
// error once the terminal is restored. Used by measure.sh.
#include <cstdio>

#include "rosterview/rosterview.h"
#include "platform/hosts/terminal/terminal_host.h"
#include "bench/support/run_figures.h"

int main() {
  RunFigures s;
  const int code = run_terminal_program(run_roster_viewer, s);
  std::fprintf(stderr,
               "exit_code=%d\nemulated_frames=%llu\nframes_presented=%llu\nemulated_ns=%lld\nreal_ns=%lld\n"
               "first_frame_ns=%lld\nbytes_written=%llu\nresyncs=%llu\n",
               code, static_cast<unsigned long long>(s.emulated_frames),
               static_cast<unsigned long long>(s.frames_presented), static_cast<long long>(s.emulated_ns),
               static_cast<long long>(s.real_ns), static_cast<long long>(s.first_frame_ns),
               static_cast<unsigned long long>(s.bytes_written), static_cast<unsigned long long>(s.resyncs));
  return code;
}
