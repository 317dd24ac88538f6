// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The cells the terminal shows and the cells it should show, side by side: a frame sends
// where they differ.
#include <cstdint>
#include <vector>

#include "platform/pc/palette.h"

struct Cell {
  // PLAIN: in the terminal's own colours; UNKNOWN: what the terminal shows there is not known.
  static constexpr std::uint8_t BLINK = 1, PLAIN = 2, REVERSE = 4, UNKNOWN = 8;
  char32_t glyph = U' ';
  Rgb fg, bg;
  std::uint8_t flags = 0;
  // Whether a terminal showing this shows `o` too.
  bool same_as(const Cell& o) const;
};

class CellGrid {
 public:
  int columns() const { return cols_; }
  int rows() const { return cols_ > 0 ? static_cast<int>(want_.size()) / cols_ : 0; }

  // A new size for what the terminal should show, all blank; what it shows stays.
  void resize_wanted(int columns, int rows);
  // What the terminal shows is not known (it has just been cleared): every cell is drawn.
  void forget_shown();
  // Whether the shown cells are known for the wanted size.
  bool shown_known() const { return shown_.size() == want_.size(); }

  Cell& want(int col, int row) { return want_[index(col, row)]; }
  const Cell& want(int col, int row) const { return want_[index(col, row)]; }
  const Cell& shown(int col, int row) const { return shown_[index(col, row)]; }
  bool differs(int col, int row) const { return !shown(col, row).same_as(want(col, row)); }
  // The terminal now shows cells [from, to) of `row` as wanted.
  void mark_shown(int row, int from, int to);
  // Whether wanted row `want_row` is what the terminal shows at `shown_row`.
  bool row_shown_at(int want_row, int shown_row) const;
  // The terminal moved its top `rows` rows up by `shift` (down when negative): the rows that
  // came in are unknown.
  void shift_shown(int rows, int shift);
  // The lowest of the top `rows` rows the terminal shows with content, or `floor` if higher.
  int lowest_used_row(int rows, int floor) const;

 private:
  std::size_t index(int col, int row) const { return static_cast<std::size_t>(row * cols_ + col); }
  int cols_ = 0;
  std::vector<Cell> want_, shown_;
};
