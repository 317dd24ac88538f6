// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/door/door_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <variant>

#include "platform/hosts/common/exit_paths.h"
#include "platform/hosts/common/host_run.h"
#include "platform/hosts/door/caller_folder.h"
#include "platform/hosts/door/door_link.h"
#include "platform/hosts/door/drop_file.h"
#include "platform/hosts/door/telnet.h"
#include "platform/hosts/terminal/terminal_core.h"
#include "platform/hosts/terminal/terminal_modes.h"
#include "platform/machine/machine.h"

namespace {

// Runs a program over a caller's connection, from drop file to exit code. run_door_program()
// checks the drop file and its descriptors, makes the caller's folder and enters it, then builds
// the link, the output queue and the host and runs the program on them. During the run the host
// decodes what the link delivers and halts the machine when the caller hangs up or the time is
// used up. The link, queue and host are gone, and the descriptors' flags put back, before the
// folder is tidied.
constexpr int FINAL_FLUSH_MS = 2000;
// Input taken at one time: a flood waits in the kernel, not in memory.
constexpr std::size_t READ_LIMIT = 64 * 1024;
constexpr int COLUMNS = 80, ROWS = 25;

constexpr std::string_view NEEDS_ANSI =
    "This door needs an ANSI terminal. Switch your terminal to ANSI and open the door again.\r\n";
constexpr std::string_view TIME_UP = "Your time on the board is up: the door ends here, and nothing was kept.";

// No autowrap: the bottom-right cell must not scroll the screen.
constexpr std::string_view ENTER = "\x1b[0m\x1b[?7l\x1b[2J\x1b[H";

class DoorHost final : public TerminalCore {
 public:
  DoorHost(OutputQueue& out, DoorLink& link, const DropFile& drop, bool local_tty)
      : TerminalCore(ScreenWriter::ansi_bbs(), out, RunObserver::none()),
        link_(link),
        telnet_(drop.connection == Connection::telnet) {
    writer_.set_terminal_size(COLUMNS, ROWS);
    writer_.set_erase_uses_background(true);
    sender_.link().never_ask(link.bytes_per_second());
    if (local_tty) raw_.emplace(STDIN_FILENO);
    // Negative minutes count as zero, so the deadline has passed by the first check. The parser
    // admits at most 1,000,000 minutes, which is 6e16 ns and fits easily in 64 bits.
    const std::int64_t minutes = std::max<long>(drop.minutes_left, 0);
    time_up_ns_ = monotonic_ns() + minutes * 60'000'000'000;
  }

  void start(Machine& machine) override {
    out_.push(ENTER);
    out_.flush_some();
    start_loop(machine);
  }

  void finish(Machine& machine) override {
    // After a hang-up nobody is there to read the closing text, and the final flush could wait up
    // to FINAL_FLUSH_MS for nothing.
    if (hung_up()) return;
    finish_loop(machine);
    std::string end = "\x1b[0m";
    if (timed_out_) {
      // The bottom row is cleared first so that the notice does not mix with what the program left
      // there.
      end += "\x1b[25;1H\x1b[K";
      end += TIME_UP;
    }
    // The board takes over from a known state: its colours, its cursor, autowrap back on.
    end += "\x1b[?25h\x1b[?7h\x1b[25;1H";
    out_.push(end);
    out_.flush_all(FINAL_FLUSH_MS);
  }

  void standard_output(Machine& machine, std::string_view text) override { show_standard_output(machine, text); }

 private:
  bool read_link(std::string& into) override {
    // The buffer is a member reused by each read; bytes left in it would be decoded a second time.
    raw_input_.clear();
    // The result is held back until the end: bytes that came in just before the other end went are
    // still decoded and passed on.
    const bool up = link_.read_available(raw_input_, READ_LIMIT);
    if (raw_) raw_->uncook(raw_input_);
    if (telnet_) {
      telnet_in_.feed(raw_input_, into);
    } else {
      into += raw_input_;
    }
    return up;
  }
  short wait_link(bool want_output, int timeout_ms) override { return link_.wait(want_output, timeout_ms); }
  void link_lost(Machine& machine) override { machine.halt(DOOR_HUNG_UP); }
  void take_own(RealtimeLoop&, Machine& machine) override {
    // The hang-up is marked before the halt because finish() asks hung_up() to decide whether to
    // send anything more.
    if (out_.broken()) {  // a reset or a broken pipe, seen on writing
      mark_hung_up();
      machine.halt(DOOR_HUNG_UP);
    }
    if (monotonic_ns() >= time_up_ns_) {
      timed_out_ = true;
      machine.halt(DOOR_TIME_UP);
    }
  }
  std::int64_t own_wake_ns() const override {
    // The deadline bounds the sleep, and queued output held back by the pace can shorten it: with
    // 60 s left and 100 ms of pacing to wait, the wake is 100 ms from now.
    std::int64_t wake = time_up_ns_;
    if (!out_.empty()) {
      const std::int64_t paced = link_.wait_ns();
      if (paced > 0) wake = std::min(wake, monotonic_ns() + paced);
    }
    return wake;
  }

