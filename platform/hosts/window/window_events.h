#pragma once
// SDL's events during a run: keys and typed text to the machine, closing the window as the
// break key, window changes to the presenter; and the one sleep of the window host, which never
// sleeps while an event waits.
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/hosts/window/presenters.h"
#include "platform/pc/keyboard.h"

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

 private:
  // Closing the window is the break key, and the program then runs unpaced to its end; a
  // second close while it has not stopped ends it.
  void close_pressed(RealtimeLoop& loop, Machine& m);

  bool closing_ = false, gone_seen_ = false;
  std::uint8_t last_scan_ = 0;
  std::uint16_t last_mod_ = 0;
  std::vector<Keystroke> typed_;
};

// A window event for `presenter`; true when the picture must be presented again.
bool window_changed(std::uint8_t event, Presenter& presenter);
