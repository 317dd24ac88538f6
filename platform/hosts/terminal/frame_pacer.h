#pragma once
// Keeps emulated time in step with the real monotonic clock: says how long to sleep when
// emulated time runs ahead, and re-anchors after a long stall instead of racing to catch up.
#include <cstdint>

#include "platform/timing.h"

class FramePacer {
 public:
  static constexpr std::int64_t RESYNC_NS = 250'000'000;  // later than this: start afresh

  void anchor(Ticks emulated, std::int64_t real_ns) {
    emulated_ = emulated;
    real_ = real_ns;
  }
  // The real time at which emulated time `t` is due.
  std::int64_t due(Ticks t) const { return real_ + ticks_to_ns(t - emulated_); }
  // The emulated time that real time `real_ns` stands for.
  Ticks emulated_at(std::int64_t real_ns) const { return emulated_ + ns_to_ticks(real_ns - real_); }
  // How far real time is past `t` (negative: early).
  std::int64_t lateness(Ticks t, std::int64_t real_ns) const { return real_ns - due(t); }

  // At emulated time `t`, real time `real_ns`: nanoseconds to sleep before showing `t`.
  // A long stall re-anchors here, so the program's timing resumes rather than fast-forwards.
  std::int64_t sleep_before(Ticks t, std::int64_t real_ns) {
    const std::int64_t late = lateness(t, real_ns);
    if (late > RESYNC_NS) {
      anchor(t, real_ns);
      ++resyncs_;
      return 0;
    }
    return late < 0 ? -late : 0;
  }
  int resyncs() const { return resyncs_; }

 private:
  Ticks emulated_ = 0;
  std::int64_t real_ = 0;
  int resyncs_ = 0;
};