  DoorLink& link_;
  bool telnet_;
  TelnetDecoder telnet_in_;
  std::optional<RawMode> raw_;
  std::string raw_input_;
  std::int64_t time_up_ns_ = 0;
  bool timed_out_ = false;
};

// F_GETFD changes nothing and fails on a number that is not an open descriptor.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

// Goes on after a short write or an interrupting signal; any other failure ends it without a
// report.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void restore_nothing() {}

}  // namespace

int run_door_program(void (*entry)(), const char* name, int argc, char** argv) {
  const std::string me = std::string(name) + "-door";
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DROPFILE (the door32.sys the board writes for the call)\n", me.c_str());
    return DOOR_BAD_DROP_FILE;
  }
  const char* path = argv[1];
  auto parsed = read_drop_file(path);
  if (auto* e = std::get_if<DropFileError>(&parsed)) {
    if (e->line > 0) std::fprintf(stderr, "%s: %s: line %d: %s\n", me.c_str(), path, e->line, e->what.c_str());
    else std::fprintf(stderr, "%s: %s: %s\n", me.c_str(), path, e->what.c_str());
    return DOOR_BAD_DROP_FILE;
  }
  const DropFile drop = std::get<DropFile>(parsed);
  const bool local = drop.connection == Connection::local;
  // A local call reads and writes the standard descriptors; a serial or telnet call uses its one
  // inherited handle for both directions.
  const int in = local ? STDIN_FILENO : drop.handle, out = local ? STDOUT_FILENO : drop.handle;
  if (!is_open(in) || !is_open(out)) {
    std::fprintf(stderr, "%s: %s: line 2: the connection's handle %d is not open in this process\n", me.c_str(), path,
                 in);
    return DOOR_BAD_DROP_FILE;
  }
  // Neither a socket's nor a pipe's end may kill the door: a write that fails is a hang-up.
  std::signal(SIGPIPE, SIG_IGN);
  // This comes before the caller's folder is made, so a caller who is turned away leaves no empty
  // folder behind.
  if (drop.emulation == 0) {
    write_all(out, NEEDS_ANSI);
    return DOOR_NEEDS_ANSI;
  }

  // Held open for the whole run: the caller's folder is made and removed relative to it, and the
  // way back at the end does not depend on where the program has gone since.
  const int work = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (work < 0) {
    std::fprintf(stderr, "%s: the working folder: %s\n", me.c_str(), std::strerror(errno));
    return 1;
  }
  CallerFolder folder(work, std::time(nullptr), drop.node, drop.alias);
  if (folder.name().empty() || ::fchdir(folder.fd()) != 0) {
    std::fprintf(stderr, "%s: the caller's folder %s\n", me.c_str(), folder.error().c_str());
    ::close(work);
    return 1;
  }

  int code = 0;
  {
    exit_paths::FatalSignalGuard fatal(restore_nothing, {SIGPIPE});
    // Destruction runs in reverse, so the host goes before the queue and the link it refers to.
    DoorLink link(in, out, drop.baud);
    OutputQueue queue(link);
    // On telnet a single 255 begins a command, so data has to double it; the other connections
    // take the byte as it is.
    if (drop.connection == Connection::telnet) queue.set_escape(telnet_escape);
    DoorHost host(queue, link, drop, local && ::isatty(in));
    code = run_on_host(host, entry, me.c_str()).code;
  }
  // Steps out of the caller's folder before trying to remove it; if the step fails, the folder
  // stays.
  if (::fchdir(work) == 0) folder.remove_if_empty();
  ::close(work);
  return code;
}
