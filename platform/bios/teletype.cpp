// SPDX-License-Identifier: GPL-2.0-or-later
// Teletype output (interrupt 10h, function 0Eh): what DOS's console device writes with.
#include <algorithm>
#include <cstring>

#include "platform/bios/bios_video.h"

void BiosVideo::teletype(std::string_view text) {
  const int cols = bios_.columns();
  const int rows = bios_.rows();
  std::uint8_t* mem = vga_.memory();
  for (char c : text) {
    int col = bios_.cursor_column(), row = bios_.cursor_row();
    const auto ch = static_cast<std::uint8_t>(c);
    if (ch == 7) {
      bell();
      continue;
    }
    if (ch == 8) {
      // Backspace only moves the cursor: it erases nothing and stops at column 0.
      if (col > 0) --col;
    } else if (ch == 13) {
      col = 0;
    } else if (ch == 10) {
      ++row;
    } else {
      mem[text_offset(col, row, cols)] = ch;
      // The wrap happens as soon as the last column is filled, so a character in the bottom right
      // cell scrolls the screen at once.
      if (++col >= cols) {
        col = 0;
        ++row;
      }
    }
    if (row >= rows) {
      // Read before the move overwrites it: the new bottom row takes its attribute from the old
      // one, at the cursor's column.
      const std::uint8_t fill = mem[text_offset(std::min(col, cols - 1), rows - 1, cols) + 1];
      std::memmove(mem, mem + 2 * cols, static_cast<std::size_t>(2 * cols * (rows - 1)));
      for (int i = 0; i < cols; ++i) {
        mem[text_offset(i, rows - 1, cols)] = ' ';
        mem[text_offset(i, rows - 1, cols) + 1] = fill;
      }
      row = rows - 1;
    }
    // Stored after each character because the next pass reads the position back from the data
    // area.
    set_cursor(col, row);
  }
}
