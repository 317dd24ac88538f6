#pragma once
// The X connection under SDL's window, where there is one, for what SDL leaves to Xlib. No X11
// header comes through here: its macros clash with ordinary names.
#include <SDL.h>

#include <cstdint>

namespace x11 {

// Takes over Xlib's error handlers for `window`: protocol errors no longer end the process
// (Xlib's default prints them and exits), a window destroyed under us is noted, and a lost
// connection ends the run through the shared exit path. Nothing where SDL does not use X11.
void watch(SDL_Window* window);
// Notes a window destroyed under us from SDL's system events (enabled by the caller).
void note_event(const SDL_Event& e);
// The window was destroyed by someone else (xkill, a window manager).
bool window_gone();

// Whether the X server draws with a GPU.
bool renders_on_gpu(SDL_Window* window);

// Waits until `deadline_ns` (monotonic clock) for the connection to have something to read,
// not at all when Xlib already holds an event; false where there is no X connection (the
// caller waits through SDL).
bool wait_readable(std::int64_t deadline_ns);

// Whether the window's rows can be moved on the server (copy_rows).
bool can_copy_rows();
// Moves `count` rows of the window `w` wide at column x from row `from` to row `to`, on the
// server; the request goes ahead of any drawn after, and out with them or with flush().
void copy_rows(int x, int from, int to, int w, int count);
void flush();
// The server could not copy a part of the window (it was covered): true once, and the whole
// picture should be sent again.
bool take_lost_copy();

// After the window is destroyed: takes in the errors still on their way.
void settle();

}  // namespace x11
