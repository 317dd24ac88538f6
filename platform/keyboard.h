#pragma once
// The BIOS keyboard buffer: 15 keystrokes, each a character code and a scan code.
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
