// SPDX-License-Identifier: GPL-2.0-or-later
// rosterview bouncing in an SDL window of a given size: frames presented per second over the
// steady bounce, after a warm-up. Run by window_figures.sh under Xvfb, which measures the CPU
// of this process and of the display server over the same steady part.
//   measure_window WIDTH HEIGHT WARMUP_SECONDS STEADY_SECONDS   (0 0: the size it opens with)
// The run ends as a user ends it: the window is closed.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "rosterview/rosterview.h"
#include "platform/hosts/common/realtime_pacer.h"
#include "platform/hosts/window/window_host.h"

namespace {

class SteadyFigures final : public WindowObserver {
 public:
  SteadyFigures(int width, int height, double warmup, double steady)
      : width_(width), height_(height), warmup_ns_(seconds_ns(warmup)), steady_ns_(seconds_ns(steady)) {}

  void opened(SDL_Window* window) override {
    window_ = window;
    if (width_ > 0 && height_ > 0) SDL_SetWindowSize(window, width_, height_);
  }
  void started(Machine&) override {
    steady_from_ = monotonic_ns() + warmup_ns_;
    close_at_ = steady_from_ + steady_ns_;
  }
  void frame(Machine&) override {
    const std::int64_t now = monotonic_ns();
    ++steady_frames;
    if (steady_at_ == 0 && now >= steady_from_) {
      steady_at_ = now;
      steady_frames = 0;
      steady_presented = 0;
    }
    if (close_at_ != 0 && now >= close_at_) {
      close_at_ = 0;
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
  }
  void presented(Machine&) override { ++steady_presented; }
  void finished(Machine&, std::uint64_t) override {
    if (steady_at_ != 0) steady_seconds = double(monotonic_ns() - steady_at_) / 1e9;
    SDL_GetWindowSize(window_, &end_width, &end_height);
  }

  std::uint64_t steady_frames = 0, steady_presented = 0;
  double steady_seconds = 0;
  int end_width = 0, end_height = 0;  // the window's size at the end

 private:
  static std::int64_t seconds_ns(double s) { return static_cast<std::int64_t>(s * 1e9); }

  int width_, height_;
  std::int64_t warmup_ns_, steady_ns_;
  SDL_Window* window_ = nullptr;
  std::int64_t steady_from_ = 0, steady_at_ = 0, close_at_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int width = argc > 1 ? std::atoi(argv[1]) : 0;
  const int height = argc > 2 ? std::atoi(argv[2]) : 0;
  const double warmup = argc > 3 ? std::atof(argv[3]) : 3.0;
  const double steady = argc > 4 ? std::atof(argv[4]) : 30.0;
  SteadyFigures figures(width, height, warmup, steady);
  const int code = run_window_program(run_roster_viewer, "rosterview", figures);
  std::printf(
      "window %dx%d: over the steady %.2f s, %llu frames emulated (%.3f/s), %llu presented (%.3f/s, "
      "the VGA's rate is 70.087/s); exit code %d\n",
      figures.end_width, figures.end_height, figures.steady_seconds,
      static_cast<unsigned long long>(figures.steady_frames), double(figures.steady_frames) / figures.steady_seconds,
      static_cast<unsigned long long>(figures.steady_presented),
      double(figures.steady_presented) / figures.steady_seconds, code);
  return code == 255 ? 0 : 1;
}
