#pragma once
// Turns what the adapter shows into terminal output: each cell's CP437 glyph with its colours
// resolved through the attribute controller and the DAC, sent as the difference from what
// the terminal already shows. Pure: bytes out, no I/O.
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/hosts/terminal/color_depth.h"
#include "platform/palette.h"
#include "platform/vga.h"

class ScreenWriter {
 public:
  explicit ScreenWriter(ColorDepth depth = ColorDepth::truecolor) : depth_(depth) {}

  // The terminal's size; a change forces a full redraw.
  void set_terminal_size(int columns, int rows);
  int terminal_columns() const { return term_cols_; }
  int terminal_rows() const { return term_rows_; }
  // Forget what the terminal shows: the next frame clears it and draws every cell.
  void invalidate() { valid_ = false; }

  // Appends the bytes that make the terminal show `display`; nothing when it already does.
  void compose(const DisplayState& display, std::string& out);

  // Cells drawn in the terminal's own colours whatever their attribute (text the program
  // sent to standard output over the picture). Positions are screen cells, 0-based.
  void mark_plain(int column, int row);
  void scroll_plain_up();  // the console scrolled: the marks move with the text
  bool is_plain(int column, int row) const;

  // Picture rows the terminal shows (the rest does not fit), as of the last frame.
  int shown_rows() const { return shown_rows_; }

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

  void resolve(const DisplayState& d);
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
