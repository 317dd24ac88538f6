#include "platform/hosts/window/window_host.h"

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/hosts/common/exit_paths.h"
#include "platform/hosts/window/sdl_keys.h"
#include "platform/hosts/window/x11_display.h"
#include "platform/hosts/common/realtime_pacer.h"
#include "platform/hosts/window/square_wave.h"
#include "platform/machine/machine.h"
#include "platform/pc/palette.h"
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

// No display to open a window on; what the last driver tried said.
struct NoDisplay {
  std::string reason;
};

const char* env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}
bool env_set(const char* name) { return *env_or(name, "") != '\0'; }

// The video subsystem on a real display. Left to itself SDL falls back to drivers that show
// nothing (offscreen, dummy), and the program would run unseen; a driver the user names in
// SDL_VIDEODRIVER is taken as asked.
std::unique_ptr<SdlSubsystem> open_display() {
  if (env_set("SDL_VIDEODRIVER")) return std::make_unique<SdlSubsystem>(SDL_INIT_VIDEO);
  std::vector<const char*> drivers = {"x11"};
  // Without a runtime directory there is no Wayland socket, and libwayland would complain.
  if (std::getenv("XDG_RUNTIME_DIR") || std::getenv("WAYLAND_DISPLAY")) drivers.push_back("wayland");
  std::string reason;
  for (const char* driver : drivers) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    try {
      return std::make_unique<SdlSubsystem>(SDL_INIT_VIDEO);
    } catch (const std::runtime_error& e) {
      reason = std::string(driver) + ": " + e.what();
    }
  }
  throw NoDisplay{reason};
}

// Whether to draw through a GPU renderer: where the user names a renderer, or the display has a
// GPU. Decided before any renderer exists, so that the OpenGL libraries are not even loaded
// where they would only draw on the CPU.
bool wants_gpu(SDL_Window* window) {
  if (env_set("SDL_RENDER_DRIVER")) return true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) return x11::renders_on_gpu(window);
  if (driver && std::strcmp(driver, "wayland") == 0) return access("/dev/dri/renderD128", R_OK | W_OK) == 0;
  return false;
}

