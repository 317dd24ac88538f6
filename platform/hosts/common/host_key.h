// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a host's input becomes, whichever host reads it: a BIOS keystroke, the break key, or
// nothing the PC knows; a terminal adds its own events (a suspend, its answer to a query).
#include <cstdint>

#include "platform/pc/keyboard.h"

struct HostKey {
  // terminal_answer: the terminal's reply to a device-attributes query, so it has read
  // everything written before the query. cursor_report: its reply to a cursor position
  // query (the position in KeyDecoder::cursor_report()).
  enum class Kind : std::uint8_t { none, key, break_key, suspend, terminal_answer, cursor_report };
  Kind kind = Kind::none;
  Keystroke key{};
  bool operator==(const HostKey&) const = default;
};
