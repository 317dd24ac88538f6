// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/terminal/viewport.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace {

// `text` wrapped at its blanks to lines of at most `width` characters, each after a blank of
// margin where there is room for one; a word longer than a line is cut.
std::vector<std::string> wrap(std::string_view text, int width) {
  const bool margin = width >= 2;
  // The margin comes out of the width: 20 columns leave 19 for text, 1 column has no margin and
  // keeps 1, and a width of 0 or less still counts as 1.
  const auto room = static_cast<std::size_t>(std::max(width - (margin ? 1 : 0), 1));
  std::vector<std::string> lines;
  std::string line;
  auto flush = [&] {
    if (line.empty()) return;
    lines.push_back((margin ? " " : "") + line);
    line.clear();
  };
  std::size_t at = 0;
  while (at < text.size()) {
    // After the last blank find() gives npos, which min() turns into the end of the text.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    std::string_view word = text.substr(at, end - at);
    at = end + 1;
    // Blanks in a row give empty words, which add nothing.
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > room) flush();
    while (word.size() > room) {
      flush();
      line = word.substr(0, room);
      word.remove_prefix(room);
    }
    if (word.empty()) continue;
    if (!line.empty()) line += ' ';
    line += word;
  }
  flush();
  return lines;
}

}  // namespace

std::vector<std::string> small_terminal_notice(int screen_columns, int screen_rows, int terminal_columns,
                                               int terminal_rows, int width, int max_lines) {
  const std::string screen = std::to_string(screen_columns) + "x" + std::to_string(screen_rows);
  const std::string terminal = std::to_string(terminal_columns) + "x" + std::to_string(terminal_rows);
  std::vector<std::string> lines;
  // From the longest wording to the shortest, the first that wraps to few enough lines wins. For a
  // screen of 80x25 on a terminal of 40x3 with one line allowed, the 44 characters of the first
  // need two lines, and the 23 of the second fit.
  for (const std::string& text : {"Screen " + screen + " does not fit this " + terminal + " terminal",
                                  screen + " does not fit " + terminal, screen + " > " + terminal}) {
    lines = wrap(text, width);
    if (static_cast<int>(lines.size()) <= max_lines) return lines;
  }
  // Even the shortest took too many lines: its first ones are kept.
  lines.resize(static_cast<std::size_t>(std::max(max_lines, 0)));
  return lines;
}

void Viewport::follow(int screen_columns, int screen_rows, int terminal_columns, int terminal_rows,
                      const ScreenChange& change, int cursor_row) {
  // A screen of fewer than MIN_ROWS rows that fits whole needs no notice.
  const bool tiny = terminal_rows < std::min(screen_rows, MIN_ROWS);
  columns_ = std::min(screen_columns, terminal_columns);
  // The notice takes no more than half the rows, so the picture keeps some (none at one row).
  notice_ = tiny ? small_terminal_notice(screen_columns, screen_rows, terminal_columns, terminal_rows, columns_,
                                         std::max(terminal_rows / 2, 1))
                 : std::vector<std::string>{};
  const int notice_rows = static_cast<int>(notice_.size());
  const int view_rows = std::min(screen_rows, terminal_rows - notice_rows);
  int top = top_;
  // Moves the window no further than it must: with 7 rows shown from row 0, row 20 brings the top
  // to 14.
  auto keep = [&](int first, int last) {
    if (first < top) top = first;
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
      // A change taller than the window: one already wholly inside it stays put, any other goes to
      // the first changed row.
      top = change.first;
    }
  }
  // Last, so that the cursor wins where the change and its row can't both be in view.
  if (cursor_row >= 0 && cursor_row < screen_rows) keep(cursor_row, cursor_row);
  // Keeps the window on the screen; when all rows fit, the top is 0.
  top_ = std::clamp(top, 0, std::max(screen_rows - view_rows, 0));
  shown_rows_ = std::max(view_rows, 0);
  notice_row_ = tiny ? terminal_rows - notice_rows : -1;
  rows_ = tiny ? terminal_rows : shown_rows_;
}
