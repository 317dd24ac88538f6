// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/common/realtime_pacer.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t T0 = 5'000'000'000;

TEST(RealtimePacer, EmulatedAndRealTimeFromOneBase) {
  const RealtimePacer p(0, T0);
  EXPECT_EQ(p.real_at(TICKS_PER_FRAME), T0 + FRAME_NS);
  EXPECT_EQ(p.emulated_at(T0 + 1'000'000'000), DOT_CLOCK_HZ);
  EXPECT_FALSE(p.late(TICKS_PER_FRAME, T0 + 2 * FRAME_NS));  // exactly a frame late: still current
  EXPECT_TRUE(p.late(TICKS_PER_FRAME, T0 + 2 * FRAME_NS + 1));
}

// The window host asks action() at each frame, the terminal host sleep_before(): both draw the
// same lines between sleeping, running on to catch up and starting afresh.
TEST(RealtimePacer, SleepsWhenAheadCatchesUpWhenBehindResyncsWhenFarBehind) {
  struct Case {
    const char* name;
    std::int64_t lateness;  // of the frame's real time
    RealtimePacer::Action action;
    std::int64_t sleep;
  };
  const Case cases[] = {
      {.name = "a frame ahead", .lateness = -FRAME_NS, .action = RealtimePacer::Action::sleep, .sleep = FRAME_NS},
      {.name = "just ahead", .lateness = -10, .action = RealtimePacer::Action::sleep, .sleep = 10},
      {.name = "on time", .lateness = 0, .action = RealtimePacer::Action::run, .sleep = 0},
      {.name = "a little late", .lateness = 50'000'000, .action = RealtimePacer::Action::run, .sleep = 0},
      {.name = "late to the limit",
       .lateness = RealtimePacer::RESYNC_NS,
       .action = RealtimePacer::Action::run,
       .sleep = 0},
      {.name = "past the limit",
       .lateness = RealtimePacer::RESYNC_NS + 1,
       .action = RealtimePacer::Action::resync,
       .sleep = 0},
      {.name = "stalled a second", .lateness = 1'000'000'000, .action = RealtimePacer::Action::resync, .sleep = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RealtimePacer p(0, T0);
    const std::int64_t now = T0 + FRAME_NS + c.lateness;
    EXPECT_EQ(p.action(TICKS_PER_FRAME, now), c.action);
    EXPECT_EQ(p.sleep_before(TICKS_PER_FRAME, now), c.sleep);
    const bool resynced = c.action == RealtimePacer::Action::resync;
    EXPECT_EQ(p.resyncs(), resynced ? 1 : 0);
    // After a resync the frame is due now, so the program's timing resumes from here rather
    // than racing through what it missed; otherwise the base stays.
    EXPECT_EQ(p.real_at(TICKS_PER_FRAME), resynced ? now : T0 + FRAME_NS);
    EXPECT_EQ(p.sleep_before(2 * TICKS_PER_FRAME, resynced ? now : T0 + FRAME_NS), FRAME_NS);
  }
}

}  // namespace
