// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/terminal/color_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TerminalColorChoice, ChosenFromTermColortermNoColorAndTerminfo) {
  struct Case {
    const char* colorterm;
    const char* term;
    bool no_color;
    TerminalCaps caps;  // known, cup, colors, direct, bce
    ColorDepth want;
  };
  constexpr auto T = ColorDepth::truecolor, I = ColorDepth::indexed256, S = ColorDepth::indexed16, N = ColorDepth::none;
  const Case cases[] = {
      {"truecolor", "xterm-256color", false, {true, true, 256, false, true}, T},
      {"24bit", "xterm", false, {true, true, 8, false, true}, T},
      {"", "xterm-256color", false, {true, true, 256, false, true}, I},
      {"yes", "xterm-256color", false, {true, true, 256, false, true}, I},
      {"", "tmux-256color", false, {true, true, 256, true, false}, T},  // RGB or Tc in terminfo
      {"", "xterm-direct", false, {}, T},                               // no entry, but the name says so
      {"", "xterm-foo", false, {true, true, 1 << 24, false, false}, T},
      {"", "xterm-kitty", false, {}, T},
      {"", "alacritty", false, {true, true, 256, false, true}, T},
      {"", "foot-extra", false, {true, true, 256, false, true}, T},
      {"", "footing", false, {true, true, 256, false, true}, I},
      {"", "linux", false, {true, true, 8, false, true}, S},
      {"", "xterm-16color", false, {true, true, 16, false, true}, S},
      {"", "vt100", false, {true, true, -1, false, false}, N},
      {"", "some-unknown-kind", false, {}, S},
      // Inside GNU screen the outer terminal's COLORTERM says nothing about screen itself.
      {"truecolor", "screen", false, {true, true, 8, false, false}, S},
      {"truecolor", "screen-256color", false, {true, true, 256, false, false}, I},
      {"truecolor", "screen.xterm-256color", false, {true, true, 256, false, false}, I},
      // NO_COLOR wins over everything.
      {"truecolor", "xterm-256color", true, {true, true, 256, false, true}, N},
      {"", "xterm-direct", true, {true, true, 1 << 24, true, true}, N},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_color_depth(c.colorterm, c.term, c.no_color, c.caps), c.want)
        << c.colorterm << " / " << c.term << (c.no_color ? " / NO_COLOR" : "");
  }
}

// A fade of `to` as the DAC steps it, 0 (black) to 63 (full).
Rgb fade_step(Rgb to, int step) {
  return {static_cast<std::uint8_t>(to.r * step / 63), static_cast<std::uint8_t>(to.g * step / 63),
          static_cast<std::uint8_t>(to.b * step / 63)};
}

std::string sgr(ColorDepth depth, bool background, Rgb c) {
  std::string params;
  ColorChoice(depth).append_sgr(params, background, c);
  return params;
}

// "38;..." (foreground) as "48;..." (background).
std::string as_background(std::string foreground) {
  foreground[0] = '4';
  return foreground;
}

TEST(TerminalColorChoice, EachDepthSelectsTheNearestColourItHas) {
  struct Case {
    Rgb c;
    const char* truecolor;
    const char* indexed256_fg;
    const char* indexed16_fg;
    const char* indexed16_bg;
  };
  const Case cases[] = {
      {{0, 0, 0}, "38;2;0;0;0", "38;5;16", "30", "40"},
      {{170, 0, 0}, "38;2;170;0;0", "38;5;124", "31", "41"},
      {{0, 0, 170}, "38;2;0;0;170", "38;5;19", "34", "44"},
      {{255, 255, 85}, "38;2;255;255;85", "38;5;227", "93", "103"},
      {{85, 85, 255}, "38;2;85;85;255", "38;5;63", "94", "104"},
      {{128, 128, 128}, "38;2;128;128;128", "38;5;244", "90", "100"},  // the grey ramp, not the cube
      {{180, 180, 180}, "38;2;180;180;180", "38;5;249", "37", "47"},
      // Not black, so not black at 256 colours; with 16, nothing as dark but black.
      {{0, 0, 4}, "38;2;0;0;4", "38;5;232", "30", "40"},
      // Half-way to red: dark red at 256; at 16 red itself would be brighter.
      {{100, 0, 0}, "38;2;100;0;0", "38;5;52", "30", "40"},
      // Almost white: white would be brighter.
      {{250, 250, 250}, "38;2;250;250;250", "38;5;231", "96", "106"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.c.r) << "," << int(c.c.g) << "," << int(c.c.b));
    EXPECT_EQ(sgr(ColorDepth::truecolor, false, c.c), c.truecolor);
    EXPECT_EQ(sgr(ColorDepth::truecolor, true, c.c), as_background(c.truecolor));
    EXPECT_EQ(sgr(ColorDepth::indexed256, false, c.c), c.indexed256_fg);
    EXPECT_EQ(sgr(ColorDepth::indexed256, true, c.c), as_background(c.indexed256_fg));
    EXPECT_EQ(sgr(ColorDepth::indexed16, false, c.c), c.indexed16_fg);
    EXPECT_EQ(sgr(ColorDepth::indexed16, true, c.c), c.indexed16_bg);
  }
  // What the terminal then shows is the colour selected.
  EXPECT_EQ(ColorChoice(ColorDepth::truecolor).shown({170, 0, 0}), (Rgb{170, 0, 0}));
  EXPECT_EQ(ColorChoice(ColorDepth::indexed256).shown({170, 0, 0}), (Rgb{175, 0, 0}));
  EXPECT_EQ(ColorChoice(ColorDepth::indexed256).shown({128, 128, 128}), (Rgb{128, 128, 128}));
  EXPECT_EQ(ColorChoice(ColorDepth::indexed16).shown({180, 180, 180}), (Rgb{170, 170, 170}));
  EXPECT_EQ(ColorChoice(ColorDepth::indexed16).shown({100, 0, 0}), (Rgb{0, 0, 0}));
}

