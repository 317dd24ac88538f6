// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/text/cp437.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Cp437, EveryPictureNamesItsByte) {
  // Every byte drawn with a picture of its own is found again from that picture.
  for (int b = 1; b < 255; ++b) {
    const auto ch = static_cast<std::uint8_t>(b);
    EXPECT_EQ(cp437_from_glyph(cp437_glyph(ch)), ch) << b;
  }
  struct Case {
    char32_t glyph;
    std::optional<std::uint8_t> byte;
  };
  const Case cases[] = {
      {U'\u263A', 0x01}, {U'\u2302', 0x7F},     {U'\u00A0', 0xFF},         {U'A', 'A'},
      {U'\u2591', 0xB0}, {U'\0', std::nullopt}, {U'\u20AC', std::nullopt}, {U'\U0001F600', std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437_from_glyph(c.glyph), c.byte) << static_cast<unsigned>(c.glyph);
  // Typing knows no control pictures: those bytes are control keys.
  EXPECT_FALSE(cp437_from_unicode(U'\u263A'));
  EXPECT_EQ(cp437_from_unicode(U'\u00E9'), 0x82);
}

TEST(Cp437, EveryHighByteIsTypedFromExactlyOneCharacter) {
  std::vector<int> seen(256, 0);
  for (char32_t c = 0x80; c < 0x2600; ++c)
    if (auto b = cp437_from_unicode(c)) ++seen[*b];
  for (std::size_t b = 0x80; b < 256; ++b) EXPECT_EQ(seen[b], 1) << b;
  EXPECT_FALSE(cp437_from_unicode(0x01));
}
