// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The BIOS keyboard services (interrupt 16h): a program's key reads over the keyboard buffer.
#include <optional>

#include "platform/pc/clock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/timing.h"

// The BIOS keyboard services. A call that finds nothing costs emulated time, as a port access
// does (one that finds a key returns it at once, so typed-ahead keys are read when they came);
// a check that finds nothing right after another that found nothing jumps the clock to just
// before the next chance of input (a due key, a frame), so a loop that only polls still sees
// keys, breaks and signals, and sees exactly what a busy loop would.
class BiosKeyboard {
 public:
  BiosKeyboard(Keyboard& keyboard, Clock& clock) : keyboard_(keyboard), clock_(clock) {}

  // Whether a key is waiting, without taking it.
  bool key_waiting();
  // Takes the waiting key, if any.
  std::optional<Keystroke> read();

 private:
  Keyboard& keyboard_;
  Clock& clock_;
  Ticks idle_check_at_ = -1;  // when the last check that found nothing returned
};
