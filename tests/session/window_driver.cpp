// SPDX-License-Identifier: GPL-2.0-or-later
// The window builds under Xvfb: keys through XTEST as a keyboard sends them, the close as a
// window manager sends it, resizes as a window manager makes them, and the picture read back
// from the server and compared with the headless host's display, scaled the way the window does.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/render/render.h"
#include "platform/render/sharp_scaler.h"
#include "tests/session/drivers.h"
#include "tests/window/processes.h"
#include "tests/window/x_client.h"
#include "tests/window/xvfb.h"

namespace fs = std::filesystem;

namespace {

using window_e2e::pause_ms;
using window_e2e::read_file;
using window_e2e::run_output;
using window_e2e::wait_until;

int ignore_error(Display*, XErrorEvent*) { return 0; }

// Key presses through XTEST on a connection of its own.
class Keyboard {
 public:
  Keyboard() : d_(XOpenDisplay(nullptr)) {
    if (d_) XSetErrorHandler(ignore_error);
  }
  ~Keyboard() {
    if (d_) XCloseDisplay(d_);
  }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  bool ok() const { return d_ != nullptr; }

  // Presses and releases `sym`, with Shift where the keyboard map needs it, and Ctrl if asked.
  void press(KeySym sym, bool ctrl = false) {
    const KeyCode code = XKeysymToKeycode(d_, sym);
    if (code == 0) return;
    const bool shift = XkbKeycodeToKeysym(d_, code, 0, 0) != sym;
    const KeyCode shift_code = XKeysymToKeycode(d_, XK_Shift_L), ctrl_code = XKeysymToKeycode(d_, XK_Control_L);
    if (ctrl) XTestFakeKeyEvent(d_, ctrl_code, True, CurrentTime);
    if (shift) XTestFakeKeyEvent(d_, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(d_, code, True, CurrentTime);
    XTestFakeKeyEvent(d_, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d_, shift_code, False, CurrentTime);
    if (ctrl) XTestFakeKeyEvent(d_, ctrl_code, False, CurrentTime);
    XSync(d_, False);
  }
  void focus(unsigned long window) {
    XSetInputFocus(d_, window, RevertToParent, CurrentTime);
    XSync(d_, False);
  }

 private:
  Display* d_;
};

KeySym key_sym(const std::string& name) {
  if (name == "Enter") return XK_Return;
  if (name == "Esc") return XK_Escape;
  if (name == "Backspace") return XK_BackSpace;
  if (name == "Left") return XK_Left;
  if (name == "Right") return XK_Right;
  if (name == "Up") return XK_Up;
  if (name == "Down") return XK_Down;
  if (name == "Home") return XK_Home;
  return XK_End;
}

// The character cells whose pixels in the window differ from `display` scaled to the window's
// picture, the cursor's cell and its neighbours left out (the cursor blinks); empty: the same.
// nullopt when the window cannot be read.
std::optional<std::vector<std::pair<int, int>>> differing_cells(XClient& x, unsigned long window,
                                                                const DisplayState& display) {
  int w = 0, h = 0;
  if (!x.size(window, w, h)) return std::nullopt;
  const PictureRect fit = fit_4_3(w, h);
  const auto got = x.pixels(window, fit.x, fit.y, fit.w, fit.h);
  if (got.empty()) return std::nullopt;
  SharpScaler scaler(fit.w, fit.h);
  std::vector<std::vector<std::uint32_t>> wants;
  for (const std::uint64_t frame : {std::uint64_t{0}, std::uint64_t{20}}) {  // both phases of a blinking character
    const Frame f = render_frame(display, frame);
    std::vector<std::uint32_t> want(std::size_t(fit.w) * std::size_t(fit.h));
    scaler.scale(f.pixels.data(), Frame::WIDTH, want.data(), fit.w);
    wants.push_back(std::move(want));
  }
  const int cursor = display.cursor_location - display.start_address;
  const int ccol = cursor % 80, crow = cursor / 80;
  std::vector<std::pair<int, int>> cells;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      if (std::abs(r - crow) <= 1 && std::abs(c - ccol) <= 1) continue;
      const int x0 = c * 9 * fit.w / 720, x1 = (c + 1) * 9 * fit.w / 720;
      const int y0 = r * 16 * fit.h / 400, y1 = (r + 1) * 16 * fit.h / 400;
      bool same_as_any = false;
      for (const auto& want : wants) {
        bool same = true;
        for (int y = y0; same && y < y1; ++y)
          for (int px = x0; same && px < x1; ++px) {
            const std::size_t i = std::size_t(y) * std::size_t(fit.w) + std::size_t(px);
            same = want[i] == got[i];
          }
        same_as_any = same_as_any || same;
      }
      if (!same_as_any) cells.emplace_back(c, r);
    }
  return cells;
}

// The window builds under one Xvfb, started for the first run and stopped when the tester ends.
class WindowDisplay {
 public:
  WindowDisplay() {
    if (!on_path("Xvfb")) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                  "-noreset"},
                 {});
    number_ = xvfb_display_number(fds);
    if (number_.empty()) return;
    setenv("DISPLAY", (":" + number_).c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }
  ~WindowDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;
  bool ok() const { return !number_.empty(); }

 private:
  int pid_ = -1;
  std::string number_;
};

bool start_display(std::string& why) {
  static WindowDisplay display;
  if (!display.ok()) why = "Xvfb did not start";
  return display.ok();
}

