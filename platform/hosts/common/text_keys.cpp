// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/common/text_keys.h"

#include "platform/text/cp437.h"
#include "platform/hosts/common/bios_keys.h"

// Bytes pass one at a time through a UTF-8 decoder, and each finished code point appends at most
// one keystroke to `out`. The decoder and the after-CR flag carry over between calls until
// end_text() clears both.
void TextKeys::feed(std::string_view utf8, std::vector<Keystroke>& out) {
  for (const char b : utf8) {
    const auto byte = static_cast<std::uint8_t>(b);
    auto result = utf8_.feed(byte);
    // A byte that breaks off a sequence starts afresh.
    if (result == Utf8Decoder::Result::interrupted) result = utf8_.feed(byte);
    if (result == Utf8Decoder::Result::complete) character(utf8_.code_point(), out);
  }
}

void TextKeys::end_text() {
  after_cr_ = false;
  utf8_.reset();
}

void TextKeys::character(char32_t c, std::vector<Keystroke>& out) {
  static constexpr Keystroke ENTER = *bios_keystroke(PcKey::Enter);
  // The old flag is read before it is overwritten: in CR LF LF the first LF is swallowed and
  // clears it, so the second LF types an Enter.
  const bool after_cr = after_cr_;
  after_cr_ = c == U'\r';
  if (c == U'\r' || (c == U'\n' && !after_cr)) {
    out.push_back(ENTER);
  } else if (const auto byte = cp437_from_unicode(c)) {
    out.push_back(typed_keystroke(*byte));
  }
}
