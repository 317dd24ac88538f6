// SPDX-License-Identifier: GPL-2.0-or-later
// The size and place a window opens with, for screens from large to tiny, with and without a
// window manager's frame.
#include <gtest/gtest.h>

#include "platform/hosts/window/window_size.h"

namespace {

TEST(WindowSize, TheLargestSizeOfTheRuleThatFits) {
  const struct {
    int room_w, room_h;
    int w, h;
  } cases[] = {
      {1920, 1080, 1067, 800},  // two window rows to a scan line
      {1067, 800, 1067, 800},
      {1066, 800, 960, 720},  // a column short of it
      {1280, 799, 960, 720},  // a row short of it
      {1024, 768, 960, 720},
      {960, 720, 960, 720},
      {959, 720, 956, 717},   // below 960x720: 4k x 3k
      {1366, 706, 940, 705},  // a wide laptop less its panel and title bar
      {640, 480, 640, 480},
      {638, 457, 608, 456},  // 640x480 less a frame
      {640, 400, 532, 399},
      {320, 200, 264, 198},
      {4, 3, 4, 3},
      {3, 2, 4, 3},  // nothing fits: the smallest there is
      {0, 0, 4, 3},
  };
  for (const auto& c : cases) {
    const SDL_Point got = opening_size(c.room_w, c.room_h);
    EXPECT_EQ(got.x, c.w) << c.room_w << "x" << c.room_h;
    EXPECT_EQ(got.y, c.h) << c.room_w << "x" << c.room_h;
  }
}

TEST(WindowSize, CentredWithItsFrameInTheUsableArea) {
  const struct {
    const char* name;
    SDL_Rect usable;
    SDL_Point size;
    FrameBorders frame;
    int x, y;
  } cases[] = {
      {"bare screen", {0, 0, 640, 480}, {640, 480}, {}, 0, 0},
      {"bare, larger screen", {0, 0, 1024, 768}, {960, 720}, {}, 32, 24},
      {"framed", {0, 0, 640, 480}, {608, 456}, {21, 1, 3, 1}, 16, 21},
      {"beside a panel", {0, 30, 1366, 738}, {940, 705}, {28, 2, 2, 2}, 213, 59},
      {"too large: at the top-left", {100, 50, 600, 400}, {640, 480}, {20, 1, 1, 1}, 101, 70},
  };
  for (const auto& c : cases) {
    const SDL_Point at = opening_position(c.usable, c.size, c.frame);
    EXPECT_EQ(at.x, c.x) << c.name;
    EXPECT_EQ(at.y, c.y) << c.name;
    // Where it fits, the frame lies within the usable area.
    if (c.size.x + c.frame.left + c.frame.right <= c.usable.w) {
      EXPECT_GE(at.x - c.frame.left, c.usable.x) << c.name;
      EXPECT_LE(at.x + c.size.x + c.frame.right, c.usable.x + c.usable.w) << c.name;
      EXPECT_GE(at.y - c.frame.top, c.usable.y) << c.name;
      EXPECT_LE(at.y + c.size.y + c.frame.bottom, c.usable.y + c.usable.h) << c.name;
    }
  }
}

}  // namespace
