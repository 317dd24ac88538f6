#include "platform/hosts/terminal/frame_pacer.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalFramePacer, SleepsWhenAheadAndResynchronisesAfterAStall) {
  FramePacer p;
  const std::int64_t start = 5'000'000'000;
  p.anchor(0, start);
  const std::int64_t frame_ns = ticks_to_ns(TICKS_PER_FRAME);
  // Emulated time ahead of real time: sleep the difference.
  EXPECT_EQ(p.sleep_before(TICKS_PER_FRAME, start), frame_ns);
  EXPECT_EQ(p.sleep_before(TICKS_PER_FRAME, start + frame_ns - 10), 10);
  // A little late: no sleep, the frame's time kept.
  EXPECT_EQ(p.sleep_before(TICKS_PER_FRAME, start + frame_ns + 50'000'000), 0);
  EXPECT_EQ(p.resyncs(), 0);
  EXPECT_EQ(p.due(2 * TICKS_PER_FRAME), start + ticks_to_ns(2 * TICKS_PER_FRAME));
  // Stalled for a second: start afresh from here instead of racing.
  const std::int64_t later = start + 1'000'000'000;
  EXPECT_EQ(p.sleep_before(3 * TICKS_PER_FRAME, later), 0);
  EXPECT_EQ(p.resyncs(), 1);
  EXPECT_EQ(p.sleep_before(4 * TICKS_PER_FRAME, later), frame_ns);
  EXPECT_EQ(p.emulated_at(later + 1'000'000'000), 3 * TICKS_PER_FRAME + DOT_CLOCK_HZ);
}

}  // namespace
