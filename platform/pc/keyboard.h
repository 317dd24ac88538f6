// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The keyboard: keys and Ctrl-Break as the keyboard controller's interrupt hands them to the
// BIOS (its 15-key buffer and break flag).
#include <array>
#include <cstdint>
#include <optional>

struct Keystroke {
  std::uint8_t ch = 0;    // 0 for keys without a character code
  std::uint8_t scan = 0;  // BIOS scan code
  bool operator==(const Keystroke&) const = default;
};

class KeyboardBuffer {
 public:
  static constexpr std::size_t CAPACITY = 15;  // the BIOS ring holds 16 words, one kept free

  bool push(Keystroke k);  // false (and the key lost) when full, as the BIOS beeps and drops
  std::optional<Keystroke> pop();
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  void clear() { head_ = count_ = 0; }

 private:
  std::array<Keystroke, CAPACITY> ring_{};
  std::size_t head_ = 0, count_ = 0;
};

// The keyboard controller's side: what a host's keys become.
class Keyboard {
 public:
  // A key pressed: into the BIOS buffer; false when it is full.
  bool key(Keystroke k) { return buffer_.push(k); }
  // Ctrl-Break: the BIOS sets its break flag, which the console acts on.
  void press_break() { break_flag_ = true; }
  bool break_pending() const { return break_flag_; }
  void clear_break() { break_flag_ = false; }

  KeyboardBuffer& buffer() { return buffer_; }
  const KeyboardBuffer& buffer() const { return buffer_; }

 private:
  KeyboardBuffer buffer_;
  bool break_flag_ = false;
};
