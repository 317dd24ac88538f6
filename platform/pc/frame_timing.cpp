// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pc/frame_timing.h"

namespace {

// A 10-bit line number: the low byte and its bits 8 and 9 from wherever the card keeps them.
int line10(std::uint8_t low, std::uint8_t bit8_reg, int bit8, std::uint8_t bit9_reg, int bit9) {
  return low | ((bit8_reg >> bit8) & 1) << 8 | ((bit9_reg >> bit9) & 1) << 9;
}

// The first line after `start` whose low bits (`mask`) equal `end`: how the card ends an
// interval from a register that holds only those bits.
int interval_end(int start, int end, int mask) {
  const int n = (end - start) & mask;
  return start + (n == 0 ? mask + 1 : n);
}

}  // namespace

FrameTiming FrameTiming::from_crtc(const CrtcRegisters& r) {
  const std::uint8_t ov = r[crtc::OVERFLOW_REG];
  const std::uint8_t msl = r[crtc::MAX_SCAN_LINE];
  FrameTiming t;
  t.total_lines = line10(r[crtc::VERTICAL_TOTAL], ov, 0, ov, 5) + 2;
  t.display_lines = line10(r[crtc::VERTICAL_DISPLAY_END], ov, 1, ov, 6) + 1;
  t.retrace_start = line10(r[crtc::VERTICAL_RETRACE_START], ov, 2, ov, 7);
  t.retrace_end = interval_end(t.retrace_start, r[crtc::VERTICAL_RETRACE_END] & 0x0F, 0x0F);
  t.blank_start = line10(r[crtc::VERTICAL_BLANK_START], ov, 3, msl, 5);
  t.blank_end = interval_end(t.blank_start, r[crtc::VERTICAL_BLANK_END], 0xFF);
  return t;
}

std::uint8_t FrameTiming::status(Ticks t) const {
  // Bit 0 (display disabled) is kept for the vertical interval only: a card also raises it in
  // every horizontal blanking, but nothing here reads it, and following it line by line would
  // make every retrace wait cost some 1,600 polls instead of a handful.
  const Ticks line = (t % frame_ticks()) / DOTS_PER_LINE;
  std::uint8_t v = 0;
  if (line >= display_lines) v |= 0x01;
  if (line >= retrace_start && line < retrace_end) v |= 0x08;
  return v;
}

Ticks FrameTiming::next_status_edge(Ticks t) const {
  const Ticks frame = frame_ticks();
  const Ticks base = t - t % frame;
  const Ticks in_frame = t - base;
  Ticks edge = frame;
  for (const int line : {display_lines, retrace_start, retrace_end}) {
    const Ticks at = line * DOTS_PER_LINE;
    if (at > in_frame && at < edge) edge = at;
  }
  return base + edge;
}
