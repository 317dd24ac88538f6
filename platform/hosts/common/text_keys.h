// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Text that arrives as text rather than as key presses (a paste, an on-screen keyboard's or an
// input method's insertion) typed as keystrokes, the same in every host: CR, LF and CR LF are
// one Enter each, every character the key that types it; any other control character (NUL,
// Tab and Esc included) and any character code page 437 lacks types nothing on its own, and
// the rest is typed in order.
#include <string_view>
#include <vector>

#include "platform/text/utf8.h"
#include "platform/pc/keyboard.h"

class TextKeys {
 public:
  // Text may come in pieces, cut anywhere, even inside a UTF-8 sequence or between the CR and
  // LF of one line end: it types as the whole would.
  void feed(std::string_view utf8, std::vector<Keystroke>& out);
  // A key came between two pieces: a CR before it and an LF after it are two line ends, and a
  // sequence it cut off is dropped.
  void end_text();

 private:
  void character(char32_t c, std::vector<Keystroke>& out);

  Utf8Decoder utf8_;
  bool after_cr_ = false;
};
