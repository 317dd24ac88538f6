// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a paste reads: the clipboard or the primary selection as UTF-8, whole.
#include <SDL.h>

#include <cstdint>
#include <string>

enum class Selection : std::uint8_t { clipboard, primary };

// The selection's text, NULs and all (SDL's own reading ends at the first); empty when nothing
// is selected or its owner gives no text within a second. Through Xlib on an X display, else
// through SDL.
std::string selection_text(SDL_Window* window, Selection which);
