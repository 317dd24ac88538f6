// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The character generator: code page 437 glyphs, one byte per glyph row, bit 7 leftmost.
#include <array>
#include <cstdint>

// 8x16 glyphs as the VGA BIOS loads them for mode 3 (generated at build time).
extern const std::array<std::uint8_t, 256 * 16> CP437_8X16;

// The 8x8 rendition used for 8-line characters (43 and 50 rows): each row is the OR of two
// rows of the 8x16 glyph, so no stroke of the tall glyph is lost.
const std::array<std::uint8_t, 256 * 8>& cp437_8x8();
