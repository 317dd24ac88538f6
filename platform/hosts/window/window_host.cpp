// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/window/window_host.h"

#include <SDL.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/pc/palette.h"
#include "platform/machine/machine.h"
#include "platform/render/render.h"
#include "platform/hosts/common/exit_paths.h"
#include "platform/hosts/common/host_run.h"
#include "platform/hosts/common/realtime_loop.h"
#include "platform/hosts/common/realtime_pacer.h"
#include "platform/hosts/window/display_selection.h"
#include "platform/hosts/window/presenters.h"
#include "platform/hosts/window/sdl_support.h"
#include "platform/hosts/window/speaker.h"
#include "platform/hosts/window/window_events.h"
#include "platform/hosts/window/window_size.h"
#include "platform/hosts/window/x11_display.h"

namespace {

class WindowHost final : public RunHost, private EventSource, private FramePresenter {
 public:
  WindowHost(const char* title, WindowObserver& observer)
      : video_(open_display()), title_(title), observer_(observer), loop_(*this, *this, observer) {
    window_.reset(open_fitting_window(title, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!window_) sdl_fail("cannot open a window");
    check_drawable(window_.get());
    presenter_ = make_presenter(window_.get());
    x11::watch(window_.get());
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_StartTextInput();
  }

  ~WindowHost() override {
    presenter_.reset();
    window_.reset();
    x11::settle();
  }
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  void start(Machine& m) override {
    observer_.opened(window_.get());
    loop_.start(m);
  }
  // The run has ended: the screen as the program left it.
  void finish(Machine& m) override {
    loop_.finish(m);
    observer_.finished(m, 0);
  }
  void ended(Machine& m, const RunEnd& end) override { show_last_screen(m, end.code); }

  void frame(Machine& m, const DisplayState& display) override { loop_.frame(m, display); }

  void wait_input(Machine& m) override { loop_.wait_input(m); }

  void tone(Machine& m, std::uint32_t hz) override {
    loop_.catch_up_real_time(m);  // heard when the program sounds it, not when it ran ahead
    speaker_.tone(hz);
  }
  void bell(Machine&) override { speaker_.bell(); }

  // The run-time error line goes to the terminal that started the program as well as to the
  // emulated screen, as DOS's standard output reaches both when the console is the screen.
  void standard_output(Machine& machine, std::string_view text) override {
    Host::standard_output(machine, text);
    std::string out;
    for (char c : text)
      if (c != '\r') out += c;
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }

 private:
  // The program has ended with `code`: the window keeps its last screen, as a monitor would,
  // until a key or closing it, where that screen has something to read. A blank one would
  // only look like the key that ended the program was lost.
  void show_last_screen(Machine& m, int code) {
    if (x11::window_gone() || events_.closed()) return;  // closed: the user is done with it
    if (!shows_something(m.vga().snapshot_frame())) return;
    const std::string title =
        title_ + ": ended with code " + std::to_string(code) + " (a key or closing the window closes it)";
    SDL_SetWindowTitle(window_.get(), title.c_str());
    // Keys typed ahead belong to whatever ran next on the PC, not to this window.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
    for (;;) {
      SDL_Event e;
      if (!SDL_PollEvent(&e)) {
        if (x11::window_gone()) return;
        WindowEvents::wait(monotonic_ns() + 200'000'000);
        continue;
      }
      x11::note_event(e);
      if (x11::window_gone() || e.type == SDL_QUIT) return;
      if (e.type == SDL_KEYDOWN && events_.window_key(e.key, nullptr)) continue;  // full screen stays the window's
      if (e.type == SDL_KEYDOWN && !e.key.repeat && !WindowEvents::is_modifier(e.key.keysym.sym)) return;
      if (e.type == SDL_WINDOWEVENT) {
        dirty_ |= window_changed(e.window.event, *presenter_);
        update_picture(display_, m.frame_number());
        if (dirty_) present(m);
      }
    }
  }

  // --- EventSource
  void take(RealtimeLoop& loop, Machine& m) override { dirty_ |= events_.take(loop, m, *presenter_); }
  void sleep_until(std::int64_t deadline_ns) override { WindowEvents::wait(deadline_ns); }

  // --- FramePresenter
  bool prepare(Machine& m, const DisplayState& display, std::int64_t) override {
    update_picture(display, m.frame_number());
    return dirty_;
  }
  // A picture already a frame late is skipped: a later one is due at once.
  void show(Machine& m, std::int64_t lateness_ns) override {
    if (dirty_ && lateness_ns <= FRAME_NS) present(m);
  }
  void show_final(Machine& m, const DisplayState& display) override {
    if (x11::window_gone() || events_.closed()) return;
    update_picture(display, m.frame_number());
    if (dirty_) present(m);
  }
  Ticks next_change(const Machine& m) const override {
    if (!have_display_) return 0;
    return next_blink_change(m.frame_number(), m.next_frame_start(), display_);
  }

  // Renders the frame when anything it depends on changed; marks it for presenting when the
  // pixels differ from the picture on the screen.
  void update_picture(const DisplayState& d, std::uint64_t frame_number) {
    const bool refit = presenter_->refit();
    const bool cursor_phase = cursor_blink_on(frame_number), text_phase = text_blink_off(frame_number);
    if (!refit && have_display_ && d == display_ && cursor_phase == cursor_phase_ && text_phase == text_phase_) return;
    display_ = d;
    have_display_ = true;
    cursor_phase_ = cursor_phase;
    text_phase_ = text_phase;
    if (presenter_->render(d, frame_number) || refit) dirty_ = true;
  }

  void present(Machine& m) {
    if (x11::window_gone()) return;
    presenter_->present();
    dirty_ = false;
    observer_.presented(m);
  }

  std::unique_ptr<SdlSubsystem> video_;
  std::string title_;
  WindowObserver& observer_;
  WindowPtr window_;
  std::unique_ptr<Presenter> presenter_;
  WindowEvents events_;
  Speaker speaker_;
  RealtimeLoop loop_;
  DisplayState display_;
  bool have_display_ = false, cursor_phase_ = false, text_phase_ = false;
  bool dirty_ = false;
};

}  // namespace

int run_window_program(void (*entry)(), const char* title, WindowObserver& observer) {
  // Every signal that ends the process ends it as that signal, without the unfinished file;
  // SDL's own handlers would turn some into a close instead. A broken pipe is a failed write
  // (the display connection reports it as lost).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  exit_paths::FatalSignalGuard fatal(nullptr, {SIGPIPE});
  struct IgnorePipe {
    struct sigaction old {};
    IgnorePipe() {
      struct sigaction sa {};
      sa.sa_handler = SIG_IGN;
      sigemptyset(&sa.sa_mask);
      sigaction(SIGPIPE, &sa, &old);
    }
    ~IgnorePipe() { sigaction(SIGPIPE, &old, nullptr); }
  } ignore_pipe;

  // Messages name the command that runs (NAME-window), the window's title only the program.
  const char* command = program_invocation_short_name;
  std::unique_ptr<WindowHost> host;
  try {
    host = std::make_unique<WindowHost>(title, observer);
  } catch (const NoDisplay& e) {
    std::fprintf(stderr,
                 "%s: needs a display for its window, and %s.\n"
                 "Run it in a desktop session or over ssh -X, or run the terminal build, %s.\n",
                 command, e.reason.c_str(), title);
    return 1;
  } catch (const UnusableDisplay& e) {
    std::fprintf(stderr,
                 "%s: cannot draw on the display %s: %s.\n"
                 "Run it on a display of 24-bit colour (as a desktop session has), or run the terminal build, %s.\n",
                 command, env_or("DISPLAY", env_or("WAYLAND_DISPLAY", "(not set)")), e.reason.c_str(), title);
    return 1;
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s: %s\n", command, e.what());
    return 1;
  }
  return run_on_host(*host, entry, command).code;
}

int run_window_program(void (*entry)(), const char* title) {
  WindowObserver nobody;
  return run_window_program(entry, title, nobody);
}
