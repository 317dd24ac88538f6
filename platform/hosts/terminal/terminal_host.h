// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Runs a program on an emulated PC shown in the controlling terminal; returns its exit code.
#include <cstdint>

int run_terminal_program(void (*entry)());

// What one run did, for measurements.
struct TerminalStats {
  std::uint64_t frames_presented = 0;        // frames written to the terminal
  std::uint64_t emulated_frames = 0;         // frames the emulated adapter scanned out
  std::int64_t emulated_ns = 0;              // emulated time from start to end
  std::int64_t real_ns = 0;                  // real time from start to end
  std::int64_t first_frame_ns = -1;          // real time from start to the first frame written
  std::uint64_t bytes_written = 0;           // bytes sent to the terminal
  std::uint64_t resyncs = 0;                 // re-anchorings of the clock after a stall
  std::int64_t first_wait_emulated_ns = -1;  // when the program first waited for a key
  std::int64_t first_wait_real_ns = -1;
};

// The same, filling `stats` when it is not null.
int run_terminal_program(void (*entry)(), TerminalStats* stats);
