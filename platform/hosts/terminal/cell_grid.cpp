// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/terminal/cell_grid.h"

#include <algorithm>

// Holds the wanted and the shown cells in two row-major arrays and compares them by what is
// visible. Wanted cells are filled in, those that differ are drawn, and mark_shown() then copies
// them across; shift_shown() repeats a terminal scroll on the shown side. After a change of size,
// forget_shown() must run before shown cells are read, as it gives both arrays the same length.
bool Cell::same_as(const Cell& o) const {
  if (glyph != o.glyph || flags != o.flags) return false;
  if (flags & PLAIN) return true;
  if (!(bg == o.bg)) return false;
  return glyph == U' ' || fg == o.fg;  // a blank's foreground does not show
}

void CellGrid::resize_wanted(int columns, int rows) {
  cols_ = columns;
  want_.assign(static_cast<std::size_t>(columns * rows), Cell{});
}

void CellGrid::forget_shown() {
  Cell unknown;  // matches no cell
  unknown.flags = Cell::UNKNOWN;
  shown_.assign(want_.size(), unknown);
}

void CellGrid::mark_shown(int row, int from, int to) {
  std::copy(want_.begin() + static_cast<std::ptrdiff_t>(index(from, row)),
            want_.begin() + static_cast<std::ptrdiff_t>(index(to, row)),
            shown_.begin() + static_cast<std::ptrdiff_t>(index(from, row)));
}

bool CellGrid::row_shown_at(int want_row, int shown_row) const {
  for (int c = 0; c < cols_; ++c)
    if (!want(c, want_row).same_as(shown(c, shown_row))) return false;
  return true;
}

void CellGrid::shift_shown(int rows, int shift) {
  const auto moved = static_cast<std::ptrdiff_t>(std::abs(shift)) * cols_;
  const auto view_cells = static_cast<std::ptrdiff_t>(rows) * cols_;
  Cell unknown;
  unknown.flags = Cell::UNKNOWN;
  // Source and target overlap, hence a forward copy going up and a backward one going down. With
  // 25 rows of 80 and shift 1, cells 80 to 1999 move to 0 and the last 80 become unknown. The
  // shift must not exceed `rows`.
  if (shift > 0) {
    std::copy(shown_.begin() + moved, shown_.begin() + view_cells, shown_.begin());
    std::fill(shown_.begin() + view_cells - moved, shown_.begin() + view_cells, unknown);
  } else {
    std::copy_backward(shown_.begin(), shown_.begin() + view_cells - moved, shown_.begin() + view_cells);
    std::fill(shown_.begin(), shown_.begin() + moved, unknown);
  }
}

int CellGrid::lowest_used_row(int rows, int floor) const {
  // Row `floor` itself is not examined. Unknown cells count as empty here.
  for (int r = rows - 1; r > floor; --r) {
    for (int c = 0; c < cols_; ++c) {
      const Cell& cell = shown(c, r);
      const bool used =
          cell.glyph != U' ' || (cell.flags & Cell::REVERSE) || (!(cell.flags & Cell::PLAIN) && !(cell.bg == Rgb{}));
      if (used) return r;
    }
  }
  return floor;
}
