// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/terminal/terminal_core.h"

#include <poll.h>

#include <algorithm>
#include <utility>

#include "platform/machine/machine.h"

TerminalCore::TerminalCore(ScreenWriter writer, OutputQueue& out, RunObserver& observer)
    : writer_(std::move(writer)), out_(out), sender_(out), loop_(*this, *this, observer) {}

void TerminalCore::start_loop(Machine& machine) {
  machine_ = &machine;
  loop_.start(machine);
}

void TerminalCore::finish_loop(Machine& machine) { loop_.finish(machine); }

void TerminalCore::frame(Machine& machine, const DisplayState& display) { loop_.frame(machine, display); }

void TerminalCore::wait_input(Machine& machine) { loop_.wait_input(machine); }

void TerminalCore::tone(Machine& machine, std::uint32_t hz) {
  if (hz == 0) return;
  loop_.catch_up_real_time(machine);
  bell_now();
}

void TerminalCore::bell(Machine& machine) {
  loop_.catch_up_real_time(machine);
  bell_now();
}

void TerminalCore::bell_now() {
  out_.push("\a");
  out_.flush_some();
}

void TerminalCore::show_standard_output(Machine& machine, std::string_view text) {
  const int cols = machine.bios().columns(), rows = machine.bios().rows();
  for (char c : text) {
    const int col = machine.bios().cursor_column(), row = machine.bios().cursor_row();
    Host::standard_output(machine, std::string_view(&c, 1));
    const auto ch = static_cast<std::uint8_t>(c);
    const bool printable = ch != 7 && ch != 8 && ch != 10 && ch != 13;
    if (printable) writer_.mark_plain(col, row);
    if (row == rows - 1 && (ch == 10 || (printable && col == cols - 1))) writer_.scroll_plain_up();
  }
}

void TerminalCore::take(RealtimeLoop& loop, Machine& machine) {
  take_own(loop, machine);
  take_input(loop, machine, woke_ ? revents_ : wait_link(!out_.empty(), 0));
  woke_ = false;
  took_input(loop, machine);
}

void TerminalCore::sleep_until(std::int64_t deadline_ns) {
  int timeout = -1;
  if (deadline_ns != RealtimeLoop::FOREVER)
    timeout =
        static_cast<int>(std::clamp<std::int64_t>((deadline_ns - monotonic_ns() + 999'999) / 1'000'000, 0, 1'000'000));
  revents_ = wait_link(!out_.empty(), hung_up_ ? 0 : timeout);
  woke_ = true;
}

std::int64_t TerminalCore::own_deadline_ns() const {
  std::int64_t wake = -1;
  const auto earliest = [&](std::int64_t t) {
    if (t >= 0) wake = wake < 0 ? t : std::min(wake, t);
  };
  if (auto d = decoder_.deadline()) earliest(*d);
  // While the link holds our bytes, its taking more (POLLOUT) is what wakes us.
  const TerminalLink& link = sender_.link();
  if (machine_ && out_.empty() && link.awaiting() &&
      (sender_.busy() || !(have_shown_ && machine_->vga().snapshot_frame() == shown_)))
    earliest(link.ready_at());
  earliest(own_wake_ns());
  return wake;
}

bool TerminalCore::prepare(Machine&, const DisplayState& display, std::int64_t lateness_ns) {
  pending_ = display;
  staged_ = false;
  if (hung_up_) return false;
  out_.flush_some();
  // A link that is never asked is ready when it has taken what went before; until then its
  // room or its pace wakes us (own_deadline_ns), not every frame.
  if (sender_.link().never_asks() && !out_.empty()) return false;
  if (sender_.busy() || !sender_.ready(monotonic_ns())) return true;
  if (have_shown_ && display == shown_) return false;
  // Late: a picture is dropped while others went lately; the latest is always sent.
  if (lateness_ns > 2 * FRAME_NS && monotonic_ns() - last_present_ns_ < 100'000'000) return false;
  staged_ = compose(display);
  return staged_;
}

void TerminalCore::show(Machine&, std::int64_t) {
  if (staged_) {
    staged_ = false;
    send_composed(false);
  } else {
    send_when_ready(pending_);
  }
}

bool TerminalCore::compose(const DisplayState& display) {
  scratch_.clear();
  writer_.compose(display, scratch_);
  shown_ = display;
  have_shown_ = true;
  return !scratch_.empty();
}

void TerminalCore::present(const DisplayState& display, bool final_frame) {
  if (hung_up_) return;
  if (final_frame && sender_.busy()) {
    // Part of the last frame never went: what the terminal shows is not known any more.
    sender_.drop();
    writer_.invalidate();
  }
  if (sender_.busy()) return;
  if (!final_frame && have_shown_ && display == shown_) return;
  if (!compose(display)) return;
  send_composed(final_frame);
}

void TerminalCore::send_composed(bool final_frame) {
  sending_frame();
  last_present_ns_ = monotonic_ns();
  if (machine_) loop_.observer().presented(*machine_);
  if (final_frame) {
    sender_.send_whole(scratch_);
  } else {
    sender_.send(scratch_, last_present_ns_);
  }
}

// Sends what is due when the terminal has taken what went before: the rest of a frame, or a
// new frame of `display`.
void TerminalCore::send_when_ready(const DisplayState& display) {
  if (!sender_.ready(monotonic_ns())) return;
  if (sender_.busy()) {
    sender_.send_piece(monotonic_ns());
  } else {
    present(display, false);
  }
}

void TerminalCore::redraw() {
  sender_.drop();
  writer_.invalidate();
  have_shown_ = false;
  // The stall is not the program's: its timing resumes from here.
  if (machine_) loop_.restart_clock(*machine_);
  if (machine_) present(machine_->vga().snapshot_frame(), false);
}

bool TerminalCore::read_input() {
  input_.clear();
  return read_link(input_);
}

void TerminalCore::take_input(RealtimeLoop& loop, Machine& machine, short revents) {
  if (revents & POLLOUT) out_.flush_some();
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    if (!read_input()) {
      hung_up_ = true;
      link_lost(machine);  // ends the run
    }
    decoder_.feed(input_, monotonic_ns(), events_);
  }
  // Such a link that has taken all it was given gets the rest of the frame, or the picture
  // as it is now, at once: the link is not left idle until the next frame's time.
  if (sender_.link().never_asks() && machine_ && sender_.ready(monotonic_ns())) {
    if (sender_.busy()) {
      sender_.send_piece(monotonic_ns());
    } else {
      present(machine_->vga().snapshot_frame(), false);
    }
  }
  decoder_.tick(monotonic_ns(), events_);
  for (const HostKey& e : events_) {
    switch (e.kind) {
      case HostKey::Kind::key: loop.key(e.key); break;
      case HostKey::Kind::break_key: loop.break_key(machine); break;
      case HostKey::Kind::terminal_answer: sender_.link().answered(monotonic_ns()); break;
      case HostKey::Kind::suspend: own_key_event(e); break;
      case HostKey::Kind::cursor_report:  // one nobody waits for any more
      case HostKey::Kind::none: break;
    }
  }
  events_.clear();
}
