// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/terminal/terminal_host.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <time.h>

#include "platform/machine/host.h"
#include "platform/machine/machine.h"
#include "platform/hosts/common/exit_paths.h"
#include "platform/hosts/common/host_run.h"
#include "platform/hosts/common/realtime_loop.h"
#include "platform/hosts/common/realtime_pacer.h"
#include "platform/hosts/terminal/color_choice.h"
#include "platform/hosts/terminal/frame_sender.h"
#include "platform/hosts/terminal/key_decoder.h"
#include "platform/hosts/terminal/screen_writer.h"
#include "platform/hosts/terminal/signals.h"
#include "platform/hosts/terminal/terminal_link.h"
#include "platform/hosts/terminal/terminal_modes.h"
#include "platform/hosts/terminal/tty.h"

namespace {

constexpr int FINAL_FLUSH_MS = 2000;
constexpr std::int64_t CURSOR_QUERY_WAIT_NS = 300'000'000;
constexpr std::int64_t ANSWERS_AT_EXIT_WAIT_NS = std::int64_t{terminal_restore::WAIT_MS} * 1'000'000;

class TerminalHost final : public RunHost, private EventSource, private FramePresenter {
 public:
  TerminalHost(Tty& tty, SignalWatcher& signals, const TerminalCaps& caps, RunObserver& observer)
      : tty_(tty),
        signals_(signals),
        raw_(tty.fd()),
        out_(tty.fd()),
        waiter_(tty.fd(), signals.wake_fd()),
        sender_(out_),
        loop_(*this, *this, observer) {
    const char* colorterm = std::getenv("COLORTERM");
    const char* term = std::getenv("TERM");
    const char* no_color = std::getenv("NO_COLOR");
    writer_ =
        ScreenWriter(choose_color_depth(colorterm ? colorterm : "", term ? term : "", no_color && *no_color, caps));
    writer_.set_erase_uses_background(caps.erase_uses_background);
    stdout_is_terminal_ = tty.is_same_terminal(STDOUT_FILENO);
  }

  bool ready() const { return raw_.ok(); }

  void start(Machine& machine) override {
    machine_ = &machine;
    terminal_restore::arm(tty_.fd(), raw_.saved());
    // Only the rows above the shell's cursor, and its own row when something stands left of
    // it, hold what it showed; without an answer, all of them.
    const Tty::Size size = tty_.size();
    const auto [cursor_row, cursor_col] = query_cursor();
    const int used = cursor_row <= 0 ? size.rows : cursor_col > 1 ? cursor_row : cursor_row - 1;
    enter_screen(std::min(used, size.rows));
    loop_.start(machine);
  }

  // The last screen stays; the terminal gets its modes back.
  void finish(Machine& machine) override {
    loop_.finish(machine);
    if (!hung_up_) leave_screen();
    terminal_restore::disarm();
    // Replies the terminal is still sending must reach us, not the shell: give them a moment.
    std::string junk;
    pollfd p{tty_.fd(), POLLIN, 0};
    while (::poll(&p, 1, 20) > 0 && tty_.read_available(junk) && junk.size() < (1u << 20)) {
    }
    raw_.suspend();  // cooked again, for what is reported next
    loop_.observer().finished(machine, out_.bytes_written());
  }

  int terminating_signal() const { return terminate_signal_; }

  // --- Host
  void frame(Machine& machine, const DisplayState& display) override { loop_.frame(machine, display); }
  void wait_input(Machine& machine) override { loop_.wait_input(machine); }

  // Heard when the program sounds it, not when it ran ahead of real time.
  void tone(Machine& machine, std::uint32_t hz) override {
    if (hz == 0) return;
    loop_.catch_up_real_time(machine);
    bell_now();
  }
  void bell(Machine& machine) override {
    loop_.catch_up_real_time(machine);
    bell_now();
  }

  void standard_output(Machine& machine, std::string_view text) override {
    if (!stdout_is_terminal_) {
      while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.remove_prefix(static_cast<std::size_t>(n));
      }
      return;
    }
    // On the screen at the console cursor, as DOS puts it, but drawn in the terminal's own
    // colours so it reads even on a faded palette.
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

