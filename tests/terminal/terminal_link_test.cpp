// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/terminal/terminal_link.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t MS = 1'000'000;

TEST(TerminalLink, AFrameWaitsForTheAnswerToTheQueryBeforeIt) {
  TerminalLink link;
  EXPECT_TRUE(link.ready(0));
  EXPECT_TRUE(link.sent(2000, 0));
  EXPECT_FALSE(link.ready(10 * MS));
  link.answered(2000 * MS);  // 2,000 bytes in 2 s: a link of 1,000 bytes a second
  EXPECT_TRUE(link.ready(2000 * MS));
  EXPECT_TRUE(link.answers());
  // Next time the wait follows the rate seen: 300 bytes take 0.3 s, so up to 1.2 s.
  EXPECT_TRUE(link.sent(300, 3000 * MS));
  EXPECT_FALSE(link.ready(3000 * MS + 1100 * MS));
  EXPECT_TRUE(link.ready(3000 * MS + 1300 * MS)) << "an answer lost on the way does not stall the frames";
}

TEST(TerminalLink, ATerminalThatNeverAnswersIsNotAskedForEver) {
  TerminalLink link;
  std::int64_t now = 0;
  int queries = 0;
  for (int frame = 0; frame < 10; ++frame) {
    ASSERT_TRUE(link.ready(now)) << frame;
    queries += link.sent(500, now) ? 1 : 0;
    now = link.awaiting() ? link.ready_at() : now + 14 * MS;
  }
  EXPECT_EQ(queries, TerminalLink::UNANSWERED_BEFORE_MUTE);
  EXPECT_TRUE(link.mute());
  EXPECT_FALSE(link.answers());
  EXPECT_LE(now, 4000 * MS) << "frames kept going meanwhile";
  // A late answer after all: a slow link, not a mute terminal.
  link.answered(now);
  EXPECT_FALSE(link.mute());
  EXPECT_TRUE(link.sent(500, now));
}

}  // namespace
