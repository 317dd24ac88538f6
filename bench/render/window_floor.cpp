// SPDX-License-Identifier: GPL-2.0-or-later
// The least any program pays to scroll a whole window's picture by two rows at 70 Hz on an X
// server: a bare Xlib client that sends only what the server must be told, so that the CPU the
// server takes for it (measured by window_figures.sh) is the floor under rosterview-window's.
//   window_floor MODE WIDTH HEIGHT WARMUP_SECONDS STEADY_SECONDS
// MODE: copy   the window moved onto itself by 2 rows (XCopyArea), then the 2 new rows put from
//              shared memory (XShmPutImage); the picture bounces, as the roster does
//       put    the whole picture put from shared memory each frame (XShmPutImage), from a
//              picture twice as tall so that the client itself moves nothing
//       ring   the picture kept in a pixmap as a ring of rows: the 2 new rows put into it
//              (XPutImage), the whole picture copied from it to the window in two parts
//       rows   only the 2 new rows (what a server that could scroll for free would be sent)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr double RATE = 70.087;
constexpr int STEP = 2;      // rows per frame
constexpr int BOUNCE = 100;  // frames in one direction

std::int64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void sleep_until(std::int64_t ns) {
  const timespec t{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
  }
}

int fail(const char* what) {
  std::fprintf(stderr, "window_floor: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return fail("usage: window_floor copy|put|ring|rows WIDTH HEIGHT WARMUP_SECONDS STEADY_SECONDS");
  const std::string mode = argv[1];
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
  const double warmup = std::atof(argv[4]), steady = std::atof(argv[5]);
  if ((mode != "copy" && mode != "put" && mode != "ring" && mode != "rows") || w <= 0 || h <= 2 * STEP)
    return fail("bad arguments");

  Display* display = XOpenDisplay(nullptr);
  if (!display) return fail("no display");
  if (!XShmQueryExtension(display)) return fail("the server has no MIT-SHM");
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  if (DefaultDepth(display, screen) != 24) return fail("wants a 24-bit screen");
  const Window window =
      XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, unsigned(w), unsigned(h), 0, 0, 0);
  XSelectInput(display, window, ExposureMask);
  XMapWindow(display, window);
  for (XEvent e;;) {
    XNextEvent(display, &e);
    if (e.type == Expose) break;
  }
  XGCValues values{};
  values.graphics_exposures = False;
  const GC gc = XCreateGC(display, window, GCGraphicsExposures, &values);

  // A picture twice as tall as the window, with rows that differ, in shared memory.
  const int tall = 2 * h;
  XShmSegmentInfo shm{};
  XImage* image = XShmCreateImage(display, visual, 24, ZPixmap, nullptr, &shm, unsigned(w), unsigned(tall));
  if (!image || image->bits_per_pixel != 32) return fail("cannot make a 32-bit image");
  shm.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * std::size_t(tall), IPC_CREAT | 0600);
  if (shm.shmid < 0) return fail("no shared memory");
  shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  shm.readOnly = True;
  if (!XShmAttach(display, &shm)) return fail("cannot attach the shared memory");
  XSync(display, False);
  shmctl(shm.shmid, IPC_RMID, nullptr);
  for (int y = 0; y < tall; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(image->data + std::ptrdiff_t(y) * image->bytes_per_line);
    for (int x = 0; x < w; ++x)
      row[x] = ((x / 8 + y / 16) % 2) ? 0x00AAAAAAu : (std::uint32_t(y) * 0x010203u) & 0xFFFFFFu;
  }
  XShmPutImage(display, window, gc, image, 0, 0, 0, 0, unsigned(w), unsigned(h), False);
  const Pixmap ring = XCreatePixmap(display, window, unsigned(w), unsigned(h), 24);
  XShmPutImage(display, ring, gc, image, 0, 0, 0, 0, unsigned(w), unsigned(h), False);
  XSync(display, False);

  const std::int64_t period = static_cast<std::int64_t>(1e9 / RATE), start = now_ns();
  const std::int64_t steady_from = start + static_cast<std::int64_t>(warmup * 1e9);
  const std::int64_t end = steady_from + static_cast<std::int64_t>(steady * 1e9);
  long frames = 0, steady_frames = 0;
  int offset = 0;  // the picture's first row within the tall one
  for (std::int64_t due = start; due < end; due += period) {
    sleep_until(due);
    const bool down = (frames / BOUNCE) % 2 == 0;  // the picture moves down: new rows at the top
    offset = down ? offset - STEP : offset + STEP;
    offset = (offset % h + h) % h;
    if (mode == "ring") {
      // Picture row r is ring row (offset + r) mod h; the rows that come into view go where
      // the rows that left it were.
      const int fresh = down ? 0 : h - STEP, at = (offset + fresh) % h;
      XPutImage(display, ring, gc, image, 0, at, 0, at, unsigned(w), unsigned(STEP));
      XCopyArea(display, ring, window, gc, 0, offset, unsigned(w), unsigned(h - offset), 0, 0);
      if (offset > 0) XCopyArea(display, ring, window, gc, 0, 0, unsigned(w), unsigned(offset), 0, h - offset);
    } else if (mode == "put") {
      XShmPutImage(display, window, gc, image, 0, offset, 0, 0, unsigned(w), unsigned(h), False);
    } else {
      const int fresh = down ? 0 : h - STEP;
      if (mode == "copy") {
        if (down) XCopyArea(display, window, window, gc, 0, 0, unsigned(w), unsigned(h - STEP), 0, STEP);
        else XCopyArea(display, window, window, gc, 0, STEP, unsigned(w), unsigned(h - STEP), 0, 0);
      }
      XShmPutImage(display, window, gc, image, 0, offset + fresh, 0, fresh, unsigned(w), unsigned(STEP), False);
    }
    // As SDL does after each update: the server has taken the picture before the next frame.
    XSync(display, False);
    ++frames;
    if (due >= steady_from) ++steady_frames;
  }
  std::printf("floor %s %dx%d: %ld frames over the steady %.2f s (%.3f/s)\n", mode.c_str(), w, h, steady_frames, steady,
              double(steady_frames) / steady);
  XFreePixmap(display, ring);
  XShmDetach(display, &shm);
  shmdt(shm.shmaddr);
  XCloseDisplay(display);
  return 0;
}
