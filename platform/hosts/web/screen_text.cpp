// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/web/screen_text.h"

#include "platform/text/cp437.h"
#include "platform/text/utf8.h"

// Turns the adapter's text memory into trimmed UTF-8 rows and a cursor cell, and compares them
// with the previous call's to tell whether the page needs them again.
bool ScreenText::update(const DisplayState& d) {
  constexpr std::uint32_t CELLS = TEXT_MEMORY_BYTES / 2;
  const int rows = d.rows(), columns = d.columns();
  std::string text;
  text.reserve(std::size_t(rows) * std::size_t(columns + 1));
  for (int r = 0; r < rows; ++r) {
    if (r > 0) text += '\n';
    const std::size_t row_start = text.size();
    std::size_t end = row_start;  // past the last non-blank cell
    for (int c = 0; c < columns; ++c) {
      // A start address near the end of text memory continues at cell 0.
      const std::uint32_t cell = (d.start_address + std::uint32_t(r * columns + c)) % CELLS;
      const std::uint8_t ch = d.text && d.display_on ? (*d.text)[cell * 2] : 0;
      if (cp437_is_blank(ch)) {
        text += ' ';
      } else {
        char bytes[4];
        text.append(bytes, utf8_encode(cp437_glyph(ch), bytes));
        end = text.size();
      }
    }
    // Drops the spaces after the last glyph; a blank row becomes empty but keeps its '\n'.
    text.resize(end);
  }
  int cursor_row = -1, cursor_column = -1;
  // Adding CELLS avoids a negative remainder when the cursor lies before the start. With 80
  // columns, 165 is row 2, column 5.
  const int at = (int(d.cursor_location) - int(d.start_address) + int(CELLS)) % int(CELLS);
  if (d.cursor_visible() && at < rows * columns) {
    cursor_row = at / columns;
    cursor_column = at % columns;
  }
  // Must precede the assignments below, which overwrite the previous values.
  moved_ = !first_ && d.start_address != start_;
  const bool changed = first_ || text != rows_ || cursor_row != cursor_row_ || cursor_column != cursor_column_;
  first_ = false;
  start_ = d.start_address;
  rows_ = std::move(text);
  cursor_row_ = cursor_row;
  cursor_column_ = cursor_column;
  return changed;
}
