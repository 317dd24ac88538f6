// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The programmable interval timer's channel 2 and the speaker gate in port 61h: the only part
// of the timer the programs use, to make tones.
#include <cstdint>

namespace pit {
inline constexpr std::uint16_t CHANNEL2 = 0x42;
inline constexpr std::uint16_t COMMAND = 0x43;
inline constexpr std::uint16_t PORT_B = 0x61;  // bits 0 (gate) and 1 (data) drive the speaker
inline constexpr std::uint8_t SPEAKER_BITS = 0x03;
// Channel 2, low byte then high byte, mode 3 (square wave), binary.
inline constexpr std::uint8_t CHANNEL2_SQUARE_WAVE = 0xB6;
// The timer's input clock.
inline constexpr std::uint32_t CLOCK_HZ = 1'193'182;
// What the programs' run-time library divides by a tone's frequency to get its divisor: one
// less than the clock, so each tone comes out a hair off what was asked.
inline constexpr std::uint32_t SOUND_DIVIDEND = 1'193'181;
}  // namespace pit

class Pit {
 public:
  // Port access; false when the port is not the timer's or port 61h.
  bool read(std::uint16_t port, std::uint8_t& value) const;
  bool write(std::uint16_t port, std::uint8_t value);

  // The speaker's tone as channel 2 and port 61h make it now; 0: off.
  std::uint32_t tone_hz() const;
  std::uint16_t divisor() const { return divisor_; }
  // Whether the tone differs from the one last taken; takes it.
  bool take_tone_change(std::uint32_t& hz);

 private:
  std::uint16_t divisor_ = 0;
  bool low_byte_next_ = true;
  std::uint8_t port_b_ = 0;
  std::uint32_t reported_hz_ = 0;
};
