// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/terminal/viewport.h"

#include <algorithm>

// Places a window over the emulated screen, starting from the previous top_ and moving it first
// for the latest change, then for the cursor, whose row wins when both do not fit. A tiny terminal
// gives up its last row to the notice.
void Viewport::follow(int screen_columns, int screen_rows, int terminal_columns, int terminal_rows,
                      const ScreenChange& change, int cursor_row) {
  const bool tiny = terminal_rows < std::min(screen_rows, MIN_ROWS);
  const int view_rows = std::min(screen_rows, tiny ? terminal_rows - 1 : terminal_rows);
  int top = top_;
  auto keep = [&](int first, int last) {
    if (first < top) top = first;
    // With 24 rows in view and top at 0, a change ending at row 30 gives 30 - 24 + 1 = 7.
    if (last >= top + view_rows) top = last - view_rows + 1;
  };
  if (change.first >= 0) {
    if (change.last - change.first < view_rows) {
      keep(change.first, change.last);
    } else if (change.moved > 0) {
      top = screen_rows - view_rows;  // the picture moved up: the new row is at the bottom
    } else if (change.moved < 0) {
      top = 0;
    } else if (top < change.first || top + view_rows - 1 > change.last) {
      // A change taller than the window moves it only when the window is not already wholly inside
      // the change.
      top = change.first;
    }
  }
  if (cursor_row >= 0 && cursor_row < screen_rows) keep(cursor_row, cursor_row);
  top_ = std::clamp(top, 0, std::max(screen_rows - view_rows, 0));
  columns_ = std::min(screen_columns, terminal_columns);
  shown_rows_ = std::max(view_rows, 0);
  notice_row_ = tiny ? terminal_rows - 1 : -1;
  rows_ = tiny ? terminal_rows : shown_rows_;
}

std::string Viewport::notice(int screen_columns, int screen_rows, int terminal_columns, int terminal_rows) const {
  return " Screen " + std::to_string(screen_columns) + "x" + std::to_string(screen_rows) + " does not fit this " +
         std::to_string(terminal_columns) + "x" + std::to_string(terminal_rows) + " terminal ";
}
