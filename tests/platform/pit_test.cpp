// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pc/pit.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// Plays lists of port writes into a fresh Pit and checks the tone it reports. The divisor comes in
// two bytes through port 0x42, low byte first: 0x97 then 0x0A is 0x0A97 = 2711, which gives 440
// Hz. The tone is 0 unless both low bits of port 0x61 are set.
TEST(Pit, ToneFollowsChannelTwoAndTheSpeakerBits) {
  using Writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;
  struct Case {
    const char* what;
    Writes writes;
    std::uint32_t hz;
  } cases[] = {
      {"divisor low then high, speaker on", {{0x43, 0xB6}, {0x42, 0x97}, {0x42, 0x0A}, {0x61, 0x03}}, 1'193'182 / 2711},
      {"divisor 0 counts 65536", {{0x43, 0xB6}, {0x42, 0}, {0x42, 0}, {0x61, 0x03}}, 1'193'182 / 65536},
      {"gate without data", {{0x43, 0xB6}, {0x42, 0x97}, {0x42, 0x0A}, {0x61, 0x01}}, 0},
      {"a new command starts again at the low byte",
       {{0x43, 0xB6}, {0x42, 0x11}, {0x43, 0xB6}, {0x42, 0x97}, {0x42, 0x0A}, {0x61, 0x03}},
       1'193'182 / 2711},
      {"speaker off again", {{0x43, 0xB6}, {0x42, 0x97}, {0x42, 0x0A}, {0x61, 0x03}, {0x61, 0x00}}, 0},
  };
  for (const auto& c : cases) {
    Pit pit;
    for (const auto& [port, value] : c.writes) EXPECT_TRUE(pit.write(port, value)) << c.what;
    EXPECT_EQ(pit.tone_hz(), c.hz) << c.what;
  }
  // Ports outside the speaker's are refused with false, while 0x61 gives back the whole byte
  // written, upper bits included.
  Pit pit;
  std::uint8_t v = 0;
  EXPECT_FALSE(pit.write(0x40, 1));  // channel 0 is not the speaker's
  EXPECT_FALSE(pit.read(0x42, v));
  ASSERT_TRUE(pit.write(0x61, 0x4B));
  ASSERT_TRUE(pit.read(0x61, v));
  EXPECT_EQ(v, 0x4B);
}
