// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/window/x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

namespace {
// Errors (a window already gone) are the test's to see in what it reads, not fatal.
int ignore_error(Display*, XErrorEvent*) { return 0; }
}  // namespace

// Opens a connection of its own, so it needs no XClient. True means only that the requests were
// sent, not that the window has closed.
bool ask_window_to_close(unsigned long window, int times) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // The handler belongs to the whole process, not to this connection, and stays set after the
  // return. Xlib's default one would end the program on an error.
  XSetErrorHandler(ignore_error);
  for (int i = 0; i < times; ++i) XSendEvent(d, window, False, NoEventMask, &e);
  // Sends what is queued and waits for the server, so errors from the sends arrive while the
  // connection is still open.
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

XClient::XClient() : display_(XOpenDisplay(nullptr)) { XSetErrorHandler(ignore_error); }

XClient::~XClient() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool XClient::focus(unsigned long window) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  XSync(d, False);
  // XSetInputFocus reports nothing itself, and an error such as a window not yet viewable is
  // swallowed by the handler, so the focus is read back.
  Window focused = 0;
  int revert = 0;
  XGetInputFocus(d, &focused, &revert);
  return focused == window;
}

bool XClient::type_letter(char c) {
  auto* d = static_cast<Display*>(display_);
  if (!d || c < 'a' || c > 'z') return false;
  // The keysyms of a to z are consecutive: 'c' gives XK_a + 2. A key code of 0 means no key has
  // that letter.
  const KeyCode code = XKeysymToKeycode(d, XK_a + static_cast<KeySym>(c - 'a'));
  if (code == 0) return false;
  const bool sent = XTestFakeKeyEvent(d, code, True, CurrentTime) && XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
  return sent;
}

bool XClient::size(unsigned long window, int& w, int& h) {
  auto* d = static_cast<Display*>(display_);
  XWindowAttributes a{};
  if (!d || !XGetWindowAttributes(d, window, &a)) return false;
  w = a.width;
  h = a.height;
  return true;
}

bool XClient::position(unsigned long window, int& x, int& y) {
  auto* d = static_cast<Display*>(display_);
  Window child = 0;
  return d && XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
}

namespace {
// A property of 32-bit items; empty where it is not set.
std::vector<long> property(Display* d, Window w, const char* name, Atom type) {
  const Atom atom = XInternAtom(d, name, True);
  if (atom == None) return {};
  Atom got = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  // Reads at most 16 items. Xlib hands back format 32 data as an array of long, even where long is
  // 64 bits, hence the cast.
  if (XGetWindowProperty(d, w, atom, 0, 16, False, type, &got, &format, &count, &after, &data) == Success &&
      got == type && format == 32)
    out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
  if (data) XFree(data);
  return out;
}
}  // namespace

std::vector<long> XClient::frame_extents(unsigned long window) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return {};
  auto extents = property(d, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  // An unset property or one of another length counts as no frame; only a missing connection gives
  // an empty vector.
  if (extents.size() != 4) extents.assign(4, 0);
  return extents;
}

bool XClient::window_manager_maps(int timeout_ms) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  bool shown = false;
  // A timeout of 250 gives three tries, at 0, 100 and 200; a timeout of 0 gives none and returns
  // false.
  for (int waited = 0; !shown && waited < timeout_ms; waited += 100) {
    // Without a window manager the server would map the probe itself, so mapping waits until the
    // root window carries this property.
    if (property(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).size() == 1) XMapWindow(d, probe);
    XSync(d, False);
    XWindowAttributes a{};
    shown = XGetWindowAttributes(d, probe, &a) && a.map_state == IsViewable;
    if (!shown) usleep(100'000);
  }
  XDestroyWindow(d, probe);
  XSync(d, False);
  return shown;
}

std::vector<std::uint32_t> XClient::pixels(unsigned long window, int x, int y, int w, int h) {
  auto* d = static_cast<Display*>(display_);
  if (!d || w <= 0 || h <= 0) return {};
  XImage* image = XGetImage(d, window, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (!image) return {};
  // Row by row: with w = 10, column 3 of row 2 is item 23.
  std::vector<std::uint32_t> out(std::size_t(w) * std::size_t(h));
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      out[std::size_t(r) * std::size_t(w) + std::size_t(c)] = XGetPixel(image, c, r) & 0xFFFFFFu;
  XDestroyImage(image);
  return out;
}
