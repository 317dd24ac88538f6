// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The test's own connection to the display: what a window manager and a user do to a window.
#include <cstdint>
#include <vector>

// Asks a window to close the way a window manager does (WM_DELETE_WINDOW), `times` times.
bool ask_window_to_close(unsigned long window, int times);

class XClient {
 public:
  XClient();
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  bool ok() const { return display_ != nullptr; }

  // Gives `window` the keyboard; true once the server has done it.
  bool focus(unsigned long window);
  // Presses and releases the key that types the lower-case letter `c`, through XTEST, as a
  // keyboard does; returns once the server has it.
  bool type_letter(char c);
  // The window's size; false when it is gone.
  bool size(unsigned long window, int& w, int& h);
  // Where the window's inside is on the screen; false when it is gone.
  bool position(unsigned long window, int& x, int& y);
  // The frame a window manager has put around the window (_NET_FRAME_EXTENTS: left, right,
  // top, bottom); all 0 where there is none.
  std::vector<long> frame_extents(unsigned long window);
  // Whether a window manager runs and maps windows: one of this client's own is shown within
  // `timeout_ms` (asked again and again, as a window manager that is still starting may drop
  // the request).
  bool window_manager_maps(int timeout_ms);
  // The window's pixels (0xRRGGBB) in a w x h rectangle at x, y; empty when it cannot be read.
  std::vector<std::uint32_t> pixels(unsigned long window, int x, int y, int w, int h);

 private:
  void* display_ = nullptr;
};
