// SPDX-License-Identifier: GPL-2.0-or-later
// The doors as a board starts them: a door32.sys naming a socket the door inherits, the test
// holding both the board's copy of that socket and the caller's end of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/hosts/door/door_host.h"
#include "tests/support/form_fields.h"
#include "tests/support/spawn.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string BIN = DOOR_TEST_BIN_DIR;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct DropLines {
  std::string type = "2", baud = "0", alias = "Rook", minutes = "30", emulation = "1", node = "1";
};

// One call: the door started on a socket pair, the test the caller (and the board).
class DoorCall {
 public:
  DoorCall(const std::string& door, const fs::path& work, const DropLines& d = {}, int err_fd = -1) {
    int sv[2];
    if (d.type == "1") {
      // A serial line: a pseudo-terminal in raw mode, as a board sets its line.
      if (::openpty(&sv[0], &sv[1], nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
      termios t{};
      ::tcgetattr(sv[1], &t);
      ::cfmakeraw(&t);
      ::tcsetattr(sv[1], TCSANOW, &t);
      ::fcntl(sv[0], F_SETFD, FD_CLOEXEC);
    } else if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
      throw std::runtime_error("socketpair");
    }
    caller_ = sv[0];
    board_ = sv[1];
    ::fcntl(board_, F_SETFD, 0);  // the door inherits the board's end
    ::fcntl(caller_, F_SETFL, O_NONBLOCK);
    const fs::path drop = work / ("door32-" + d.node + ".sys");
    std::ofstream(drop, std::ios::binary) << d.type << "\r\n"
                                          << board_ << "\r\nBAUD\r\nTest board 1.0\r\n7\r\nJane Doe\r\n"
                                          << d.alias << "\r\n20\r\n"
                                          << d.minutes << "\r\n"
                                          << d.emulation << "\r\n"
                                          << d.node << "\r\n";
    std::string text = read_file(drop);
    text.replace(text.find("BAUD"), 4, d.baud);
    std::ofstream(drop, std::ios::binary) << text;
    if (d.type == "0") {
      // Standard input and output are the connection, as a board's stdio mode gives them.
      pid_ = ::fork();
      if (pid_ == 0) {
        ::dup2(board_, 0);
        ::dup2(board_, 1);
        if (err_fd >= 0) ::dup2(err_fd, 2);
        if (::chdir(work.c_str()) != 0) _exit(127);
        const std::string bin = BIN + "/" + door;
        ::execl(bin.c_str(), bin.c_str(), drop.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
    } else {
      pid_ = spawn({BIN + "/" + door, drop.string()}, work, -1, err_fd);
    }
    ::fcntl(board_, F_SETFD, FD_CLOEXEC);
  }
  ~DoorCall() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (caller_ >= 0) ::close(caller_);
    ::close(board_);
  }

  void send(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::write(caller_, bytes.data() + at, bytes.size() - at);
      if (n > 0) {
        at += static_cast<std::size_t>(n);
      } else {
        pollfd p[1] = {{caller_, POLLOUT, 0}};
        ::poll(p, 1, 100);
        pump();  // the door may wait for us to read before it reads
      }
    }
  }
  void hang_up() {
    ::close(caller_);
    caller_ = -1;
  }
  // Reads what the door sent (reading can be switched off: a caller that never reads).
  void pump() {
    if (caller_ < 0 || !reading) return;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(caller_, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  }
  bool wait_for(const std::function<bool()>& done, int ms = 30000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      pump();
      if (done()) return true;
      pollfd p{caller_, POLLIN, 0};
      ::poll(&p, caller_ >= 0 && reading ? 1 : 0, 20);
    }
    pump();
    return done();
  }
  bool wait_text(const std::string& text, int ms = 30000) {
    return wait_for([&] { return got.find(text, seen_) != std::string::npos; }, ms) &&
           (seen_ = got.find(text, seen_) + text.size(), true);
  }
  bool exited() {
    if (!ended_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }
  // The exit code, -1 when it did not end within `ms`.
  int exit_code(int ms = 30000) {
    if (!wait_for([&] { return exited(); }, ms)) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }
  // The board's session goes on: its copy of the socket still carries bytes both ways.
  bool connection_still_open() {
    const std::string hello = "back at the board";
    if (::write(board_, hello.data(), hello.size()) != static_cast<ssize_t>(hello.size())) return false;
    if (!wait_text(hello, 5000)) return false;
    return ::write(caller_, "x", 1) == 1;
  }
  pid_t pid() const { return pid_; }

  std::string got;
  bool reading = true;

 private:
  int caller_ = -1, board_ = -1;
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
  std::size_t seen_ = 0;
};

const char* const PROMPTS[] = {"Real Name:",        "Alias:",    "Address:", "Specialty", "Years At It:",
                               "Production/Month:", "Voice Num:"};

// The file's first two lines when the first two fields took "Jane" and "Rook".
std::string jane_rook() { return form_fields::file_line(0, "Jane") + form_fields::file_line(1, "Rook"); }

// Fills in the form as a telnet caller types, Enter as CR NUL or CR LF.
// Fills in the form from field `first` on, Enter as a telnet caller sends it (CR NUL or CR
// LF) or, on a raw line, one CR.
void fill_form(DoorCall& call, const std::vector<std::string>& values, bool first_prompt_seen = false,
               std::size_t first = 0, bool raw = false) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0 || !first_prompt_seen) {
      ASSERT_TRUE(call.wait_text(PROMPTS[first + i])) << PROMPTS[first + i];
    }
    call.send(values[i] + (raw ? std::string("\r") : i % 2 ? std::string("\r\n") : std::string("\r\0", 2)));
  }
}

