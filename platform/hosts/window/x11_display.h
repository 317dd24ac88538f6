// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The X connection under SDL's window, where there is one, for what SDL leaves to Xlib. No X11
// header comes through here: its macros clash with ordinary names.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>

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

// Waits until `deadline_ns` (monotonic clock; INT64_MAX: no limit) for the connection to have
// something to read, not at all when Xlib already holds an event; false where there is no X
// connection (the caller waits through SDL).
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

// The window's picture in memory shared with the X server (MIT-SHM), which the server takes
// rows from: `w` x `rows` pixels in the window's own 32-bit format.
class SharedImage {
 public:
  // Null where the server shares no memory with this process (a remote display) or the
  // window's pixels are not 32 bits wide.
  static std::unique_ptr<SharedImage> make(int w, int rows);
  ~SharedImage();
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;

  std::uint32_t* pixels() const { return pixels_; }
  std::ptrdiff_t pitch() const { return pitch_; }  // in pixels
  // Puts `count` rows from row `from` at window row `y`, column x: the whole rows, or
  // `width` columns from `column` (to window column x + column). The pixels may change again
  // only after sync().
  void put(int from, int count, int x, int y, int column = 0, int width = -1);
  // Sends the puts and waits until the server has taken them.
  void sync();

 private:
  SharedImage() = default;
  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::uint32_t* pixels_ = nullptr;
  std::ptrdiff_t pitch_ = 0;
};

// After the window is destroyed: takes in the errors still on their way.
void settle();

}  // namespace x11
