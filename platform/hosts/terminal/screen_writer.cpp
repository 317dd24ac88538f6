// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/terminal/screen_writer.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/text/cp437.h"

void ScreenWriter::set_terminal_size(int columns, int rows) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  if (columns != term_cols_ || rows != term_rows_) valid_ = false;
  term_cols_ = columns;
  term_rows_ = rows;
}

void ScreenWriter::resolve(const DisplayState& d, std::size_t top) {
  const int cols = d.columns() > 0 ? d.columns() : 80;
  const int rows = std::max(d.rows(), 1);
  const bool no_colors = colors_.depth() == ColorDepth::none;

  // One resolution per attribute byte, not per cell.
  std::array<Cell, 256> by_attr;
  for (int a = 0; a < 256; ++a) {
    const CellColors c = cell_colors(d, static_cast<std::uint8_t>(a));
    Cell& cell = by_attr[static_cast<std::size_t>(a)];
    cell = {U' ', colors_.shown(c.fg), colors_.shown_background(c.bg),
            static_cast<std::uint8_t>(c.blinking ? Cell::BLINK : 0)};
    if (no_colors) {
      cell.flags |= Cell::PLAIN;
      if (ColorChoice::reversed(c.fg, c.bg)) cell.flags |= Cell::REVERSE;
    }
  }
  static const TextMemory blank_memory{};
  const TextMemory& mem = d.text ? *d.text : blank_memory;
  const bool comparable = have_screen_ && cols == screen_cols_ && rows == screen_rows_;
  std::vector<Cell> previous;
  if (comparable) previous.swap(screen_);
  screen_.assign(static_cast<std::size_t>(cols * rows), Cell{});
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const std::size_t i = (top + static_cast<std::size_t>(r * cols + c)) % TEXT_MEMORY_CELLS;
      const std::uint8_t ch = mem[2 * i], attr = mem[2 * i + 1];
      const bool plain = plain_.marked(c, r);
      Cell cell;
      if (plain) {
        cell.flags = Cell::PLAIN;
      } else {
        cell = by_attr[attr];
        if (cp437_is_blank(ch)) {
          cell.fg = {};
          cell.flags &= static_cast<std::uint8_t>(Cell::PLAIN | Cell::REVERSE);
        }
      }
      cell.glyph = cp437_glyph(ch);
      // Text in its background's colour (a faded-out screen) stays unseen without colours too.
      if (no_colors && cell.fg == cell.bg && !(cell.flags & Cell::REVERSE) && !plain) cell.glyph = U' ';
      screen_[static_cast<std::size_t>(r * cols + c)] = cell;
    }
  }
  change_.first = change_.last = -1;
  for (int r = 0; r < rows; ++r) {
    bool same = comparable;
    for (int c = 0; same && c < cols; ++c) {
      const std::size_t i = static_cast<std::size_t>(r * cols + c);
      same = screen_[i].same_as(previous[i]);
    }
    if (!same) {
      if (change_.first < 0) change_.first = r;
      change_.last = r;
    }
  }
  const auto step = static_cast<std::size_t>(cols);
  change_.moved = !comparable                                       ? 0
                  : top == (screen_top_ + step) % TEXT_MEMORY_CELLS ? 1
                  : (top + step) % TEXT_MEMORY_CELLS == screen_top_ ? -1
                                                                    : 0;
  screen_cols_ = cols;
  screen_rows_ = rows;
  screen_top_ = top;
  have_screen_ = true;
}

void ScreenWriter::build_view() {
  grid_.resize_wanted(view_.columns(), view_.rows());
  for (int r = 0; r < view_.shown_rows(); ++r) {
    const Cell* from = &screen_[static_cast<std::size_t>((view_.top() + r) * screen_cols_)];
    std::copy(from, from + view_.columns(), &grid_.want(0, r));
  }
  const std::vector<std::string>& notice = view_.notice();
  for (std::size_t line = 0; line < notice.size(); ++line) {
    const std::string& text = notice[line];
    for (int c = 0; c < view_.columns(); ++c) {
      Cell& cell = grid_.want(c, view_.notice_row() + static_cast<int>(line));
      cell.flags = Cell::PLAIN | Cell::REVERSE;
      cell.glyph = c < static_cast<int>(text.size()) ? static_cast<char32_t>(text[static_cast<std::size_t>(c)]) : U' ';
    }
  }
}

int ScreenWriter::lowest_used_row() const {
  if (!grid_.shown_known()) return cursor_row_;
  return grid_.lowest_used_row(view_.shown_rows(), -1);
}