std::vector<fs::path> folders(const fs::path& work) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(work))
    if (e.is_directory()) out.push_back(e.path());
  return out;
}

TEST(DoorEndToEnd, AFormFilledInOverTelnetIsKeptInTheCallersFolderAndTheSessionGoesOn) {
  TempDir work("door");
  DoorCall call("appform-door", work.path());
  fill_form(call, {"Jane", "Rook", "Street 1", "ANS", "5", "3", "5551234567"});
  ASSERT_TRUE(call.wait_text("Press Enter"));
  call.send("\r\n");
  EXPECT_EQ(call.exit_code(), 0);
  // Code page 437 bytes and 16 colours only: no UTF-8 lead byte of a box glyph, no 256-colour SGR.
  EXPECT_EQ(call.got.find("\x1b[38;"), std::string::npos);
  EXPECT_EQ(call.got.find("\x1b[?2026"), std::string::npos);
  EXPECT_EQ(call.got.find("\x1b[c"), std::string::npos);  // no query
  const auto dirs = folders(work.path());
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_NE(dirs[0].filename().string().find("-node1-Rook"), std::string::npos);
  const std::string file = read_file(dirs[0] / "-ZANT.APP");
  EXPECT_NE(file.find(jane_rook()), std::string::npos) << file;
  EXPECT_NE(file.find(form_fields::file_line(form_fields::COUNT - 1, "5551234567")), std::string::npos) << file;
  EXPECT_EQ(std::distance(fs::directory_iterator(dirs[0]), fs::directory_iterator()), 1);
  EXPECT_TRUE(call.connection_still_open());
}

// A serial line and standard input and output carry raw bytes: no telnet, a 255 is one byte.
TEST(DoorEndToEnd, ASerialLineAndStandardInputAndOutputCarryRawBytes) {
  for (const std::string type : {"1", "0"}) {
    TempDir work("door");
    DropLines d;
    d.type = type;
    DoorCall call("appform-door", work.path(), d);
    // A telnet command here is keys: IAC (255, not a key the form takes) and the two after.
    ASSERT_TRUE(call.wait_text(PROMPTS[0])) << type;
    call.send(
        "Ja\xff\xfb"
        "ne\r");
    fill_form(call, {"Rook", "Street 1", "ANS", "5", "3", "5551234567"}, false, 1, true);
    ASSERT_TRUE(call.wait_text("Press Enter")) << type;
    call.send("\r");
    EXPECT_EQ(call.exit_code(), 0) << type;
    const auto dirs = folders(work.path());
    ASSERT_EQ(dirs.size(), 1u) << type;
    const std::string file = read_file(dirs[0] / "-ZANT.APP");
    EXPECT_NE(file.find(jane_rook()), std::string::npos) << type << file;
    EXPECT_TRUE(call.connection_still_open()) << type;
  }
}

