#pragma once
// The keyboard: keys and Ctrl-Break as the keyboard controller's interrupt hands them to the
// BIOS (its 15-key buffer and break flag), and the BIOS keyboard services a program calls.
#include <array>
#include <cstdint>
#include <optional>

#include "platform/pc/clock.h"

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
