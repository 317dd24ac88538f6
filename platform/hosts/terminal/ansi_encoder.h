// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The escape sequences frames are made of (cursor moves, SGR, line moves in a scroll region,
// erases, the cursor's look), with what the terminal's cursor and pen are after them, so
// each is sent only when it changes.
#include <string>
#include <string_view>

#include "platform/hosts/terminal/cell_grid.h"
#include "platform/hosts/terminal/color_choice.h"

class AnsiEncoder {
 public:
  // `ansi_bbs`: for a BBS caller's terminal, which takes CP437 bytes, ANSI.SYS's sequences
  // and 16 colours with bold for bright (ColorChoice's bold_for_bright), and no more.
  explicit AnsiEncoder(bool ansi_bbs = false) : bbs_(ansi_bbs) {}
  bool ansi_bbs() const { return bbs_; }

  // Row by row: a whole-screen erase pushes the screen into the scrollback in some
  // terminals, and a redraw after a stop or a resize must push nothing. Leaves the pen at the
  // terminal's own colours and the cursor at the top left; its look is unknown.
  void clear_rows(int terminal_rows, std::string& out);
  // Moves the cursor to `col`, `row` (0-based).
  void move_to(int col, int row, std::string& out);
  // Makes the pen draw `cell` as it is.
  void set_pen(const Cell& cell, const ColorChoice& colors, std::string& out);
  // Whether the pen already draws `cell` as it is.
  bool pen_draws(const Cell& cell) const;
  // Draws `cell` at `col`, `row` of a terminal `terminal_columns` wide.
  void put(int col, int row, const Cell& cell, const ColorChoice& colors, int terminal_columns, std::string& out);
  // Erases the rest of the cursor's row in the pen's background.
  void erase_to_end(std::string& out) { out += "\x1b[K"; }
  // Moves the top `rows` rows up by `shift` lines (down when negative) in a scroll region:
  // unlike a line feed at the bottom, that pushes nothing into the scrollback.
  void scroll(int rows, int shift, std::string& out);
  // The terminal cursor's shape: 1 a blinking block, 3 a blinking underline.
  void cursor_style(int style, std::string& out);
  int column() const { return col_; }
  int row() const { return row_; }

  // Wraps a frame's cells (`body`) and its cursor placement (`tail`) in synchronized output,
  // the cursor hidden while cells are drawn; nothing when nothing changes.
  void frame(std::string_view body, std::string_view tail, bool cursor_visible, std::string& out);

 private:
  struct Pen {
    bool known = false;
    bool fg_default = true, bg_default = true;
    Rgb fg, bg;
    bool blink = false, reverse = false, bold = false;
  };
  void set_bbs_pen(const Cell& cell, const ColorChoice& colors, std::string& out);
  void add_colours(const Cell& cell, bool needs_fg, const ColorChoice& colors, std::string& params);

  bool bbs_ = false;
  Pen pen_;
  int col_ = -1, row_ = -1;  // -1 unknown
  int cursor_visible_ = -1;  // -1 unknown
  int cursor_style_ = -1;
};
