// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The one emulated clock, counted in ticks of mode 3's 28.322 MHz dot clock so that every
// frame, line and millisecond is a whole number of ticks.
#include <cstdint>
#include <limits>

using Ticks = std::int64_t;
inline constexpr Ticks NEVER = std::numeric_limits<Ticks>::max();  // no such event

inline constexpr Ticks DOT_CLOCK_HZ = 28'322'000;
inline constexpr Ticks TICKS_PER_MS = DOT_CLOCK_HZ / 1000;  // 28,322
inline constexpr Ticks DOTS_PER_LINE = 900;                 // 100 nine-dot characters
// Mode 3's frame as its CRT controller registers set it; the adapter takes each frame's own
// timing from the registers (FrameTiming), and a test keeps the two in step.
inline constexpr Ticks LINES_PER_FRAME = 449;
inline constexpr Ticks TICKS_PER_FRAME = DOTS_PER_LINE * LINES_PER_FRAME;  // 404,100
inline constexpr Ticks VISIBLE_LINES = 400;
inline constexpr Ticks RETRACE_START_LINE = 412;
inline constexpr Ticks RETRACE_END_LINE = 414;                              // first line after the retrace
inline constexpr Ticks RETRACE_START = RETRACE_START_LINE * DOTS_PER_LINE;  // within a frame
inline constexpr Ticks RETRACE_END = RETRACE_END_LINE * DOTS_PER_LINE;

// What a port access, a BIOS DAC block call and a BIOS keyboard call cost in emulated time.
inline constexpr Ticks PORT_ACCESS_TICKS = 28;  // about a microsecond
inline constexpr Ticks DAC_BLOCK_TICKS = TICKS_PER_MS;
inline constexpr Ticks KEYBOARD_CALL_TICKS = PORT_ACCESS_TICKS;

constexpr Ticks ms_to_ticks(std::int64_t ms) { return ms * TICKS_PER_MS; }
// Whole seconds and the remainder apart, so that neither product can overflow 64 bits; the
// result is the same as the exact quotient rounded toward zero.
constexpr std::int64_t ticks_to_ns(Ticks t) {
  return t / DOT_CLOCK_HZ * 1'000'000'000 + t % DOT_CLOCK_HZ * 1'000'000'000 / DOT_CLOCK_HZ;
}
constexpr Ticks ns_to_ticks(std::int64_t ns) {
  return ns / 1'000'000'000 * DOT_CLOCK_HZ + ns % 1'000'000'000 * DOT_CLOCK_HZ / 1'000'000'000;
}
