#pragma once
// Turns what the adapter shows into terminal output: each cell's CP437 glyph with its colours
// resolved through the attribute controller and the DAC, sent as the difference from what
// the terminal already shows. A terminal with fewer rows than the screen shows a window onto
// it that follows the cursor and the latest drawing; fewer columns cut the screen at the
// right. Pure: bytes out, no I/O.
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/hosts/terminal/color_depth.h"
#include "platform/pc/palette.h"
#include "platform/pc/vga.h"

class ScreenWriter {
 public:
  explicit ScreenWriter(ColorDepth depth = ColorDepth::truecolor) : depth_(depth) {}

  // The terminal's size; a change forces a full redraw.
  void set_terminal_size(int columns, int rows);
  int terminal_rows() const { return term_rows_; }
  // Whether the terminal erases with the current background colour (terminfo's bce): then a
  // blank rest of a row is one erase.
  void set_erase_uses_background(bool on) { erase_uses_background_ = on; }
  // Forget what the terminal shows: the next frame clears it and draws every cell.
  void invalidate() { valid_ = false; }

  // Appends the bytes that make the terminal show `display`; nothing when it already does.
  void compose(const DisplayState& display, std::string& out);

  // Cells drawn in the terminal's own colours whatever their attribute (text the program
  // sent to standard output over the picture). Positions are screen cells, 0-based.
  void mark_plain(int column, int row);
  void scroll_plain_up();  // the console scrolled: the marks move with the text
  bool is_plain(int column, int row) const;

  // Below this many rows the terminal gets a notice on its last row as well.
  static constexpr int MIN_ROWS = 10;

  // Picture rows the terminal shows, as of the last frame.
  int shown_rows() const { return shown_rows_; }
  // The first screen row the terminal shows.
  int view_top() const { return view_top_; }
  // The lowest terminal row (0-based) that holds content or the cursor; -1 before a frame.
  int lowest_used_row() const;
  // The row of the small-terminal notice, -1 when there is none.
  int notice_row() const { return notice_row_; }

 private:
  struct Cell {
    char32_t glyph = U' ';
    Rgb fg, bg;
    std::uint8_t flags = 0;
    bool same_as(const Cell& o) const;
  };
  static constexpr std::uint8_t BLINK = 1, PLAIN = 2, REVERSE = 4, UNKNOWN = 8;
  struct Pen {
    bool known = false;
    bool fg_default = true, bg_default = true;
    Rgb fg, bg;
    bool blink = false, reverse = false;
  };

  // Everything the resolved cells depend on.
  struct PictureKey {
    const void* text = nullptr;
    const void* dac = nullptr;
    std::array<std::uint8_t, 16> palette{};
    std::uint8_t attr_mode = 0, color_select = 0, pel_mask = 0;
    bool display_on = false;
    std::size_t top = 0;
    int cols = 0, rows = 0, term_cols = 0, term_rows = 0;
    std::uint64_t plain_version = 0;
    bool operator==(const PictureKey&) const = default;
  };

  void resolve(const DisplayState& d, std::size_t top);
  void choose_view(int cursor_row);
  void build_view();
  bool scroll_rows(std::string& out);
  bool erase_to_end(int col, int row, std::string& out);
  Rgb terminal_color(Rgb c);
  std::uint8_t index_256(Rgb c);
  bool pen_draws(const Cell& cell) const;  // the current pen draws `cell` as it is
  void emit_cell(int col, int row, const Cell& cell, std::string& out);
  void move_to(int col, int row, std::string& out);
  void set_pen(const Cell& cell, std::string& out);
  void append_color(std::string& out, bool background, Rgb c);

  ColorDepth depth_;
  int term_cols_ = 80, term_rows_ = 25;
  bool valid_ = false;
  int grid_cols_ = 0, grid_rows_ = 0;  // the terminal area in use
  int shown_rows_ = 0;
  int notice_row_ = -1;
  // The whole emulated screen, resolved; the rows that changed in the last resolution and
  // whether the picture moved a row up (+1) or down (-1).
  std::vector<Cell> screen_;
  int screen_cols_ = 0, screen_rows_ = 0;
  int changed_first_ = -1, changed_last_ = -1, moved_ = 0;
  std::size_t screen_top_ = 0;
  bool have_screen_ = false;
  int view_top_ = 0;
  bool erase_uses_background_ = false;
  int cursor_row_ = -1;  // terminal row of the emulated cursor, as of the last frame
  std::vector<Cell> want_, shown_;
  std::vector<bool> plain_;  // by screen cell, 80 x rows of the display
  int plain_cols_ = 80;
  std::uint64_t plain_version_ = 0;
  PictureKey picture_;
  Pen pen_;
  int cur_col_ = -1, cur_row_ = -1;  // terminal cursor, -1 unknown
  int cursor_visible_ = -1;          // -1 unknown
  int cursor_style_ = -1;
  std::unordered_map<std::uint32_t, std::uint8_t> nearest_cache_;
};
