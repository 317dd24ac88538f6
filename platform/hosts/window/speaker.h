// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The PC speaker through SDL audio: a square wave at the PIT's frequency.
#include <SDL.h>

#include <cstdint>
#include <memory>

#include "platform/hosts/window/sdl_support.h"
#include "platform/hosts/window/square_wave.h"

// Opens the audio device on the first tone; silent where none opens.
class Speaker {
 public:
  Speaker() = default;
  ~Speaker();
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  void tone(std::uint32_t hz);
  void bell();

 private:
  bool open();
  std::unique_ptr<SdlSubsystem> audio_;
  std::unique_ptr<SquareWave> wave_;
  SDL_AudioDeviceID device_ = 0;
  bool tried_ = false;
};
