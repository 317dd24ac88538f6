// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The one waiting loop of every host that runs in real time. A host supplies where its events
// come from and how it waits for them (EventSource), and how it shows a frame (FramePresenter);
// the loop paces the emulated clock against real time, keeps the keys that wait for room in
// the BIOS buffer, turns a close into the break and then runs the program ahead unpaced until
// it ends, and presents the display as the program left it at the end of the run.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/pc/display_state.h"
#include "platform/pc/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/hosts/common/realtime_pacer.h"
#include "platform/hosts/common/run_observer.h"

class RealtimeLoop;

class EventSource {
 public:
  virtual ~EventSource() = default;
  // The real monotonic clock, in nanoseconds.
  virtual std::int64_t now_ns() { return monotonic_ns(); }
  // Hands `loop` what has come in (keys, the break, a close), without waiting.
  virtual void take(RealtimeLoop& loop, Machine& m) = 0;
  // Waits until `deadline_ns`, or less when an event comes; not at all when one already
  // waits in any queue the source reads.
  virtual void sleep_until(std::int64_t deadline_ns) = 0;
  // A time of the source's own at which it needs to run again (a lone Esc's timeout, room
  // on a slow link); -1: none.
  virtual std::int64_t own_deadline_ns() const { return -1; }
};

class FramePresenter {
 public:
  virtual ~FramePresenter() = default;
  // Makes the picture of `display` ready to show; true when it shows something new, which
  // then waits for its time. `lateness_ns` > 0: real time is that far past the picture's.
  virtual bool prepare(Machine& m, const DisplayState& display, std::int64_t lateness_ns) = 0;
  // Shows what prepare() made ready.
  virtual void show(Machine& m, std::int64_t lateness_ns) = 0;
  // The run has ended: shows `display`, the screen as the program left it, whatever was
  // shown or left unsent before.
  virtual void show_final(Machine& m, const DisplayState& display) = 0;
  // While the program waits for a key: the frame start at which the picture changes by
  // itself (a blink phase); 0: never.
  virtual Ticks next_change(const Machine&) const { return 0; }
};

// The start of the next frame after `frame_number` (which starts at `next_frame_start`) at
// which `display` changes by itself: the cursor's blink while it shows, else that of text whose
// attribute blinks, where blinking is on and such text is on the screen; 0 when nothing blinks.
// Every host that wakes for a blink wakes by this rule.
Ticks next_blink_change(std::uint64_t frame_number, Ticks next_frame_start, const DisplayState& display);
// True when a cell on the screen (the rows a smooth scroll may bring in included) has the
// blink attribute and blinking is on.
bool shows_blinking_text(const DisplayState& display);

class RealtimeLoop {
 public:
  // Keys typed ahead or pasted beyond this many are dropped.
  static constexpr std::size_t MAX_QUEUED_KEYS = 4096;
  // Frames that show nothing new run ahead of real time by up to this much, so that a host
  // that shows only some changes (a terminal, whole rows) wakes only for those.
  static constexpr std::int64_t MAX_AHEAD_NS = 300'000'000;
  // A deadline that never comes: EventSource::sleep_until waits for an event alone.
  static constexpr std::int64_t FOREVER = INT64_MAX;
  // After a close, the program runs unpaced to its end through its own break path; one that
  // has not ended after this much emulated time is halted.
  static constexpr Ticks CLOSE_RUN_LIMIT = ms_to_ticks(5000);
  // A run a close had to halt ends as one the break stopped.
  static constexpr int CLOSED_EXIT_CODE = BREAK_EXIT_CODE;
  // Emulated time that stood still while the program waited is caught up by at most this.
  static constexpr Ticks MAX_CATCH_UP = ms_to_ticks(2000);

  RealtimeLoop(EventSource& source, FramePresenter& presenter, RunObserver& observer = RunObserver::none())
      : source_(source), presenter_(presenter), observer_(observer) {}

  // Emulated time starts now.
  void start(Machine& m) {
    pacer_.resync(m.now(), source_.now_ns());
    observer_.started(m);
  }

  // --- what the host's Host methods call
  void frame(Machine& m, const DisplayState& display);
  void wait_input(Machine& m);
  // Before something the user hears or sees at once (a tone): emulated time that ran ahead
  // waits for real time.
  void catch_up_real_time(Machine& m);
  // The run has ended: the screen as the program left it is shown (not after a close).
  void finish(Machine& m);

  // --- what the source calls from take()
  void key(Keystroke k);
  // The break key: keys typed before it are dropped, as the program drops them.
  void break_key(Machine& m);
  // The window was closed (or the display went away): the break, then the run goes unpaced.
  // A second close halts at once.
  void close(Machine& m);
  // A stall that is not the program's (a stop, a resize): its timing resumes from now.
  void restart_clock(Machine& m) { pacer_.resync(m.now(), source_.now_ns()); }

  bool closing() const { return closing_; }
  std::size_t queued_keys() const { return keys_.size(); }
  // Whom the host tells what it showed.
  RunObserver& observer() const { return observer_; }

 private:
  void take(Machine& m);
  void deliver(Machine& m);
  static bool input_waiting(Machine& m) { return !m.keyboard().empty() || m.break_pending(); }
  // Sleeps until emulated time `t` is due, taking events meanwhile; a key that comes ends
  // the sleep at once, and the clock goes on from there.
  void sleep_until_due(Machine& m, Ticks t);
  // Emulated time that stood still while the program waited is brought up to real time.
  void catch_up(Machine& m);

  EventSource& source_;
  FramePresenter& presenter_;
  RunObserver& observer_;
  RealtimePacer pacer_;
  std::deque<Keystroke> keys_;
  bool closing_ = false, catching_up_ = false, key_came_ = false;
  Ticks closed_at_ = 0;
};
