// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/window/x11_display.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdint>

#include "platform/hosts/common/exit_paths.h"

// The X connection under SDL's window, where there is one: protocol errors must not end the
// process (Xlib's default prints them and exits), a window destroyed under us counts as closed,
// and a lost connection ends the run through the shared exit path.
namespace x11 {
namespace {
std::atomic<unsigned long> g_window{0};
std::atomic<bool> g_window_gone{false};
std::atomic<Display*> g_display{nullptr};
std::atomic<bool> g_lost_copy{false};
std::atomic<bool> g_shm_failed{false};
std::atomic<int> g_shm_opcode{-1};
GC g_gc = nullptr;
// Puts whose completion the server has not sent back yet, and when the last one went.
int g_shm_completion = -1;
int g_puts_pending = 0;
std::int64_t g_put_ns = 0;
constexpr std::int64_t PUT_TAKES_AT_MOST_NS = 30'000'000;  // two frames

std::int64_t now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int on_error(Display*, XErrorEvent* e) {
  if (e->request_code == g_shm_opcode.load()) g_shm_failed.store(true);
  if ((e->error_code == BadWindow || e->error_code == BadDrawable) && e->resourceid == g_window.load())
    g_window_gone.store(true);
  return 0;
}

int on_connection_lost(Display*) { exit_paths::lost_display("the connection to the display was lost"); }
}  // namespace

void watch(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  g_window.store(info.info.x11.window);
  g_display.store(info.info.x11.display);
  g_window_gone.store(false);
  XSetErrorHandler(on_error);
  XSetIOErrorHandler(on_connection_lost);
}

// Waits until `deadline_ns` (monotonic) for the X connection to have something to read, unless
// Xlib already holds an event (read in by a present or a sync). SDL's own wait sends the window
// a wake-up event on a second connection, which fails with an error once the window has been
// destroyed under us.
bool wait_readable(std::int64_t deadline_ns) {
  Display* display = g_display.load();
  if (!display) return false;
  if (XEventsQueued(display, QueuedAfterFlush) > 0) return true;
  if (g_puts_pending > 0) {
    // The server is still taking the last picture, whose completion would wake a wait on the
    // connection a moment after it began: sleep without it, until the picture must be taken.
    const std::int64_t until = std::min(deadline_ns, g_put_ns + PUT_TAKES_AT_MOST_NS);
    const timespec at{static_cast<time_t>(until / 1'000'000'000), static_cast<long>(until % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    return true;
  }
  pollfd p{ConnectionNumber(display), POLLIN, 0};
  if (deadline_ns == INT64_MAX) {  // no limit: an event alone ends the wait
    ppoll(&p, 1, nullptr, nullptr);
    return true;
  }
  const std::int64_t left = std::max<std::int64_t>(0, deadline_ns - now_ns());
  const timespec timeout{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
  ppoll(&p, 1, &timeout, nullptr);
  return true;
}

// After the window is destroyed: the errors still on their way (a window someone else destroyed
// first) come in while this process's handler is in place, before SDL gives Xlib back its own.
bool can_copy_rows() { return g_display.load() != nullptr && g_window.load() != 0; }

void copy_rows(int x, int from, int to, int w, int count) {
  Display* display = g_display.load();
  const Window window = g_window.load();
  if (!display || !window || count <= 0) return;
  if (!g_gc) {
    // Exposures on: a part that could not be copied (covered) is reported and sent again.
    XGCValues values{};
    values.graphics_exposures = True;
    g_gc = XCreateGC(display, window, GCGraphicsExposures, &values);
  }
  XCopyArea(display, window, window, g_gc, x, from, static_cast<unsigned>(w), static_cast<unsigned>(count), x, to);
}

struct SharedImage::Parts {
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  bool attached = false;
};

// A remote server cannot attach the segment: the attach fails with an error, found on a sync.
std::unique_ptr<SharedImage> SharedImage::make(int w, int rows) {
  Display* display = g_display.load();
  const Window window = g_window.load();
  if (!display || !window || w <= 0 || rows <= 0 || !XShmQueryExtension(display)) return nullptr;
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display, "MIT-SHM", &opcode, &event, &error)) return nullptr;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return nullptr;
  std::unique_ptr<SharedImage> image(new SharedImage);
  image->parts_ = std::make_unique<Parts>();
  Parts& p = *image->parts_;
  p.display = display;
  p.window = window;
  p.image = XShmCreateImage(display, attributes.visual, unsigned(attributes.depth), ZPixmap, nullptr, &p.shm,
                            unsigned(w), unsigned(rows));
  if (!p.image || p.image->bits_per_pixel != 32 || p.image->bytes_per_line % 4 != 0) return nullptr;
  p.shm.shmid = shmget(IPC_PRIVATE, std::size_t(p.image->bytes_per_line) * std::size_t(rows), IPC_CREAT | 0600);
  if (p.shm.shmid < 0) return nullptr;
  void* memory = shmat(p.shm.shmid, nullptr, 0);
  if (memory == reinterpret_cast<void*>(-1)) {
    shmctl(p.shm.shmid, IPC_RMID, nullptr);
    return nullptr;
  }
  p.shm.shmaddr = p.image->data = static_cast<char*>(memory);
  p.shm.readOnly = True;
  g_shm_opcode.store(opcode);
  g_shm_completion = XShmGetEventBase(display) + ShmCompletion;
  g_puts_pending = 0;
  g_shm_failed.store(false);
  const bool sent = XShmAttach(display, &p.shm);
  XSync(display, False);
  // Marked for removal at once: the segment goes with the last process that has it attached.
  shmctl(p.shm.shmid, IPC_RMID, nullptr);
  if (!sent || g_shm_failed.load()) return nullptr;
  p.attached = true;
  XGCValues values{};
  values.graphics_exposures = False;
  p.gc = XCreateGC(display, window, GCGraphicsExposures, &values);
  image->pixels_ = reinterpret_cast<std::uint32_t*>(memory);
  image->pitch_ = p.image->bytes_per_line / 4;
  return image;
}

SharedImage::~SharedImage() {
  if (!parts_) return;
  Parts& p = *parts_;
  // The connection may be gone already (settle() ran): then so is the server's side.
  Display* display = g_display.load() == p.display ? p.display : nullptr;
  if (display && p.gc) XFreeGC(display, p.gc);
  if (display && p.attached) {
    XShmDetach(display, &p.shm);
    XSync(display, False);
  }
  if (p.shm.shmaddr) shmdt(p.shm.shmaddr);
  if (p.image) {
    p.image->data = nullptr;
    XDestroyImage(p.image);
  }
}

void SharedImage::put(int from, int count, int x, int y, int column, int width) {
  Parts& p = *parts_;
  if (width < 0) width = p.image->width - column;
  if (count <= 0 || width <= 0 || g_window.load() != p.window) return;
  // The server says when it has taken the rows (ShmCompletion), so that the next picture
  // needs no round trip of its own.
  XShmPutImage(p.display, p.window, p.gc, p.image, column, from, x + column, y, unsigned(width), unsigned(count), True);
  ++g_puts_pending;
  g_put_ns = now_ns();
}

void SharedImage::sync() {
  Display* display = parts_->display;
  if (g_display.load() != display) return;
  XEvent e;
  // Completions that came in are taken here (SDL has no use for them), the rest waited for.
  XEventsQueued(display, QueuedAfterReading);
  while (g_puts_pending > 0 && XCheckTypedEvent(display, g_shm_completion, &e)) --g_puts_pending;
  if (g_puts_pending <= 0) return;
  XSync(display, False);
  while (XCheckTypedEvent(display, g_shm_completion, &e)) {
  }
  g_puts_pending = 0;
}

void flush() {
  if (Display* display = g_display.load()) XFlush(display);
}

bool take_lost_copy() { return g_lost_copy.exchange(false); }

void settle() {
  Display* display = g_display.exchange(nullptr);
  if (!display) return;
  if (g_gc) {
    XFreeGC(display, g_gc);
    g_gc = nullptr;
  }
  XSetErrorHandler(on_error);
  XSync(display, False);
  g_window.store(0);
}

// Whether the X server draws with a GPU: it offers direct rendering (DRI3, DRI2) or NVIDIA's
// GLX. Xvfb offers neither, and OpenGL there would be a software rasterizer.
bool renders_on_gpu(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) {
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(info.info.x11.display, extension, &opcode, &event, &error)) return true;
  }
  return false;
}
}  // namespace x11

namespace x11 {

void note_event(const SDL_Event& e) {
  if (e.type != SDL_SYSWMEVENT || e.syswm.msg->subsystem != SDL_SYSWM_X11) return;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  if (x.type == DestroyNotify && x.xdestroywindow.window == g_window.load()) g_window_gone.store(true);
  if (x.type == GraphicsExpose && x.xgraphicsexpose.drawable == g_window.load()) g_lost_copy.store(true);
  if (x.type == g_shm_completion && g_puts_pending > 0) --g_puts_pending;
}

bool window_gone() { return g_window_gone.load(); }

}  // namespace x11
