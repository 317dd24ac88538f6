#include "platform/hosts/web/web_host.h"

#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "platform/hosts/web/web_keys.h"
#include "platform/hosts/window/pacing.h"
#include "platform/machine.h"
#include "platform/render/render.h"

// The page's side, in the module's own scope (Module is this program's instance).
// clang-format off
EM_JS(double, web_now_ms, (), { return performance.now(); });

// Gives the page the picture (RGBA bytes in the module's memory); `frame` is the emulated frame
// it shows.
EM_JS(void, web_show, (const std::uint8_t* rgba, int width, int height, double frame), {
  Module.webPicture = { pixels: HEAPU8.subarray(rgba, rgba + width * height * 4), width: width,
                        height: height, frame: frame };
  Module.webPictureChanged = true;
});

// Yields to the page until its next animation frame. The page counts what it presents: the
// frame the picture shows against the machine's latest frame and its clock.
EM_JS(void, web_wait_frame, (double picture_frame, double machine_frame, double emulated_ms), {
  Module.webMachine = { pictureFrame: picture_frame, frame: machine_frame, emulatedMs: emulated_ms };
  Asyncify.handleSleep(function(wakeUp) { Module.webWake = wakeUp; });
});

// The next key the page took, as KeyboardEvent code and key; returns its modifier bits, or
// -1 when no key is waiting.
EM_JS(int, web_next_key, (char* code, int code_size, char* key, int key_size), {
  const queue = Module.webKeys;
  if (!queue || queue.length === 0) return -1;
  const k = queue.shift();
  stringToUTF8(k.code, code, code_size);
  stringToUTF8(k.key, key, key_size);
  return k.mods;
});

EM_JS(void, web_tone, (double hz), { if (Module.webTone) Module.webTone(hz); });
EM_JS(void, web_bell, (), { if (Module.webBell) Module.webBell(); });
EM_JS(void, web_ended, (int code), { if (Module.webEnded) Module.webEnded(code); });
// clang-format on

namespace {

std::int64_t real_ns() { return static_cast<std::int64_t>(web_now_ms() * 1e6); }

// The scan-out kept as the canvas wants it: RGBA bytes, line after line. Kept lines move in
// place; a drawn line is converted when the renderer has finished it.
class RgbaLines final : public LineStore {
 public:
  void keep(int y, int from) override {
    finish();
    if (y != from) std::memmove(line(y), line(from), sizeof(std::uint32_t) * Frame::WIDTH);
  }
  std::uint32_t* draw(int y) override {
    finish();
    pending_ = y;
    return scratch_.data();
  }
  void done() override { finish(); }
  const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(pixels_.data()); }

 private:
  std::uint32_t* line(int y) { return pixels_.data() + std::size_t(y) * Frame::WIDTH; }
  void finish() {
    if (pending_ < 0) return;
    std::uint32_t* out = line(pending_);
    for (int x = 0; x < Frame::WIDTH; ++x) {
      const std::uint32_t p = scratch_[std::size_t(x)];
      // 0x00RRGGBB to the bytes R, G, B, 255 in memory (WebAssembly is little-endian).
      out[x] = 0xFF000000u | (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu);
    }
    pending_ = -1;
  }
  std::vector<std::uint32_t> pixels_ = std::vector<std::uint32_t>(std::size_t(Frame::WIDTH) * Frame::HEIGHT);
  std::vector<std::uint32_t> scratch_ = std::vector<std::uint32_t>(Frame::WIDTH);
  int pending_ = -1;
};

class WebHost final : public Host {
 public:
  WebHost() : pacer_(0, real_ns()) { last_yield_ns_ = real_ns(); }

  void frame(Machine& m, const DisplayState& display) override {
    take_keys(m);
    if (renderer_.render(display, m.frame_number(), picture_) || !shown_)
      web_show(picture_.bytes(), Frame::WIDTH, Frame::HEIGHT, double(m.frame_number()));
    shown_ = true;
    picture_frame_ = m.frame_number();
    // Run on while the emulated PC is behind the page's clock; yield to the page when it is
    // ahead, and now and then while catching up so the page stays responsive.
    for (;;) {
      const std::int64_t now = real_ns();
      const Pacer::Action action = pacer_.action(m.now(), now);
      if (action == Pacer::Action::resync) pacer_.resync(m.now(), now);
      if (action == Pacer::Action::sleep || now - last_yield_ns_ > YIELD_AT_LEAST_NS) {
        yield(m);
        if (action == Pacer::Action::sleep) continue;
      }
      break;
    }
  }

  void wait_input(Machine& m) override {
    for (;;) {
      take_keys(m);
      if (!m.keyboard().empty() || m.break_pending()) return;
      const std::int64_t now = real_ns();
      if (pacer_.action(Machine::next_frame_start(m.now()), now) == Pacer::Action::resync)
        pacer_.resync(m.now(), now);
      // Bring the emulated clock up to the page's; the frames on the way show what changed.
      while (pacer_.real_at(Machine::next_frame_start(m.now())) <= real_ns()) {
        m.idle_step();
        if (!m.keyboard().empty() || m.break_pending()) return;
      }
      yield(m);
    }
  }

  void tone(Machine&, std::uint32_t hz) override { web_tone(double(hz)); }
  void bell(Machine&) override { web_bell(); }

 private:
  static constexpr std::int64_t YIELD_AT_LEAST_NS = 50'000'000;

  void yield(Machine& m) {
    web_wait_frame(double(picture_frame_), double(m.frame_number()), double(ticks_to_ns(m.now())) / 1e6);
    last_yield_ns_ = real_ns();
    take_keys(m);
  }

  void take_keys(Machine& m) {
    char code[32], key[16];
    for (int mods; (mods = web_next_key(code, sizeof code, key, sizeof key)) >= 0;) {
      const WebKey k = web_key_for(code, key, static_cast<unsigned>(mods));
      if (k.kind == WebKey::Kind::key) m.key(k.key);
      if (k.kind == WebKey::Kind::break_key) m.press_break();
    }
  }

  Pacer pacer_;
  FrameRenderer renderer_;
  RgbaLines picture_;
  bool shown_ = false;
  std::uint64_t picture_frame_ = 0;
  std::int64_t last_yield_ns_ = 0;
};

}  // namespace

int run_web_program(void (*entry)()) {
  WebHost host;
  int code = 255;
  try {
    Machine machine(host);
    code = machine.run(entry);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the program stopped: %s\n", e.what());
  }
  web_ended(code);
  return code;
}
