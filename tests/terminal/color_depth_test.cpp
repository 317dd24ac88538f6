#include "platform/hosts/terminal/color_depth.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(TerminalColorDepth, ChosenFromColortermTerminfoAndTerm) {
  struct Case {
    const char* colorterm;
    const char* term;
    TerminfoColors terminfo;
    ColorDepth want;
  };
  constexpr auto T = ColorDepth::truecolor, I = ColorDepth::indexed256;
  const Case cases[] = {
      {"truecolor", "xterm-256color", {256, false}, T},
      {"24bit", "screen", {8, false}, T},
      {"", "xterm-256color", {256, false}, I},
      {"yes", "xterm-256color", {256, false}, I},
      {"", "tmux-256color", {256, true}, T},       // RGB or Tc in terminfo
      {"", "xterm-direct", {-1, false}, T},        // no entry, but the name says so
      {"", "xterm-foo", {1 << 24, false}, T},      // colors#0x1000000
      {"", "xterm-kitty", {-1, false}, T},
      {"", "alacritty", {256, false}, T},
      {"", "foot-extra", {256, false}, T},
      {"", "footing", {256, false}, I},
      {"", "linux", {8, false}, I},
      {"", "", {-1, false}, I},
      {"", "dumb", {0, false}, I},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_color_depth(c.colorterm, c.term, c.terminfo), c.want) << c.colorterm << " / " << c.term;
  }
}

TEST(TerminalColorDepth, ReadsColoursFromTheInstalledTerminfo) {
  if (::access("/lib/terminfo/x/xterm-256color", R_OK) != 0 && ::access("/usr/share/terminfo/x/xterm-256color", R_OK) != 0) {
    GTEST_SKIP() << "no xterm-256color entry";
  }
  const TerminfoColors t = read_terminfo_colors("xterm-256color");
  EXPECT_EQ(t.colors, 256);
  EXPECT_FALSE(t.direct);
  EXPECT_EQ(read_terminfo_colors("no-such-terminal-here").colors, -1);
  EXPECT_EQ(read_terminfo_colors("../x/xterm").colors, -1) << "a name is not a path";
}

TEST(TerminalColorDepth, NearestOf256KeepsDarkStepsDistinct) {
  // Colours of the palette map to themselves.
  for (int i = 17; i < 256; ++i) EXPECT_EQ(nearest_256(color_256(static_cast<std::uint8_t>(i))), i);
  EXPECT_EQ(nearest_256({0, 0, 0}), 16);
  // A fade to black: never black before the end, never brighter on the way down, and more
  // than a couple of steps on the way.
  for (Rgb from : {Rgb{170, 170, 170}, Rgb{0, 0, 170}, Rgb{255, 255, 85}, Rgb{85, 85, 85}}) {
    int last_luma = 1 << 30, distinct = 0, previous = -1;
    for (int step = 63; step >= 1; --step) {
      const Rgb c{static_cast<std::uint8_t>(from.r * step / 63), static_cast<std::uint8_t>(from.g * step / 63),
                  static_cast<std::uint8_t>(from.b * step / 63)};
      if (c == Rgb{}) break;
      const int i = nearest_256(c);
      ASSERT_NE(i, 16) << "step " << step;
      const Rgb shown = color_256(static_cast<std::uint8_t>(i));
      const int luma = 2 * shown.r + 4 * shown.g + shown.b;
      EXPECT_LE(luma, last_luma + 40) << "step " << step;  // allow the grey ramp's small wobble
      last_luma = std::min(last_luma, luma);
      if (i != previous) ++distinct;
      previous = i;
    }
    EXPECT_GE(distinct, 4) << int(from.r) << "," << int(from.g) << "," << int(from.b);
  }
}

}  // namespace
