// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/door/telnet.h"

void TelnetDecoder::data(std::uint8_t b, std::string& out) {
  if (b == IAC) {
    state_ = State::iac;
    return;
  }
  if (b == 0) return;  // padding, no key
  // A bare LF is Enter too: a client sends one for an Enter typed while its terminal was
  // still cooked, before the board's negotiation took it to character mode.
  out += static_cast<char>(b == '\n' ? '\r' : b);
  // Enter comes as CR LF or CR NUL: the CR is the key, what follows it is not.
  state_ = b == '\r' ? State::cr : State::data;
}

void TelnetDecoder::feed(std::string_view bytes, std::string& out) {
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::data: data(b, out); break;
      case State::cr:
        state_ = State::data;
        if (b != '\n' && b != 0) data(b, out);
        break;
      case State::iac:
        if (b == IAC) {
          out += static_cast<char>(IAC);
          state_ = State::data;
        } else if (b == SB) {
          state_ = State::sub;
        } else if (b >= WILL && b <= DONT) {
          state_ = State::option;
        } else {
          state_ = State::data;  // NOP, AYT, a go-ahead and the like: nothing for the program
        }
        break;
      case State::option: state_ = State::data; break;
      case State::sub:
        if (b == IAC) state_ = State::sub_iac;
        break;
      case State::sub_iac:
        if (b == SE) {
          state_ = State::data;
        } else if (b == IAC) {
          state_ = State::sub;  // a 255 inside the subnegotiation
        } else {
          // An unterminated subnegotiation: the command that cut it short counts.
          state_ = State::iac;
          feed(std::string_view(&c, 1), out);
        }
        break;
    }
  }
}

void telnet_escape(std::string_view bytes, std::string& out) {
  out.reserve(out.size() + bytes.size());
  for (const char c : bytes) {
    out += c;
    if (static_cast<std::uint8_t>(c) == TelnetDecoder::IAC) out += c;
  }
}
