// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pc/keyboard.h"

// A fixed ring: pushes land count_ places past head_ and pops advance head_, so keystrokes leave
// in arrival order.
bool KeyboardBuffer::push(Keystroke k) {
  if (count_ == CAPACITY) return false;
  ring_[(head_ + count_) % CAPACITY] = k;
  ++count_;
  return true;
}

std::optional<Keystroke> KeyboardBuffer::pop() {
  if (count_ == 0) return std::nullopt;
  Keystroke k = ring_[head_];
  head_ = (head_ + 1) % CAPACITY;
  --count_;
  return k;
}
