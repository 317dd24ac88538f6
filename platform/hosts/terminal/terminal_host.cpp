#include "platform/hosts/terminal/terminal_host.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <string>
#include <time.h>

#include "platform/hosts/common/exit_paths.h"
#include "platform/hosts/common/guarded_run.h"
#include "platform/machine/host.h"
#include "platform/hosts/terminal/color_choice.h"
#include "platform/hosts/terminal/frame_sender.h"
#include "platform/hosts/common/realtime_pacer.h"
#include "platform/hosts/terminal/key_decoder.h"
#include "platform/hosts/terminal/screen_writer.h"
#include "platform/hosts/terminal/signals.h"
#include "platform/hosts/terminal/terminal_link.h"
#include "platform/hosts/terminal/terminal_modes.h"
#include "platform/hosts/terminal/tty.h"
#include "platform/machine/machine.h"

namespace {

constexpr Ticks MAX_CATCH_UP = ms_to_ticks(2000);
constexpr int FINAL_FLUSH_MS = 2000;
constexpr std::int64_t CURSOR_QUERY_WAIT_NS = 300'000'000;
constexpr std::int64_t ANSWERS_AT_EXIT_WAIT_NS = std::int64_t{terminal_restore::WAIT_MS} * 1'000'000;
constexpr std::size_t MAX_QUEUED_KEYS = 4096;

class TerminalHost final : public Host {
 public:
  TerminalHost(Tty& tty, SignalWatcher& signals, TerminalStats& stats, const TerminalCaps& caps)
      : tty_(tty), signals_(signals), stats_(stats), raw_(tty.fd()), out_(tty.fd()), waiter_(tty.fd(), signals.wake_fd()), sender_(out_) {
    const char* colorterm = std::getenv("COLORTERM");
    const char* term = std::getenv("TERM");
    const char* no_color = std::getenv("NO_COLOR");
    writer_ = ScreenWriter(choose_color_depth(colorterm ? colorterm : "", term ? term : "", no_color && *no_color, caps));
    writer_.set_erase_uses_background(caps.erase_uses_background);
    stdout_is_terminal_ = tty.is_same_terminal(STDOUT_FILENO);
  }

  bool ready() const { return raw_.ok(); }

  void start(Machine& machine) {
    machine_ = &machine;
    terminal_restore::arm(tty_.fd(), raw_.saved());
    exit_paths::watch_files(&machine.open_files());
    // Only the rows above the shell's cursor, and its own row when something stands left of
    // it, hold what it showed; without an answer, all of them.
    const Tty::Size size = tty_.size();
    const auto [cursor_row, cursor_col] = query_cursor();
    const int used = cursor_row <= 0 ? size.rows : cursor_col > 1 ? cursor_row : cursor_row - 1;
    enter_screen(std::min(used, size.rows));
    start_ns_ = monotonic_ns();
    pacer_.resync(machine.now(), start_ns_);
  }

  // The last screen stays; the terminal gets its modes back.
  void finish(Machine& machine) {
    if (!hung_up_) {
      present(machine.vga().snapshot_frame(), true);
      leave_screen();
    }
    terminal_restore::disarm();
    stats_.emulated_ns = ticks_to_ns(machine.now());
    stats_.real_ns = monotonic_ns() - start_ns_;
    stats_.bytes_written = out_.bytes_written();
    stats_.resyncs = static_cast<std::uint64_t>(pacer_.resyncs());
    // Replies the terminal is still sending must reach us, not the shell: give them a moment.
    std::string junk;
    pollfd p{tty_.fd(), POLLIN, 0};
    while (::poll(&p, 1, 20) > 0 && tty_.read_available(junk) && junk.size() < (1u << 20)) {
    }
  }

  int terminating_signal() const { return terminate_signal_; }

