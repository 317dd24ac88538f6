// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a shell left on the screen before a program starts: `text` (lines split at '\n')
// written from the top-left, every cell of the screen in `attribute`, and the cursor after the
// text, as a PC shows it when the program is started from a prompt.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/pc/display_state.h"
#include "platform/machine/machine.h"

inline void leave_shell_screen(Machine& m, std::string_view text, std::uint8_t attribute) {
  const int rows = m.bios().rows();
  std::uint8_t* mem = m.vga().memory();
  for (int i = 0; i < 80 * rows; ++i) mem[2 * i + 1] = attribute;
  int col = 0, row = 0;
  for (char c : text) {
    if (c == '\n') {
      col = 0;
      ++row;
      continue;
    }
    if (col < 80 && row < rows) mem[text_offset(col, row)] = static_cast<std::uint8_t>(c);
    ++col;
  }
  m.bios_video().set_cursor(std::min(col, 79), std::min(row, rows - 1));
}
