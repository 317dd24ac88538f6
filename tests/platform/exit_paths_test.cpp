// SPDX-License-Identifier: GPL-2.0-or-later
// Each case runs in a child process: it installs the exit paths, starts the application file
// and then meets its way out.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dos/text_file.h"
#include "platform/machine/machine.h"
#include "platform/services/console_services.h"
#include "platform/hosts/common/exit_paths.h"
#include "platform/hosts/headless/headless_host.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Write end of the pipe to the parent, set in the child. It is global because the hook takes no
// arguments.
int g_hook_fd = -1;
// May run inside a signal handler, so it does nothing but write(), which is allowed there. Each
// call leaves one byte, and the parent can count the calls.
void hook() {
  const char mark = 'R';
  [[maybe_unused]] ssize_t n = ::write(g_hook_fd, &mark, 1);
}

enum class Way { raise_signal, raise_host_signal, ignored_at_start, file_size_limit, lost_display };
// The defaults describe a plain exit with code 0, no hook run and nothing left behind. A case
// states only where it differs.
struct Case {
  const char* name;
  Way way;
  int sig = 0;
  // what the parent sees
  int end_signal = 0;  // 0: an exit with `code`
  int code = 0;
  bool hook_runs = false;
  bool temporary_left = false;
};

// GoogleTest finds this by its name and argument type, and shows the case's name instead of its
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Carry the case into body(), which takes no arguments. The child sets them after the fork, so the
// parent's copies do not change.
Way g_way;
int g_sig;
TextFile g_file;

void body() {
  start_console();
  // The exit paths get a pointer to the list of open files, so a file created after this call is
  // covered too.
  exit_paths::watch_files(&Machine::current().open_files());
  create_text_file(g_file, "OUT.TXT");
  write_text(g_file, "row one\r\n");
  switch (g_way) {
    case Way::raise_signal:
    case Way::raise_host_signal:
    // If the signal is ignored, raise() returns and the program goes on to its normal halt with
    // the file still open.
    case Way::ignored_at_start: std::raise(g_sig); break;
    case Way::file_size_limit: {
      // The file would need 9 + 4 * 128 = 521 bytes. Passing the limit also raises SIGXFSZ, which
      // by default kills the process, so the run must survive that for check_io() to report the
      // full disk.
      rlimit small{200, 200};
      ::setrlimit(RLIMIT_FSIZE, &small);
      for (int i = 0; i < 4; ++i) write_text(g_file, std::string(128, 'z'));
      break;
    }
    case Way::lost_display: exit_paths::lost_display("the display went away", 3);
  }
  check_io();
  halt_program(0);
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class ExitPaths : public ::testing::TestWithParam<Case> {};

TEST_P(ExitPaths, EndsAsTheShellExpectsAndDropsTheUnfinishedFile) {
  const Case& c = GetParam();
  const TempDir temp("exit-paths");
  const fs::path& dir = temp.path();
  { std::ofstream(dir / "OUT.TXT", std::ios::binary) << "earlier"; }
  // One pipe carries the marks of the hook, the other what the child writes to standard error.
  int hook_pipe[2], err_pipe[2];
  ASSERT_EQ(::pipe(hook_pipe), 0);
  ASSERT_EQ(::pipe(err_pipe), 0);
  // Most cases end the whole process, which would take the test runner with it.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // SIGSEGV and SIGABRT could otherwise leave a core file in the directory, and the count of
    // other files below would include it.
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // The child leaves by _exit, here and below, so that it never runs the test runner's own exit
    // work or returns into the remaining tests.
    if (::chdir(dir.c_str()) != 0) _exit(126);
    ::dup2(err_pipe[1], 2);
    g_hook_fd = hook_pipe[1];
    g_way = c.way;
    g_sig = c.sig;
    // Has to come before the guard, which must find the signal already ignored, as a program
    // started under nohup does.
    if (c.way == Way::ignored_at_start) std::signal(c.sig, SIG_IGN);
    {
      // The list names the signals that belong to the host. SIGUSR2 is on it, so raising it kills
      // the child with no hook run and the temporary left.
      exit_paths::FatalSignalGuard guard(hook, {SIGINT, SIGUSR2});
      HeadlessHost host;
      const int code = host.run(body);
      _exit(code);
    }
  }
  ::close(hook_pipe[1]);
  ::close(err_pipe[1]);
  int status = 0;
  // Waiting before reading cannot block the child, since the few bytes it writes fit into the
  // pipes.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The loops below read to end of file. That comes because the parent has closed its own write
  // ends and the child is gone.
  std::string marks, err;
  char buf[256];
  ssize_t n;
  while ((n = ::read(hook_pipe[0], buf, sizeof buf)) > 0) marks.append(buf, static_cast<std::size_t>(n));
  while ((n = ::read(err_pipe[0], buf, sizeof buf)) > 0) err.append(buf, static_cast<std::size_t>(n));
  ::close(hook_pipe[0]);
  ::close(err_pipe[0]);

  // The parent must see a death by the signal itself. An exit with some code in its place would
  // fail here.
  if (c.end_signal != 0) {
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.end_signal);
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), c.code);
  }
  // Comparing the whole string also catches a second run, which would give "RR".
  EXPECT_EQ(marks, c.hook_runs ? "R" : "") << "the restore hook runs once, or not at all";
  // True in every case: unfinished output never replaces the earlier file, since it stands under a
  // temporary name until it is closed.
  EXPECT_EQ(slurp(dir / "OUT.TXT"), "earlier");
  int others = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != "OUT.TXT") ++others;
  EXPECT_EQ(others, c.temporary_left ? 1 : 0);
  if (c.way == Way::lost_display) {
    EXPECT_NE(err.find(": the display went away\n"), std::string::npos) << err;
  }
  if (c.temporary_left) {
    // Its run is gone and holds it no more: the next create there removes it.
    static std::string target;
    // A full path, as only the child changed into the directory. It is static so that the lambda
    // can use it without a capture.
    target = (dir / "OUT.TXT").string();
    HeadlessHost next;
    EXPECT_EQ(next.run([] {
      start_console();
      create_text_file(g_file, target);
      close_text_file(g_file);
      check_io();
      halt_program(0);
    }),
              0);
    others = 0;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != "OUT.TXT") ++others;
    EXPECT_EQ(others, 0);
  }
}