  // --- Host
  void frame(Machine& machine, const DisplayState& display) override {
    ++stats_.emulated_frames;
    // Pace: show this frame when its time comes, reading keys meanwhile. A frame that is due
    // already reads them without waiting; one that waits reads them in its wait, so each
    // frame costs one poll.
    std::int64_t sleep = catching_up_ ? 0 : pacer_.sleep_before(machine.now(), monotonic_ns());
    if (sleep <= 0) {
      poll_input(machine, 0);
      handle_signals(machine);
      if (catching_up_) return;
    }
    for (; sleep > 0; sleep = pacer_.sleep_before(machine.now(), monotonic_ns())) {
      poll_input(machine, static_cast<int>((sleep + 999'999) / 1'000'000));
      handle_signals(machine);
    }
    deliver_keys(machine);
    out_.flush_some();
    // The terminal is behind: drop this frame; a later one shows the latest picture.
    if (!sender_.ready(monotonic_ns())) return;
    const bool late = pacer_.lateness(machine.now(), monotonic_ns()) > 2 * FRAME_NS;
    if (late && !sender_.busy() && monotonic_ns() - last_present_ns_ < 100'000'000) return;
    send_when_ready(display);
  }

  void wait_input(Machine& machine) override {
    if (stats_.first_wait_real_ns < 0) {
      stats_.first_wait_real_ns = monotonic_ns() - start_ns_;
      stats_.first_wait_emulated_ns = ticks_to_ns(machine.now());
    }
    // The program is idle: show what it has drawn now, not at the next frame, and once the
    // terminal has room if it is behind.
    while (true) {
      handle_signals(machine);
      deliver_keys(machine);
      if (!machine.keyboard().empty() || machine.break_pending()) break;
      const std::int64_t now = monotonic_ns();
      send_when_ready(machine.vga().snapshot_frame());
      std::int64_t wake = -1;
      if (auto d = decoder_.deadline()) wake = *d;
      // While the kernel holds our bytes, its taking more (POLLOUT) is what wakes us.
      const TerminalLink& link = sender_.link();
      if (out_.empty() && link.awaiting() && (sender_.busy() || !(have_shown_ && machine.vga().snapshot_frame() == shown_))) {
        wake = wake < 0 ? link.ready_at() : std::min(wake, link.ready_at());
      }
      const int timeout = wake < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, (wake - now + 999'999) / 1'000'000));
      poll_input(machine, timeout);
    }
    // Emulated time stood still while nobody typed: bring it up to now.
    const std::int64_t now = monotonic_ns();
    Ticks target = pacer_.emulated_at(now);
    if (target > machine.now()) {
      if (target - machine.now() > MAX_CATCH_UP) {
        target = machine.now() + MAX_CATCH_UP;
        pacer_.resync(target, now);
      }
      catching_up_ = true;
      machine.advance_to(target);
      catching_up_ = false;
    }
  }

  void tone(Machine&, std::uint32_t hz) override {
    if (hz > 0) bell_now();
  }
  void bell(Machine&) override { bell_now(); }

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
      input_.clear();
      if (!tty_.read_available(input_)) break;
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
      input_.clear();
      if (!tty_.read_available(input_)) break;
      decoder_.feed(input_, monotonic_ns(), events_);
    }
    return {0, 0};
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
    scratch_.clear();
    writer_.compose(display, scratch_);
    shown_ = display;
    have_shown_ = true;
    if (scratch_.empty()) return;
    terminal_restore::set_bytes(leave_bytes());
    ++stats_.frames_presented;
    last_present_ns_ = monotonic_ns();
    if (stats_.first_frame_ns < 0) stats_.first_frame_ns = last_present_ns_ - start_ns_;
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

  // Waits up to `timeout_ms` (-1: for ever) for input or a signal, and decodes what came.
  void poll_input(Machine& machine, int timeout_ms) {
    const short revents = waiter_.wait(!out_.empty(), hung_up_ ? 0 : timeout_ms);
    if (revents & POLLOUT) out_.flush_some();
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
      input_.clear();
      if (!tty_.read_available(input_)) hang_up(machine);
      decoder_.feed(input_, monotonic_ns(), events_);
    }
    decoder_.tick(monotonic_ns(), events_);
    for (const HostKey& e : events_) {
      switch (e.kind) {
        case HostKey::Kind::key:
          if (keys_.size() < MAX_QUEUED_KEYS) keys_.push_back(e.key);
          break;
        case HostKey::Kind::break_key:
          keys_.clear();
          machine.press_break();
          break;
        case HostKey::Kind::suspend:
          stop_requested_ = true;
          break;
        case HostKey::Kind::terminal_answer:
          sender_.link().answered(monotonic_ns());
          break;
        case HostKey::Kind::cursor_report:  // one nobody waits for any more
          break;
        case HostKey::Kind::none:
          break;
      }
    }
    events_.clear();
    deliver_keys(machine);
  }

  // Typed-ahead and pasted keys wait here while the BIOS buffer is full.
  void deliver_keys(Machine& machine) {
    while (!keys_.empty() && machine.keyboard().size() < KeyboardBuffer::CAPACITY) {
      machine.key(keys_.front());
      keys_.pop_front();
    }
  }

  void hang_up(Machine& machine) {
    hung_up_ = true;
    if (terminate_signal_ == 0) terminate_signal_ = SIGHUP;
    machine.halt(128 + SIGHUP);
  }

  void handle_signals(Machine& machine) {
    SignalWatcher::Pending p = signals_.take();
    if (p.terminate != 0 && terminate_signal_ == 0) {
      terminate_signal_ = p.terminate;
      machine.halt(128 + p.terminate);
    }
    if (p.interrupt) machine.press_break();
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
    if (machine_) pacer_.resync(machine_->now(), monotonic_ns());
    if (machine_) present(machine_->vga().snapshot_frame(), false);
  }

  Tty& tty_;
  SignalWatcher& signals_;
  TerminalStats& stats_;
  RawMode raw_;
  OutputQueue out_;
  TtyWaiter waiter_;
  FrameSender sender_;
  ScreenWriter writer_;
  KeyDecoder decoder_;
  RealtimePacer pacer_;
  Machine* machine_ = nullptr;
  std::deque<Keystroke> keys_;
  std::vector<HostKey> events_;
  std::string input_, scratch_;
  DisplayState shown_;
  bool have_shown_ = false;
  bool catching_up_ = false;
  bool stdout_is_terminal_ = false;
  bool stop_requested_ = false;
  bool hung_up_ = false;
  int terminate_signal_ = 0;
  std::int64_t start_ns_ = 0, last_present_ns_ = 0;
};

const char* program_name() {
  return program_invocation_short_name ? program_invocation_short_name : "program";
}

}  // namespace

int run_terminal_program(void (*entry)()) { return run_terminal_program(entry, nullptr); }

int run_terminal_program(void (*entry)(), TerminalStats* stats) {
  TerminalStats local;
  TerminalStats& s = stats ? *stats : local;
  auto tty = Tty::open();
  if (!tty) {
    std::fprintf(stderr, "%s: needs a terminal to run in (/dev/tty: %s)\n", program_name(), std::strerror(errno));
    return 1;
  }
  const char* term = std::getenv("TERM");
  const TerminalCaps caps = read_terminal_caps(term ? term : "");
  if (const char* why = unusable_terminal(term ? term : "", caps)) {
    std::fprintf(stderr, "%s: needs a terminal that can move its cursor, such as xterm (%s; TERM=%s)\n", program_name(), why,
                 term ? term : "");
    return 1;
  }
  int code = 0;
  int signal_to_raise = 0;
  GuardedRun guarded;
  {
    exit_paths::FatalSignalGuard fatal(terminal_restore::run, SignalWatcher::HANDLED);
    SignalWatcher signals;
    TerminalHost host(*tty, signals, s, caps);
    if (!host.ready()) {
      std::fprintf(stderr, "%s: cannot set up the terminal: %s\n", program_name(), std::strerror(errno));
      return 1;
    }
    Machine machine(host);
    host.start(machine);
    code = guarded.run(machine, entry);
    host.finish(machine);
    exit_paths::watch_files(nullptr);
    signal_to_raise = host.terminating_signal();
  }
  guarded.report(program_name());
  if (signal_to_raise != 0) {
    // Die of the signal, as the shell expects, now that the terminal is back.
    exit_paths::end_by_signal(signal_to_raise);
  }
  return code;
}
