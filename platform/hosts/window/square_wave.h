// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The PC speaker as audio samples: a square wave at the tone's frequency, and the BIOS bell.
#include <atomic>
#include <cstdint>

class SquareWave {
 public:
  static constexpr std::uint32_t BELL_HZ = 896;
  static constexpr std::uint32_t BELL_MS = 250;

  explicit SquareWave(int sample_rate, std::int16_t amplitude = 6000)
      : rate_(static_cast<std::uint32_t>(sample_rate)), amplitude_(amplitude) {}

  // Called from the emulation thread.
  void set_tone(std::uint32_t hz) { hz_.store(hz, std::memory_order_relaxed); }
  void ring_bell() { bell_samples_.store(rate_ * BELL_MS / 1000, std::memory_order_relaxed); }
  std::uint32_t tone() const { return hz_.load(std::memory_order_relaxed); }

  // Called from the audio thread: the next `count` mono samples.
  void fill(std::int16_t* out, int count) {
    for (int i = 0; i < count; ++i) {
      std::uint32_t hz = hz_.load(std::memory_order_relaxed);
      const std::uint32_t bell = bell_samples_.load(std::memory_order_relaxed);
      if (hz == 0 && bell > 0) {
        hz = BELL_HZ;
        bell_samples_.store(bell - 1, std::memory_order_relaxed);
      }
      if (hz == 0) {
        out[i] = 0;
        phase_ = 0;
        continue;
      }
      // The phase counts in units of 1/(2*rate) of a period so the half periods come out even.
      out[i] = phase_ < static_cast<std::uint64_t>(rate_) ? amplitude_ : static_cast<std::int16_t>(-amplitude_);
      phase_ = (phase_ + 2ull * hz) % (2ull * rate_);
    }
  }

 private:
  const std::uint32_t rate_;  // samples a second, positive
  const std::int16_t amplitude_;
  std::atomic<std::uint32_t> hz_{0};
  std::atomic<std::uint32_t> bell_samples_{0};
  std::uint64_t phase_ = 0;
};
