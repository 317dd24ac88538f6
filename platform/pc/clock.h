#pragma once
// The one emulated clock and the events it passes: each frame's start, its retrace start and
// end (where the adapter latches its registers), and the next input a host has announced.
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
  // The input announced with `set_input_due` is due now.
  virtual void input_due() = 0;

 protected:
  ~ClockEvents() = default;
};

class Clock {
 public:
  explicit Clock(ClockEvents& events) : events_(events) {}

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

  // A host's next input (a scripted key) falls due at `at`; NEVER: none.
  void set_input_due(Ticks at) { input_due_ = at; }
  Ticks input_due() const { return input_due_; }
  // The next time anything can arrive from outside: an input or a frame, where a real-time
  // host reads its input.
  Ticks next_input_chance() const { return std::min(next_frame_start(), std::max(now_, input_due_)); }

 private:
  enum class Latch { FrameStart, RetraceStart, RetraceEnd };

  ClockEvents& events_;
  Ticks now_ = 0;
  Ticks frame_start_ = 0;
  FrameTiming timing_;
  std::uint64_t frame_number_ = 0;
  bool started_ = false;  // the first frame, at 0, has begun
  Ticks next_latch_ = 0;
  Latch next_kind_ = Latch::FrameStart;
  Ticks input_due_ = NEVER;
};
