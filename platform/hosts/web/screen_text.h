// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The text the adapter shows, as Unicode rows for the page's text layer: what a screen reader
// reads and a user selects and copies over the picture.
#include <cstdint>
#include <string>

#include "platform/pc/vga.h"

class ScreenText {
 public:
  // Reads the rows `d` shows from its start address; true when the text or the cursor
  // differs from the last update's.
  bool update(const DisplayState& d);

  // The rows, each its cells' glyphs (code page 437 as Unicode, blanks as spaces) with the
  // trailing blanks left out, joined by '\n' (no glyph is a line feed).
  const std::string& rows() const { return rows_; }
  // The cursor's cell, -1 when it is hidden or off the screen.
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  // The start address moved since the last update: the text scrolled, nothing new was written.
  bool moved() const { return moved_; }

 private:
  std::string rows_;
  int cursor_row_ = -1, cursor_column_ = -1;
  std::uint16_t start_ = 0;
  bool moved_ = false, first_ = true;
};
