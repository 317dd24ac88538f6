// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/bios/bios_keyboard.h"

bool BiosKeyboard::key_waiting() {
  if (!keyboard_.buffer().empty()) return true;
  // Equal only while nothing has moved the clock since the last empty check returned.
  const bool repeat = clock_.now() == idle_check_at_;
  clock_.advance(KEYBOARD_CALL_TICKS);
  if (!keyboard_.buffer().empty()) return true;
  if (repeat && !keyboard_.break_pending()) {
    // One call's cost short, so the next check's own advance lands on the chance and its second
    // buffer test sees the key.
    const Ticks next = clock_.next_input_chance() - KEYBOARD_CALL_TICKS;
    if (next > clock_.now()) clock_.advance_to(next);
  }
  idle_check_at_ = clock_.now();
  return false;
}

std::optional<Keystroke> BiosKeyboard::read() {
  if (keyboard_.buffer().empty()) key_waiting();
  return keyboard_.buffer().pop();
}
