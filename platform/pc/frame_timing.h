// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A frame's vertical timing as the CRT controller's registers set it, and input status
// register 1 through the frame: what the clock and the retrace polls need of the adapter.
#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/pc/timing.h"

// CRT controller register numbers.
namespace crtc {
inline constexpr std::uint8_t VERTICAL_TOTAL = 0x06;
inline constexpr std::uint8_t PRESET_ROW_SCAN = 0x08;
inline constexpr std::uint8_t MAX_SCAN_LINE = 0x09;
inline constexpr std::uint8_t CURSOR_START = 0x0A;
inline constexpr std::uint8_t CURSOR_END = 0x0B;
inline constexpr std::uint8_t START_HIGH = 0x0C;
inline constexpr std::uint8_t START_LOW = 0x0D;
inline constexpr std::uint8_t CURSOR_HIGH = 0x0E;
inline constexpr std::uint8_t CURSOR_LOW = 0x0F;
inline constexpr std::uint8_t OVERFLOW_REG = 0x07;
inline constexpr std::uint8_t VERTICAL_RETRACE_START = 0x10;
inline constexpr std::uint8_t VERTICAL_RETRACE_END = 0x11;
inline constexpr std::uint8_t VERTICAL_DISPLAY_END = 0x12;
inline constexpr std::uint8_t OFFSET = 0x13;
inline constexpr std::uint8_t VERTICAL_BLANK_START = 0x15;
inline constexpr std::uint8_t VERTICAL_BLANK_END = 0x16;
inline constexpr std::size_t COUNT = 0x19;
}  // namespace crtc

using CrtcRegisters = std::array<std::uint8_t, crtc::COUNT>;

// A frame's vertical timing, in lines from its first line, as the CRT controller's vertical
// registers and their overflow bits set it. Each `_end` is the first line after the interval.
// The defaults are mode 3's.
struct FrameTiming {
  int total_lines = static_cast<int>(LINES_PER_FRAME);
  int display_lines = static_cast<int>(VISIBLE_LINES);
  int blank_start = 406, blank_end = 441;
  int retrace_start = static_cast<int>(RETRACE_START_LINE), retrace_end = static_cast<int>(RETRACE_END_LINE);

  static FrameTiming from_crtc(const CrtcRegisters& regs);

  Ticks frame_ticks() const { return total_lines * DOTS_PER_LINE; }
  Ticks retrace_start_ticks() const { return std::min(retrace_start, total_lines) * DOTS_PER_LINE; }
  Ticks retrace_end_ticks() const { return std::min(retrace_end, total_lines) * DOTS_PER_LINE; }
  // Input status register 1 at `t` ticks after the start of a run of such frames, and the
  // first time after `t` at which it changes (at the latest, the next frame's start).
  std::uint8_t status(Ticks t) const;
  Ticks next_status_edge(Ticks t) const;

  bool operator==(const FrameTiming&) const = default;
};
