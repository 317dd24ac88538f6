// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the drivers that read a client's screen on a pseudo-terminal share: the bytes a terminal
// sends for a named key, and the screen as the program's 80x25 rows.
#include <string>
#include <vector>

#include "tests/terminal/pty_run.h"

inline std::string key_bytes(const std::string& name) {
  if (name == "Enter") return "\r";
  if (name == "Esc") return "\x1b";
  if (name == "Backspace") return "\x7f";
  if (name == "Left") return "\x1b[D";
  if (name == "Right") return "\x1b[C";
  if (name == "Up") return "\x1b[A";
  if (name == "Down") return "\x1b[B";
  if (name == "Home") return "\x1b[H";
  return "\x1b[F";  // End
}

// The screen's rows as the program's 80x25: a no-break space is a blank, trailing blanks cut.
inline std::vector<std::string> shown_rows(const PtyRun& run) {
  std::vector<std::string> rows;
  for (int at = 0; at < 25; ++at) {
    const std::string shown = at < run.rows() ? run.row_utf8(at) : std::string();
    std::string s;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const bool nbsp = shown.compare(i, 2, "\xc2\xa0") == 0;
      s.push_back(nbsp ? ' ' : shown[i]);
      if (nbsp) ++i;
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    rows.push_back(s);
  }
  return rows;
}

inline bool any_text(const std::vector<std::string>& rows) {
  for (const auto& r : rows)
    if (!r.empty()) return true;
  return false;
}
