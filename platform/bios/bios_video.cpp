// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/bios/bios_video.h"

#include <algorithm>
#include <cstring>

// Bit 7 of the mode asks for the screen contents to be kept, so text memory is copied out before
// the adapter is set up again and put back after it.
void BiosVideo::set_mode(std::uint8_t mode) {
  VgaAdapter& vga = vga_;
  BiosDataArea& bios = bios_;
  const bool keep_memory = (mode & 0x80) != 0;
  TextMemory saved{};
  if (keep_memory) std::memcpy(saved.data(), vga.memory(), saved.size());
  // Every mode we are asked for becomes 80x25 colour text: the only one this adapter shows.
  vga.set_mode3(16, 400);
  if (keep_memory) std::memcpy(vga.memory(), saved.data(), saved.size());
  bios.set_byte(bda::MODE, 3);
  bios.set_word(bda::COLUMNS, 80);
  bios.set_word(bda::PAGE_BYTES, 4096);
  bios.set_word(bda::PAGE_START, 0);
  for (int page = 0; page < 8; ++page) bios.set_word(static_cast<std::uint16_t>(bda::CURSOR + 2 * page), 0);
  // The low byte holds the end line and the high byte the start line, the order set_cursor_shape
  // also uses.
  bios.set_byte(bda::CURSOR_SHAPE, 0x07);
  bios.set_byte(bda::CURSOR_SHAPE + 1, 0x06);
  bios.set_byte(bda::ACTIVE_PAGE, 0);
  bios.set_word(bda::CRTC_PORT, port::CRTC_INDEX);
  bios.set_byte(bda::MODE_CONTROL, 0x29);  // text, blink
  bios.set_byte(bda::ROWS, 24);
  bios.set_word(bda::CHAR_HEIGHT, 16);
  // Comes last because it reads the column count and page start stored above to work out the CRTC
  // location.
  set_cursor(0, 0);
}

void BiosVideo::load_8x8_font(int lines) {
  BiosDataArea& bios = bios_;
  vga_.set_mode3(8, lines);
  // Holds the last row's index, not the count: 400 lines give 49, and 350 give 42, as the division
  // drops the remainder.
  bios.set_byte(bda::ROWS, static_cast<std::uint8_t>(lines / 8 - 1));
  bios.set_word(bda::CHAR_HEIGHT, 8);
  bios.set_word(bda::PAGE_BYTES, static_cast<std::uint16_t>(80 * 2 * (lines / 8)));
}

void BiosVideo::set_cursor_shape(std::uint8_t start, std::uint8_t end) {
  BiosDataArea& bios = bios_;
  // The data area keeps the shape as the caller gave it; only the CRTC registers get the scaled
  // lines.
  bios.set_byte(bda::CURSOR_SHAPE, end);
  bios.set_byte(bda::CURSOR_SHAPE + 1, start);
  const int h = bios.word(bda::CHAR_HEIGHT);
  std::uint8_t s = start, e = end;
  // Cursor emulation: CGA-style 8-line values are moved down to the taller cell.
  if (!(start & 0x20) && h > 8 && (start & 0x1F) < 8 && (end & 0x1F) < 8) {
    auto scale = [h](std::uint8_t v) {
      return static_cast<std::uint8_t>((v & 0x1F) >= 4 ? (v & 0x1F) + h - 9 : (v & 0x1F));
    };
    s = static_cast<std::uint8_t>((start & 0x60) | scale(start));
    e = scale(end);
  }
  vga_.set_crtc_reg(crtc::CURSOR_START, s);
  vga_.set_crtc_reg(crtc::CURSOR_END, e);
}

void BiosVideo::set_cursor(int column0, int row0) {
  BiosDataArea& bios = bios_;
  bios.set_byte(bda::CURSOR, static_cast<std::uint8_t>(column0));
  bios.set_byte(bda::CURSOR + 1, static_cast<std::uint8_t>(row0));
  const int cols = std::max(1, bios.columns());
  // The page start is in bytes but the CRTC counts cells of two bytes, hence the half. Column 79
  // of row 24 on page 0 gives 1999, sent as 07h and CFh.
  const auto loc = static_cast<std::uint16_t>(row0 * cols + column0 + bios.word(bda::PAGE_START) / 2);
  vga_.set_crtc_reg(crtc::CURSOR_HIGH, static_cast<std::uint8_t>(loc >> 8));
  vga_.set_crtc_reg(crtc::CURSOR_LOW, static_cast<std::uint8_t>(loc));
}

void BiosVideo::read_dac(int first, int count, std::uint8_t* rgb) {
  if (first < 0 || first > 255 || count <= 0 || rgb == nullptr) return;
  // Clips the block at the table's end: first 250 with count 10 copies 6 entries, 18 bytes.
  count = std::min(count, 256 - first);
  std::memcpy(rgb, vga_.dac().data() + 3 * first, static_cast<std::size_t>(3 * count));
  clock_.advance(DAC_BLOCK_TICKS);
}

void BiosVideo::write_dac(int first, int count, const std::uint8_t* rgb) {
  if (first < 0 || first > 255 || count <= 0 || rgb == nullptr) return;
  count = std::min(count, 256 - first);
  DacTable& dac = vga_.dac();
  // first and count are in range here, so the indices are not negative.
  const auto base = static_cast<std::size_t>(3 * first);
  // Keeps the low six bits of each component, so 255 is stored as 63.
  for (std::size_t i = 0; i < static_cast<std::size_t>(3 * count); ++i) dac[base + i] = rgb[i] & 63;
  // Listeners get the stored, masked values, not the caller's bytes.
  events_.dac_block_written(first, count, dac.data() + 3 * first);
  clock_.advance(DAC_BLOCK_TICKS);
}
