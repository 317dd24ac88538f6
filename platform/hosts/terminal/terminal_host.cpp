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
#include "platform/hosts/terminal/terminal_core.h"
#include "platform/hosts/terminal/terminal_link.h"
#include "platform/hosts/terminal/terminal_modes.h"
#include "platform/hosts/terminal/tty.h"

namespace {

constexpr int FINAL_FLUSH_MS = 2000;
constexpr std::int64_t CURSOR_QUERY_WAIT_NS = 300'000'000;
constexpr std::int64_t ANSWERS_AT_EXIT_WAIT_NS = std::int64_t{terminal_restore::WAIT_MS} * 1'000'000;

// The controlling terminal's ends of the terminal core: the tty, its modes and the signals.
class TerminalHost final : public TerminalCore {
 public:
  TerminalHost(Tty& tty, SignalWatcher& signals, const TerminalCaps& caps, RunObserver& observer)
      : TerminalCore(writer_for(caps), queue_, observer),
        tty_(tty),
        signals_(signals),
        raw_(tty.fd()),
        queue_(tty.fd()),
        waiter_(tty.fd(), signals.wake_fd()) {
    writer_.set_erase_uses_background(caps.erase_uses_background);
    stdout_is_terminal_ = tty.is_same_terminal(STDOUT_FILENO);
  }

  bool ready() const { return raw_.ok(); }

  void start(Machine& machine) override {
    terminal_restore::arm(tty_.fd(), raw_.saved());
    // Only the rows above the shell's cursor, and its own row when something stands left of
    // it, hold what it showed; without an answer, all of them.
    const Tty::Size size = tty_.size();
    const auto [cursor_row, cursor_col] = query_cursor();
    const int used = cursor_row <= 0 ? size.rows : cursor_col > 1 ? cursor_row : cursor_row - 1;
    enter_screen(std::min(used, size.rows));
    start_loop(machine);
  }

  // The last screen stays; the terminal gets its modes back.
  void finish(Machine& machine) override {
    finish_loop(machine);
    if (!hung_up()) leave_screen();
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

  void standard_output(Machine& machine, std::string_view text) override {
    if (stdout_is_terminal_) {
      show_standard_output(machine, text);
      return;
    }
    while (!text.empty()) {
      const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  static ScreenWriter writer_for(const TerminalCaps& caps) {
    const char* colorterm = std::getenv("COLORTERM");
    const char* term = std::getenv("TERM");
    const char* no_color = std::getenv("NO_COLOR");
    return ScreenWriter(choose_color_depth(colorterm ? colorterm : "", term ? term : "", no_color && *no_color, caps));
  }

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
    while (ask && link.awaiting() && !hung_up() && monotonic_ns() < until) {
      pollfd p{tty_.fd(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>((until - monotonic_ns()) / 1'000'000) + 1) <= 0) break;
      if (!read_input()) break;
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
      if (!read_input()) break;
      decoder_.feed(input_, monotonic_ns(), events_);
    }
    return {0, 0};
  }

  // --- the terminal's ends of the core
  bool read_link(std::string& into) override {
    const bool up = tty_.read_available(into);
    raw_.uncook(into);
    return up;
  }
  short wait_link(bool want_output, int timeout_ms) override { return waiter_.wait(want_output, timeout_ms); }
  void link_lost(Machine& machine) override {
    if (terminate_signal_ == 0) terminate_signal_ = SIGHUP;
    machine.halt(128 + SIGHUP);
  }
  void take_own(RealtimeLoop& loop, Machine& machine) override { handle_signals(loop, machine); }
  void own_key_event(const HostKey& e) override {
    if (e.kind == HostKey::Kind::suspend) stop_requested_ = true;
  }
  // A Ctrl-Z just read stops the program now: an idle program may not wake again until the
  // next key.
  void took_input(RealtimeLoop& loop, Machine& machine) override {
    if (stop_requested_) handle_signals(loop, machine);
  }
  void sending_frame() override { terminal_restore::set_bytes(leave_bytes()); }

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
      redraw_at_size();
    }
    if (p.resize) redraw_at_size();
  }

  void suspend() {
    leave_screen();
    raw_.suspend();
    signals_.stop_now();
    signals_.take();  // the SIGCONT that woke us
    raw_.resume();
    enter_screen(0);
    redraw_at_size();
  }

  // Everything again at the terminal's size now (a frame for the old size, or for a screen
  // the shell has changed, is dropped).
  void redraw_at_size() {
    const Tty::Size size = tty_.size();
    writer_.set_terminal_size(size.columns, size.rows);
    redraw();
  }

  Tty& tty_;
  SignalWatcher& signals_;
  RawMode raw_;
  OutputQueue queue_;
  TtyWaiter waiter_;
  bool stdout_is_terminal_ = false;
  bool stop_requested_ = false;
  int terminate_signal_ = 0;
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
