/*
 * Checks how a terminal's colour depth is settled and how colours are then reduced to it. The
 * first tests feed hand-written environment values and terminfo capabilities to the choosing
 * functions, then read real entries from the machine's terminfo database. The others run palette
 * colours and 64-step fades through the nearest-colour functions and turn the chosen index back
 * into a colour to compare brightness. The tests share no state, so they can run in any order.
 */
#include "platform/hosts/terminal/color_choice.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalColorDepth, ChosenFromTermColortermNoColorAndTerminfo) {
  struct Case {
    const char* colorterm;
    const char* term;
    bool no_color;
    TerminalCaps caps;  // known, cup, colors, direct, bce
    ColorDepth want;
  };
  constexpr auto T = ColorDepth::truecolor, I = ColorDepth::indexed256, S = ColorDepth::indexed16, N = ColorDepth::none;
  // Rows with equal capabilities isolate the name rule: "foot-extra" gets truecolor but "footing"
  // only 256, so a known name must end there or be followed by a hyphen. A known entry with -1
  // colours gives none, while a missing entry for an unfamiliar name still gives 16.
  const Case cases[] = {
      {"truecolor", "xterm-256color", false, {true, true, 256, false, true}, T},
      {"24bit", "xterm", false, {true, true, 8, false, true}, T},
      {"", "xterm-256color", false, {true, true, 256, false, true}, I},
      {"yes", "xterm-256color", false, {true, true, 256, false, true}, I},
      {"", "tmux-256color", false, {true, true, 256, true, false}, T},  // RGB or Tc in terminfo
      {"", "xterm-direct", false, {}, T},                              // no entry, but the name says so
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

// A null result means usable; anything else is a refusal. With no entry only the name can decide,
// so "dumb" and an empty name fail while an unfamiliar one passes. With an entry, lack of cursor
// addressing refuses even an unfamiliar name, and lack of colours does not.
TEST(TerminalColorDepth, TerminalsThatCannotMoveTheCursorAreRefused) {
  EXPECT_NE(unusable_terminal("", {}), nullptr);
  EXPECT_NE(unusable_terminal("dumb", {true, false, -1, false, false}), nullptr);
  EXPECT_NE(unusable_terminal("dumb", {}), nullptr);
  EXPECT_NE(unusable_terminal("printer", {true, false, -1, false, false}), nullptr);
  EXPECT_EQ(unusable_terminal("vt100", {true, true, -1, false, false}), nullptr);
  EXPECT_EQ(unusable_terminal("some-unknown-kind", {}), nullptr);
}

TEST(TerminalColorDepth, ReadsTheInstalledTerminfo) {
  const TerminalCaps xterm = read_terminal_caps("xterm-256color");
  if (!xterm.known) GTEST_SKIP() << "no xterm-256color entry";
  EXPECT_TRUE(xterm.cursor_addressing);
  EXPECT_EQ(xterm.colors, 256);
  EXPECT_FALSE(xterm.direct);
  EXPECT_TRUE(xterm.erase_uses_background);
  const TerminalCaps dumb = read_terminal_caps("dumb");
  EXPECT_TRUE(dumb.known);
  EXPECT_FALSE(dumb.cursor_addressing);
  const TerminalCaps direct = read_terminal_caps("xterm-direct");
  // The entry may be absent, and it can declare direct colour by flag or by a count of 16,777,216,
  // so either is accepted.
  if (direct.known) {
    EXPECT_TRUE(direct.direct || direct.colors >= (1 << 24));
  }
  EXPECT_FALSE(read_terminal_caps("no-such-terminal-here").known);
  EXPECT_FALSE(read_terminal_caps("../x/xterm").known) << "a name is not a path";
}

TEST(TerminalColorDepth, SixteenColourFadesNeverGoBrighter) {
  for (int i = 0; i < 16; ++i) EXPECT_EQ(nearest_16(color_16(static_cast<std::uint8_t>(i))), i);
  auto bright = [](Rgb c) { return 2 * c.r + 4 * c.g + 3 * c.b; };
  for (int i = 1; i < 16; ++i) {
    const Rgb target = color_16(static_cast<std::uint8_t>(i));
    // Starting at -1 makes the black of step 0 count as the first distinct colour.
    int distinct = 0, last = -1;
    for (int step = 0; step <= 63; ++step) {  // a fade in, as the DAC steps it
      const Rgb c{static_cast<std::uint8_t>(target.r * step / 63), static_cast<std::uint8_t>(target.g * step / 63),
                  static_cast<std::uint8_t>(target.b * step / 63)};
      const int shown = nearest_16(c);
      EXPECT_LE(bright(color_16(static_cast<std::uint8_t>(shown))), bright(target)) << i << " step " << step;
      if (shown != last) ++distinct;
      last = shown;
    }
    // Step 63 multiplies and divides by 63, giving the exact target, so the fade must end on its
    // own index.
    EXPECT_EQ(last, i);
    EXPECT_GE(distinct, 2) << i;
  }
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
      // Black rightly maps to 16, so it has to leave the loop before the assertion below.
      if (c == Rgb{}) break;
      const int i = nearest_256(c);
      ASSERT_NE(i, 16) << "step " << step;
      const Rgb shown = color_256(static_cast<std::uint8_t>(i));
      const int luma = 2 * shown.r + 4 * shown.g + shown.b;
      EXPECT_LE(luma, last_luma + 40) << "step " << step;  // allow the grey ramp's small wobble
      // Keeping the minimum stops small rises from adding up: each step is held to 40 above the
      // darkest so far, less than one grey step of 10 per channel, which weighs 70.
      last_luma = std::min(last_luma, luma);
      if (i != previous) ++distinct;
      previous = i;
    }
    EXPECT_GE(distinct, 4) << int(from.r) << "," << int(from.g) << "," << int(from.b);
  }
}

}  // namespace
