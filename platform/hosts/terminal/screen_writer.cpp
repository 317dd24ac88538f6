#include "platform/hosts/terminal/screen_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include "platform/text/cp437.h"

namespace {

constexpr int PLAIN_ROWS = 64;

void append_int(std::string& out, int v) {
  char buf[12];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

bool ScreenWriter::Cell::same_as(const Cell& o) const {
  if (glyph != o.glyph || flags != o.flags) return false;
  if (flags & PLAIN) return true;
  if (!(bg == o.bg)) return false;
  return glyph == U' ' || fg == o.fg;  // a blank's foreground does not show
}

void ScreenWriter::set_terminal_size(int columns, int rows) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  if (columns != term_cols_ || rows != term_rows_) valid_ = false;
  term_cols_ = columns;
  term_rows_ = rows;
}

void ScreenWriter::mark_plain(int column, int row) {
  if (plain_.empty()) plain_.assign(static_cast<std::size_t>(plain_cols_ * PLAIN_ROWS), false);
  if (column >= 0 && column < plain_cols_ && row >= 0 && row < PLAIN_ROWS) {
    plain_[static_cast<std::size_t>(row * plain_cols_ + column)] = true;
    ++plain_version_;
  }
}

void ScreenWriter::scroll_plain_up() {
  if (plain_.empty()) return;
  std::copy(plain_.begin() + plain_cols_, plain_.end(), plain_.begin());
  std::fill(plain_.end() - plain_cols_, plain_.end(), false);
  ++plain_version_;
}

bool ScreenWriter::is_plain(int column, int row) const {
  if (plain_.empty() || column < 0 || column >= plain_cols_ || row < 0 || row >= PLAIN_ROWS) return false;
  return plain_[static_cast<std::size_t>(row * plain_cols_ + column)];
}

Rgb ScreenWriter::terminal_color(Rgb c) {
  switch (depth_) {
    case ColorDepth::indexed256: return color_256(index_256(c));
    case ColorDepth::indexed16: return color_16(nearest_16(c));
    default: return c;
  }
}

std::uint8_t ScreenWriter::index_256(Rgb c) {
  const std::uint32_t key = static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
  auto it = nearest_cache_.find(key);
  if (it == nearest_cache_.end()) {
    if (nearest_cache_.size() > 4096) nearest_cache_.clear();
    it = nearest_cache_.emplace(key, nearest_256(c)).first;
  }
  return it->second;
}

void ScreenWriter::resolve(const DisplayState& d, std::size_t top) {
  const int cols = d.columns() > 0 ? d.columns() : 80;
  const int rows = std::max(d.rows(), 1);

  // One resolution per attribute byte, not per cell.
  std::array<Cell, 256> by_attr;
  for (int a = 0; a < 256; ++a) {
    const CellColors c = cell_colors(d, static_cast<std::uint8_t>(a));
    Cell& cell = by_attr[static_cast<std::size_t>(a)];
    cell = {U' ', terminal_color(c.fg), terminal_color(c.bg), static_cast<std::uint8_t>(c.blinking ? BLINK : 0)};
    // Without colour codes: the terminal's own colours, reversed where the background is
    // the brighter one, so bars and highlights still show.
    if (depth_ == ColorDepth::none) {
      cell.flags |= PLAIN;
      if (2 * c.bg.r + 4 * c.bg.g + 3 * c.bg.b > 2 * c.fg.r + 4 * c.fg.g + 3 * c.fg.b) cell.flags |= REVERSE;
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
      Cell cell;
      if (is_plain(c, r)) {
        cell.flags = PLAIN;
      } else {
        cell = by_attr[attr];
        if (cp437_is_blank(ch)) {
          cell.fg = {};
          cell.flags &= static_cast<std::uint8_t>(PLAIN | REVERSE);
        }
      }
      cell.glyph = cp437_glyph(ch);
      // Text in its background's colour (a faded-out screen) stays unseen without colours too.
      if (depth_ == ColorDepth::none && cell.fg == cell.bg && !(cell.flags & REVERSE) && !is_plain(c, r)) cell.glyph = U' ';
      screen_[static_cast<std::size_t>(r * cols + c)] = cell;
    }
  }
  changed_first_ = changed_last_ = -1;
  for (int r = 0; r < rows; ++r) {
    bool same = comparable;
    for (int c = 0; same && c < cols; ++c) {
      const std::size_t i = static_cast<std::size_t>(r * cols + c);
      same = screen_[i].same_as(previous[i]);
    }
    if (!same) {
      if (changed_first_ < 0) changed_first_ = r;
      changed_last_ = r;
    }
  }
  const auto step = static_cast<std::size_t>(cols);
  moved_ = !comparable ? 0 : top == (screen_top_ + step) % TEXT_MEMORY_CELLS ? 1
                           : (top + step) % TEXT_MEMORY_CELLS == screen_top_ ? -1 : 0;
  screen_cols_ = cols;
  screen_rows_ = rows;
  screen_top_ = top;
  have_screen_ = true;
}

void ScreenWriter::choose_view(int cursor_row) {
  const int rows = screen_rows_;
  const bool tiny = term_rows_ < std::min(rows, MIN_ROWS);
  const int view_rows = std::min(rows, tiny ? term_rows_ - 1 : term_rows_);
  int top = view_top_;
  auto keep = [&](int first, int last) {
    if (first < top) top = first;
    if (last >= top + view_rows) top = last - view_rows + 1;
  };
  if (changed_first_ >= 0) {
    if (changed_last_ - changed_first_ < view_rows) {
      keep(changed_first_, changed_last_);
    } else if (moved_ > 0) {
      top = rows - view_rows;  // the picture moved up: the new row is at the bottom
    } else if (moved_ < 0) {
      top = 0;
    } else if (top < changed_first_ || top + view_rows - 1 > changed_last_) {
      top = changed_first_;
    }
    changed_first_ = changed_last_ = -1;
  }
  if (cursor_row >= 0 && cursor_row < rows) keep(cursor_row, cursor_row);
  view_top_ = std::clamp(top, 0, std::max(rows - view_rows, 0));
  grid_cols_ = std::min(screen_cols_, term_cols_);
  shown_rows_ = std::max(view_rows, 0);
  notice_row_ = tiny ? term_rows_ - 1 : -1;
  grid_rows_ = tiny ? term_rows_ : shown_rows_;
}

void ScreenWriter::build_view() {
  want_.assign(static_cast<std::size_t>(grid_cols_ * grid_rows_), Cell{});
  for (int r = 0; r < shown_rows_; ++r) {
    const Cell* from = &screen_[static_cast<std::size_t>((view_top_ + r) * screen_cols_)];
    std::copy(from, from + grid_cols_, &want_[static_cast<std::size_t>(r * grid_cols_)]);
  }
  if (notice_row_ >= 0) {
    const std::string text = " Screen " + std::to_string(screen_cols_) + "x" + std::to_string(screen_rows_) +
                             " does not fit this " + std::to_string(term_cols_) + "x" + std::to_string(term_rows_) +
                             " terminal ";
    for (int c = 0; c < grid_cols_; ++c) {
      Cell cell;
      cell.flags = PLAIN | REVERSE;
      cell.glyph = c < static_cast<int>(text.size()) ? static_cast<char32_t>(text[static_cast<std::size_t>(c)]) : U' ';
      want_[static_cast<std::size_t>(notice_row_ * grid_cols_ + c)] = cell;
    }
  }
}

int ScreenWriter::lowest_used_row() const {
  int lowest = cursor_row_;
  for (int r = shown_rows_ - 1; r > lowest; --r) {
    for (int c = 0; c < grid_cols_; ++c) {
      const Cell& cell = shown_[static_cast<std::size_t>(r * grid_cols_ + c)];
      const bool used = cell.glyph != U' ' || (cell.flags & REVERSE) || (!(cell.flags & PLAIN) && !(cell.bg == Rgb{}));
      if (used) return r;
    }
  }
  return lowest;
}

// A picture that moved by whole rows: the terminal moves the lines it has (deleting or
// inserting lines at the top of a region pushes nothing into its scrollback, unlike a line
// feed at the bottom), and only the new rows are drawn after.
bool ScreenWriter::scroll_rows(std::string& out) {
  const int n = shown_rows_;
  if (n < 3 || shown_.size() != want_.size()) return false;
  auto row_is = [&](int want_row, int shown_row) {
    const Cell* a = &want_[static_cast<std::size_t>(want_row * grid_cols_)];
    const Cell* b = &shown_[static_cast<std::size_t>(shown_row * grid_cols_)];
    for (int c = 0; c < grid_cols_; ++c)
      if (!a[c].same_as(b[c])) return false;
    return true;
  };
  // Worth it only when most rows would otherwise be drawn again: a blank screen matches
  // itself shifted too.
  int differ = 0;
  for (int r = 0; r < n; ++r) differ += row_is(r, r) ? 0 : 1;
  if (differ < 3) return false;
  int shift = 0;  // > 0: the picture moved up by that many rows
  for (int k = 1; k <= n / 2 && shift == 0; ++k) {
    for (int d : {k, -k}) {
      bool all = true;
      for (int r = 0; all && r < n - k; ++r) all = d > 0 ? row_is(r, r + k) : row_is(r + k, r);
      if (all) {
        shift = d;
        break;
      }
    }
  }
  if (shift == 0 || std::abs(shift) >= differ) return false;
  const int k = std::abs(shift);
  out += "\x1b[1;";
  append_int(out, n);
  out += "r\x1b[";
  if (k > 1) append_int(out, k);
  out += shift > 0 ? "M\x1b[r" : "L\x1b[r";
  cur_col_ = cur_row_ = 0;
  const auto moved = static_cast<std::ptrdiff_t>(k) * grid_cols_;
  const auto view_cells = static_cast<std::ptrdiff_t>(n) * grid_cols_;
  Cell unknown;
  unknown.flags = UNKNOWN;
  if (shift > 0) {
    std::copy(shown_.begin() + moved, shown_.begin() + view_cells, shown_.begin());
    std::fill(shown_.begin() + view_cells - moved, shown_.begin() + view_cells, unknown);
  } else {
    std::copy_backward(shown_.begin(), shown_.begin() + view_cells - moved, shown_.begin() + view_cells);
    std::fill(shown_.begin(), shown_.begin() + moved, unknown);
  }
  return true;
}

// The rest of a row is blank on one background and mostly not shown yet: one erase, where
// the terminal erases with the current background and the row ends at the terminal's edge.
bool ScreenWriter::erase_to_end(int col, int row, std::string& out) {
  if (!erase_uses_background_ || grid_cols_ != term_cols_) return false;
  const Cell* cells = &want_[static_cast<std::size_t>(row * grid_cols_)];
  const Cell& first = cells[col];
  if (first.glyph != U' ' || (first.flags & (PLAIN | REVERSE | UNKNOWN))) return false;
  int changed = 0;
  for (int c = col; c < grid_cols_; ++c) {
    const Cell& cell = cells[c];
    if (cell.glyph != U' ' || cell.flags != first.flags || !(cell.bg == first.bg)) return false;
    changed += shown_[static_cast<std::size_t>(row * grid_cols_ + c)].same_as(cell) ? 0 : 1;
  }
  if (changed < 8) return false;
  move_to(col, row, out);
  set_pen(first, out);
  out += "\x1b[K";
  std::copy(cells + col, cells + grid_cols_, &shown_[static_cast<std::size_t>(row * grid_cols_ + col)]);
  return true;
}

void ScreenWriter::move_to(int col, int row, std::string& out) {
  if (cur_row_ == row && cur_col_ == col) return;
  if (cur_row_ == row && cur_col_ >= 0 && col > cur_col_) {
    out += "\x1b[";
    if (col - cur_col_ > 1) append_int(out, col - cur_col_);
    out += 'C';
  } else {
    out += "\x1b[";
    append_int(out, row + 1);
    if (col > 0) {
      out += ';';
      append_int(out, col + 1);
    }
    out += 'H';
  }
  cur_col_ = col;
  cur_row_ = row;
}

void ScreenWriter::append_color(std::string& out, bool background, Rgb c) {
  if (depth_ == ColorDepth::indexed16) {
    const int i = nearest_16(c);
    append_int(out, (i < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + i % 8);
    return;
  }
  out += background ? "48;" : "38;";
  if (depth_ == ColorDepth::truecolor) {
    out += "2;";
    append_int(out, c.r);
    out += ';';
    append_int(out, c.g);
    out += ';';
    append_int(out, c.b);
  } else {
    out += "5;";
    append_int(out, index_256(c));
  }
}

void ScreenWriter::set_pen(const Cell& cell, std::string& out) {
  std::string params;
  auto add = [&](std::string_view p) {
    if (!params.empty()) params += ';';
    params += p;
  };
  const bool plain = (cell.flags & PLAIN) != 0;
  const bool reverse = (cell.flags & REVERSE) != 0;
  const bool blink = (cell.flags & BLINK) != 0;
  const bool needs_fg = cell.glyph != U' ' || reverse;
  if (!pen_.known || (pen_.reverse && !reverse) || (plain && (!pen_.fg_default || !pen_.bg_default))) {
    add("0");
    pen_ = Pen{};
    pen_.known = true;
  }
  if (reverse && !pen_.reverse) add("7");
  if (blink != pen_.blink) add(blink ? "5" : "25");
  if (!plain) {
    if (needs_fg && (pen_.fg_default || !(pen_.fg == cell.fg))) {
      if (!params.empty()) params += ';';
      append_color(params, false, cell.fg);
      pen_.fg_default = false;
      pen_.fg = cell.fg;
    }
    if (pen_.bg_default || !(pen_.bg == cell.bg)) {
      if (!params.empty()) params += ';';
      append_color(params, true, cell.bg);
      pen_.bg_default = false;
      pen_.bg = cell.bg;
    }
  }
  pen_.reverse = reverse;
  pen_.blink = blink;
  if (params.empty()) return;
  out += "\x1b[";
  out += params;
  out += 'm';
}

bool ScreenWriter::pen_draws(const Cell& cell) const {
  if (!pen_.known || pen_.reverse || ((cell.flags & BLINK) != 0) != pen_.blink) return false;
  if (cell.flags & (PLAIN | REVERSE | UNKNOWN)) return false;
  if (pen_.bg_default || !(pen_.bg == cell.bg)) return false;
  return cell.glyph == U' ' || (!pen_.fg_default && pen_.fg == cell.fg);
}

void ScreenWriter::emit_cell(int col, int row, const Cell& cell, std::string& out) {
  move_to(col, row, out);
  set_pen(cell, out);
  char buf[4];
  out.append(buf, utf8_encode(cell.glyph, buf));
  // Autowrap is off, so the last column keeps the cursor; call it unknown to be safe.
  cur_col_ = col + 1 < term_cols_ ? col + 1 : -1;
  if (cur_col_ < 0) cur_row_ = -1;
}

void ScreenWriter::compose(const DisplayState& d, std::string& out) {
  const int cols = d.columns() > 0 ? d.columns() : 80;
  const int height = d.char_height();
  const int preset = d.preset_row_scan & 0x1F;
  // A scan-line offset of half a row or more shows the next row on top.
  const auto top = static_cast<std::size_t>(d.start_address + (preset * 2 >= height ? cols : 0));
  // Most frames of a scan-line scroll show the same cells: nothing to resolve or compare.
  const PictureKey key{d.text.get(), d.dac.get(), d.palette, d.attr_mode, d.color_select, d.pel_mask, d.display_on,
                       top, cols, d.rows(), term_cols_, term_rows_, plain_version_};
  const bool same_picture = valid_ && key == picture_;
  picture_ = key;
  if (!same_picture) resolve(d, top);

  // The emulated cursor is the terminal's cursor.
  const int pos = static_cast<int>(d.cursor_location) - static_cast<int>(top);
  const int ccol = pos >= 0 ? pos % cols : -1, crow = pos >= 0 ? pos / cols : -1;
  const int cstart = d.cursor_start & 0x1F, cend = d.cursor_end & 0x1F;
  const bool cursor_shows = d.cursor_visible() && cstart <= cend && pos >= 0;
  const int old_view = view_top_;
  choose_view(cursor_shows ? crow : -1);
  const bool same_view = same_picture && view_top_ == old_view;
  if (!same_view) build_view();
  cursor_row_ = crow >= view_top_ && crow < view_top_ + shown_rows_ ? crow - view_top_ : -1;

  std::string body;
  if (!valid_ || shown_.size() != want_.size()) {
    // Row by row: a whole-screen erase pushes the screen into the scrollback in some
    // terminals, and a redraw after a stop or a resize must push nothing.
    body += "\x1b[0m";
    for (int r = term_rows_; r >= 1; --r) {
      body += "\x1b[";
      append_int(body, r);
      body += "H\x1b[2K";
    }
    pen_ = Pen{};
    pen_.known = true;
    cur_col_ = cur_row_ = 0;
    cursor_visible_ = cursor_style_ = -1;
    Cell cleared;  // matches no cell: every cell is drawn
    cleared.flags = UNKNOWN;
    shown_.assign(want_.size(), cleared);
    valid_ = true;
  } else if (!same_view) {
    scroll_rows(body);
  }
  for (int r = 0; r < (same_view ? 0 : grid_rows_); ++r) {
    for (int c = 0; c < grid_cols_; ++c) {
      const std::size_t i = static_cast<std::size_t>(r * grid_cols_ + c);
      if (shown_[i].same_as(want_[i])) continue;
      if (erase_to_end(c, r, body)) break;
      // A short gap of cells the pen already draws costs less rewritten than skipped.
      if (cur_row_ == r && cur_col_ >= 0 && cur_col_ < c && c - cur_col_ <= 3) {
        bool cheap = true;
        for (int g = cur_col_; g < c && cheap; ++g) cheap = pen_draws(want_[static_cast<std::size_t>(r * grid_cols_ + g)]);
        for (int g = cur_col_; cheap && g < c; ++g) emit_cell(g, r, want_[static_cast<std::size_t>(r * grid_cols_ + g)], body);
      }
      emit_cell(c, r, want_[i], body);
      shown_[i] = want_[i];
    }
  }

  const bool visible = cursor_shows && cursor_row_ >= 0 && ccol < grid_cols_;
  std::string tail;
  if (visible) {
    // Blinking block for a tall cursor, blinking underline for the usual one.
    const int style = (cend - cstart + 1) * 2 > height ? 1 : 3;
    if (style != cursor_style_) {
      tail += "\x1b[";
      append_int(tail, style);
      tail += " q";
      cursor_style_ = style;
    }
    move_to(ccol, cursor_row_, tail);
  }
  const bool was_visible = cursor_visible_ == 1;
  if (body.empty() && tail.empty() && visible == was_visible && cursor_visible_ >= 0) return;
  out += "\x1b[?2026h";
  // Hide the cursor while cells are drawn, so a terminal without synchronized output does
  // not show it wandering.
  if ((was_visible && !body.empty()) || (!visible && cursor_visible_ != 0)) out += "\x1b[?25l";
  out += body;
  out += tail;
  if (visible && (!was_visible || !body.empty())) out += "\x1b[?25h";
  out += "\x1b[?2026l";
  cursor_visible_ = visible ? 1 : 0;
}