class WindowHost final : public Host {
 public:
  WindowHost(const char* title, const WindowOptions& options)
      : video_(open_display()), title_(title), options_(options), pacer_(0, monotonic_ns()) {
    window_.reset(SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                   options.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!window_) sdl_fail("cannot open a window");
    if (wants_gpu(window_.get())) {
      renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_PRESENTVSYNC));
      if (renderer_ && !env_set("SDL_RENDER_DRIVER") && rasterizes_in_software(renderer_.get())) renderer_.reset();
    }
    if (!renderer_) {
      // The window's own image, which the display server takes in changed rows.
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
      if (!surface || surface->format->BytesPerPixel != 4) {
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
        if (!renderer_) sdl_fail("cannot draw in the window");
      }
    }
    x11::watch(window_.get());
    if (renderer_) {
      texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                       Frame::WIDTH, Frame::HEIGHT));
      if (!texture_) sdl_fail("cannot create the picture");
      SDL_SetTextureScaleMode(texture_.get(), SDL_ScaleModeNearest);
    }
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_StartTextInput();
    start_ns_ = monotonic_ns();
    pacer_.resync(0, start_ns_);
    steady_from_ns_ = start_ns_ + static_cast<std::int64_t>(options.steady_after_seconds * 1e9);
    if (options.break_after_seconds > 0)
      break_at_ns_ = start_ns_ + static_cast<std::int64_t>(options.break_after_seconds * 1e9);
  }

  ~WindowHost() {
    enlarged_.reset();
    texture_.reset();
    renderer_.reset();
    window_.reset();
    x11::settle();
  }
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  WindowRunStats stats() const {
    const std::int64_t now = monotonic_ns();
    WindowRunStats s{frames_, presented_, double(now - start_ns_) / 1e9};
    if (steady_ns_ > 0) {
      s.steady_frames = frames_ - steady_frames_;
      s.steady_presented = presented_ - steady_presented_;
      s.steady_seconds = double(now - steady_ns_) / 1e9;
    }
    return s;
  }

  void frame(Machine& m, const DisplayState& display) override {
    ++frames_;
    if (steady_ns_ == 0 && monotonic_ns() >= steady_from_ns_) {
      steady_ns_ = monotonic_ns();
      steady_frames_ = frames_;
      steady_presented_ = presented_;
    }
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
      wait_events(static_cast<int>(wait_ms));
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
      note_window_gone(e);
      switch (e.type) {
        case SDL_QUIT:
          close_pressed(m);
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
          window_event(e.window.event);
          break;
        default:
          break;
      }
    }
    if (window_gone() && !gone_seen_) {
      gone_seen_ = true;
      close_pressed(m);
    }
  }

  // Closing the window is the break key; a second close while the program has not stopped
  // ends it.
  void close_pressed(Machine& m) {
    if (closing_) m.halt(255);
    closing_ = true;
    m.press_break();
  }

  void window_event(std::uint8_t event) {
    if (event == SDL_WINDOWEVENT_EXPOSED) resend_ = true;  // the display server lost the pixels
    if (event == SDL_WINDOWEVENT_SIZE_CHANGED) surface_w_ = -1;  // clear the bars anew
    if (event == SDL_WINDOWEVENT_EXPOSED || event == SDL_WINDOWEVENT_SIZE_CHANGED) dirty_ = true;
  }

  static void note_window_gone(const SDL_Event& e) { x11::note_event(e); }
  static bool window_gone() { return x11::window_gone(); }

 public:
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

  // The program has ended with `code`: the window keeps its last screen, as a monitor would,
  // until a key or closing it.
  void show_last_screen(Machine& m, int code) {
    if (window_gone() || closing_) return;  // closed: the user is done with it
    const std::string title = title_ + ": ended with code " + std::to_string(code) + " (a key or closing the window closes it)";
    SDL_SetWindowTitle(window_.get(), title.c_str());
    // Keys typed ahead belong to whatever ran next on the PC, not to this window.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
    update_picture(m.vga().snapshot_frame(), m.frame_number());
    present();
    for (;;) {
      SDL_Event e;
      if (!SDL_PollEvent(&e)) {
        if (window_gone()) return;
        wait_events(200);
        continue;
      }
      note_window_gone(e);
      if (window_gone() || e.type == SDL_QUIT) return;
      if (e.type == SDL_KEYDOWN && !e.key.repeat && !is_modifier(e.key.keysym.sym)) return;
      if (e.type == SDL_WINDOWEVENT) {
        window_event(e.window.event);
        update_picture(display_, m.frame_number());
        if (dirty_) present();
      }
    }
  }

 private:
  static void wait_events(int ms) {
    if (!x11::wait_readable(ms)) SDL_WaitEventTimeout(nullptr, ms);
  }

  static bool is_modifier(SDL_Keycode k) {
    switch (k) {
      case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT: case SDLK_RALT:
      case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
        return true;
      default:
        return false;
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
    if (window_gone()) return;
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
    // Where the server can move the window's rows, a scroll sends only the rows that come into
    // view; the image then holds only what was sent, so a full send rewrites it whole.
    const bool all = surface_fresh_ || resend_ || x11::take_lost_copy();
    ScaledLines::Move move;
    const std::ptrdiff_t pitch = surface->pitch / 4;
    const auto& written = all || !x11::can_copy_rows() ? scaled_.copy_to(origin, pitch, all)
                                                        : scaled_.copy_moving(origin, pitch, move);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (all) {
      SDL_UpdateWindowSurface(window_.get());
      resend_ = false;
    } else {
      if (move.count > 0) x11::copy_rows(dst_.x, dst_.y + move.from, dst_.y + move.to, dst_.w, move.count);
      rects_.clear();
      for (const auto& run : written) rects_.push_back({dst_.x, dst_.y + run.first, dst_.w, run.count});
      if (!rects_.empty()) SDL_UpdateWindowSurfaceRects(window_.get(), rects_.data(), int(rects_.size()));
      else if (move.count > 0) x11::flush();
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

  std::unique_ptr<SdlSubsystem> video_;
  std::string title_;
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
  bool dirty_ = false, closing_ = false, resend_ = false, gone_seen_ = false;
  std::uint8_t last_scan_ = 0;
  std::uint16_t last_mod_ = 0;
  std::vector<Keystroke> typed_;
  std::int64_t start_ns_ = 0, break_at_ns_ = 0;
  std::uint64_t frames_ = 0, presented_ = 0;
  std::int64_t steady_from_ns_ = 0, steady_ns_ = 0;
  std::uint64_t steady_frames_ = 0, steady_presented_ = 0;
};

}  // namespace

int run_window_program(void (*entry)(), const char* title, const WindowOptions& options, WindowRunStats* stats) {
  // Every signal that ends the process ends it as that signal, without the unfinished file;
  // SDL's own handlers would turn some into a close instead. A broken pipe is a failed write
  // (the display connection reports it as lost).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  exit_paths::FatalSignalGuard fatal(nullptr, {SIGPIPE});
  struct IgnorePipe {
    struct sigaction old{};
    IgnorePipe() {
      struct sigaction sa{};
      sa.sa_handler = SIG_IGN;
      sigemptyset(&sa.sa_mask);
      sigaction(SIGPIPE, &sa, &old);
    }
    ~IgnorePipe() { sigaction(SIGPIPE, &old, nullptr); }
  } ignore_pipe;

  std::unique_ptr<WindowHost> host;
  try {
    host = std::make_unique<WindowHost>(title, options);
  } catch (const NoDisplay& e) {
    std::fprintf(stderr,
                 "%s: needs a display for its window, and none could be opened (DISPLAY=%s, WAYLAND_DISPLAY=%s; %s).\n"
                 "Run it in a desktop session or over ssh -X, or run the terminal build, %s.\n",
                 title, env_or("DISPLAY", "(not set)"), env_or("WAYLAND_DISPLAY", "(not set)"), e.reason.c_str(), title);
    return 1;
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s: %s\n", title, e.what());
    return 1;
  }
  Machine machine(*host);
  exit_paths::watch_files(&machine.open_files());
  int code = 0;
  try {
    code = machine.run(entry);
  } catch (const std::exception& e) {
    machine.abandon_open_files();
    std::fprintf(stderr, "%s: internal error: %s\n", title, e.what());
    code = 70;
  }
  exit_paths::watch_files(nullptr);
  if (stats) *stats = host->stats();
  if (options.keep_last_screen) host->show_last_screen(machine, code);
  return code;
}

int run_window_program(void (*entry)(), const char* title) { return run_window_program(entry, title, WindowOptions{}); }
