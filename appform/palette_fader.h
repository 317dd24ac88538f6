// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The palette fader: darkens the screen to black and brings it back by stepping all 256 DAC
// colour registers one intensity unit at a time. Text memory is never touched.
#include <cstdint>

// Keeps the palette now in effect as the goal of every fade-in. Run once at start-up.
void capture_palette();
// Steps the shown palette down to black, waiting `step_ms` after each step.
void fade_out(std::uint16_t step_ms);
// Steps it back up to the captured palette. A waiting key cuts the fade short (it is left for
// the next read) and the captured palette is shown at once.
void fade_in(std::uint16_t step_ms);
