// SPDX-License-Identifier: GPL-2.0-or-later
#include "rosterview/rosterview.h"

#include <cstring>

#include "platform/services/console_services.h"
#include "platform/services/video_services.h"
#include "rosterview/roster_picture.h"
#include "rosterview/smooth_scroll.h"

namespace {

// The bounce runs between these scan lines; 0 is shown only on the first frame.
constexpr std::int16_t TOP_ORIGIN = 1;
constexpr std::int16_t TURN_BELOW = 2;
constexpr std::int16_t TURN_ABOVE = 340;

constexpr std::uint8_t CURSOR_HIDDEN_START = 0x20, CURSOR_HIDDEN_END = 0x00;
constexpr std::uint8_t CURSOR_NORMAL_START = 0x06, CURSOR_NORMAL_END = 0x07;
constexpr std::uint8_t COLOUR_TEXT_MODE = 3;

std::int16_t vertical_origin = 0;
std::uint16_t horizontal_origin = 0;
std::int16_t step = 1;

}  // namespace

void run_roster_viewer() {
  start_console();
  set_cursor_shape(CURSOR_HIDDEN_START, CURSOR_HIDDEN_END);
  text_color(15);
  text_background(0);
  clear_screen();
  std::memcpy(text_video_memory(), ROSTER_PICTURE.data(), ROSTER_PICTURE.size());

  vertical_origin = 0;
  horizontal_origin = 0;
  step = 1;
  // Only the step and the key test lie between two calls, so each call starts inside the
  // retrace the previous one returned at and the origin moves every frame.
  do {
    set_scroll_origin(static_cast<std::uint16_t>(vertical_origin), horizontal_origin);
    vertical_origin = static_cast<std::int16_t>(vertical_origin + step);
    if (vertical_origin > TURN_ABOVE || vertical_origin < TURN_BELOW) step = static_cast<std::int16_t>(-step);
    if (vertical_origin < TURN_BELOW) vertical_origin = TOP_ORIGIN;
  } while (!key_pressed());

  set_cursor_shape(CURSOR_NORMAL_START, CURSOR_NORMAL_END);
  set_video_mode(COLOUR_TEXT_MODE);  // bit 7 clear: the BIOS clears text memory too
  halt_program(0);
}
