// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The BIOS data area (segment 40h): the video state the BIOS keeps and programs read.
#include <array>
#include <cstdint>

// Offsets in the BIOS data area.
namespace bda {
inline constexpr std::uint16_t MODE = 0x49;
inline constexpr std::uint16_t COLUMNS = 0x4A;
inline constexpr std::uint16_t PAGE_BYTES = 0x4C;  // not PAGE_SIZE: a macro of some C libraries
inline constexpr std::uint16_t PAGE_START = 0x4E;
inline constexpr std::uint16_t CURSOR = 0x50;        // column, row; one word per page
inline constexpr std::uint16_t CURSOR_SHAPE = 0x60;  // end line, start line
inline constexpr std::uint16_t ACTIVE_PAGE = 0x62;
inline constexpr std::uint16_t CRTC_PORT = 0x63;
inline constexpr std::uint16_t MODE_CONTROL = 0x65;
inline constexpr std::uint16_t ROWS = 0x84;  // rows - 1
inline constexpr std::uint16_t CHAR_HEIGHT = 0x85;
}  // namespace bda

class BiosDataArea {
 public:
  static constexpr std::size_t BYTES = 256;

  std::uint8_t byte(std::uint16_t offset) const { return offset < bytes_.size() ? bytes_[offset] : 0; }
  std::uint16_t word(std::uint16_t offset) const {
    return static_cast<std::uint16_t>(byte(offset) | byte(static_cast<std::uint16_t>(offset + 1)) << 8);
  }
  void set_byte(std::uint16_t offset, std::uint8_t v) {
    if (offset < bytes_.size()) bytes_[offset] = v;
  }
  void set_word(std::uint16_t offset, std::uint16_t v) {
    set_byte(offset, static_cast<std::uint8_t>(v));
    set_byte(static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(v >> 8));
  }

  int columns() const { return word(bda::COLUMNS); }
  int rows() const { return byte(bda::ROWS) + 1; }
  int cursor_column() const { return byte(bda::CURSOR); }  // page 0, 0-based
  int cursor_row() const { return byte(bda::CURSOR + 1); }

 private:
  std::array<std::uint8_t, BYTES> bytes_{};
};
