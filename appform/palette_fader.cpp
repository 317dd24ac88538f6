// SPDX-License-Identifier: GPL-2.0-or-later
#include "appform/palette_fader.h"

#include <array>

#include "platform/services/console_services.h"
#include "platform/services/video_services.h"

namespace {

constexpr int DAC_REGISTERS = 256;
using Palette = std::array<std::uint8_t, DAC_REGISTERS * 3>;  // red, green, blue per register

Palette captured_palette{};
Palette working_palette{};
std::uint16_t target_sum = 0;  // at most 768 * 63, so 16 bits never wrap
std::uint16_t step_sum = 0;

void show(const Palette& palette) { write_dac_block(0, DAC_REGISTERS, palette.data()); }

}  // namespace

void capture_palette() {
  read_dac_block(0, DAC_REGISTERS, captured_palette.data());
  working_palette = captured_palette;
  target_sum = 0;
  for (std::uint8_t c : captured_palette) target_sum = static_cast<std::uint16_t>(target_sum + c);
}

void fade_out(std::uint16_t step_ms) {
  do {
    step_sum = 0;
    for (std::uint8_t& c : working_palette) {
      if (c > 0) --c;
      step_sum = static_cast<std::uint16_t>(step_sum + c);
    }
    show(working_palette);
    delay_ms(step_ms);
  } while (step_sum != 0);
}

void fade_in(std::uint16_t step_ms) {
  for (;;) {
    step_sum = 0;
    for (std::size_t i = 0; i < working_palette.size(); ++i) {
      if (working_palette[i] < captured_palette[i]) ++working_palette[i];
      step_sum = static_cast<std::uint16_t>(step_sum + working_palette[i]);
    }
    show(working_palette);
    delay_ms(step_ms);
    if (step_sum == target_sum || key_pressed()) break;
  }
  // Also after a cut-short fade: the screen jumps to full brightness, the key stays waiting.
  show(captured_palette);
}