TEST(TerminalColorChoice, WithoutColoursTheBrighterBackgroundIsReversed) {
  EXPECT_TRUE(ColorChoice::reversed({0, 0, 0}, {170, 170, 170}));     // black on grey: a bar
  EXPECT_FALSE(ColorChoice::reversed({170, 170, 170}, {0, 0, 170}));  // grey on blue
  EXPECT_TRUE(ColorChoice::reversed({0, 0, 170}, {0, 170, 0}));       // green outshines blue
  EXPECT_FALSE(ColorChoice::reversed({85, 85, 85}, {85, 85, 85}));
}

// A fade at 16 colours steps only through colours darker than where it is going, and ends
// there: the colours each fade in passes through, in order.
TEST(TerminalColorChoice, SixteenColourFadesPassOnlyThroughDarkerColours) {
  const std::vector<std::vector<int>> passes = {
      {},  // black
      {0, 1},
      {0, 2},
      {0, 1, 3},
      {0, 4},
      {0, 1, 4, 5},
      {0, 4, 2, 8, 6},
      {0, 3, 8, 6, 7},
      {0, 3, 8},
      {0, 1, 3, 9},
      {0, 2, 10},
      {0, 1, 3, 8, 3, 9, 10, 11},
      {0, 4, 12},
      {0, 4, 8, 5, 12, 13},
      {0, 2, 8, 6, 14},
      {0, 3, 8, 6, 7, 14, 15},
  };
  for (int i = 1; i < 16; ++i) {
    std::vector<int> seen;
    for (int step = 0; step <= 63; ++step) {
      const int shown = nearest_16(fade_step(color_16(static_cast<std::uint8_t>(i)), step));
      if (seen.empty() || seen.back() != shown) seen.push_back(shown);
    }
    EXPECT_EQ(seen, passes[static_cast<std::size_t>(i)]) << "fade in to " << i;
  }
}

TEST(TerminalColorChoice, NearestOf256KeepsDarkStepsDistinct) {
  // Colours of the palette map to themselves.
  for (int i = 17; i < 256; ++i) EXPECT_EQ(nearest_256(color_256(static_cast<std::uint8_t>(i))), i);
  EXPECT_EQ(nearest_256({0, 0, 0}), 16);
  // A fade to black: never black before the end, and more than a couple of steps on the way.
  for (Rgb from : {Rgb{170, 170, 170}, Rgb{0, 0, 170}, Rgb{255, 255, 85}, Rgb{85, 85, 85}}) {
    SCOPED_TRACE(testing::Message() << int(from.r) << "," << int(from.g) << "," << int(from.b));
    int distinct = 0, previous = -1;
    for (int step = 63; step >= 1; --step) {
      const Rgb c = fade_step(from, step);
      if (c == Rgb{}) break;
      const int i = nearest_256(c);
      ASSERT_NE(i, 16) << "step " << step;
      if (i != previous) ++distinct;
      previous = i;
    }
    EXPECT_GE(distinct, 4);
  }
  // A grey fade stays grey and only ever darkens.
  int last = 256;
  for (int step = 63; step >= 1; --step) {
    const Rgb shown = color_256(nearest_256(fade_step({170, 170, 170}, step)));
    ASSERT_TRUE(shown.r == shown.g && shown.g == shown.b) << "step " << step;
    EXPECT_LE(shown.r, last) << "step " << step;
    last = shown.r;
  }
}

}  // namespace