 private:
  std::string leave_bytes() const {
    return terminal_modes::leave(writer_.lowest_used_row(), writer_.terminal_rows(), writer_.notice_row());
  }

  // Sets the modes (again: after a stop the shell has put back its own) and redraws from
  // scratch, pushing `push` rows into the scrollback first.
  void enter_screen(int push) {
    const Tty::Size size = tty_.size();
    writer_.set_terminal_size(size.columns, size.rows);
    writer_.invalidate();
    out_.push(terminal_modes::enter(size.rows, push));
    terminal_restore::set_bytes(leave_bytes());
  }

  // The last screen stays; the prompt goes below it. Unsent frames may be dropped, the
  // restore bytes never: they wait for a slow terminal much longer than the frames do.
  void leave_screen() {
    out_.flush_all(FINAL_FLUSH_MS);
    if (!out_.empty()) {
      // Queries in what is dropped are never answered.
      sender_.link().forget(out_.drop_unsent(TerminalLink::QUERY));
      out_.push("\x18");  // ends a sequence the dropped bytes may have cut in half
    }
    out_.push(leave_bytes());
    // A terminal that answers says when it has read the restore bytes too, and its answers
    // then reach us rather than the shell.
    TerminalLink& link = sender_.link();
    const bool ask = link.answers();
    if (ask && link.sent(0, monotonic_ns())) out_.push(TerminalLink::QUERY);
    out_.flush_all(terminal_restore::WAIT_MS);
    const std::int64_t until = monotonic_ns() + ANSWERS_AT_EXIT_WAIT_NS;
    while (ask && link.awaiting() && !hung_up_ && monotonic_ns() < until) {
      pollfd p{tty_.fd(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>((until - monotonic_ns()) / 1'000'000) + 1) <= 0) break;
      if (!read_tty()) break;
      decoder_.feed(input_, monotonic_ns(), events_);
      for (const HostKey& e : events_) {
        if (e.kind == HostKey::Kind::terminal_answer) link.answered(monotonic_ns());
      }
      events_.clear();
    }
  }

