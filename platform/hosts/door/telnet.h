// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Telnet both ways on a connection the board has already negotiated: what the caller sends
// has its commands and subnegotiations taken out and its Enter made one CR; what the door
// sends has every 255 doubled. A NUL is padding, not a key; CR LF, CR NUL and a bare LF are
// each one Enter (CR). No I/O, so every rule is testable with tables.
#include <cstdint>
#include <string>
#include <string_view>

class TelnetDecoder {
 public:
  static constexpr std::uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, DONT = 254;

  // Appends the caller's data in `bytes` to `out`; state carries over between calls, so a
  // command or a CR LF split across reads is still one.
  void feed(std::string_view bytes, std::string& out);

 private:
  enum class State : std::uint8_t { data, cr, iac, option, sub, sub_iac };
  void data(std::uint8_t b, std::string& out);
  State state_ = State::data;
};

// Appends `bytes` to `out` with each 255 doubled.
void telnet_escape(std::string_view bytes, std::string& out);
