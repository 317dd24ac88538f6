// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The one emulated clock and the events it passes: each frame's start, its retrace start and
// end (where the adapter latches its registers), and the next input its input source has.
#include <algorithm>
#include <cstdint>

#include "platform/pc/timing.h"
#include "platform/pc/frame_timing.h"

// What happens as the clock passes its events; the machine wires these to the adapter and host.
class ClockEvents {
 public:
  // Latches the adapter for the frame starting now and returns that frame's timing.
  virtual const FrameTiming& latch_frame() = 0;
  // Then the frame has started (the host sees it; may throw to end the run).
  virtual void frame_started() = 0;
  virtual void retrace_started() = 0;
  virtual void retrace_ended() = 0;
  // The input source's next input is due now; afterwards it names a later one, or NEVER.
  virtual void input_due() = 0;

 protected:
  ~ClockEvents() = default;
};

// Where input from outside comes from (scripted keys): the clock asks it as it runs.
class InputSource {
 public:
  // When the next input arrives; NEVER: none is scheduled.
  virtual Ticks next_input_time() = 0;

 protected:
  ~InputSource() = default;
};

class Clock {
 public:
  Clock(ClockEvents& events, InputSource& input) : events_(events), input_(input) {}

  Ticks now() const { return now_; }
  void advance(Ticks dt) { advance_to(now_ + dt); }
  // Runs every event up to and including `t`, in order; at equal times the frame's own events
  // come before an input.
  void advance_to(Ticks t);

  // The current frame: its number (0 for the first), start and timing.
  std::uint64_t frame_number() const { return frame_number_; }
  Ticks frame_start() const { return frame_start_; }
  Ticks into_frame() const { return now_ - frame_start_; }
  Ticks next_frame_start() const { return frame_start_ + timing_.frame_ticks(); }

  // The next time anything can arrive from outside: an input or a frame, where a real-time
  // host reads its input.
  Ticks next_input_chance() const { return std::min(next_frame_start(), std::max(now_, input_.next_input_time())); }

 private:
  enum class Latch { FrameStart, RetraceStart, RetraceEnd };

  ClockEvents& events_;
  InputSource& input_;
  Ticks now_ = 0;
  Ticks frame_start_ = 0;
  FrameTiming timing_;
  std::uint64_t frame_number_ = 0;
  bool started_ = false;  // the first frame, at 0, has begun
  Ticks next_latch_ = 0;
  Latch next_kind_ = Latch::FrameStart;
};
