// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Runs a program on an emulated PC shown pixel for pixel in an SDL window; returns its exit code.
#include <cstdint>

int run_window_program(void (*entry)(), const char* title);

// The same with a window of a chosen size and, for measurements, a run that ends by itself.
struct WindowOptions {
  // The frame is shown at 4:3, letterboxed; 0 x 0: the largest size that fits the screen
  // (opening_size in window_size.h).
  int width = 0, height = 0;
  double break_after_seconds = 0;   // > 0: press the break key after this much real time
  bool keep_last_screen = true;     // after the end, until a key or closing the window
  double steady_after_seconds = 0;  // the stats' steady part starts this long after the start
};
struct WindowRunStats {
  std::uint64_t frames = 0;     // emulated frames that started
  std::uint64_t presented = 0;  // pictures presented to the window
  double seconds = 0;           // real time from the first frame to the end
  // The same from steady_after_seconds on.
  std::uint64_t steady_frames = 0, steady_presented = 0;
  double steady_seconds = 0;
  int width = 0, height = 0;  // the window's size at the end
};
int run_window_program(void (*entry)(), const char* title, const WindowOptions& options,
                       WindowRunStats* stats = nullptr);
