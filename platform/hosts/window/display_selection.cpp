// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/window/display_selection.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/hosts/window/x11_display.h"

const char* env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

namespace {
bool env_set(const char* name) { return *env_or(name, "") != '\0'; }
}  // namespace

bool renderer_named() { return env_set("SDL_RENDER_DRIVER"); }

// Left to itself SDL falls back to drivers that show nothing (offscreen, dummy), and the program
// would run unseen.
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

// SDL draws only in pixels of true or direct colour of 15 bits or more; on anything else it
// knows no pixel format and would only say that no renderer matches.
void check_drawable(SDL_Window* window) {
  const Uint32 format = SDL_GetWindowPixelFormat(window);
  if (format != SDL_PIXELFORMAT_UNKNOWN && !SDL_ISPIXELFORMAT_INDEXED(format)) return;
  std::string reason = "its colours are not true colour";
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a))
      reason = "its colour depth is " + std::to_string(a.depth) + " bits a pixel";
  }
  throw UnusableDisplay{reason + "; the window needs true colour of 15 bits a pixel or more"};
}

bool wants_gpu(SDL_Window* window) {
  if (renderer_named()) return true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) return x11::renders_on_gpu(window);
  if (driver && std::strcmp(driver, "wayland") == 0) return access("/dev/dri/renderD128", R_OK | W_OK) == 0;
  return false;
}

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