HostRun run_on_window(const Session& s, const Expectation& x, const fs::path& dir, const std::string& executable) {
  HostRun result;
  const pid_t pid = spawn({executable}, dir);
  const auto window_of = [&] {
    return run_output("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null | tail -1");
  };
  std::string window;
  int status = 0;
  bool exited = false;
  const auto reap = [&] {
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    return exited;
  };
  XClient xc;
  Keyboard keyboard;
  if (!xc.ok() || !keyboard.ok() || !wait_until([&] { return !(window = window_of()).empty() || reap(); }, 60000) ||
      exited) {
    result.fault = "no window showed";
  } else {
    pause_ms(200);  // SDL may replace its first window while it picks a renderer
    window = window_of();
  }
  const unsigned long id = window.empty() ? 0 : std::stoul(window);
  int start_w = 0, start_h = 0;
  if (id) {
    xc.size(id, start_w, start_h);
    keyboard.focus(id);
  }
  std::size_t sync = 0;
  for (const Event& e : s.events) {
    if (!result.fault.empty()) break;
    pause_ms(e.gap_ms);
    switch (e.kind) {
      case Event::Kind::type:
        for (std::size_t i = 0; i < e.text.size(); ++i) {
          if (i > 0) pause_ms(e.gap_ms);
          keyboard.press(static_cast<KeySym>(static_cast<unsigned char>(e.text[i])));
        }
        break;
      case Event::Kind::paste:  // keys in a burst: the window's paste reads a clipboard no one here owns
        for (char c : e.text)
          keyboard.press(c == '\n' ? XK_Return : static_cast<KeySym>(static_cast<unsigned char>(c)));
        break;
      case Event::Kind::key: keyboard.press(key_sym(e.text)); break;
      case Event::Kind::pause: break;
      case Event::Kind::resize: {
        const bool back = e.cols == 80 && e.rows == 25;
        const int w = back ? start_w : e.cols * 9, h = back ? start_h : e.rows * 24;
        std::system(
            ("xdotool windowsize " + window + " " + std::to_string(w) + " " + std::to_string(h) + " 2>/dev/null")
                .c_str());
        break;
      }
      case Event::Kind::sync: {
        const auto& want = x.sync_displays.at(sync);
        bool shown = false;
        if (want) {
          shown = wait_until(
              [&] {
            const auto d = differing_cells(xc, id, *want);
            return d && d->empty();
              },
              30000, 50);
        } else {  // the roster: any picture
          shown = wait_until(
              [&] {
            int w = 0, h = 0;
            if (!xc.size(id, w, h)) return false;
            const auto px = xc.pixels(id, 0, 0, w, h);
            return std::count_if(px.begin(), px.end(), [](std::uint32_t p) { return p != 0; }) > 1000;
              },
              30000, 50);
        }
        if (!shown) {
          result.fault = "sync " + std::to_string(sync) + ": the window never showed what the headless host shows";
          if (want) {
            const auto d = differing_cells(xc, id, *want);
            if (d) {
              result.fault += " (" + std::to_string(d->size()) + " cells differ, in rows";
              int last = -1;
              for (const auto& [c, r] : *d)
                if (r != last) result.fault += " " + std::to_string(last = r);
              result.fault += ")";
            }
          }
          // A picture of it, for a look: SESSION_SHOTS names a folder.
          if (const char* shots = std::getenv("SESSION_SHOTS"))
            std::system(
                ("import -window " + window + " " + shots + "/sync-" + std::to_string(sync) + ".png 2>/dev/null")
                    .c_str());
        }
        ++sync;
        break;
      }
      case Event::Kind::end:
        if (e.text == "close") ask_window_to_close(id, 1);
        else keyboard.press(e.text == "ctrl-c" ? XK_c : XK_Pause, true);
        break;
    }
  }
  // The run ends: the process goes (a break), or the window says it has ended and keeps its
  // last screen until a key.
  // After a fault the program may wait for ever: close its window.
  if (!result.fault.empty() && id) ask_window_to_close(id, 1);
  const auto ended_title = [&] {
    return run_output("xdotool getwindowname " + window + " 2>/dev/null").find("ended with code") != std::string::npos;
  };
  bool titled = false;
  if (!wait_until([&] { return reap() || (titled = ended_title()); }, 30000)) {
    result.fault += (result.fault.empty() ? "" : "; ") + std::string("the program did not end within 30 s");
  }
  result.screen_compared = titled && !exited;
  if (result.screen_compared) {
    // The last screen, against each screen the run may end with.
    pause_ms(100);
    const Outcome* best = nullptr;
    std::vector<std::pair<int, int>> cells;
    for (const Outcome& want : x.allowed) {
      if (!want.display) continue;
      const auto d = differing_cells(xc, id, *want.display);
      if (d && (!best || d->size() < cells.size())) {
        best = &want;
        cells = *d;
      }
    }
    if (best) {
      result.outcome.screen = best->screen;
      for (const auto& [c, r] : cells) {
        std::string& row = result.outcome.screen[std::size_t(r)];
        row = "cell " + std::to_string(c) + " differs: " + row;
      }
    }
    keyboard.press(XK_space);
    wait_until(reap, 10000);
  }
  if (!reap()) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    result.outcome.exit_code = -2;
  } else {
    result.outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  for (const auto& f : fs::directory_iterator(dir)) {
    const std::string name = f.path().filename().string();
    if (name == "-ZANT.APP") result.outcome.file = read_file(f.path());
    else result.stray_files.push_back(name);
  }
  return result;
}

const RegisterDriver registered({.host = "window", .run = run_on_window, .prepare = start_display});

}  // namespace
