// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/terminal/ansi_encoder.h"

#include <charconv>
#include <cstdlib>

#include "platform/text/cp437.h"
#include "platform/text/utf8.h"

namespace {

// One SGR sequence of `params`; nothing when the pen is already right.
void write_sgr(const std::string& params, std::string& out) {
  if (params.empty()) return;
  out += "\x1b[";
  out += params;
  out += 'm';
}

// Twelve bytes hold the longest 32-bit value, -2147483648 with 11 characters, so the conversion
// cannot run out of room.
void append_int(std::string& out, int v) {
  char buf[12];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The byte an ANSI-BBS terminal draws `glyph` with. The few control bytes it acts on instead
// of drawing (bell, backspace, tab, line feed, form feed, return, escape) get a look-alike.
char cp437_byte(char32_t glyph) {
  const std::uint8_t b = cp437_from_glyph(glyph).value_or(' ');
  switch (b) {
    case 7: return static_cast<char>(0xF9);   // bullet: the small middle dot
    case 8: return static_cast<char>(0xDB);   // inverse bullet: a full block
    case 9: return 'o';                       // circle
    case 10: return static_cast<char>(0xDB);  // inverse circle
    case 12: return '+';                      // female sign
    case 13: return 14;                       // note: the double note
    case 27: return '<';                      // left arrow
    default: return static_cast<char>(b);
  }
}

}  // namespace

void AnsiEncoder::clear_rows(int terminal_rows, std::string& out) {
  out += "\x1b[0m";
  if (bbs_) {
    // A BBS terminal has no scrollback to keep clean, and no row erase.
    out += "\x1b[2J\x1b[H";
    terminal_rows = 0;
  }
  for (int r = terminal_rows; r >= 1; --r) {
    out += "\x1b[";
    append_int(out, r);
    out += "H\x1b[2K";
  }
  pen_ = Pen{};
  pen_.known = true;
  col_ = row_ = 0;
  cursor_visible_ = cursor_style_ = -1;
}

void AnsiEncoder::move_to(int col, int row, std::string& out) {
  if (row_ == row && col_ == col) return;
  // A step right in a known row is sent as a relative move: column 4 to 7 gives ESC[3C, and a step
  // of one omits the count. An unknown position fails this test and takes the absolute move.
  if (row_ == row && col_ >= 0 && col > col_) {
    out += "\x1b[";
    if (col - col_ > 1) append_int(out, col - col_);
    out += 'C';
  } else {
    out += "\x1b[";
    append_int(out, row + 1);
    // The terminal counts from 1 and a missing column means the first: row 4, column 0 is ESC[5H,
    // column 9 is ESC[5;10H.
    if (col > 0) {
      out += ';';
      append_int(out, col + 1);
    }
    out += 'H';
  }
  col_ = col;
  row_ = row;
}

// The colours `cell` needs that the pen does not have yet, added to `params`.
void AnsiEncoder::add_colours(const Cell& cell, bool needs_fg, const ColorChoice& colors, std::string& params) {
  if (needs_fg && (pen_.fg_default || !(pen_.fg == cell.fg))) {
    if (!params.empty()) params += ';';
    colors.append_sgr(params, false, cell.fg);
    pen_.fg_default = false;
    pen_.fg = cell.fg;
  }
  if (pen_.bg_default || !(pen_.bg == cell.bg)) {
    if (!params.empty()) params += ';';
    colors.append_sgr(params, true, cell.bg);
    pen_.bg_default = false;
    pen_.bg = cell.bg;
  }
}

// Only what ANSI.SYS knows: SGR 0 is the one way to turn bold or blink off.
void AnsiEncoder::set_bbs_pen(const Cell& cell, const ColorChoice& colors, std::string& out) {
  std::string params;
  auto add = [&](std::string_view p) {
    if (!params.empty()) params += ';';
    params += p;
  };
  const bool plain = (cell.flags & Cell::PLAIN) != 0;
  const bool blink = (cell.flags & Cell::BLINK) != 0;
  const bool needs_fg = cell.glyph != U' ' && !plain;
  const bool bold = needs_fg ? colors.bright(cell.fg) : pen_.bold && !plain;
  if (!pen_.known || (pen_.bold && !bold) || (pen_.blink && !blink) ||
      (plain && (!pen_.fg_default || !pen_.bg_default))) {
    add("0");
    pen_ = Pen{};
    pen_.known = true;
  }
  if (bold && !pen_.bold) add("1");
  if (blink && !pen_.blink) add("5");
  if (!plain) add_colours(cell, needs_fg, colors, params);
  pen_.bold = bold;
  pen_.blink = blink;
  write_sgr(params, out);
}

void AnsiEncoder::set_pen(const Cell& cell, const ColorChoice& colors, std::string& out) {
  if (bbs_) {
    set_bbs_pen(cell, colors, out);
    return;
  }
  std::string params;
  auto add = [&](std::string_view p) {
    if (!params.empty()) params += ';';
    params += p;
  };
  const bool plain = (cell.flags & Cell::PLAIN) != 0;
  const bool reverse = (cell.flags & Cell::REVERSE) != 0;
  const bool blink = (cell.flags & Cell::BLINK) != 0;
  const bool needs_fg = cell.glyph != U' ' || reverse;
  if (!pen_.known || (pen_.reverse && !reverse) || (plain && (!pen_.fg_default || !pen_.bg_default))) {
    add("0");
    pen_ = Pen{};
    pen_.known = true;
  }
  if (reverse && !pen_.reverse) add("7");
  if (blink != pen_.blink) add(blink ? "5" : "25");
  if (!plain) add_colours(cell, needs_fg, colors, params);
  pen_.reverse = reverse;
  pen_.blink = blink;
  write_sgr(params, out);
}

// True only where set_pen() would send nothing. Plain, reversed and unknown cells are refused
// outright, even if the pen happens to suit them.
bool AnsiEncoder::pen_draws(const Cell& cell) const {
  if (!pen_.known || pen_.reverse || ((cell.flags & Cell::BLINK) != 0) != pen_.blink) return false;
  if (cell.flags & (Cell::PLAIN | Cell::REVERSE | Cell::UNKNOWN)) return false;
  if (pen_.bg_default || !(pen_.bg == cell.bg)) return false;
  return cell.glyph == U' ' || (!pen_.fg_default && pen_.fg == cell.fg);
}

void AnsiEncoder::put(int col, int row, const Cell& cell, const ColorChoice& colors, int terminal_columns,
                      std::string& out) {
  move_to(col, row, out);
  set_pen(cell, colors, out);
  if (bbs_) {
    out += cp437_byte(cell.glyph);
  } else {
    char buf[4];
    out.append(buf, utf8_encode(cell.glyph, buf));
  }
  // Autowrap is off, so the last column keeps the cursor; call it unknown to be safe.
  col_ = col + 1 < terminal_columns ? col + 1 : -1;
  if (col_ < 0) row_ = -1;
}

void AnsiEncoder::scroll(int rows, int shift, std::string& out) {
  // Setting the region homes the cursor, so the line delete (M) or insert (L) acts at the top row;
  // ESC[r restores the full region and homes it again. `shift` must not be 0, since L without a
  // count inserts one line.
  const int k = std::abs(shift);
  out += "\x1b[1;";
  append_int(out, rows);
  out += "r\x1b[";
  if (k > 1) append_int(out, k);
  out += shift > 0 ? "M\x1b[r" : "L\x1b[r";
  col_ = row_ = 0;
}

void AnsiEncoder::cursor_style(int style, std::string& out) {
  if (bbs_ || style == cursor_style_) return;
  out += "\x1b[";
  append_int(out, style);
  out += " q";
  cursor_style_ = style;
}

void AnsiEncoder::frame(std::string_view body, std::string_view tail, bool visible, std::string& out) {
  const bool was_visible = cursor_visible_ == 1;
  if (body.empty() && tail.empty() && visible == was_visible && cursor_visible_ >= 0) return;
  if (!bbs_) out += "\x1b[?2026h";
  // Hide the cursor while cells are drawn, so a terminal without synchronized output does
  // not show it wandering.
  if ((was_visible && !body.empty()) || (!visible && cursor_visible_ != 0)) out += "\x1b[?25l";
  out += body;
  out += tail;
  if (visible && (!was_visible || !body.empty())) out += "\x1b[?25h";
  if (!bbs_) out += "\x1b[?2026l";
  cursor_visible_ = visible ? 1 : 0;
}
