// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks UTF-8 decoding in three forms: strict over a whole string, lenient over a whole string,
// and byte by byte through a decoder that keeps its state between pieces. Results are compared as
// text made by show(), which lists the code points in decimal, so a failure prints readable
// numbers. A rejected string gives "rejected" and an empty one gives "", so the two cannot be
// confused.
std::string show(const std::optional<std::u32string>& s) {
  if (!s) return "rejected";
  std::string out;
  for (char32_t c : *s) out += std::to_string(static_cast<unsigned>(c)) + " ";
  return out;
}

TEST(Utf8, DecodesValidTextAndRejectsEveryMalformedForm) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::u32string> want;
  };
  // The malformed rows sit just beyond a limit where they can: E0 9F BF would give U+07FF, which
  // fits in two bytes, and F4 90 80 80 would give 110000h, one past the last code point.
  const Case cases[] = {
      {"ASCII", "az", U"az"},
      {"two bytes", "\xC3\xA9", U"\u00E9"},
      {"three bytes", "\xE2\x82\xAC", U"\u20AC"},
      {"four bytes", "\xF0\x9F\x98\x80", U"\U0001F600"},
      {"least of each length", std::string("\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80"), U"\u0080\u0800\U00010000"},
      {"last before and first after the surrogates", "\xED\x9F\xBF\xEE\x80\x80", U"\uD7FF\uE000"},
      {"the last code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"overlong two-byte NUL", std::string("\xC0\x80", 2), std::nullopt},
      {"overlong two-byte", "\xC1\xBF", std::nullopt},
      {"overlong three-byte", "\xE0\x9F\xBF", std::nullopt},
      {"overlong three-byte slash", "\xE0\x80\xAF", std::nullopt},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", std::nullopt},
      {"first surrogate", "\xED\xA0\x80", std::nullopt},
      {"last surrogate", "\xED\xBF\xBF", std::nullopt},
      {"past U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
      {"lead byte F5", "\xF5\x80\x80\x80", std::nullopt},
      {"lead byte FF", "\xFF", std::nullopt},
      {"stray continuation", "a\x80", std::nullopt},
      {"cut off at the end", "\xE2\x82", std::nullopt},
      {"interrupted by ASCII",
       "\xC3"
       "a",
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(show(utf8_decode(c.bytes)), show(c.want)) << c.name;
}

TEST(Utf8, LenientDecodingDropsOnlyWhatIsMalformed) {
  struct Case {
    std::string bytes;
    std::u32string want;
  };
  // In the first row C3 is dropped because 'a' is no continuation byte, FF and the stray 80 are
  // dropped, and 'a' and 'b' remain.
  const Case cases[] = {
      {"\xC3"
       "a\xFF\x80"
       "b",
       U"ab"},                    // the byte that broke a sequence is kept
      {"x\xED\xA0\x80y", U"xy"},  // a surrogate
      {"\xE0\x80\xAF"
       "/",
       U"/"},                 // an overlong slash is no slash
      {"\xF0\x9F\x98", U""},  // cut off
      {"\xC3\xA9\xE2\x96\x91", U"\u00E9\u2591"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(utf8_decode_valid(c.bytes)), show(c.want)) << c.bytes;
}

TEST(Utf8, PiecesDecodeAsTheWholeAndEncodingRoundTrips) {
  Utf8Decoder d;
  std::u32string got;
  // The cuts fall inside the four-byte and the three-byte sequence. The decoder lives outside the
  // loop, so the 80 that opens the third piece completes the F0 9F 98 before it.
  for (const char* piece : {"\xF0", "\x9F\x98",
                            "\x80"
                            "a\xE2\x82",
                            "\xAC"}) {
    for (const char* p = piece; *p; ++p)
      if (d.feed(static_cast<std::uint8_t>(*p)) == Utf8Decoder::Result::complete) got.push_back(d.code_point());
  }
  EXPECT_EQ(show(got), show(std::u32string(U"\U0001F600a\u20AC")));
  // Both sides of the length limits: U+07FF is the last code point of two bytes, U+0800 the first
  // of three and U+10000 the first of four.
  for (char32_t c : {U'\0', U'A', U'\u00E9', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
    EXPECT_EQ(show(utf8_decode(utf8_encode(c))), show(std::u32string(1, c))) << static_cast<unsigned>(c);
  }
}

}  // namespace
