// SPDX-License-Identifier: GPL-2.0-or-later
#include "rosterview/smooth_scroll.h"

#include "platform/services/video_services.h"

namespace {

constexpr std::uint16_t BDA_COLUMNS = 0x4A;
constexpr std::uint16_t BDA_CRTC_PORT = 0x63;
constexpr std::uint16_t BDA_CHAR_HEIGHT = 0x85;

// A BIOS that does not keep the character height leaves 0 there; VGA text modes use 16.
constexpr std::uint16_t FALLBACK_CHAR_HEIGHT = 16;

constexpr std::uint16_t INPUT_STATUS_OFFSET = 6;
constexpr std::uint8_t VERTICAL_RETRACE = 0x08;
constexpr std::uint16_t ATTRIBUTE_PORT = 0x3C0;

constexpr std::uint8_t CRTC_START_LOW = 0x0D;
constexpr std::uint8_t CRTC_START_HIGH = 0x0C;
constexpr std::uint8_t CRTC_PRESET_ROW_SCAN = 0x08;
constexpr std::uint8_t ATTR_PEL_PANNING_DISPLAY_ON = 0x33;  // register 13h, bit 5 keeps the display on

// A status read takes about a microsecond, so a frame (14.3 ms) is some 14,000 polls and no
// wait on a working adapter lasts longer than one. After this many polls without the edge
// (about four frames) the adapter is taken to show no retrace, and the routine carries on
// as if the edge had come, so the caller keeps running at a rough pace of its own.
constexpr std::uint32_t RETRACE_WAIT_POLLS = 60'000;

void wait_for_retrace(std::uint16_t status_port, bool in_retrace) {
  for (std::uint32_t polls = 0; polls < RETRACE_WAIT_POLLS; ++polls)
    if (((port_read(status_port) & VERTICAL_RETRACE) != 0) == in_retrace) return;
}

}  // namespace

void set_scroll_origin(std::uint16_t y, std::uint16_t x) {
  std::uint16_t height = read_bios_word(BDA_CHAR_HEIGHT);
  if (height == 0) height = FALLBACK_CHAR_HEIGHT;
  const std::uint16_t columns = read_bios_word(BDA_COLUMNS);
  const auto row = static_cast<std::uint16_t>(y / height);
  const auto scan = static_cast<std::uint8_t>(y % height);
  const auto start = static_cast<std::uint16_t>(row * columns + x / 8);
  const auto pan = static_cast<std::uint8_t>(x & 7);

  const std::uint16_t index_port = read_bios_word(BDA_CRTC_PORT);
  const auto data_port = static_cast<std::uint16_t>(index_port + 1);
  const auto status_port = static_cast<std::uint16_t>(index_port + INPUT_STATUS_OFFSET);

  // The start address is latched when a retrace begins, so it is written in the display
  // period; the preset row scan takes effect at the next frame, so it waits for that retrace.
  wait_for_retrace(status_port, true);
  wait_for_retrace(status_port, false);
  port_write(index_port, CRTC_START_LOW);
  port_write(data_port, static_cast<std::uint8_t>(start));
  port_write(index_port, CRTC_START_HIGH);
  port_write(data_port, static_cast<std::uint8_t>(start >> 8));
  wait_for_retrace(status_port, true);
  port_write(index_port, CRTC_PRESET_ROW_SCAN);
  port_write(data_port, scan);
  port_read(status_port);  // resets the attribute controller to expect an index
  port_write(ATTRIBUTE_PORT, ATTR_PEL_PANNING_DISPLAY_ON);
  port_write(ATTRIBUTE_PORT, pan);
}