// A picture that moved by whole rows: the terminal moves the lines it has, and only the new
// rows are drawn after.
bool ScreenWriter::scroll_rows(std::string& out) {
  const int n = view_.shown_rows();
  if (n < 3 || !grid_.shown_known() || ansi_.ansi_bbs()) return false;
  // Worth it only when most rows would otherwise be drawn again: a blank screen matches
  // itself shifted too.
  int differ = 0;
  for (int r = 0; r < n; ++r) differ += grid_.row_shown_at(r, r) ? 0 : 1;
  if (differ < 3) return false;
  int shift = 0;  // > 0: the picture moved up by that many rows
  for (int k = 1; k <= n / 2 && shift == 0; ++k) {
    for (int d : {k, -k}) {
      bool all = true;
      for (int r = 0; all && r < n - k; ++r) all = d > 0 ? grid_.row_shown_at(r, r + k) : grid_.row_shown_at(r + k, r);
      if (all) {
        shift = d;
        break;
      }
    }
  }
  if (shift == 0 || std::abs(shift) >= differ) return false;
  ansi_.scroll(n, shift, out);
  grid_.shift_shown(n, shift);
  return true;
}

// The rest of a row is blank on one background and mostly not shown yet: one erase, where
// the terminal erases with the current background and the row ends at the terminal's edge.
bool ScreenWriter::erase_to_end(int col, int row, std::string& out) {
  const int cols = grid_.columns();
  if (!erase_uses_background_ || cols != term_cols_) return false;
  const Cell& first = grid_.want(col, row);
  if (first.glyph != U' ' || (first.flags & (Cell::PLAIN | Cell::REVERSE | Cell::UNKNOWN))) return false;
  int changed = 0;
  for (int c = col; c < cols; ++c) {
    const Cell& cell = grid_.want(c, row);
    if (cell.glyph != U' ' || cell.flags != first.flags || !(cell.bg == first.bg)) return false;
    changed += grid_.differs(c, row) ? 1 : 0;
  }
  if (changed < 8) return false;
  ansi_.move_to(col, row, out);
  ansi_.set_pen(first, colors_, out);
  ansi_.erase_to_end(out);
  grid_.mark_shown(row, col, cols);
  return true;
}

void ScreenWriter::compose(const DisplayState& d, std::string& out) {
  const int cols = d.columns() > 0 ? d.columns() : 80;
  const int height = d.char_height();
  const int preset = d.preset_row_scan & 0x1F;
  // A scan-line offset of half a row or more shows the next row on top.
  const auto top = static_cast<std::size_t>(d.start_address + (preset * 2 >= height ? cols : 0));
  // Most frames of a scan-line scroll show the same cells: nothing to resolve or compare.
  const PictureKey key{d.text.get(), d.dac.get(), d.palette, d.attr_mode, d.color_select, d.pel_mask,      d.display_on,
                       top,          cols,        d.rows(),  term_cols_,  term_rows_,     plain_.version()};
  const bool same_picture = valid_ && key == picture_;
  picture_ = key;
  if (!same_picture) resolve(d, top);

  // The emulated cursor is the terminal's cursor.
  const int pos = static_cast<int>(d.cursor_location) - static_cast<int>(top);
  const int ccol = pos >= 0 ? pos % cols : -1, crow = pos >= 0 ? pos / cols : -1;
  const int cstart = d.cursor_start & 0x1F, cend = d.cursor_end & 0x1F;
  const bool cursor_shows = d.cursor_visible() && cstart <= cend && pos >= 0;
  const int old_view = view_.top();
  view_.follow(screen_cols_, screen_rows_, term_cols_, term_rows_, change_, cursor_shows ? crow : -1);
  change_ = {};
  const bool same_view = same_picture && view_.top() == old_view;
  if (!same_view) build_view();
  cursor_row_ = crow >= view_.top() && crow < view_.top() + view_.shown_rows() ? crow - view_.top() : -1;

  std::string body;
  if (!valid_ || !grid_.shown_known()) {
    ansi_.clear_rows(term_rows_, body);
    grid_.forget_shown();
    valid_ = true;
  } else if (!same_view) {
    scroll_rows(body);
  }
  const int grid_cols = grid_.columns();
  for (int r = 0; r < (same_view ? 0 : grid_.rows()); ++r) {
    for (int c = 0; c < grid_cols; ++c) {
      if (!grid_.differs(c, r)) continue;
      if (erase_to_end(c, r, body)) break;
      // A short gap of cells the pen already draws costs less rewritten than skipped.
      const int at = ansi_.column();
      if (ansi_.row() == r && at >= 0 && at < c && c - at <= 3) {
        bool cheap = true;
        for (int g = at; g < c && cheap; ++g) cheap = ansi_.pen_draws(grid_.want(g, r));
        for (int g = at; cheap && g < c; ++g) ansi_.put(g, r, grid_.want(g, r), colors_, term_cols_, body);
      }
      ansi_.put(c, r, grid_.want(c, r), colors_, term_cols_, body);
      grid_.mark_shown(r, c, c + 1);
    }
  }

  const bool visible = cursor_shows && cursor_row_ >= 0 && ccol < grid_cols;
  std::string tail;
  if (visible) {
    // Blinking block for a tall cursor, blinking underline for the usual one.
    ansi_.cursor_style((cend - cstart + 1) * 2 > height ? 1 : 3, tail);
    ansi_.move_to(ccol, cursor_row_, tail);
  }
  ansi_.frame(body, tail, visible, out);
}
