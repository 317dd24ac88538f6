// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Runs a program on an emulated PC shown pixel for pixel in an SDL window; returns its exit code.
#include "platform/hosts/common/run_observer.h"

struct SDL_Window;

// A measurement of a run in a window: the run's events, and the window once it is open (to
// size it, or read its size, as a window manager or a user could).
class WindowObserver : public RunObserver {
 public:
  virtual void opened(SDL_Window*) {}
};

int run_window_program(void (*entry)(), const char* title);
int run_window_program(void (*entry)(), const char* title, WindowObserver& observer);
