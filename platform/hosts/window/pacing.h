#pragma once
// Emulated time against the real monotonic clock: when a frame is due, and when the two have
// drifted so far apart (a stall, a suspend) that the emulation should not race to catch up.
#include <cstdint>

#include "platform/timing.h"

class Pacer {
 public:
  static constexpr std::int64_t RESYNC_NS = 500'000'000;  // further behind than this: start afresh
  static inline const std::int64_t FRAME_NS = ticks_to_ns(TICKS_PER_FRAME);

  Pacer(Ticks emulated, std::int64_t real_ns) { resync(emulated, real_ns); }

  void resync(Ticks emulated, std::int64_t real_ns) {
    base_ticks_ = emulated;
    base_ns_ = real_ns;
  }
  // The real time at which emulated time `t` is due.
  std::int64_t real_at(Ticks t) const { return base_ns_ + ticks_to_ns(t - base_ticks_); }
  // The emulated time that is due at real time `real_ns`.
  Ticks due_at(std::int64_t real_ns) const { return base_ticks_ + ns_to_ticks(real_ns - base_ns_); }

  // What a frame starting at emulated time `t` should do at real time `real_ns`: sleep until
  // the returned time (ahead), run on (behind, catching up) or resynchronise (far behind).
  enum class Action { sleep, run, resync };
  Action action(Ticks t, std::int64_t real_ns) const {
    const std::int64_t lag = real_ns - real_at(t);
    if (lag < 0) return Action::sleep;
    return lag > RESYNC_NS ? Action::resync : Action::run;
  }
  // Late by more than a frame: a picture presented now would already be stale.
  bool late(Ticks t, std::int64_t real_ns) const { return real_ns - real_at(t) > FRAME_NS; }

 private:
  Ticks base_ticks_ = 0;
  std::int64_t base_ns_ = 0;
};
