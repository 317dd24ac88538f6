// SPDX-License-Identifier: GPL-2.0-or-later
// The door builds as a board's caller meets them: Debian's telnet client on a pseudo-terminal
// read by libvterm as code page 437, and the test as the board: a loopback listener, the
// board's telnet negotiation, a door32.sys naming the caller's socket, and the door started
// with that socket inherited, in a working folder where it makes the caller's own folder.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/session/drivers.h"
#include "tests/session/pty_screen.h"
#include "tests/support/spawn.h"
#include "tests/terminal/pty_run.h"

namespace fs = std::filesystem;

namespace {

// The board's side of the call: listens on a free loopback port, takes the one caller.
class Board {
 public:
  Board() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~Board() {
    if (caller_ >= 0) ::close(caller_);
    ::close(listener_);
  }
  int port() const { return port_; }
  // Takes the caller and asks what a telnet board asks: it echoes, characters go at once, and
  // both ways are 8-bit clean. The client's answers reach the door, which skips them.
  bool answer(PtyRun& client, int ms) {
    pollfd p{listener_, POLLIN, 0};
    if (!client.wait_for([&] { return ::poll(&p, 1, 0) > 0; }, ms)) return false;
    caller_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    static constexpr unsigned char NEGOTIATION[] = {255, 251, 1, 255, 251, 3, 255, 253, 3, 255, 251, 0, 255, 253, 0};
    return caller_ >= 0 && ::send(caller_, NEGOTIATION, sizeof NEGOTIATION, MSG_NOSIGNAL) == sizeof NEGOTIATION;
  }
  int caller() const { return caller_; }

 private:
  int listener_ = -1, caller_ = -1, port_ = 0;
};

HostRun run_on_door(const Session& s, const Expectation& x, const fs::path& dir, const std::string& executable) {
  HostRun result;
  if (!fs::exists("/usr/bin/telnet")) {
    result.fault = "no /usr/bin/telnet: Debian's inetutils-telnet is the caller";
    return result;
  }
  Board board;
  PtyRun::Options o;
  o.cp437 = true;
  PtyRun run({"/usr/bin/telnet", "127.0.0.1", std::to_string(board.port())}, dir, o);
  if (board.port() == 0 || !board.answer(run, 30000)) {
    result.fault = "the telnet client never called";
    return result;
  }
  // The drop file beside the working folder, which holds only what the door makes.
  const fs::path work = dir / "work";
  fs::create_directories(work);
  const fs::path drop = dir / "door32.sys";
  std::ofstream(drop, std::ios::binary) << "2\r\n"
                                        << board.caller() << "\r\n0\r\nSession board\r\n1\r\nTest Caller\r\nTester\r\n"
                                        << "10\r\n30\r\n1\r\n1\r\n";
  ::fcntl(board.caller(), F_SETFD, 0);
  const pid_t door = spawn({executable, drop.string()}, work);
  ::fcntl(board.caller(), F_SETFD, FD_CLOEXEC);
  const auto wait_ms = [&](int ms) {
    if (ms > 0) run.wait_for([] { return false; }, ms);
  };
  int status = 0;
  bool ended = false;
  const auto door_ended = [&] {
    if (!ended && ::waitpid(door, &status, WNOHANG) == door) ended = true;
    return ended;
  };
  if (!s.at_once && !run.wait_for([&] { return run.raw().find("\x1b[") != std::string::npos; }, 30000))
    result.fault = "the door sent nothing";
  std::size_t sync = 0;
  for (const Event& e : s.events) {
    if (!result.fault.empty()) break;
    wait_ms(e.gap_ms);
    switch (e.kind) {
      case Event::Kind::type:
        for (std::size_t i = 0; i < e.text.size(); ++i) {
          if (i > 0) wait_ms(e.gap_ms);
          run.send(e.text.substr(i, 1));
        }
        break;
      case Event::Kind::key: run.send(key_bytes(e.text)); break;
      case Event::Kind::paste: {
        // A BBS terminal pastes by typing.
        std::string body = e.text;
        for (char& c : body)
          if (c == '\n') c = '\r';
        run.send(body);
        break;
      }
      case Event::Kind::pause:
      case Event::Kind::resize:  // the caller's screen is the board's 80x25 whatever the window
        break;
      case Event::Kind::sync: {
        const std::vector<std::string>& want = x.sync_screens.at(sync);
        if (!run.wait_for([&] { return want.empty() ? any_text(shown_rows(run)) : shown_rows(run) == want; }, 20000))
          result.fault = "sync " + std::to_string(sync) + ": the screen never showed what the headless host shows";
        ++sync;
        break;
      }
      case Event::Kind::end: run.send("\x03"); break;  // a caller has only Ctrl-C
    }
  }
  if (!result.fault.empty()) run.send("\x03");
  if (!run.wait_for(door_ended, result.fault.empty() ? 30000 : 5000)) {
    result.fault += (result.fault.empty() ? "" : "; ") + std::string("the door did not end within 30 s");
    result.outcome.exit_code = -2;
    ::kill(door, SIGKILL);
    ::waitpid(door, nullptr, 0);
  } else {
    result.outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The board's session goes on after the door: a cursor move it sends now reaches the
  // client, after everything the door sent.
  const std::string back = "\x1b[13;37H";
  if (::send(board.caller(), back.data(), back.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(back.size()))
    result.fault += (result.fault.empty() ? "" : "; ") + std::string("the door closed the board's connection");
  else if (!run.wait_for([&] { return run.cursor().row == 12 && run.cursor().col == 36; }, 10000))
    result.fault +=
        (result.fault.empty() ? "" : "; ") + std::string("the board's connection carries nothing after the door");
  result.outcome.screen = shown_rows(run);
  for (const auto& f : fs::directory_iterator(work)) {
    if (!f.is_directory()) {
      result.stray_files.push_back(f.path().filename().string());
      continue;
    }
    for (const auto& g : fs::directory_iterator(f.path())) {
      const std::string name = g.path().filename().string();
      if (name == "-ZANT.APP") result.outcome.file = read_bytes(g.path());
      else result.stray_files.push_back(f.path().filename().string() + "/" + name);
    }
  }
  return result;
}

// A caller's file goes into their own folder: never an earlier file beside it.
const RegisterDriver registered({.host = "door", .run = run_on_door, .meets_earlier_file = false});

}  // namespace
