#include "platform/hosts/window/window_host.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/hosts/window/sdl_keys.h"
#include "platform/realtime_pacer.h"
#include "platform/hosts/window/square_wave.h"
#include "platform/machine.h"
#include "platform/palette.h"
#include "platform/render/render.h"
#include "platform/render/scaled_lines.h"
#include "platform/render/sharp_scaler.h"

namespace {

void sleep_until(std::int64_t ns) {
  timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

[[noreturn]] void sdl_fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + SDL_GetError()); }

struct SdlSubsystem {
  explicit SdlSubsystem(Uint32 flags) : flags_(flags) {
    if (SDL_InitSubSystem(flags) != 0) sdl_fail("SDL");
  }
  ~SdlSubsystem() {
    SDL_QuitSubSystem(flags_);
    if (SDL_WasInit(0) == 0) SDL_Quit();
  }
  SdlSubsystem(const SdlSubsystem&) = delete;
  SdlSubsystem& operator=(const SdlSubsystem&) = delete;
  Uint32 flags_;
};

template <class T, void (*Destroy)(T*)>
struct SdlDeleter {
  void operator()(T* p) const { Destroy(p); }
};
using WindowPtr = std::unique_ptr<SDL_Window, SdlDeleter<SDL_Window, SDL_DestroyWindow>>;
using RendererPtr = std::unique_ptr<SDL_Renderer, SdlDeleter<SDL_Renderer, SDL_DestroyRenderer>>;
using TexturePtr = std::unique_ptr<SDL_Texture, SdlDeleter<SDL_Texture, SDL_DestroyTexture>>;

// The speaker through SDL audio, opened on the first tone; silent where no device opens.
class Speaker {
 public:
  ~Speaker() {
    if (device_) SDL_CloseAudioDevice(device_);
    audio_.reset();
  }
  void tone(std::uint32_t hz) {
    if (hz && !open()) return;
    if (wave_) wave_->set_tone(hz);
  }
  void bell() {
    if (open()) wave_->ring_bell();
  }

 private:
  bool open() {
    if (device_) return true;
    if (tried_) return false;
    tried_ = true;
    try {
      audio_ = std::make_unique<SdlSubsystem>(SDL_INIT_AUDIO);
    } catch (const std::runtime_error&) {
      return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = [](void* self, Uint8* stream, int len) {
      static_cast<SquareWave*>(self)->fill(reinterpret_cast<std::int16_t*>(stream), len / 2);
    };
    wave_ = std::make_unique<SquareWave>(want.freq);
    want.userdata = wave_.get();
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) {
      wave_.reset();
      audio_.reset();
      return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }
  std::unique_ptr<SdlSubsystem> audio_;
  std::unique_ptr<SquareWave> wave_;
  SDL_AudioDeviceID device_ = 0;
  bool tried_ = false;
};

// True when the renderer's OpenGL is itself a software rasterizer.
bool rasterizes_in_software(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get_string) return false;
  const auto* name = reinterpret_cast<const char*>(get_string(0x1F01));  // GL_RENDERER
  if (!name) return false;
  const std::string renderer_name(name);
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software"})
    if (renderer_name.find(soft) != std::string::npos) return true;
  return false;
}

