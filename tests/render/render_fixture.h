// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Text screens built directly as DisplayState values, for scan-out tests.
#include <memory>

#include "platform/pc/vga.h"
#include "platform/render/render.h"

struct TextScreen {
  TextMemory memory{};
  DisplayState display;

  // Mode 3 as the BIOS leaves it: blanks in light grey, the default palette, no shift.
  TextScreen() {
    VgaAdapter vga;
    display = vga.snapshot_frame();
    memory = *display.text;
  }
  void put(int column, int row, std::uint8_t ch, std::uint8_t attribute) {
    memory[text_offset(column, row)] = ch;
    memory[text_offset(column, row) + 1] = attribute;
  }
  void fill_row(int row, std::uint8_t ch, std::uint8_t attribute) {
    for (int c = 0; c < 80; ++c) put(c, row, ch, attribute);
  }
  DisplayState state() const {
    DisplayState d = display;
    d.text = std::make_shared<const TextMemory>(memory);
    return d;
  }
  Frame render(std::uint64_t frame_number = 0) const { return render_frame(state(), frame_number); }
};

inline std::uint32_t default_color(int index) {  // the 16 text colours of mode 3, 0x00RRGGBB
  static constexpr std::uint32_t COLORS[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                               0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                               0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  return COLORS[index & 15];
}
