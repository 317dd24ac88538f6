// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// UTF-8, checked: overlong forms, surrogates and code points past U+10FFFF are rejected, as
// are stray continuation bytes and lead bytes no valid sequence starts with.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Decodes a byte at a time, so input that arrives in pieces decodes the same as a whole.
class Utf8Decoder {
 public:
  enum class Result : std::uint8_t {
    incomplete,   // a sequence has started: more bytes needed
    complete,     // code_point() is the character the byte completed
    invalid,      // the byte, or the sequence it completed, is not valid UTF-8: dropped
    interrupted,  // the byte cannot continue the unfinished sequence: that is dropped, and the
                  // byte was not taken (feed it again)
  };
  Result feed(std::uint8_t b);
  char32_t code_point() const { return value_; }
  bool in_sequence() const { return left_ > 0; }
  void reset() { left_ = 0; }

 private:
  char32_t value_ = 0;
  char32_t min_ = 0;  // the least code point a sequence of this length may encode
  int left_ = 0;      // continuation bytes still to come
};

// The whole of `s`, or none when any of it is not valid UTF-8.
std::optional<std::u32string> utf8_decode(std::string_view s);

// The characters of `s`, with whatever is not valid UTF-8 dropped.
std::u32string utf8_decode_valid(std::string_view s);

// Appends `c` as UTF-8 to `out` (at least 4 bytes free); returns the bytes written.
std::size_t utf8_encode(char32_t c, char* out);
std::string utf8_encode(char32_t c);
