// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The size and place a window opens with: the largest of its sizes that fits what the screen
// leaves for it, never reaching off the screen.
#include <SDL.h>

// A window manager's frame around the window's inside.
struct FrameBorders {
  int top = 0, left = 0, bottom = 0, right = 0;
};

// The inside's size for `room_w` x `room_h` (the screen's usable area less the frame): two
// window rows to a scan line where there is room (a smooth scroll then moves whole rows), else
// 960x720, else the largest 4:3 size in whole pixels, 4k x 3k, that fits.
SDL_Point opening_size(int room_w, int room_h);

// The inside's top-left for a window of `size` centred in `usable` with its frame; at the
// usable area's top-left corner (frame included) where it is larger.
SDL_Point opening_position(const SDL_Rect& usable, SDL_Point size, const FrameBorders& frame);

// Opens `title`'s window on the first display at its opening size and brings it within the
// screen once the window manager has framed it. Null on failure (SDL_GetError says why).
SDL_Window* open_fitting_window(const char* title, Uint32 flags);
