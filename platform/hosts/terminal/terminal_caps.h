// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the terminal's terminfo entry says it can do, and whether the host can draw in it.
#include <string_view>

// What the terminfo entry of TERM says; known is false when there is no entry.
struct TerminalCaps {
  bool known = false;
  bool cursor_addressing = false;      // cup
  int colors = -1;                     // colors#, -1 when absent
  bool direct = false;                 // the RGB or Tc extension
  bool erase_uses_background = false;  // bce
};

// Reads the entry through the terminfo library.
TerminalCaps read_terminal_caps(std::string_view term);

// Why the host cannot draw in this terminal, or nullptr when it can.
const char* unusable_terminal(std::string_view term, const TerminalCaps& caps);
