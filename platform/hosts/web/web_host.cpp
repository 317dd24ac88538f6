// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/web/web_host.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/pc/palette.h"
#include "platform/machine/machine.h"
#include "platform/render/render.h"
#include "platform/render/scaled_lines.h"
#include "platform/hosts/common/host_run.h"
#include "platform/hosts/common/realtime_loop.h"
#include "platform/hosts/common/realtime_pacer.h"
#include "platform/hosts/common/text_keys.h"
#include "platform/hosts/web/page_link.h"
#include "platform/hosts/web/screen_text.h"
#include "platform/hosts/web/web_keys.h"

namespace {

class WebHost final : public RunHost, private EventSource, private FramePresenter {
 public:
  WebHost() : loop_(*this, *this) {
    fit_canvas();
    last_yield_ns_ = monotonic_ns();
  }

  void start(Machine& m) override {
    machine_ = &m;
    loop_.start(m);
  }
  // The run is over: the page shows the screen as the program left it, which may have changed
  // since the last frame began (a key typed ahead ends a run within a frame); it goes the way
  // the frames go.
  void finish(Machine& m) override { loop_.finish(m); }
  // The last screen stays.
  void ended(Machine&, const RunEnd& end) override { page_link::ended(end.code, end.failed); }

  void frame(Machine& m, const DisplayState& display) override { loop_.frame(m, display); }
  void wait_input(Machine& m) override { loop_.wait_input(m); }

  // Heard when the program sounds it, not when it ran ahead of real time.
  void tone(Machine& m, std::uint32_t hz) override {
    loop_.catch_up_real_time(m);
    page_link::tone(hz);
  }
  void bell(Machine& m) override {
    loop_.catch_up_real_time(m);
    page_link::bell();
  }
  void file_complete(Machine&, std::string_view path) override { page_link::file_complete(path); }

  // Hands the page the rows of the scaled picture that changed since it last drew.
  void present() {
    const bool resized = fit_canvas();
    if (!changed_ && !resized) return present_text();
    changed_ = false;
    present_text();
    const auto& rows = scaled_.copy_to(canvas_.data(), width_, resized);
    if (rows.empty()) return;
    const int first = rows.front().first, end = rows.back().first + rows.back().count;
    page_link::frame(canvas_.data(), width_, height_, first, end - first, picture_frame_);
  }

 private:
  static constexpr std::int64_t YIELD_AT_LEAST_NS = 50'000'000;
  static constexpr std::int64_t LONGEST_WAIT_NS = 1'000'000'000;
  // The canvas is the device pixels it covers: room for a whole 4K screen at 4:3.
  static constexpr int MAX_WIDTH = 4096, MAX_HEIGHT = 3072;
  // RGBA bytes in memory, opaque: what ImageData holds.
  static constexpr ScaledLines::Format RGBA{.r_shift = 0, .g_shift = 8, .b_shift = 16, .alpha = 0xFF000000u};

  // Follows the size the page shows the canvas at; true when it changed, and the picture is
  // then scaled anew from the last frame.
  bool fit_canvas() {
    const auto size = page_link::canvas_size();
    const int w = std::clamp(size.width, 1, MAX_WIDTH), h = std::clamp(size.height, 1, MAX_HEIGHT);
    if (w == width_ && h == height_) return false;
    width_ = w;
    height_ = h;
    scaled_.resize(w, h, RGBA);
    canvas_.assign(std::size_t(w) * std::size_t(h), RGBA.alpha);
    if (have_display_) renderer_.render(display_, picture_frame_, scaled_);
    return true;
  }

  void present_text() {
    if (!have_display_ || !text_.update(display_)) return;
    page_link::text(text_.rows(), text_.cursor_row(), text_.cursor_column(), text_.moved());
  }

  // timeout_ns < 0: until the page's next animation frame. The picture goes to the page first.
  void yield(std::int64_t timeout_ns) {
    present();
    page_link::wait({.picture_frame = picture_frame_,
                     .machine_frame = machine_->frame_number(),
                     .emulated_ms = double(ticks_to_ns(machine_->now())) / 1e6},
                    timeout_ns < 0 ? -1.0 : double(timeout_ns) / 1e6);
    last_yield_ns_ = monotonic_ns();
  }

  // --- EventSource: the page's keys; a sleep is a yield to the page, until its next animation
  // frame when the deadline is within a frame.
  void take(RealtimeLoop& loop, Machine& m) override {
    // Catching up runs without sleeping: the page gets its turn now and then all the same.
    if (monotonic_ns() - last_yield_ns_ > YIELD_AT_LEAST_NS) yield(0);
    take_keys(loop, m);
  }
  void sleep_until(std::int64_t deadline_ns) override {
    // No deadline: a key wakes the page's wait; the timeout only bounds it.
    const std::int64_t left = deadline_ns == RealtimeLoop::FOREVER ? LONGEST_WAIT_NS : deadline_ns - monotonic_ns();
    yield(left <= FRAME_NS ? -1 : left);
  }

  // --- FramePresenter
  bool prepare(Machine& m, const DisplayState& display, std::int64_t) override {
    display_ = display;
    have_display_ = true;
    picture_frame_ = m.frame_number();
    if (renderer_.render(display, picture_frame_, scaled_)) changed_ = true;
    return changed_;
  }
  // The page draws what it was handed at its next animation frame.
  void show(Machine&, std::int64_t) override { present(); }
  void show_final(Machine& m, const DisplayState& display) override {
    prepare(m, display, 0);
    present();
  }
  // While the program waits, its picture changes only when a blink phase turns.
  Ticks next_change(const Machine& m) const override {
    if (!have_display_) return 0;
    return next_blink_change(m.frame_number(), m.next_frame_start(), display_);
  }

  void take_keys(RealtimeLoop& loop, Machine& m) {
    for (page_link::Input in; (in = page_link::next_input()).kind != page_link::Input::Kind::none;) {
      if (in.kind == page_link::Input::Kind::text) {
        text_keys_.feed(in.key, typed_);
      } else {
        text_keys_.end_text();
        const HostKey k = web_key_for(in.code, in.key, in.mods);
        if (k.kind == HostKey::Kind::key) typed_.push_back(k.key);
        if (k.kind == HostKey::Kind::break_key) {
          typed_.clear();
          loop.break_key(m);
        }
      }
      for (const Keystroke& k : typed_) loop.key(k);
      typed_.clear();
    }
  }

  TextKeys text_keys_;
  std::vector<Keystroke> typed_;
  ScreenText text_;
  RealtimeLoop loop_;
  Machine* machine_ = nullptr;
  FrameRenderer renderer_;
  ScaledLines scaled_;
  std::vector<std::uint32_t> canvas_;  // the picture at the canvas's size
  int width_ = 0, height_ = 0;
  DisplayState display_;
  bool have_display_ = false, changed_ = false;
  std::uint64_t picture_frame_ = 0;
  std::int64_t last_yield_ns_ = 0;
};

}  // namespace

int run_web_program(void (*entry)()) {
  page_link::start();
  WebHost host;
  // A failure of the emulation is 70, never the break key's 255.
  return run_on_host(host, entry, "the program").code;
}
