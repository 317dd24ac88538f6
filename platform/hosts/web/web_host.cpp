#include "platform/hosts/web/web_host.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/hosts/web/page_link.h"
#include "platform/hosts/web/screen_text.h"
#include "platform/hosts/web/web_keys.h"
#include "platform/machine/machine.h"
#include "platform/pc/palette.h"
#include "platform/hosts/common/guarded_run.h"
#include "platform/hosts/common/input_wait.h"
#include "platform/hosts/common/realtime_pacer.h"
#include "platform/hosts/common/text_keys.h"
#include "platform/render/render.h"
#include "platform/render/scaled_lines.h"

namespace {

class WebHost final : public Host, private InputWait {
 public:
  WebHost() : pacer_(0, monotonic_ns()) {
    fit_canvas();
    last_yield_ns_ = monotonic_ns();
  }

  void frame(Machine& m, const DisplayState& display) override {
    take_keys(m);
    display_ = display;
    have_display_ = true;
    picture_frame_ = m.frame_number();
    if (renderer_.render(display, picture_frame_, scaled_)) changed_ = true;
    // Run on while the emulated PC is behind the page's clock; yield to the page until its next
    // animation frame when it is ahead, and now and then while catching up, so the page stays
    // responsive.
    for (;;) {
      const std::int64_t now = monotonic_ns();
      const auto action = pacer_.action(m.now(), now);
      if (action == RealtimePacer::Action::resync) pacer_.resync(m.now(), now);
      if (action == RealtimePacer::Action::sleep) {
        yield(m, -1);
        continue;
      }
      if (now - last_yield_ns_ > YIELD_AT_LEAST_NS) yield(m, 0);
      return;
    }
  }

  void wait_input(Machine& m) override { wait_for_input(m, pacer_); }

  void tone(Machine&, std::uint32_t hz) override { page_link::tone(hz); }
  void bell(Machine&) override { page_link::bell(); }
  void file_complete(Machine&, std::string_view path) override { page_link::file_complete(path); }

  // The run is over: the page shows the screen as the program left it, which may have changed
  // since the last frame began (a key typed ahead ends a run within a frame).
  void present_last_screen(Machine& m) {
    display_ = m.vga().snapshot_frame();
    have_display_ = true;
    picture_frame_ = m.frame_number();
    if (renderer_.render(display_, picture_frame_, scaled_)) changed_ = true;
    present();
  }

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
  static constexpr std::size_t MAX_QUEUED_KEYS = 4096;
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

  // timeout_ms < 0: until the page's next animation frame.
  void yield(Machine& m, std::int64_t timeout_ns) {
    present();
    page_link::wait({.picture_frame = picture_frame_, .machine_frame = m.frame_number(),
                     .emulated_ms = double(ticks_to_ns(m.now())) / 1e6},
                    timeout_ns < 0 ? -1.0 : double(timeout_ns) / 1e6);
    last_yield_ns_ = monotonic_ns();
    take_keys(m);
  }

  // --- InputWait
  void take_events(Machine& m) override { take_keys(m); }
  void sleep_until(Machine& m, std::int64_t deadline_ns) override {
    yield(m, std::max<std::int64_t>(0, deadline_ns - monotonic_ns()));
  }
  // While the program waits, its picture changes only when a blink phase turns.
  Ticks next_picture_change(const Machine& m) const override {
    if (!have_display_) return 0;
    return next_blink_change(m.frame_number(), m.next_frame_start(), display_.cursor_visible(), display_.blink_enabled());
  }

  void take_keys(Machine& m) {
    for (page_link::Input in; (in = page_link::next_input()).kind != page_link::Input::Kind::none;) {
      if (in.kind == page_link::Input::Kind::text) {
        text_keys_.feed(in.key, typed_);
      } else {
        text_keys_.end_text();
        const HostKey k = web_key_for(in.code, in.key, in.mods);
        if (k.kind == HostKey::Kind::key) typed_.push_back(k.key);
        if (k.kind == HostKey::Kind::break_key) {
          typed_.clear();
          keys_.clear();
          m.press_break();
        }
      }
      for (const Keystroke& k : typed_)
        if (keys_.size() < MAX_QUEUED_KEYS) keys_.push_back(k);
      typed_.clear();
    }
    deliver_keys(m);
  }

  // Typed-ahead and pasted keys wait here while the BIOS buffer is full.
  void deliver_keys(Machine& m) {
    while (!keys_.empty() && m.keyboard().size() < KeyboardBuffer::CAPACITY) {
      m.key(keys_.front());
      keys_.pop_front();
    }
  }

  TextKeys text_keys_;
  std::vector<Keystroke> typed_;
  std::deque<Keystroke> keys_;  // keys the BIOS buffer has no room for yet
  ScreenText text_;
  RealtimePacer pacer_;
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
  Machine machine(host);
  // A failure of the emulation is 70, never the break key's 255.
  GuardedRun guarded;
  const int code = guarded.run(machine, entry);
  guarded.report("the program");
  host.present_last_screen(machine);  // the last screen stays
  page_link::ended(code, guarded.failed());
  return code;
}
