// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// SDL resources as RAII values, and SDL's errors as exceptions.
#include <SDL.h>

#include <memory>
#include <stdexcept>
#include <string>

[[noreturn]] inline void sdl_fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + SDL_GetError());
}

// One SDL subsystem while it lives; SDL itself goes with the last.
class SdlSubsystem {
 public:
  explicit SdlSubsystem(Uint32 flags) : flags_(flags) {
    if (SDL_InitSubSystem(flags) != 0) sdl_fail("SDL");
  }
  ~SdlSubsystem() {
    SDL_QuitSubSystem(flags_);
    if (SDL_WasInit(0) == 0) SDL_Quit();
  }
  SdlSubsystem(const SdlSubsystem&) = delete;
  SdlSubsystem& operator=(const SdlSubsystem&) = delete;

 private:
  Uint32 flags_;
};

template <class T, void (*Destroy)(T*)>
struct SdlDeleter {
  void operator()(T* p) const { Destroy(p); }
};
using WindowPtr = std::unique_ptr<SDL_Window, SdlDeleter<SDL_Window, SDL_DestroyWindow>>;
using RendererPtr = std::unique_ptr<SDL_Renderer, SdlDeleter<SDL_Renderer, SDL_DestroyRenderer>>;
using TexturePtr = std::unique_ptr<SDL_Texture, SdlDeleter<SDL_Texture, SDL_DestroyTexture>>;
