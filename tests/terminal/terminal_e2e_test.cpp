// The terminal builds run in a pseudo-terminal whose output is read by libvterm.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
const std::string BIN = TERMINAL_TEST_BIN_DIR;

std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class PtyRun {
 public:
  // Starts `argv` on a fresh 80x25 pseudo-terminal in `dir`; `stdout_file` redirects its
  // standard output when not empty.
  PtyRun(std::vector<std::string> argv, const fs::path& dir, const std::string& stdout_file = "") {
    vt_ = vterm_new(25, 80);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    winsize ws{25, 80, 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      rlimit no_core{0, 0};  // the signal tests end runs with core-dumping signals
      ::setrlimit(RLIMIT_CORE, &no_core);
      if (::chdir(dir.c_str()) != 0) _exit(126);
      if (!stdout_file.empty()) {
        const int fd = ::open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
      }
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("COLORTERM", "truecolor", 1);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      _exit(127);
    }
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~PtyRun() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    vterm_free(vt_);
  }

  void send(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void signal(int sig) { ::kill(pid_, sig); }

  // Pumps output into the emulator until `done` holds or `ms` pass.
  bool wait_for(const std::function<bool()>& done, int ms = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true) {
      pump(20);
      if (done()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
    }
  }
  bool wait_for_text(const std::string& text, int ms = 5000) {
    return wait_for([&] { return screen_text().find(text) != std::string::npos; }, ms);
  }
  // The exit status once the program has ended (output drained).
  int wait_exit(int ms = 5000) {
    wait_for([&] {
      if (!exited_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
      return exited_;
    }, ms);
    pump(50);
    return status_;
  }

  std::string row(int r) const {
    std::string s;
    for (int c = 0; c < 80; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
      const std::uint32_t ch = cell.chars[0];
      s += ch == 0 ? ' ' : ch < 128 ? static_cast<char>(ch) : '?';
    }
    return s;
  }
  std::string screen_text() const {
    std::string s;
    for (int r = 0; r < 25; ++r) s += row(r) + "\n";
    return s;
  }
  VTermScreenCell cell(int c, int r) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
    return cell;
  }
  VTermPos cursor() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }
  const std::string& raw() const { return raw_; }
  bool exited() {
    if (!exited_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return exited_;
  }
  // The terminal's modes as the program left them.
  termios modes() const {
    termios t{};
    ::tcgetattr(master_, &t);
    return t;
  }

  void pump(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(master_, buf, sizeof buf)) > 0) {
      raw_.append(buf, static_cast<std::size_t>(n));
      vterm_input_write(vt_, buf, static_cast<std::size_t>(n));
    }
    vterm_screen_flush_damage(screen_);
  }

 private:

  VTerm* vt_;
  VTermScreen* screen_;
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  bool exited_ = false;
  std::string raw_;
};

class TerminalEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("terminal_e2e_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void expect_sane(const PtyRun& run) {
    const termios t = run.modes();
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ISIG);
    EXPECT_TRUE(t.c_oflag & OPOST);
    // The modes the run turned on are off again, after its last frame.
    const std::string& out = run.raw();
    const std::size_t tail = out.rfind("\x1b[?2026l");
    ASSERT_NE(tail, std::string::npos);
    for (const char* mode : {"\x1b[0m", "\x1b[?7h", "\x1b[?2004l", "\x1b[?25h"}) {
      EXPECT_NE(out.find(mode, out.rfind("\x1b[?7l")), std::string::npos) << "missing restore of " << mode + 1;
    }
  }

  fs::path dir_;
};

const std::string APPFORM = BIN + "/appform";
const std::string PROBE = BIN + "/terminal_probe";

TEST_F(TerminalEndToEnd, AppformFilledInWritesTheFileAndLeavesTheLastScreen) {
  if (!fs::exists(APPFORM)) GTEST_SKIP() << "appform not built";
  PtyRun run({APPFORM}, dir_);
  ASSERT_TRUE(run.wait_for_text("Real Name:"));
  for (const char* field : {"Jane Doe", "JD", "12 Main", "ANS", "Five", "Lots"}) {
    run.send(std::string(field) + "\r");
  }
  run.send("5551234567\r");
  ASSERT_TRUE(run.wait_for_text("Press Enter", 8000)) << run.screen_text();
  EXPECT_EQ(read_all(dir_ / "-ZANT.APP"),
            "Real Name: Jane Doe\r\nAlias: JD\r\nAddress: 12 Main\r\nSpecialty: ANS\r\nYears At It: Five\r\n"
            "Production: Lots\r\nVoice Num: (555) 123-4567\r\n");
  run.send("\r");
  const int status = run.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(run.screen_text().find("Logon As"), std::string::npos) << "the last screen stays";
  EXPECT_EQ(run.cursor().col, 0);
  EXPECT_GE(run.cursor().row, 24) << "the prompt goes below the picture";
  expect_sane(run);
}

TEST_F(TerminalEndToEnd, CtrlCMidFormEndsWithCaretCAndKeepsAnEarlierFile) {
  if (!fs::exists(APPFORM)) GTEST_SKIP() << "appform not built";
  { std::ofstream(dir_ / "-ZANT.APP", std::ios::binary) << "earlier application\r\n"; }
  PtyRun run({APPFORM}, dir_);
  ASSERT_TRUE(run.wait_for_text("Real Name:"));
  run.send("Jane\r");
  ASSERT_TRUE(run.wait_for_text("Alias:"));
  run.send("J\x03");
  const int status = run.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(read_all(dir_ / "-ZANT.APP"), "earlier application\r\n");
  const std::string screen = run.screen_text();
  const std::size_t caret = screen.find("^C");
  ASSERT_NE(caret, std::string::npos) << screen;
  // Drawn in the terminal's own colours, readable whatever the palette shows.
  const int r = static_cast<int>(caret / 81), c = static_cast<int>(caret % 81);
  const VTermScreenCell cell = run.cell(c, r);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
  expect_sane(run);
}