class WindowHost final : public Host {
 public:
  WindowHost(const char* title, const WindowOptions& options)
      : video_(SDL_INIT_VIDEO), options_(options), pacer_(0, monotonic_ns()) {
    window_.reset(SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                   options.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!window_) sdl_fail("cannot open a window");
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_PRESENTVSYNC));
    if (!renderer_ || rasterizes_in_software(renderer_.get())) {
      // OpenGL drawn by the CPU (Xvfb, no GPU) costs far more than scaling into the window's
      // own X11 image.
      renderer_.reset();
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
      if (!surface || surface->format->BytesPerPixel != 4) {
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
        if (!renderer_) sdl_fail("cannot draw in the window");
      }
    }
    if (renderer_) {
      texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                       Frame::WIDTH, Frame::HEIGHT));
      if (!texture_) sdl_fail("cannot create the picture");
      SDL_SetTextureScaleMode(texture_.get(), SDL_ScaleModeNearest);
    }
    SDL_StartTextInput();
    start_ns_ = monotonic_ns();
    pacer_.resync(0, start_ns_);
    if (options.break_after_seconds > 0)
      break_at_ns_ = start_ns_ + static_cast<std::int64_t>(options.break_after_seconds * 1e9);
  }

  WindowRunStats stats() const {
    return {frames_, presented_, double(monotonic_ns() - start_ns_) / 1e9};
  }

  void frame(Machine& m, const DisplayState& display) override {
    ++frames_;
    pump_events(m);
    std::int64_t now = monotonic_ns();
    switch (pacer_.action(m.now(), now)) {
      case RealtimePacer::Action::sleep:
        sleep_until(pacer_.real_at(m.now()));
        now = monotonic_ns();
        break;
      case RealtimePacer::Action::resync:
        pacer_.resync(m.now(), now);
        break;
      case RealtimePacer::Action::run:
        break;
    }
    update_picture(display, m.frame_number());
    if (dirty_ && !pacer_.late(m.now(), now)) present();
  }

  void wait_input(Machine& m) override {
    for (;;) {
      pump_events(m);
      if (!m.keyboard().empty() || m.break_pending()) return;
      // Bring the emulated clock up to real time; the frames on the way present what changed.
      const std::int64_t now = monotonic_ns();
      if (pacer_.action(m.next_frame_start(), now) == RealtimePacer::Action::resync)
        pacer_.resync(m.now(), now);
      while (pacer_.real_at(m.next_frame_start()) <= monotonic_ns()) {
        m.idle_step();
        if (!m.keyboard().empty() || m.break_pending()) return;
      }
      // Sleep until an event, the next frame whose picture can change, or a tenth of a second,
      // so the clock never falls so far behind that it resynchronises.
      std::int64_t wake = monotonic_ns() + 100'000'000;
      if (const Ticks next = next_animation(m); next > 0) wake = std::min(wake, pacer_.real_at(next));
      if (break_at_ns_) wake = std::min(wake, break_at_ns_);
      const std::int64_t wait_ms = std::max<std::int64_t>(1, (wake - monotonic_ns() + 999'999) / 1'000'000);
      SDL_WaitEventTimeout(nullptr, static_cast<int>(wait_ms));
    }
  }

  void tone(Machine&, std::uint32_t hz) override { speaker_.tone(hz); }
  void bell(Machine&) override { speaker_.bell(); }

 private:
  void pump_events(Machine& m) {
    if (break_at_ns_ && monotonic_ns() >= break_at_ns_) {
      break_at_ns_ = 0;
      m.press_break();
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          // The break key; a second close while the program has not stopped ends it.
          if (closing_) m.halt(255);
          closing_ = true;
          m.press_break();
          break;
        case SDL_KEYDOWN: {
          last_scan_ = pc_scan_code(e.key.keysym.scancode);
          last_mod_ = e.key.keysym.mod;
          const WindowKey k = key_for_press(e.key.keysym.scancode, e.key.keysym.mod);
          if (k.kind == WindowKey::Kind::key) m.key(k.key);
          if (k.kind == WindowKey::Kind::break_key) m.press_break();
          break;
        }
        case SDL_TEXTINPUT: {
          if (!text_counts(last_mod_)) break;
          typed_.clear();
          text_keystrokes(e.text.text, last_scan_, typed_);
          for (const Keystroke& k : typed_) m.key(k);
          break;
        }
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            dirty_ = true;
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) surface_w_ = -1;  // clear the bars anew
          break;
        default:
          break;
      }
    }
  }

  // Renders the frame when anything it depends on changed; marks it for presenting when the
  // pixels differ from the picture on the screen.
  void update_picture(const DisplayState& d, std::uint64_t frame_number) {
    const bool refit = !renderer_ && fit_surface();
    const bool cursor_phase = cursor_blink_on(frame_number), text_phase = text_blink_off(frame_number);
    if (!refit && have_display_ && d == display_ && cursor_phase == cursor_phase_ && text_phase == text_phase_)
      return;
    const bool text_changed = !have_display_ || d.text != display_.text || d.start_address != display_.start_address;
    display_ = d;
    have_display_ = true;
    cursor_phase_ = cursor_phase;
    text_phase_ = text_phase;
    if (text_changed) blinking_text_ = shows_blinking_text(d);
    const bool changed = renderer_ ? renderer_frames_.render(d, frame_number, shown_)
                                   : renderer_frames_.render(d, frame_number, scaled_);
    if (changed || refit) dirty_ = true;
  }

  // Follows the window's own image (first use, resized): true when it is new, so the picture is
  // scaled anew and copied whole.
  bool fit_surface() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
    if (!surface || (surface->w == surface_w_ && surface->h == surface_h_)) return false;
    surface_w_ = surface->w;
    surface_h_ = surface->h;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    const PictureRect fit = fit_4_3(surface_w_, surface_h_);
    dst_ = {fit.x, fit.y, fit.w, fit.h};
    const SDL_PixelFormat& f = *surface->format;
    scaled_.resize(dst_.w, dst_.h, {f.Rshift, f.Gshift, f.Bshift});
    surface_fresh_ = true;
    return true;
  }

  static bool shows_blinking_text(const DisplayState& d) {
    if (!d.text || !d.blink_enabled()) return false;
    const std::size_t cells = std::size_t(d.columns()) * std::size_t(d.rows() + 2);
    for (std::size_t i = 0; i < cells; ++i)
      if ((*d.text)[2 * ((d.start_address + i) % TEXT_MEMORY_CELLS) + 1] & 0x80) return true;
    return false;
  }

  // The start of the next frame at which the cursor or blinking text changes phase; 0: none.
  Ticks next_animation(const Machine& m) const {
    if (!have_display_) return 0;
    std::uint64_t period = 0;
    if (display_.cursor_visible()) period = 8;
    else if (blinking_text_ && display_.blink_enabled()) period = 16;
    if (!period) return 0;
    const std::uint64_t next_frame = m.frame_number() + 1;
    const std::uint64_t change = (next_frame + period - 1) / period * period;
    return m.next_frame_start() + static_cast<Ticks>(change - next_frame) * TICKS_PER_FRAME;
  }

  void present() {
    if (renderer_) present_texture();
    else present_surface();
    dirty_ = false;
    ++presented_;
  }

  // The scaled lines keep between frames; only rows that take a changed line are written, and
  // only they are sent to the display.
  void present_surface() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
    if (!surface || surface->w != surface_w_ || surface->h != surface_h_) return;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* origin = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                    std::ptrdiff_t(dst_.y) * surface->pitch) + dst_.x;
    const auto& written = scaled_.copy_to(origin, surface->pitch / 4, surface_fresh_);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (surface_fresh_) {
      SDL_UpdateWindowSurface(window_.get());
    } else {
      rects_.clear();
      for (const auto& run : written) rects_.push_back({dst_.x, dst_.y + run.first, dst_.w, run.count});
      if (!rects_.empty()) SDL_UpdateWindowSurfaceRects(window_.get(), rects_.data(), int(rects_.size()));
    }
    surface_fresh_ = false;
  }

  // The GPU scales: the scan-out is enlarged by whole pixels into a texture at least as large
  // as the picture, which is then drawn smoothly at the picture's size, so that only the edge of
  // each pixel is blended.
  void present_texture() {
    SDL_UpdateTexture(texture_.get(), nullptr, shown_.pixels.data(), Frame::WIDTH * 4);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
    const PictureRect fit = fit_4_3(w, h);
    const SDL_Rect dst{fit.x, fit.y, fit.w, fit.h};
    SDL_Texture* picture = enlarged(fit.w, fit.h);
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
    SDL_RenderClear(renderer_.get());
    SDL_RenderCopy(renderer_.get(), picture ? picture : texture_.get(), nullptr, &dst);
    SDL_RenderPresent(renderer_.get());
  }

  // The scan-out enlarged by whole factors for a picture of w x h; null where the renderer has
  // no target textures (then the scan-out is drawn directly).
  SDL_Texture* enlarged(int w, int h) {
    const int kx = std::max(1, (w + Frame::WIDTH - 1) / Frame::WIDTH), ky = std::max(1, (h + Frame::HEIGHT - 1) / Frame::HEIGHT);
    if (!enlarged_ || kx != enlarged_kx_ || ky != enlarged_ky_) {
      enlarged_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                        Frame::WIDTH * kx, Frame::HEIGHT * ky));
      enlarged_kx_ = kx;
      enlarged_ky_ = ky;
      if (enlarged_) SDL_SetTextureScaleMode(enlarged_.get(), SDL_ScaleModeLinear);
    }
    if (!enlarged_ || SDL_SetRenderTarget(renderer_.get(), enlarged_.get()) != 0) return nullptr;
    SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, nullptr);
    SDL_SetRenderTarget(renderer_.get(), nullptr);
    return enlarged_.get();
  }

  SdlSubsystem video_;
  WindowOptions options_;
  WindowPtr window_;
  RendererPtr renderer_;
  TexturePtr texture_, enlarged_;
  int enlarged_kx_ = 0, enlarged_ky_ = 0;
  std::vector<SDL_Rect> rects_;
  Speaker speaker_;
  RealtimePacer pacer_;
  int surface_w_ = -1, surface_h_ = -1;
  SDL_Rect dst_{};
  bool surface_fresh_ = false;
  FrameRenderer renderer_frames_;
  Frame shown_;         // drawn into by the GPU path
  ScaledLines scaled_;  // and by the window's own image
  DisplayState display_;
  bool have_display_ = false, cursor_phase_ = false, text_phase_ = false, blinking_text_ = false;
  bool dirty_ = false, closing_ = false;
  std::uint8_t last_scan_ = 0;
  std::uint16_t last_mod_ = 0;
  std::vector<Keystroke> typed_;
  std::int64_t start_ns_ = 0, break_at_ns_ = 0;
  std::uint64_t frames_ = 0, presented_ = 0;
};

}  // namespace

int run_window_program(void (*entry)(), const char* title, const WindowOptions& options, WindowRunStats* stats) {
  std::unique_ptr<WindowHost> host;
  try {
    host = std::make_unique<WindowHost>(title, options);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s: %s\n", title, e.what());
    return 1;
  }
  Machine machine(*host);
  const int code = machine.run(entry);
  if (stats) *stats = host->stats();
  return code;
}

int run_window_program(void (*entry)(), const char* title) { return run_window_program(entry, title, WindowOptions{}); }