  // Asks the terminal where its cursor is: the 1-based row and column, or 0s when it does
  // not answer soon. Keys that come meanwhile wait in events_ for the first poll.
  std::pair<int, int> query_cursor() {
    static constexpr std::string_view QUERY = "\x1b[6n";
    if (::write(tty_.fd(), QUERY.data(), QUERY.size()) != static_cast<ssize_t>(QUERY.size())) return {0, 0};
    decoder_.expect_cursor_report();  // a late answer must not be taken for a key either
    const std::int64_t until = monotonic_ns() + CURSOR_QUERY_WAIT_NS;
    while (true) {
      const auto report = std::find_if(events_.begin(), events_.end(),
                                       [](const HostKey& e) { return e.kind == HostKey::Kind::cursor_report; });
      if (report != events_.end()) {
        events_.erase(report);
        return {decoder_.cursor_report().row, decoder_.cursor_report().column};
      }
      const std::int64_t left = until - monotonic_ns();
      if (left <= 0) break;
      pollfd p{tty_.fd(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>((left + 999'999) / 1'000'000)) <= 0) continue;
      if (!read_tty()) break;
      decoder_.feed(input_, monotonic_ns(), events_);
    }
    return {0, 0};
  }

  // --- EventSource
  void take(RealtimeLoop& loop, Machine& machine) override {
    handle_signals(loop, machine);
    read_input(loop, machine, woke_ ? revents_ : waiter_.wait(!out_.empty(), 0));
    woke_ = false;
    // A Ctrl-Z just read stops the program now: an idle program may not wake again until
    // the next key.
    if (stop_requested_) handle_signals(loop, machine);
  }
  void sleep_until(std::int64_t deadline_ns) override {
    int timeout = -1;
    if (deadline_ns != RealtimeLoop::FOREVER)
      timeout = static_cast<int>(
          std::clamp<std::int64_t>((deadline_ns - monotonic_ns() + 999'999) / 1'000'000, 0, 1'000'000));
    revents_ = waiter_.wait(!out_.empty(), hung_up_ ? 0 : timeout);
    woke_ = true;
  }
  std::int64_t own_deadline_ns() const override {
    std::int64_t wake = -1;
    if (auto d = decoder_.deadline()) wake = *d;
    // While the kernel holds our bytes, its taking more (POLLOUT) is what wakes us.
    const TerminalLink& link = sender_.link();
    if (machine_ && out_.empty() && link.awaiting() &&
        (sender_.busy() || !(have_shown_ && machine_->vga().snapshot_frame() == shown_))) {
      wake = wake < 0 ? link.ready_at() : std::min(wake, link.ready_at());
    }
    return wake;
  }

  // --- FramePresenter: a frame shows something when it changes what the terminal shows
  // (whole rows: most scan-line steps of a scroll change nothing), or while the terminal still
  // takes an earlier one.
  bool prepare(Machine&, const DisplayState& display, std::int64_t lateness_ns) override {
    pending_ = display;
    staged_ = false;
    if (hung_up_) return false;
    out_.flush_some();
    if (sender_.busy() || !sender_.ready(monotonic_ns())) return true;
    if (have_shown_ && display == shown_) return false;
    // Late: a picture is dropped while others went lately; the latest is always sent.
    if (lateness_ns > 2 * FRAME_NS && monotonic_ns() - last_present_ns_ < 100'000'000) return false;
    staged_ = compose(display);
    return staged_;
  }
  void show(Machine&, std::int64_t) override {
    if (staged_) {
      staged_ = false;
      send_composed(false);
    } else {
      send_when_ready(pending_);
    }
  }
  void show_final(Machine&, const DisplayState& display) override { present(display, true); }

  // Composes `display` into scratch_; true when it differs from what the terminal shows.
  bool compose(const DisplayState& display) {
    scratch_.clear();
    writer_.compose(display, scratch_);
    shown_ = display;
    have_shown_ = true;
    return !scratch_.empty();
  }

  // Composes the picture into the frame to send, when it differs from what was sent. The
  // last frame goes out whole; others go out in pieces the link can take (send_piece).
  void present(const DisplayState& display, bool final_frame) {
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

  void send_composed(bool final_frame) {
    terminal_restore::set_bytes(leave_bytes());
    last_present_ns_ = monotonic_ns();
    if (machine_) loop_.observer().presented(*machine_);
    if (final_frame) {
      sender_.send_whole(scratch_);
    } else {
      sender_.send(scratch_, last_present_ns_);
    }
  }

  // Sends what is due when the terminal has taken what went before: the rest of a frame, or
  // a new frame of `display`.
  void send_when_ready(const DisplayState& display) {
    if (!sender_.ready(monotonic_ns())) return;
    if (sender_.busy()) {
      sender_.send_piece(monotonic_ns());
    } else {
      present(display, false);
    }
  }

  void bell_now() {
    out_.push("\a");
    out_.flush_some();
  }

  // What the terminal has sent, in input_; false when it has hung up.
  bool read_tty() {
    input_.clear();
    const bool up = tty_.read_available(input_);
    raw_.uncook(input_);
    return up;
  }

  // Decodes what the terminal sent (`revents` of its wait) and hands it to the loop.
  void read_input(RealtimeLoop& loop, Machine& machine, short revents) {
    if (revents & POLLOUT) out_.flush_some();
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!read_tty()) hang_up(machine);
      decoder_.feed(input_, monotonic_ns(), events_);
    }
    decoder_.tick(monotonic_ns(), events_);
    for (const HostKey& e : events_) {
      switch (e.kind) {
        case HostKey::Kind::key: loop.key(e.key); break;
        case HostKey::Kind::break_key: loop.break_key(machine); break;
        case HostKey::Kind::suspend: stop_requested_ = true; break;
        case HostKey::Kind::terminal_answer: sender_.link().answered(monotonic_ns()); break;
        case HostKey::Kind::cursor_report:  // one nobody waits for any more
        case HostKey::Kind::none: break;
      }
    }
    events_.clear();
  }

  void hang_up(Machine& machine) {
    hung_up_ = true;
    if (terminate_signal_ == 0) terminate_signal_ = SIGHUP;
    machine.halt(128 + SIGHUP);
  }

  void handle_signals(RealtimeLoop& loop, Machine& machine) {
    SignalWatcher::Pending p = signals_.take();
    if (p.terminate != 0 && terminate_signal_ == 0) {
      terminate_signal_ = p.terminate;
      machine.halt(128 + p.terminate);
    }
    if (p.interrupt) loop.break_key(machine);
    if (p.stop || stop_requested_) {
      stop_requested_ = false;
      suspend();
    }
    if (p.resumed) {  // continued after a stop we did not see coming: modes as the shell left them
      raw_.resume();
      enter_screen(0);
      redraw();
    }
    if (p.resize) redraw();
  }

  void suspend() {
    leave_screen();
    raw_.suspend();
    signals_.stop_now();
    signals_.take();  // the SIGCONT that woke us
    raw_.resume();
    enter_screen(0);
    redraw();
  }

  void redraw() {
    sender_.drop();  // a frame for the old size, or for a screen the shell has changed
    const Tty::Size size = tty_.size();
    writer_.set_terminal_size(size.columns, size.rows);
    writer_.invalidate();
    have_shown_ = false;
    // The stall is not the program's: its timing resumes from here.
    if (machine_) loop_.restart_clock(*machine_);
    if (machine_) present(machine_->vga().snapshot_frame(), false);
  }

  Tty& tty_;
  SignalWatcher& signals_;
  RawMode raw_;
  OutputQueue out_;
  TtyWaiter waiter_;
  FrameSender sender_;
  ScreenWriter writer_;
  KeyDecoder decoder_;
  RealtimeLoop loop_;
  Machine* machine_ = nullptr;
  std::vector<HostKey> events_;
  std::string input_, scratch_;
  DisplayState shown_, pending_;
  bool have_shown_ = false, staged_ = false, woke_ = false;
  short revents_ = 0;
  bool stdout_is_terminal_ = false;
  bool stop_requested_ = false;
  bool hung_up_ = false;
  int terminate_signal_ = 0;
  std::int64_t last_present_ns_ = 0;
};

const char* program_name() { return program_invocation_short_name ? program_invocation_short_name : "program"; }

}  // namespace

int run_terminal_program(void (*entry)()) { return run_terminal_program(entry, RunObserver::none()); }

int run_terminal_program(void (*entry)(), RunObserver& observer) {
  auto tty = Tty::open();
  if (!tty) {
    std::fprintf(stderr, "%s: needs a terminal to run in (/dev/tty: %s)\n", program_name(), std::strerror(errno));
    return 1;
  }
  const char* term = std::getenv("TERM");
  const TerminalCaps caps = read_terminal_caps(term ? term : "");
  if (const char* why = unusable_terminal(term ? term : "", caps)) {
    std::fprintf(stderr, "%s: needs a terminal that can move its cursor, such as xterm (%s; TERM=%s)\n", program_name(),
                 why, term ? term : "");
    return 1;
  }
  int code = 0;
  int signal_to_raise = 0;
  {
    exit_paths::FatalSignalGuard fatal(terminal_restore::run, SignalWatcher::HANDLED);
    SignalWatcher signals;
    TerminalHost host(*tty, signals, caps, observer);
    if (!host.ready()) {
      std::fprintf(stderr, "%s: cannot set up the terminal: %s\n", program_name(), std::strerror(errno));
      return 1;
    }
    code = run_on_host(host, entry, program_name()).code;
    signal_to_raise = host.terminating_signal();
  }
  if (signal_to_raise != 0) {
    // Die of the signal, as the shell expects, now that the terminal is back.
    exit_paths::end_by_signal(signal_to_raise);
  }
  return code;
}
