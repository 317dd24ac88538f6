// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Emulated time against the real monotonic clock, for every host that runs in real time: when
// emulated time is due, how long to sleep when it runs ahead, and when the two have drifted so
// far apart (a stall, a suspend) that the emulation starts afresh rather than races to catch up.
#include <time.h>

#include <cstdint>

#include "platform/pc/timing.h"

// The real monotonic clock in nanoseconds: CLOCK_MONOTONIC, so absolute sleeps can use it.
inline std::int64_t monotonic_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// One emulated frame in real time.
inline constexpr std::int64_t FRAME_NS = ticks_to_ns(TICKS_PER_FRAME);

class RealtimePacer {
 public:
  // Further behind than this: start afresh. Shorter stalls are caught up, so emulated time
  // keeps in step with the wall clock across ordinary hiccups.
  static constexpr std::int64_t RESYNC_NS = 250'000'000;

  RealtimePacer() = default;
  RealtimePacer(Ticks emulated, std::int64_t real_ns) { resync(emulated, real_ns); }

  // Emulated time `emulated` is now, at real time `real_ns`.
  void resync(Ticks emulated, std::int64_t real_ns) {
    base_ticks_ = emulated;
    base_ns_ = real_ns;
  }
  // The real time at which emulated time `t` is due.
  std::int64_t real_at(Ticks t) const { return base_ns_ + ticks_to_ns(t - base_ticks_); }
  // The emulated time that is due at real time `real_ns`.
  Ticks emulated_at(std::int64_t real_ns) const { return base_ticks_ + ns_to_ticks(real_ns - base_ns_); }
  // How far real time `real_ns` is past emulated time `t` (negative: early).
  std::int64_t lateness(Ticks t, std::int64_t real_ns) const { return real_ns - real_at(t); }
  // Late by more than a frame: a picture presented now would already be stale.
  bool late(Ticks t, std::int64_t real_ns) const { return lateness(t, real_ns) > FRAME_NS; }

  // What emulated time `t` should do at real time `real_ns`: wait until it is due (ahead), run
  // on (behind, catching up) or resynchronise (far behind).
  enum class Action { sleep, run, resync };
  Action action(Ticks t, std::int64_t real_ns) const {
    const std::int64_t lag = lateness(t, real_ns);
    if (lag < 0) return Action::sleep;
    return lag > RESYNC_NS ? Action::resync : Action::run;
  }

  // The same as one step: nanoseconds to sleep before showing `t`, resynchronising here when
  // far behind, so the program's timing resumes rather than fast-forwards.
  std::int64_t sleep_before(Ticks t, std::int64_t real_ns) {
    switch (action(t, real_ns)) {
      case Action::sleep: return -lateness(t, real_ns);
      case Action::resync:
        resync(t, real_ns);
        ++resyncs_;
        return 0;
      case Action::run: break;
    }
    return 0;
  }
  // How often sleep_before() has resynchronised.
  int resyncs() const { return resyncs_; }

 private:
  Ticks base_ticks_ = 0;
  std::int64_t base_ns_ = 0;
  int resyncs_ = 0;
};
