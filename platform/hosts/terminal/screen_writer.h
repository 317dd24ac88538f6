// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Turns what the adapter shows into terminal output: each cell's CP437 glyph with its colours
// resolved through the attribute controller and the DAC, sent as the difference from what
// the terminal already shows, through the viewport onto the screen. Pure: bytes out, no I/O.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc/vga.h"
#include "platform/hosts/terminal/ansi_encoder.h"
#include "platform/hosts/terminal/cell_grid.h"
#include "platform/hosts/terminal/color_choice.h"
#include "platform/hosts/terminal/plain_overlay.h"
#include "platform/hosts/terminal/viewport.h"

class ScreenWriter {
 public:
  explicit ScreenWriter(ColorDepth depth = ColorDepth::truecolor) : colors_(depth) {}
  // For a BBS caller's ANSI terminal: CP437 bytes, 16 colours with bold for bright, ANSI.SYS's
  // cursor moves and erases only (no scroll regions, no synchronized output).
  static ScreenWriter ansi_bbs() { return ScreenWriter(ColorChoice(ColorDepth::indexed16, true), AnsiEncoder(true)); }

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

  // Cells drawn in the terminal's own colours whatever their attribute (PlainOverlay).
  void mark_plain(int column, int row) { plain_.mark(column, row); }
  void scroll_plain_up() { plain_.scroll_up(); }
  bool is_plain(int column, int row) const { return plain_.marked(column, row); }

  // Below this many rows the terminal gets a notice on its last rows as well.
  static constexpr int MIN_ROWS = Viewport::MIN_ROWS;

  // Picture rows the terminal shows, as of the last frame.
  int shown_rows() const { return view_.shown_rows(); }
  // The first screen row the terminal shows.
  int view_top() const { return view_.top(); }
  // The lowest terminal row (0-based) that holds content, the prompt's place being the line
  // below: a cursor left on blank rows under the last line (after its line end, or an Enter
  // echoed) leaves no gap. -1 for a blank screen; the cursor's row before a frame.
  int lowest_used_row() const;
  // The first row of the small-terminal notice, -1 when there is none.
  int notice_row() const { return view_.notice_row(); }

 private:
  ScreenWriter(ColorChoice colors, AnsiEncoder ansi) : colors_(std::move(colors)), ansi_(ansi) {}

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
  void build_view();
  bool scroll_rows(std::string& out);
  bool erase_to_end(int col, int row, std::string& out);

  ColorChoice colors_;
  AnsiEncoder ansi_;
  Viewport view_;
  CellGrid grid_;
  PlainOverlay plain_;
  int term_cols_ = 80, term_rows_ = 25;
  bool valid_ = false;
  // The whole emulated screen, resolved, and how it changed in the last resolution.
  std::vector<Cell> screen_;
  int screen_cols_ = 0, screen_rows_ = 0;
  ScreenChange change_;
  std::size_t screen_top_ = 0;
  bool have_screen_ = false;
  bool erase_uses_background_ = false;
  int cursor_row_ = -1;  // terminal row of the emulated cursor, as of the last frame
  PictureKey picture_;
};
