// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pc/timing.h"

#include <gtest/gtest.h>

// The conversions must round toward zero as the exact quotient does, also where a plain
// 64-bit product would overflow (a year of emulated time).
TEST(Timing, ConvertsBetweenTicksAndNanoseconds) {
  constexpr std::int64_t YEAR_S = 365LL * 86'400;
  struct Case {
    Ticks ticks;
    std::int64_t ns;
  };
  const Case to_ns[] = {
      {0, 0},
      {DOT_CLOCK_HZ, 1'000'000'000},
      {TICKS_PER_FRAME, 14'268'060},  // 404,100 / 28.322 MHz = 14,268,060.2 ns
      {-TICKS_PER_FRAME, -14'268'060},
      {YEAR_S * DOT_CLOCK_HZ + TICKS_PER_FRAME, YEAR_S * 1'000'000'000 + 14'268'060},
  };
  for (const auto& c : to_ns) EXPECT_EQ(ticks_to_ns(c.ticks), c.ns) << c.ticks;

  const Case to_ticks[] = {
      {0, 0},
      {DOT_CLOCK_HZ, 1'000'000'000},
      {TICKS_PER_FRAME, 14'268'061},  // 404,100.00002 ticks
      {TICKS_PER_MS - 1, 999'999},    // 28,321.97 ticks
      {YEAR_S * DOT_CLOCK_HZ + TICKS_PER_FRAME, YEAR_S * 1'000'000'000 + 14'268'061},
  };
  for (const auto& c : to_ticks) EXPECT_EQ(ns_to_ticks(c.ns), c.ticks) << c.ns;
}
