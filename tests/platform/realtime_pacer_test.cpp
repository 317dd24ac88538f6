#include "platform/hosts/common/realtime_pacer.h"

#include <gtest/gtest.h>

namespace {

// As the terminal host paces: sleep_before() before each frame.
TEST(RealtimePacer, SleepsWhenAheadAndResynchronisesAfterAStall) {
  RealtimePacer p;
  const std::int64_t start = 5'000'000'000;
  p.resync(0, start);
  const std::int64_t frame_ns = ticks_to_ns(TICKS_PER_FRAME);
  // Emulated time ahead of real time: sleep the difference.
  EXPECT_EQ(p.sleep_before(TICKS_PER_FRAME, start), frame_ns);
  EXPECT_EQ(p.sleep_before(TICKS_PER_FRAME, start + frame_ns - 10), 10);
  // A little late: no sleep, the frame's time kept.
  EXPECT_EQ(p.sleep_before(TICKS_PER_FRAME, start + frame_ns + 50'000'000), 0);
  EXPECT_EQ(p.resyncs(), 0);
  EXPECT_EQ(p.real_at(2 * TICKS_PER_FRAME), start + ticks_to_ns(2 * TICKS_PER_FRAME));
  // Stalled for a second: start afresh from here instead of racing.
  const std::int64_t later = start + 1'000'000'000;
  EXPECT_EQ(p.sleep_before(3 * TICKS_PER_FRAME, later), 0);
  EXPECT_EQ(p.resyncs(), 1);
  EXPECT_EQ(p.sleep_before(4 * TICKS_PER_FRAME, later), frame_ns);
  EXPECT_EQ(p.emulated_at(later + 1'000'000'000), 3 * TICKS_PER_FRAME + DOT_CLOCK_HZ);
}

// As the window host paces: action() at each frame, resync() when it says so.
TEST(RealtimePacer, SleepsWhenAheadRunsWhenBehindAndResyncsAfterAStall) {
  const std::int64_t t0 = 5'000'000'000;
  RealtimePacer p(0, t0);
  EXPECT_EQ(p.real_at(TICKS_PER_FRAME), t0 + FRAME_NS);
  EXPECT_EQ(p.emulated_at(t0 + 1'000'000'000), DOT_CLOCK_HZ);
  EXPECT_EQ(p.action(TICKS_PER_FRAME, t0), RealtimePacer::Action::sleep);
  EXPECT_EQ(p.action(TICKS_PER_FRAME, t0 + FRAME_NS + 5'000'000), RealtimePacer::Action::run);
  EXPECT_FALSE(p.late(TICKS_PER_FRAME, t0 + FRAME_NS + 5'000'000));
  EXPECT_TRUE(p.late(TICKS_PER_FRAME, t0 + 3 * FRAME_NS));
  EXPECT_EQ(p.action(TICKS_PER_FRAME, t0 + 2'000'000'000), RealtimePacer::Action::resync);
  p.resync(TICKS_PER_FRAME, t0 + 2'000'000'000);
  EXPECT_EQ(p.action(2 * TICKS_PER_FRAME, t0 + 2'000'000'000), RealtimePacer::Action::sleep);
  EXPECT_EQ(p.real_at(2 * TICKS_PER_FRAME), t0 + 2'000'000'000 + FRAME_NS);
}

// Both ways of pacing draw the line between catching up and starting afresh at one place.
TEST(RealtimePacer, OneResyncRule) {
  const std::int64_t t0 = 1'000'000'000;
  for (const std::int64_t lag : {RealtimePacer::RESYNC_NS, RealtimePacer::RESYNC_NS + 1}) {
    RealtimePacer p(0, t0);
    const bool resyncs = lag > RealtimePacer::RESYNC_NS;
    EXPECT_EQ(p.action(TICKS_PER_FRAME, p.real_at(TICKS_PER_FRAME) + lag),
              resyncs ? RealtimePacer::Action::resync : RealtimePacer::Action::run);
    EXPECT_EQ(p.sleep_before(TICKS_PER_FRAME, p.real_at(TICKS_PER_FRAME) + lag), 0);
    EXPECT_EQ(p.resyncs(), resyncs ? 1 : 0) << lag;
  }
}

}  // namespace
