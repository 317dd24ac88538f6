// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Text-mode smooth scroll: puts the display's top-left corner at scan line y, pixel x of
// text video memory through the CRT controller's start address and preset row scan and the
// attribute controller's pel panning, timed against the vertical retrace.
#include <cstdint>

// Returns just after a vertical retrace has begun, with the new origin programmed.
void set_scroll_origin(std::uint16_t y, std::uint16_t x);