// The lambda at the end makes each case's name part of its test name, so names keep to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Ways, ExitPaths,
    ::testing::Values(
        Case{.name = "usr1", .way = Way::raise_signal, .sig = SIGUSR1, .end_signal = SIGUSR1, .hook_runs = true},
        Case{.name = "alrm", .way = Way::raise_signal, .sig = SIGALRM, .end_signal = SIGALRM, .hook_runs = true},
        Case{.name = "segv", .way = Way::raise_signal, .sig = SIGSEGV, .end_signal = SIGSEGV, .hook_runs = true},
        Case{.name = "abrt", .way = Way::raise_signal, .sig = SIGABRT, .end_signal = SIGABRT, .hook_runs = true},
        Case{.name = "realtime",
             .way = Way::raise_signal,
             .sig = SIGRTMIN + 2,
             .end_signal = SIGRTMIN + 2,
             .hook_runs = true},
        // The host's own signals are left to it.
        Case{.name = "host_signal",
             .way = Way::raise_host_signal,
             .sig = SIGUSR2,
             .end_signal = SIGUSR2,
             .temporary_left = true},
        // nohup's ignored hangup stays ignored; the program carries on and is broken off by
        // nothing, so the machine's own end drops the file it never closed.
        Case{.name = "nohup", .way = Way::ignored_at_start, .sig = SIGHUP},
        // A write past the size limit is a full disk to the program, not an end.
        Case{.name = "file_size", .way = Way::file_size_limit, .code = dos_error::DISK_FULL},
        Case{.name = "lost_display", .way = Way::lost_display, .code = 3, .hook_runs = true}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
