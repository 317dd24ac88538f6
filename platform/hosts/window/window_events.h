// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// SDL's events during a run: keys and typed text to the machine, closing the window as the
// break key, window changes to the presenter; and the one sleep of the window host, which never
// sleeps while an event waits.
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/pc/keyboard.h"
#include "platform/hosts/common/text_keys.h"
#include "platform/hosts/window/clipboard.h"
#include "platform/hosts/window/presenters.h"

class Machine;
class RealtimeLoop;

class WindowEvents {
 public:
  // Takes every event SDL holds; true when the picture must be presented again (exposed, or
  // the window's size changed).
  bool take(RealtimeLoop& loop, Machine& m, Presenter& presenter);
  // The window was closed (or destroyed) during the run.
  bool closed() const { return closing_; }

  // Sleeps until `deadline_ns` (monotonic; RealtimeLoop::FOREVER: no limit) or an event, and
  // not at all while one already waits in SDL's queue or Xlib's: both are drained before the
  // wait on the connection, so an event that has reached the process never waits for a
  // timeout.
  static void wait(std::int64_t deadline_ns);

  static bool is_modifier(SDL_Keycode k);

  // A key press that is the window's own (full screen, paste), done here; false for the
  // program's keys. Without the loop (the last screen) a paste has nowhere to go.
  bool window_key(const SDL_KeyboardEvent& e, RealtimeLoop* loop);

 private:
  // Closing the window is the break key, and the program then runs unpaced to its end; a
  // second close while it has not stopped ends it.
  void close_pressed(RealtimeLoop& loop, Machine& m);
  // Typed as keys, which wait in the loop's queue as the program reads them.
  void paste(RealtimeLoop& loop, Uint32 window_id, Selection which);

  bool closing_ = false, gone_seen_ = false;
  std::uint8_t last_scan_ = 0;
  std::uint16_t last_mod_ = 0;
  std::vector<Keystroke> typed_;
  TextKeys pasted_;
};

// A window event for `presenter`; true when the picture must be presented again.
bool window_changed(std::uint8_t event, Presenter& presenter);
