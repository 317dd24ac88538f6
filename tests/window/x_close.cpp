#include "tests/window/x_close.h"

#include <X11/Xlib.h>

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
  // Errors (the window already gone after the first) are this helper's, not the program's.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  for (int i = 0; i < times; ++i) XSendEvent(d, window, False, NoEventMask, &e);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}
