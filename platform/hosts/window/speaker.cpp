// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/window/speaker.h"

// Plays tones and the bell through an SDL audio device opened on first use. The device's callback
// reads wave_ on the audio thread, so the device is closed before wave_ or the audio subsystem
// goes.
Speaker::~Speaker() {
  if (device_) SDL_CloseAudioDevice(device_);
  audio_.reset();
}

void Speaker::tone(std::uint32_t hz) {
  // A tone of 0 never opens the device.
  if (hz && !open()) return;
  if (wave_) wave_->set_tone(hz);
}

void Speaker::bell() {
  if (open()) wave_->ring_bell();
}

bool Speaker::open() {
  if (device_) return true;
  // A failed first try is final.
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
  // `len` counts bytes, two to a sample: 2048 bytes are 1024 samples.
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
