// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/common/realtime_loop.h"

#include <algorithm>

#include "platform/pc/palette.h"

RunObserver& RunObserver::none() {
  static RunObserver nobody;
  return nobody;
}

bool shows_blinking_text(const DisplayState& d) {
  if (!d.text || !d.blink_enabled()) return false;
  const std::size_t cells = std::size_t(d.columns()) * std::size_t(d.rows() + 2);
  for (std::size_t i = 0; i < cells; ++i)
    if ((*d.text)[2 * ((d.start_address + i) % TEXT_MEMORY_CELLS) + 1] & 0x80) return true;
  return false;
}

Ticks next_blink_change(std::uint64_t frame_number, Ticks next_frame_start, const DisplayState& display) {
  const std::uint64_t period = display.cursor_visible()       ? CURSOR_BLINK_FRAMES
                               : shows_blinking_text(display) ? TEXT_BLINK_FRAMES
                                                              : 0;
  if (period == 0) return 0;
  const std::uint64_t next_frame = frame_number + 1;
  const std::uint64_t change = (next_frame + period - 1) / period * period;
  return next_frame_start + static_cast<Ticks>(change - next_frame) * TICKS_PER_FRAME;
}

void RealtimeLoop::frame(Machine& m, const DisplayState& display) {
  observer_.frame(m);
  take(m);
  if (closing_) {
    // Unpaced: the program runs to its end as fast as it can, through its own break path.
    if (m.now() - closed_at_ > CLOSE_RUN_LIMIT) m.halt(CLOSED_EXIT_CODE);
    return;
  }
  if (catching_up_) return;  // the waited-for picture is shown once the clock has caught up
  std::int64_t now = source_.now_ns();
  const int resyncs = pacer_.resyncs();
  pacer_.sleep_before(m.now(), now);  // resynchronises when far behind
  if (pacer_.resyncs() != resyncs) observer_.resynced(m);
  const std::int64_t lateness = pacer_.lateness(m.now(), now);
  const bool shows = presenter_.prepare(m, display, lateness);
  // A frame that shows nothing new needs no wake-up: run on, ahead of real time.
  if (!shows && -lateness < MAX_AHEAD_NS) return;
  sleep_until_due(m, m.now());
  if (closing_ || !shows) return;
  presenter_.show(m, pacer_.lateness(m.now(), source_.now_ns()));
}

void RealtimeLoop::wait_input(Machine& m) {
  observer_.waiting_for_key(m);
  for (;;) {
    take(m);
    if (input_waiting(m)) break;
    if (closing_) {
      // A program that has taken the break and still waits: its clock runs on to the limit.
      m.idle_step();
      continue;
    }
    if (pacer_.real_at(m.now()) > source_.now_ns()) {
      // Ran ahead: what it drew shows at its time, or at once when a key comes.
      sleep_until_due(m, m.now());
      continue;
    }
    catch_up(m);
    if (input_waiting(m) || closing_) continue;
    // The program is idle: show what it has drawn now, not at the next frame.
    if (presenter_.prepare(m, m.vga().snapshot_frame(), 0)) presenter_.show(m, 0);
    std::int64_t wake = FOREVER;
    if (const Ticks next = presenter_.next_change(m); next > 0) wake = pacer_.real_at(next);
    if (const std::int64_t own = source_.own_deadline_ns(); own >= 0) wake = std::min(wake, own);
    source_.sleep_until(wake);
  }
  if (!closing_) catch_up(m);
}

void RealtimeLoop::catch_up_real_time(Machine& m) {
  if (!closing_ && !catching_up_) sleep_until_due(m, m.now());
}

void RealtimeLoop::finish(Machine& m) {
  if (closing_) return;
  // A run that ended ahead of real time shows its last screen at its time, or at once when
  // a key comes. A halt meanwhile (a signal, a second close) only ends the wait.
  try {
    catch_up_real_time(m);
  } catch (const ProgramExit&) {
  }
  if (closing_) return;
  presenter_.show_final(m, m.vga().snapshot_frame());
}

void RealtimeLoop::key(Keystroke k) {
  if (keys_.size() < MAX_QUEUED_KEYS) keys_.push_back(k);
  key_came_ = true;
}

void RealtimeLoop::break_key(Machine& m) {
  keys_.clear();
  key_came_ = true;
  m.press_break();
}

void RealtimeLoop::close(Machine& m) {
  if (closing_) m.halt(CLOSED_EXIT_CODE);
  closing_ = true;
  closed_at_ = m.now();
  keys_.clear();
  m.press_break();
}

void RealtimeLoop::take(Machine& m) {
  source_.take(*this, m);
  deliver(m);
}

void RealtimeLoop::deliver(Machine& m) {
  while (!keys_.empty() && m.keyboard().size() < KeyboardBuffer::CAPACITY) {
    m.key(keys_.front());
    keys_.pop_front();
  }
}

void RealtimeLoop::sleep_until_due(Machine& m, Ticks t) {
  for (;;) {
    const std::int64_t now = source_.now_ns();
    const std::int64_t due = pacer_.real_at(t);
    if (now >= due) break;
    // A key that came since the last wait is answered at once: the clock goes on from here
    // rather than waiting for a picture that ran ahead.
    if (key_came_ && due - now > FRAME_NS) {
      pacer_.resync(t, now);
      break;
    }
    std::int64_t wake = due;
    if (const std::int64_t own = source_.own_deadline_ns(); own >= 0) wake = std::min(wake, own);
    source_.sleep_until(wake);
    take(m);
    if (closing_) break;
  }
  key_came_ = false;
}

void RealtimeLoop::catch_up(Machine& m) {
  const std::int64_t now = source_.now_ns();
  Ticks target = pacer_.emulated_at(now);
  // Rounded down twice (real to emulated and back): the tick that is due exactly now counts.
  if (pacer_.real_at(target + 1) <= now) ++target;
  if (target <= m.now()) return;
  if (target - m.now() > MAX_CATCH_UP) {
    target = m.now() + MAX_CATCH_UP;
    pacer_.resync(target, now);
  }
  struct Flag {
    bool& f;
    explicit Flag(bool& b) : f(b) { f = true; }
    ~Flag() { f = false; }
  } catching(catching_up_);
  m.advance_to(target);
}
