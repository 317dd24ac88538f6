// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pc/pit.h"

// Port writes build a 16-bit divisor and a speaker gate, from which tone_hz derives the pitch on
// demand; take_tone_change reports it only when it differs from the last one taken.
bool Pit::read(std::uint16_t port, std::uint8_t& value) const {
  if (port != pit::PORT_B) return false;
  value = port_b_;
  return true;
}

bool Pit::write(std::uint16_t port, std::uint8_t v) {
  switch (port) {
    case pit::COMMAND:
      if ((v & 0xC0) == 0x80) low_byte_next_ = true;  // channel 2; the mode is always a tone here
      return true;
    case pit::CHANNEL2:
      if (low_byte_next_) divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | v);
      else divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | v << 8);
      // The halves alternate; a channel 2 command restarts at the low byte.
      low_byte_next_ = !low_byte_next_;
      return true;
    case pit::PORT_B: port_b_ = v; return true;
    default: return false;
  }
}

std::uint32_t Pit::tone_hz() const {
  if ((port_b_ & pit::SPEAKER_BITS) != pit::SPEAKER_BITS) return 0;
  // Zero stands for the longest count: 1193182 / 65536 gives 18 Hz.
  const std::uint32_t divisor = divisor_ == 0 ? 65536u : divisor_;
  return pit::CLOCK_HZ / divisor;
}

bool Pit::take_tone_change(std::uint32_t& hz) {
  hz = tone_hz();
  if (hz == reported_hz_) return false;
  reported_hz_ = hz;
  return true;
}