TEST(DoorEndToEnd, TwoNodesAtOnceKeepTheirOwnFiles) {
  TempDir work("door");
  DropLines one, two;
  two.node = "2";
  two.alias = "Bishop";
  DoorCall a("appform-door", work.path(), one), b("appform-door", work.path(), two);
  // Field by field in turn, so both runs write at the same time.
  for (std::size_t i = 0; i < 7; ++i) {
    for (DoorCall* c : {&a, &b}) {
      ASSERT_TRUE(c->wait_text(PROMPTS[i]));
      const std::string v = i == 6 ? (c == &a ? "1111111111" : "2222222222") : (c == &a ? "Aa" : "Bb");
      c->send(v + "\r\n");
    }
  }
  for (DoorCall* c : {&a, &b}) {
    ASSERT_TRUE(c->wait_text("Press Enter"));
    c->send("\r\n");
  }
  EXPECT_EQ(a.exit_code(), 0);
  EXPECT_EQ(b.exit_code(), 0);
  const auto dirs = folders(work.path());
  ASSERT_EQ(dirs.size(), 2u);
  for (const auto& d : dirs) {
    const std::string file = read_file(d / "-ZANT.APP");
    const bool first = d.filename().string().find("-node1-Rook") != std::string::npos;
    EXPECT_NE(file.find(form_fields::file_line(1, first ? "Aa" : "Bb")), std::string::npos) << d << file;
    EXPECT_NE(file.find(form_fields::file_line(6, first ? "1111111111" : "2222222222")), std::string::npos)
        << d << file;
  }
}

TEST(DoorEndToEnd, AHangUpMidFormEndsAtOnceAndLeavesNothing) {
  TempDir work("door");
  DoorCall call("appform-door", work.path());
  fill_form(call, {"Jane", "Rook", "Street 1"});
  ASSERT_TRUE(call.wait_text(PROMPTS[3]));
  call.hang_up();
  EXPECT_EQ(call.exit_code(5000), DOOR_HUNG_UP);
  EXPECT_TRUE(folders(work.path()).empty());  // no file, no temporary, no folder
}

TEST(DoorEndToEnd, RunningOutOfTimeSaysSoInOneLine) {
  TempDir work("door");
  DropLines d;
  d.minutes = "0";
  DoorCall call("appform-door", work.path(), d);
  EXPECT_EQ(call.exit_code(), DOOR_TIME_UP);
  call.pump();
  EXPECT_NE(call.got.find("Your time on the board is up"), std::string::npos) << call.got;
  EXPECT_TRUE(folders(work.path()).empty());
  EXPECT_TRUE(call.connection_still_open());
}

TEST(DoorEndToEnd, TimeRunningOutMidFormLeavesNoHalfFilledApplication) {
  TempDir work("door");
  DropLines d;
  d.minutes = "1";
  DoorCall call("appform-door", work.path(), d);
  fill_form(call, {"Jane", "Rook", "Street 1"});
  ASSERT_TRUE(call.wait_text(PROMPTS[3]));
  EXPECT_EQ(call.exit_code(120000), DOOR_TIME_UP);
  call.pump();
  EXPECT_NE(call.got.find("Your time on the board is up"), std::string::npos);
  EXPECT_TRUE(folders(work.path()).empty());  // the form's unfinished file went with the run
  EXPECT_TRUE(call.connection_still_open());
}

TEST(DoorEndToEnd, AnAsciiCallerGetsOnePlainLine) {
  TempDir work("door");
  DropLines d;
  d.emulation = "0";
  DoorCall call("rosterview-door", work.path(), d);
  EXPECT_EQ(call.exit_code(), DOOR_NEEDS_ANSI);
  call.pump();
  EXPECT_NE(call.got.find("ANSI"), std::string::npos);
  EXPECT_EQ(call.got.find('\x1b'), std::string::npos);
  EXPECT_EQ(call.got.find('\n'), call.got.size() - 1);  // one line
  EXPECT_TRUE(call.connection_still_open());
}

