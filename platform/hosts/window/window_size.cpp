// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/window/window_size.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

#include "platform/render/render.h"

SDL_Point opening_size(int room_w, int room_h) {
  // At two window rows to each scan line the display server moves whole rows in a scroll; the
  // picture is a column narrower than 4:3 allows, as fit_4_3 makes it.
  constexpr SDL_Point SHARP{(2 * Frame::HEIGHT * 4 + 2) / 3, 2 * Frame::HEIGHT}, CLASSIC{960, 720};
  for (const SDL_Point size : {SHARP, CLASSIC})
    if (room_w >= size.x && room_h >= size.y) return size;
  const int k = std::max(1, std::min(room_w / 4, room_h / 3));
  return {4 * k, 3 * k};
}

SDL_Point opening_position(const SDL_Rect& usable, SDL_Point size, const FrameBorders& frame) {
  const int outer_w = size.x + frame.left + frame.right, outer_h = size.y + frame.top + frame.bottom;
  return {usable.x + std::max(0, (usable.w - outer_w) / 2) + frame.left,
          usable.y + std::max(0, (usable.h - outer_h) / 2) + frame.top};
}

namespace {
SDL_Rect usable_area() {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) return usable;
  if (SDL_GetDisplayBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) return usable;
  return {0, 0, 1024, 768};
}

// Whether a window manager runs on the window's X display (one that says so, as EWMH asks).
bool framed_by_window_manager(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &count, &after, &data) == Success &&
                     type == XA_WINDOW && count == 1;
  if (data) XFree(data);
  return found;
}

// The frame the window manager puts around `window`, once it says (within half a second).
FrameBorders frame_of(SDL_Window* window) {
  FrameBorders frame;
  if (!framed_by_window_manager(window)) return frame;
  for (const Uint64 until = SDL_GetTicks64() + 500; SDL_GetTicks64() < until; SDL_Delay(5)) {
    SDL_PumpEvents();
    if (SDL_GetWindowBordersSize(window, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0) return {};
    if (frame.top || frame.left || frame.bottom || frame.right) break;
  }
  return frame;
}
}  // namespace

SDL_Window* open_fitting_window(const char* title, Uint32 flags) {
  const SDL_Rect usable = usable_area();
  SDL_Point size = opening_size(usable.w, usable.h);
  SDL_Point at = opening_position(usable, size, {});
  SDL_Window* window = SDL_CreateWindow(title, at.x, at.y, size.x, size.y, flags);
  if (!window) return window;
  // The frame is known once the window manager has put it around the shown window.
  const FrameBorders frame = frame_of(window);
  const SDL_Point framed = opening_size(usable.w - frame.left - frame.right, usable.h - frame.top - frame.bottom);
  const SDL_Point framed_at = opening_position(usable, framed, frame);
  if (framed.x != size.x || framed.y != size.y) SDL_SetWindowSize(window, framed.x, framed.y);
  if (framed_at.x != at.x || framed_at.y != at.y) SDL_SetWindowPosition(window, framed_at.x, framed_at.y);
  return window;
}
