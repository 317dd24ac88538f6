// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/window/display_selection.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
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

namespace {

bool sdl_has_driver(const char* name) {
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
    if (std::strcmp(SDL_GetVideoDriver(i), name) == 0) return true;
  return false;
}

// SDL says only "x11 not available" whatever stood in the way; Xlib can tell an unreachable
// display from a driver that cannot use a reachable one.
std::string why_not_x11(const std::string& sdl_error) {
  const std::string display = env_or("DISPLAY", "");
  if (!sdl_has_driver("x11")) return "this SDL has no X11 driver for the X display " + display;
  Display* reached = XOpenDisplay(nullptr);
  if (!reached) return "the X display " + display + " cannot be reached";
  XCloseDisplay(reached);
  return "SDL cannot use the X display " + display + ": " + sdl_error;
}

// libwayland looks for the socket WAYLAND_DISPLAY names (wayland-0 unless set) in
// XDG_RUNTIME_DIR, or takes an absolute path as it is.
std::string wayland_socket() {
  std::string name = env_or("WAYLAND_DISPLAY", "wayland-0");
  if (name.front() == '/') return name;
  const char* dir = env_or("XDG_RUNTIME_DIR", nullptr);
  return dir ? std::string(dir) + "/" + name : std::string();
}

// Why the Wayland display cannot be used, or empty where nothing but trying it can tell.
std::string wayland_obstacle() {
  const std::string name = env_or("WAYLAND_DISPLAY", "wayland-0");
  if (!sdl_has_driver("wayland")) return "this SDL has no Wayland driver for the Wayland display " + name;
  const std::string path = wayland_socket();
  if (path.empty()) return "WAYLAND_DISPLAY is " + name + ", but XDG_RUNTIME_DIR, the folder of its socket, is not set";
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "the Wayland display " + name + " has no socket (no " + path + ")";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  const bool reached = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const int error = errno;
  close(fd);
  if (!reached)
    return "the Wayland display " + name + " cannot be reached (" + path + ": " + std::strerror(error) + ")";
  return {};
}

std::unique_ptr<SdlSubsystem> try_driver(const char* driver, std::string& error) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
  try {
    return std::make_unique<SdlSubsystem>(SDL_INIT_VIDEO);
  } catch (const std::runtime_error& e) {
    error = SDL_GetError();
    if (error.empty()) error = e.what();
    return nullptr;
  }
}

}  // namespace

// Left to itself SDL falls back to drivers that show nothing (offscreen, dummy), and the program
// would run unseen. Only the displays that are set are tried, and each one's obstacle is named.
std::unique_ptr<SdlSubsystem> open_display() {
  if (env_set("SDL_VIDEODRIVER")) {
    const std::string named = env_or("SDL_VIDEODRIVER", "");
    try {
      return std::make_unique<SdlSubsystem>(SDL_INIT_VIDEO);
    } catch (const std::runtime_error&) {
      if (named == "x11" && env_set("DISPLAY")) throw NoDisplay{why_not_x11(SDL_GetError())};
      if (named == "wayland" && !wayland_obstacle().empty()) throw NoDisplay{wayland_obstacle()};
      throw;
    }
  }
  std::vector<std::string> obstacles;
  std::string error;
  if (env_set("DISPLAY")) {
    if (auto video = try_driver("x11", error)) return video;
    obstacles.push_back(why_not_x11(error));
  }
  // Without WAYLAND_DISPLAY libwayland still tries wayland-0 in XDG_RUNTIME_DIR; where neither is
  // set there is no socket to try, and libwayland would only complain.
  const bool wayland_set = env_set("WAYLAND_DISPLAY");
  if (wayland_set || env_set("XDG_RUNTIME_DIR")) {
    std::string obstacle = wayland_obstacle();
    if (obstacle.empty()) {
      if (auto video = try_driver("wayland", error)) return video;
      obstacle =
          "SDL cannot use the Wayland display " + std::string(env_or("WAYLAND_DISPLAY", "wayland-0")) + ": " + error;
    }
    if (wayland_set) obstacles.push_back(obstacle);
  }
  if (obstacles.empty()) throw NoDisplay{"no display is set (DISPLAY and WAYLAND_DISPLAY are both unset)"};
  std::string reason = obstacles.front();
  for (std::size_t i = 1; i < obstacles.size(); ++i) reason += "; and " + obstacles[i];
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
