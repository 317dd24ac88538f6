// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Which display the window goes on and how it is drawn: a real display (never SDL's invisible
// drivers), and the GPU only where there is one.
#include <SDL.h>

#include <memory>
#include <string>

#include "platform/hosts/window/sdl_support.h"

// No display to open a window on: that none is set, or what stood in the way of each that is.
struct NoDisplay {
  std::string reason;
};

// A display the window cannot draw on, and why.
struct UnusableDisplay {
  std::string reason;
};

// Throws UnusableDisplay where `window`'s pixels have no format the window can draw in (an
// 8-bit display's colour map).
void check_drawable(SDL_Window* window);

// The video subsystem on a real display, X11 where DISPLAY is set, else Wayland; throws
// NoDisplay. A driver the user names in SDL_VIDEODRIVER is taken as asked.
std::unique_ptr<SdlSubsystem> open_display();

// Whether to draw through a GPU renderer: where the user names a renderer, or the display has a
// GPU. Decided before any renderer exists, so that the OpenGL libraries are not even loaded
// where they would only draw on the CPU.
bool wants_gpu(SDL_Window* window);

// True when the renderer's OpenGL is itself a software rasterizer.
bool rasterizes_in_software(SDL_Renderer* renderer);

// Whether the user names a renderer in SDL_RENDER_DRIVER.
bool renderer_named();

// The environment variable `name`, or `fallback` where it is unset or empty.
const char* env_or(const char* name, const char* fallback);
