// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pc/clock.h"

#include <algorithm>

// Walks emulated time from event to event, cycling through frame start, retrace start and retrace
// end with due inputs in between, until nothing is left at or before `t`.
void Clock::advance_to(Ticks t) {
  while (true) {
    const Ticks input = input_.next_input_time();
    if (std::min(next_latch_, input) > t) break;
    if (input < next_latch_) {
      now_ = std::max(now_, input);
      events_.input_due();
      continue;
    }
    now_ = std::max(now_, next_latch_);
    switch (next_kind_) {
      case Latch::FrameStart:
        if (started_) ++frame_number_;
        started_ = true;
        frame_start_ = next_latch_;
        timing_ = events_.latch_frame();
        // Set before the host sees the frame: if that throws, a later call goes on to the retrace
        // instead of repeating this frame.
        next_latch_ = frame_start_ + timing_.retrace_start_ticks();
        next_kind_ = Latch::RetraceStart;
        events_.frame_started();
        break;
      case Latch::RetraceStart:
        next_latch_ = frame_start_ + timing_.retrace_end_ticks();
        next_kind_ = Latch::RetraceEnd;
        events_.retrace_started();
        break;
      case Latch::RetraceEnd:
        next_latch_ = frame_start_ + timing_.frame_ticks();
        next_kind_ = Latch::FrameStart;
        events_.retrace_ended();
        break;
    }
  }
  // A `t` already past leaves the time unchanged.
  now_ = std::max(now_, t);
}
