// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/terminal/plain_overlay.h"

#include <algorithm>

// Keeps one flag per screen cell, row by row, allocated by the first mark(); positions outside the
// grid change neither flags nor version_.
void PlainOverlay::mark(int column, int row) {
  if (marks_.empty()) marks_.assign(static_cast<std::size_t>(COLUMNS * ROWS), false);
  if (column >= 0 && column < COLUMNS && row >= 0 && row < ROWS) {
    marks_[static_cast<std::size_t>(row * COLUMNS + column)] = true;
    ++version_;
  }
}

void PlainOverlay::scroll_up() {
  if (marks_.empty()) return;
  // The ranges overlap, which std::copy allows when the destination starts first: cell 80 lands on
  // 0.
  std::copy(marks_.begin() + COLUMNS, marks_.end(), marks_.begin());
  std::fill(marks_.end() - COLUMNS, marks_.end(), false);
  ++version_;
}

bool PlainOverlay::marked(int column, int row) const {
  // Without the column check, column 80 of row 0 would read row 1's first cell.
  if (marks_.empty() || column < 0 || column >= COLUMNS || row < 0 || row >= ROWS) return false;
  return marks_[static_cast<std::size_t>(row * COLUMNS + column)];
}
