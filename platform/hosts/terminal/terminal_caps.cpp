// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/terminal/terminal_caps.h"

#include <curses.h>
#include <term.h>

#include <string>

// Reads a terminal's abilities from terminfo, leaving the library's current terminal as it was,
// then judges from them whether drawing is possible.
TerminalCaps read_terminal_caps(std::string_view term) {
  TerminalCaps caps;
  if (term.empty()) return caps;
  const std::string name(term);
  TERMINAL* const saved = cur_term;
  int err = 0;
  // With a non-null err, setupterm returns its failure instead of printing a message and exiting.
  if (::setupterm(name.c_str(), -1, &err) != OK) {
    set_curterm(saved);
    return caps;
  }
  caps.known = true;
  char* cup = ::tigetstr("cup");
  caps.cursor_addressing = cup != nullptr && cup != reinterpret_cast<char*>(-1) && *cup != 0;
  caps.colors = ::tigetnum("colors");
  // tigetnum gives -2 for a non-numeric capability; both failures become -1.
  if (caps.colors < 0) caps.colors = -1;
  caps.direct = ::tigetflag("RGB") == 1 || ::tigetflag("Tc") == 1;
  caps.erase_uses_background = ::tigetflag("bce") == 1;
  // set_curterm returns the entry just loaded, so it is freed once the saved one is back.
  del_curterm(set_curterm(saved));
  return caps;
}

const char* unusable_terminal(std::string_view term, const TerminalCaps& caps) {
  if (term.empty()) return "TERM is not set, so the terminal's kind is unknown";
  // A name without an entry passes, unless it is "dumb".
  if (term == "dumb" || (caps.known && !caps.cursor_addressing)) return "the terminal cannot move its cursor";
  return nullptr;
}
