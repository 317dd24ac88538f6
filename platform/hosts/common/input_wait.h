#pragma once
// How a real-time host waits while the program waits for a key: the emulated clock follows real
// time, the frames on the way present what changed, and between them the host sleeps until an
// event comes or the picture can change again.
#include <algorithm>
#include <cstdint>

#include "platform/hosts/common/realtime_pacer.h"
#include "platform/machine/machine.h"
#include "platform/pc/palette.h"

// The start of the next frame after `frame_number` (which starts at `next_frame_start`) at
// which the picture changes by itself: the cursor's blink while it shows, else blinking text's;
// 0 when nothing blinks.
inline Ticks next_blink_change(std::uint64_t frame_number, Ticks next_frame_start, bool cursor_visible,
                               bool blinking_text) {
  const std::uint64_t period = cursor_visible ? CURSOR_BLINK_FRAMES : blinking_text ? TEXT_BLINK_FRAMES : 0;
  if (period == 0) return 0;
  const std::uint64_t next_frame = frame_number + 1;
  const std::uint64_t change = (next_frame + period - 1) / period * period;
  return next_frame_start + static_cast<Ticks>(change - next_frame) * TICKS_PER_FRAME;
}

class InputWait {
 public:
  // Never longer asleep than this, so that the clock never falls so far behind that it
  // resynchronises.
  static constexpr std::int64_t LONGEST_SLEEP_NS = 100'000'000;

  virtual ~InputWait() = default;

  // Returns once a key or the break waits in `m`'s keyboard.
  void wait_for_input(Machine& m, RealtimePacer& pacer) {
    // The program has just written what its wait shows: the next frame presents it.
    bool presented = false;
    for (;;) {
      take_events(m);
      if (input_waiting(m)) return;
      const std::int64_t now = monotonic_ns();
      if (pacer.action(m.next_frame_start(), now) == RealtimePacer::Action::resync) pacer.resync(m.now(), now);
      while (pacer.real_at(m.next_frame_start()) <= monotonic_ns()) {
        m.idle_step();
        presented = true;
        if (input_waiting(m)) return;
      }
      std::int64_t wake = monotonic_ns() + LONGEST_SLEEP_NS;
      if (!presented) wake = std::min(wake, pacer.real_at(m.next_frame_start()));
      if (const Ticks next = next_picture_change(m); next > 0) wake = std::min(wake, pacer.real_at(next));
      sleep_until(m, wake);
    }
  }

 protected:
  // Hands `m` the keys and breaks that have come in.
  virtual void take_events(Machine& m) = 0;
  // Sleeps until `deadline_ns` (monotonic), or less when an event comes; not at all when one
  // already waits.
  virtual void sleep_until(Machine& m, std::int64_t deadline_ns) = 0;
  // The next frame start at which the picture changes with nothing written; 0: none.
  virtual Ticks next_picture_change(const Machine& m) const = 0;

 private:
  static bool input_waiting(Machine& m) { return !m.keyboard().empty() || m.break_pending(); }
};
