// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Code page 437 as Unicode: what each character byte looks like, and which byte a typed
// character becomes.
#include <cstddef>
#include <cstdint>
#include <optional>

// The glyph of a character byte; 0-31 and 127 are their pictures, 0 and 255 are blanks.
char32_t cp437_glyph(std::uint8_t ch);

// True for bytes drawn as an empty cell, whose foreground does not show.
constexpr bool cp437_is_blank(std::uint8_t ch) { return ch == 0 || ch == 32 || ch == 255; }

// The byte a typed character stands for: printable ASCII and the glyphs of 128-255.
// Control pictures are not typeable: those bytes are control keys.
std::optional<std::uint8_t> cp437_from_unicode(char32_t c);

// The byte whose picture `c` is, for text that draws bytes: any of 1-255, with the control
// pictures, U+2302 for 7Fh and the no-break space for FFh; 0 has no picture of its own.
std::optional<std::uint8_t> cp437_from_glyph(char32_t c);