TEST(DoorEndToEnd, AMalformedDropFileIsNamedOnStandardErrorAndNothingIsSent) {
  TempDir work("door");
  const fs::path err = work / "stderr";
  for (const auto& [d, line] : std::vector<std::pair<DropLines, std::string>>{{{.type = "7"}, "line 1"},
                                                                              {{.baud = "fast"}, "line 3"},
                                                                              {{.node = "x"}, "line 11"}}) {
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    DoorCall call("appform-door", work.path(), d, fd);
    ::close(fd);
    EXPECT_EQ(call.exit_code(), DOOR_BAD_DROP_FILE);
    call.pump();
    EXPECT_EQ(call.got, "");
    const std::string msg = read_file(err);
    EXPECT_NE(msg.find(line + ":"), std::string::npos) << msg;
    EXPECT_EQ(msg.find('\n'), msg.size() - 1) << msg;
  }
  EXPECT_TRUE(folders(work.path()).empty());
}

TEST(DoorEndToEnd, HelpNamesTheDropFileAndTouchesNothing) {
  TempDir work("door");
  for (const std::string door : {"appform-door", "rosterview-door"}) {
    SCOPED_TRACE(door);
    const fs::path out = work / "stdout";
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = spawn({BIN + "/" + door, "--help"}, work.path(), fd);
    ::close(fd);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = read_file(out);
    EXPECT_EQ(text.rfind("usage: " + door + " DROPFILE\n", 0), 0u) << text;
    EXPECT_NE(text.find("door32.sys"), std::string::npos) << text;
    EXPECT_TRUE(folders(work.path()).empty());
  }
}

TEST(DoorEndToEnd, FloodsOfTelnetCommandsAndNulsAndAMegabyteBurstChangeNothing) {
  TempDir work("door");
  DoorCall call("appform-door", work.path());
  ASSERT_TRUE(call.wait_text(PROMPTS[0]));
  std::string flood;
  for (int i = 0; i < 40000; ++i) flood += std::string("\xff\xf1\0\xff\xfb\x01\xff\xfa\x1f\xff\xff\x00\xff\xf0", 14);
  flood += std::string(400000, '\0');  // about a megabyte in all, none of it data
  call.send(flood);
  fill_form(call, {"Jane", "Rook", "Street 1", "ANS", "5", "3", "5551234567"}, true);
  ASSERT_TRUE(call.wait_text("Press Enter"));
  call.send("\r\n");
  EXPECT_EQ(call.exit_code(), 0);
  const auto dirs = folders(work.path());
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_NE(read_file(dirs[0] / "-ZANT.APP").find(jane_rook()), std::string::npos);
}

TEST(DoorEndToEnd, ACallerWhoNeverReadsHoldsNothingUp) {
  TempDir work("door");
  DoorCall call("rosterview-door", work.path());
  call.reading = false;
  // The door goes on, its memory bounded, until the caller hangs up.
  EXPECT_FALSE(call.wait_for([&] { return call.exited(); }, 3000));
  std::ifstream status("/proc/" + std::to_string(call.pid()) + "/status");
  std::string line;
  long rss_kb = 0;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) rss_kb = std::stol(line.substr(6));
  EXPECT_LT(rss_kb, 64 * 1024);
  call.hang_up();
  EXPECT_EQ(call.exit_code(5000), DOOR_HUNG_UP);
}

TEST(DoorEndToEnd, TheBaudPacesTheOutput) {
  TempDir work("door");
  DropLines d;
  d.baud = "9600";  // 960 bytes a second
  DoorCall call("rosterview-door", work.path(), d);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(call.wait_for([&] { return call.got.size() >= 3000; }));
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 3000 bytes at 960 a second: about 3 s, never much less.
  EXPECT_GT(s, 2.5);
  call.hang_up();
  EXPECT_EQ(call.exit_code(5000), DOOR_HUNG_UP);
}

}  // namespace
