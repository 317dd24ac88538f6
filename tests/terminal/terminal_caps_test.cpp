// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/terminal/terminal_caps.h"

#include <gtest/gtest.h>

namespace {

// Checks which terminals are refused, first from hand-made capabilities, then checks the
// capabilities read from the terminfo entries installed on the machine.
TEST(TerminalCaps, TerminalsThatCannotMoveTheCursorAreRefused) {
  EXPECT_NE(unusable_terminal("", {}), nullptr);
  EXPECT_NE(unusable_terminal("dumb", {true, false, -1, false, false}), nullptr);
  EXPECT_NE(unusable_terminal("dumb", {}), nullptr);
  // Differs from the accepted vt100 case below only in the second flag, so the capabilities decide
  // here, not the name.
  EXPECT_NE(unusable_terminal("printer", {true, false, -1, false, false}), nullptr);
  EXPECT_EQ(unusable_terminal("vt100", {true, true, -1, false, false}), nullptr);
  // Empty capabilities alone don't refuse a terminal; the same value fails above only with "dumb"
  // or an empty name.
  EXPECT_EQ(unusable_terminal("some-unknown-kind", {}), nullptr);
}

TEST(TerminalCaps, ReadsTheInstalledTerminfo) {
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
  if (direct.known) {
    // Either form passes: the flag, or at least 16777216 colours, one per 24-bit value.
    EXPECT_TRUE(direct.direct || direct.colors >= (1 << 24));
  }
  EXPECT_FALSE(read_terminal_caps("no-such-terminal-here").known);
  // Terminfo directories commonly file entries under their first letter, as x/xterm, so joined to
  // a path this name could reach a real entry.
  EXPECT_FALSE(read_terminal_caps("../x/xterm").known) << "a name is not a path";
}

}  // namespace
