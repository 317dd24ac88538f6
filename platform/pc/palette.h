// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How an attribute byte becomes colours on the monitor: attribute controller palette, colour
// select, pel mask and the 6-bit DAC. One formula for every host.
#include <cstdint>

#include "platform/pc/display_state.h"

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// A 6-bit DAC intensity at 8 bits, rounded.
constexpr std::uint8_t dac_to_8bit(std::uint8_t v) { return static_cast<std::uint8_t>(((v & 63) * 255 + 31) / 63); }

// The DAC register a 4-bit attribute colour index selects (palette register, colour select).
inline std::uint8_t dac_index(const DisplayState& d, std::uint8_t color4) {
  std::uint8_t p = d.palette[color4 & 15] & 0x3F;
  std::uint8_t hi = static_cast<std::uint8_t>((d.color_select & 0x0C) << 4);  // bits 7-6
  if (d.attr_mode & 0x80) {
    p = static_cast<std::uint8_t>((p & 0x0F) | ((d.color_select & 0x03) << 4));
  }
  return static_cast<std::uint8_t>((hi | p) & d.pel_mask);
}

inline Rgb dac_rgb(const DisplayState& d, std::uint8_t index) {
  const DacTable& t = *d.dac;
  return {dac_to_8bit(t[3u * index]), dac_to_8bit(t[3u * index + 1]), dac_to_8bit(t[3u * index + 2])};
}

struct CellColors {
  Rgb fg, bg;
  bool blinking = false;  // the glyph blinks (attribute bit 7 with blink enabled)
};

// Foreground and background of a cell with attribute `a`. With blink enabled, bit 7 blinks the
// glyph and the background takes only 8 colours; `blink_off_phase` hides blinking glyphs.
inline CellColors cell_colors(const DisplayState& d, std::uint8_t a, bool blink_off_phase = false) {
  CellColors c;
  std::uint8_t bg4 = static_cast<std::uint8_t>(a >> 4);
  if (d.blink_enabled()) {
    c.blinking = (a & 0x80) != 0;
    bg4 &= 7;
  }
  if (!d.display_on) return c;  // palette access: the screen shows black
  c.bg = dac_rgb(d, dac_index(d, bg4));
  c.fg = (c.blinking && blink_off_phase) ? c.bg : dac_rgb(d, dac_index(d, a & 15));
  return c;
}

// VGA blink rates, in frames: the cursor toggles every 8 frames, blinking text every 16.
inline constexpr std::uint64_t CURSOR_BLINK_FRAMES = 8, TEXT_BLINK_FRAMES = 16;
constexpr bool cursor_blink_on(std::uint64_t frame) { return (frame / CURSOR_BLINK_FRAMES) % 2 == 0; }
constexpr bool text_blink_off(std::uint64_t frame) { return (frame / TEXT_BLINK_FRAMES) % 2 == 1; }
