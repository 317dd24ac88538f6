// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The picture into the window, one of two ways: the window's own image, which the display
// server takes in changed rows (and moves rows itself in a scroll), or a GPU renderer that
// scales the scan-out.
#include <SDL.h>

#include <cstdint>
#include <memory>

#include "platform/pc/vga.h"

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Renders `d` into what the presenter holds; true when the pixels changed or the window's
  // size did (the picture is then scaled anew).
  virtual bool render(const DisplayState& d, std::uint64_t frame_number) = 0;
  // Whether the window's size changed since the last render.
  virtual bool refit() { return false; }
  virtual void present() = 0;
  // The window's size changed, or the display server lost its pixels (all go again).
  virtual void resized() {}
  virtual void lost() {}
};

// Through the GPU where the display has one (or the user names a renderer), else through the
// window's own image.
std::unique_ptr<Presenter> make_presenter(SDL_Window* window);
