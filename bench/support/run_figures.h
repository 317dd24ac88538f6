// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A run's figures, gathered by watching a real-time host run: what the benchmark runners print.
#include <cstdint>

#include "platform/pc/timing.h"
#include "platform/machine/machine.h"
#include "platform/hosts/common/realtime_pacer.h"
#include "platform/hosts/common/run_observer.h"

class RunFigures : public RunObserver {
 public:
  std::uint64_t frames_presented = 0;        // pictures handed to the display
  std::uint64_t emulated_frames = 0;         // frames the emulated adapter scanned out
  std::int64_t emulated_ns = 0;              // emulated time from start to end
  std::int64_t real_ns = 0;                  // real time from start to end
  std::int64_t first_frame_ns = -1;          // real time from start to the first picture
  std::uint64_t bytes_written = 0;           // bytes sent to the display's link
  std::uint64_t resyncs = 0;                 // re-anchorings of the clock after a stall
  std::int64_t first_wait_emulated_ns = -1;  // when the program first waited for a key
  std::int64_t first_wait_real_ns = -1;

  void started(Machine&) override { start_ns_ = monotonic_ns(); }
  void frame(Machine&) override { ++emulated_frames; }
  void waiting_for_key(Machine& m) override {
    if (first_wait_real_ns >= 0) return;
    first_wait_real_ns = monotonic_ns() - start_ns_;
    first_wait_emulated_ns = ticks_to_ns(m.now());
  }
  void resynced(Machine&) override { ++resyncs; }
  void presented(Machine&) override {
    ++frames_presented;
    if (first_frame_ns < 0) first_frame_ns = monotonic_ns() - start_ns_;
  }
  void finished(Machine& m, std::uint64_t bytes_sent) override {
    emulated_ns = ticks_to_ns(m.now());
    real_ns = monotonic_ns() - start_ns_;
    bytes_written = bytes_sent;
  }

 protected:
  std::int64_t start_ns_ = 0;
};
