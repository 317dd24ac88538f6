// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the monitor shows: the state every host and the renderer read, apart from the ports
// and mode tables of the adapter that produces it.
#include <array>
#include <cstdint>
#include <memory>

inline constexpr std::size_t TEXT_MEMORY_BYTES = 0x8000;  // B800:0000-7FFF
inline constexpr std::size_t TEXT_MEMORY_CELLS = TEXT_MEMORY_BYTES / 2;
inline constexpr std::size_t DAC_BYTES = 768;

using TextMemory = std::array<std::uint8_t, TEXT_MEMORY_BYTES>;

// Where in text memory the character of `column`, `row` lies, on a screen `columns` wide shown
// from the memory's start; its attribute is the byte after it.
constexpr std::size_t text_offset(int column, int row, int columns = 80) {
  return 2 * static_cast<std::size_t>(row * columns + column);
}
using DacTable = std::array<std::uint8_t, DAC_BYTES>;

// What the monitor shows during one frame: the registers as latched for that frame, and
// snapshots of text memory and the DAC taken at the frame's start. Snapshots are shared
// between frames while they do not change, so a copy costs a few words and hosts can tell
// "unchanged" by comparing pointers.
struct DisplayState {
  std::shared_ptr<const TextMemory> text;
  std::shared_ptr<const DacTable> dac;  // 6-bit components, red, green, blue per register
  std::uint8_t pel_mask = 0xFF;
  std::array<std::uint8_t, 16> palette{};  // attribute controller 00h-0Fh
  std::uint8_t attr_mode = 0;              // 10h
  std::uint8_t overscan = 0;               // 11h
  std::uint8_t color_select = 0;           // 14h
  std::uint8_t pel_panning = 0;            // 13h, latched at the end of vertical retrace
  bool display_on = true;                  // attribute index bit 5
  std::uint16_t start_address = 0;         // in cells, latched at the start of vertical retrace
  std::uint8_t preset_row_scan = 0;        // latched at the start of the frame
  std::uint8_t max_scan_line = 15;         // character height - 1
  std::uint8_t cursor_start = 0x0D;        // bit 5: cursor off
  std::uint8_t cursor_end = 0x0E;
  std::uint16_t cursor_location = 0;  // in cells
  std::uint16_t offset = 40;          // words per row (80 cells = 40)
  std::uint16_t visible_lines = 400;  // vertical display end + 1

  int columns() const { return offset * 2; }
  int char_height() const { return (max_scan_line & 0x1F) + 1; }
  int rows() const { return visible_lines / char_height(); }
  bool cursor_visible() const { return (cursor_start & 0x20) == 0; }
  bool blink_enabled() const { return (attr_mode & 0x08) != 0; }
  bool line_graphics() const { return (attr_mode & 0x04) != 0; }

  bool operator==(const DisplayState&) const = default;
};
