// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/text/utf8.h"

// A lead byte sets the payload bits, the count of bytes to come and the least allowed value; each
// continuation byte then shifts in six bits. E2 82 AC goes 2h, 82h, 20ACh.
Utf8Decoder::Result Utf8Decoder::feed(std::uint8_t b) {
  if (left_ > 0) {
    if ((b & 0xC0) != 0x80) {
      left_ = 0;
      return Result::interrupted;
    }
    value_ = value_ << 6 | (b & 0x3Fu);
    if (--left_ > 0) return Result::incomplete;
    // Judged only once the sequence is whole: E0 80 80 fails as below 800h, ED A0 80 as the
    // surrogate D800h, and F4 90 80 80 as 110000h.
    const bool valid = value_ >= min_ && value_ <= 0x10FFFF && (value_ < 0xD800 || value_ > 0xDFFF);
    return valid ? Result::complete : Result::invalid;
  }
  if (b < 0x80) {
    value_ = b;
    return Result::complete;
  }
  if (b >= 0xC2 && b <= 0xDF) {
    value_ = b & 0x1Fu, left_ = 1, min_ = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    value_ = b & 0x0Fu, left_ = 2, min_ = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    value_ = b & 0x07u, left_ = 3, min_ = 0x10000;
  } else {
    return Result::invalid;  // a continuation byte, or C0, C1, F5-FF, which only start overlong or too large forms
  }
  return Result::incomplete;
}

namespace {

// Feeds all of `s`; `each` gets every character, `bad` is called for every dropped part.
template <typename Each, typename Bad>
void decode_all(std::string_view s, Each each, Bad bad) {
  Utf8Decoder d;
  for (std::size_t i = 0; i < s.size();) {
    switch (d.feed(static_cast<std::uint8_t>(s[i]))) {
      case Utf8Decoder::Result::complete: each(d.code_point()); break;
      case Utf8Decoder::Result::incomplete: break;
      case Utf8Decoder::Result::invalid: bad(); break;
      // Skipping the increment cannot loop forever, because feed has dropped the unfinished
      // sequence and now takes the same byte as a first one.
      case Utf8Decoder::Result::interrupted: bad(); continue;  // the byte again, afresh
    }
    ++i;
  }
  if (d.in_sequence()) bad();  // cut off at the end
}

}  // namespace

// Decoding runs to the end even after a bad part; the flag then discards the result.
std::optional<std::u32string> utf8_decode(std::string_view s) {
  std::u32string out;
  bool ok = true;
  decode_all(
      s, [&](char32_t c) { out.push_back(c); }, [&] { ok = false; });
  if (!ok) return std::nullopt;
  return out;
}

std::u32string utf8_decode_valid(std::string_view s) {
  std::u32string out;
  decode_all(
      s, [&](char32_t c) { out.push_back(c); }, [] {});
  return out;
}

// Splits `c` into six-bit groups from the low end, so U+20AC becomes E2 82 AC. No terminator is
// written, and `c` must be a valid code point, as it is not checked here.
std::size_t utf8_encode(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

std::string utf8_encode(char32_t c) {
  char buf[4];
  return std::string(buf, utf8_encode(c, buf));
}