TEST_F(TerminalEndToEnd, RedirectedStandardOutputGetsTheCaretC) {
  if (!fs::exists(APPFORM)) GTEST_SKIP() << "appform not built";
  PtyRun run({APPFORM}, dir_, (dir_ / "out.txt").string());
  ASSERT_TRUE(run.wait_for_text("Real Name:"));
  run.send("\x03");
  const int status = run.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(read_all(dir_ / "out.txt"), "^C\r\n");
  EXPECT_EQ(run.screen_text().find("^C"), std::string::npos);
  expect_sane(run);
}

TEST_F(TerminalEndToEnd, KeysReachTheProgramAsBiosCodes) {
  PtyRun run({PROBE}, dir_);
  ASSERT_TRUE(run.wait_for_text("probe ready"));
  run.send("a\x7f\x1b[A\x1b[1;5D\x1bOP");
  run.send("\x1b");  // a lone Esc, after the wait
  ASSERT_TRUE(run.wait_for_text("97 8 0 72 0 115 0 59 27")) << run.screen_text();
  run.send("\r");
  const int status = run.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_sane(run);
}

TEST_F(TerminalEndToEnd, TerminatingSignalsRestoreTheTerminal) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    PtyRun run({PROBE}, dir_);
    ASSERT_TRUE(run.wait_for_text("probe ready"));
    run.signal(sig);
    const int status = run.wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    if (sig != SIGHUP) expect_sane(run);
    EXPECT_NE(run.screen_text().find("probe ready"), std::string::npos);
  }
}

// Every signal that ends the process, after row 1 of the form: the run ends of that signal,
// the terminal is back, the unfinished file is gone and the earlier one is as it was. The
// runs go side by side, so the table costs one run's time.
TEST_F(TerminalEndToEnd, EveryFatalSignalAfterRowOneRestoresAndKeepsTheEarlierFile) {
  if (!fs::exists(APPFORM)) GTEST_SKIP() << "appform not built";
  std::vector<int> signals = {SIGHUP,  SIGQUIT, SIGILL,    SIGTRAP,   SIGABRT, SIGBUS, SIGFPE, SIGUSR1,
                              SIGSEGV, SIGUSR2, SIGALRM,   SIGTERM,   SIGSTKFLT, SIGXCPU, SIGXFSZ,
                              SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS, SIGRTMIN + 1};
  struct Run {
    int sig;
    fs::path dir;
    std::unique_ptr<PtyRun> pty;
    int stage = 0;  // 0 form shown, 1 row 1 typed, 2 signalled, 3 ended
  };
  std::vector<Run> runs;
  for (int sig : signals) {
    Run r{sig, dir_ / std::to_string(sig), nullptr};
    fs::create_directories(r.dir);
    { std::ofstream(r.dir / "-ZANT.APP", std::ios::binary) << "earlier application\r\n"; }
    r.pty = std::make_unique<PtyRun>(std::vector<std::string>{APPFORM}, r.dir);
    runs.push_back(std::move(r));
  }
  auto temporaries = [](const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != "-ZANT.APP") ++n;
    return n;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool all_done = false;
  while (!all_done && std::chrono::steady_clock::now() < until) {
    all_done = true;
    for (Run& r : runs) {
      r.pty->pump(1);
      const std::string screen = r.pty->screen_text();
      if (r.stage == 0 && screen.find("Real Name:") != std::string::npos) {
        r.pty->send("Jane\r");
        r.stage = 1;
      } else if (r.stage == 1 && screen.find("Alias:") != std::string::npos && temporaries(r.dir) == 1) {
        r.pty->signal(r.sig);
        r.stage = 2;
      } else if (r.stage == 2 && r.pty->exited()) {
        r.stage = 3;
      }
      all_done = all_done && r.stage == 3;
    }
  }
  for (Run& r : runs) {
    SCOPED_TRACE(strsignal(r.sig));
    ASSERT_EQ(r.stage, 3) << r.pty->screen_text();
    const int status = r.pty->wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), r.sig);
    EXPECT_EQ(read_all(r.dir / "-ZANT.APP"), "earlier application\r\n");
    EXPECT_EQ(temporaries(r.dir), 0);
    if (r.sig != SIGHUP) expect_sane(*r.pty);  // a hangup has no terminal left to restore
  }
}

TEST_F(TerminalEndToEnd, CrashesAndExceptionsRestoreTheTerminal) {
  {
    PtyRun run({PROBE, "crash"}, dir_);
    const int status = run.wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const termios t = run.modes();
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_NE(run.raw().rfind("\x1b[?7h"), std::string::npos);
  }
  {
    PtyRun run({PROBE, "throw"}, dir_);
    const int status = run.wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(run.screen_text().find("probe failure"), std::string::npos) << "the message on stderr, after the restore";
    expect_sane(run);
  }
}

TEST_F(TerminalEndToEnd, NoControllingTerminalIsAClearErrorAndTouchesNothing) {
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // no controlling terminal from here
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err[1], 2);
    if (::chdir(dir_.c_str()) != 0) _exit(126);
    ::execl(PROBE.c_str(), PROBE.c_str(), nullptr);
    _exit(127);
  }
  ::close(err[1]);
  std::string message;
  char buf[512];
  ssize_t n;
  while ((n = ::read(err[0], buf, sizeof buf)) > 0) message.append(buf, static_cast<std::size_t>(n));
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(message.find("terminal"), std::string::npos) << message;
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
