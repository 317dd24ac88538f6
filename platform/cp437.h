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

// Appends `c` as UTF-8 to `out` (at least 4 bytes free); returns the bytes written.
std::size_t utf8_encode(char32_t c, char* out);
