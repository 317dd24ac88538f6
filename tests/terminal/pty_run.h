// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A program on a fresh pseudo-terminal whose output a real terminal emulator (libvterm) reads:
// what a user's terminal would show, and what it answers.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include "platform/text/cp437.h"
#include "platform/text/utf8.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class PtyRun {
 public:
  struct Options {
    std::string stdout_file;  // redirects standard output when not empty
    int rows = 25, cols = 80;
    std::vector<std::pair<std::string, std::string>> env;  // set ("" value: unset)
    std::string shell_screen;                              // what the terminal shows before the program starts
    // The terminal reads code page 437, as an ANSI-BBS terminal does: every byte a glyph but
    // for ESC, CR, LF, backspace, bell and tab.
    bool cp437 = false;
  };
  // Starts `argv` on a fresh pseudo-terminal in `dir`.
  PtyRun(std::vector<std::string> argv, const std::filesystem::path& dir, const std::string& stdout_file = "")
      : PtyRun(std::move(argv), dir, Options{stdout_file, 25, 80, {}, ""}) {}
  PtyRun(std::vector<std::string> argv, const std::filesystem::path& dir, const Options& o)
      : rows_(o.rows), cols_(o.cols), cp437_(o.cp437) {
    const std::string& stdout_file = o.stdout_file;
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.sb_pushline = [](int cols, const VTermScreenCell* cells, void* user) {
      std::string line;
      for (int c = 0; c < cols; ++c)
        line += cells[c].chars[0] > 0 && cells[c].chars[0] < 128 ? static_cast<char>(cells[c].chars[0]) : ' ';
      static_cast<PtyRun*>(user)->scrollback_.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
    if (!o.shell_screen.empty()) feed(o.shell_screen);
    winsize ws{static_cast<unsigned short>(rows_), static_cast<unsigned short>(cols_), 0, 0};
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
      ::unsetenv("NO_COLOR");
      for (const auto& [name, value] : o.env) {
        if (value.empty()) ::unsetenv(name.c_str());
        else ::setenv(name.c_str(), value.c_str(), 1);
      }
      std::vector<char*> args;
      args.reserve(argv.size() + 1);
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      _exit(127);
    }
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
    // The emulator answers the program's queries, as a terminal does.
    vterm_output_set_callback(
        vt_,
        [](const char* s, std::size_t len, void* user) {
      const int fd = *static_cast<int*>(user);
      if (fd >= 0 && answers) [[maybe_unused]]
        auto n = ::write(fd, s, len);
        },
        &master_);
  }
  // Off: a terminal that never answers a query.
  static inline bool answers = true;
  ~PtyRun() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    vterm_free(vt_);
  }

  bool send(const std::string& bytes) {
    return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  void signal(int sig) { ::kill(pid_, sig); }
  void resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
    winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    ::ioctl(master_, TIOCSWINSZ, &ws);
    ::kill(pid_, SIGWINCH);
  }
  // The row (0-based) whose text holds `text`, -1 when none does.
  int row_of(const std::string& text) const {
    for (int r = 0; r < rows_; ++r)
      if (row(r).find(text) != std::string::npos) return r;
    return -1;
  }
  bool blank_from(int first_row) const {
    for (int r = first_row; r < rows_; ++r)
      if (row(r).find_first_not_of(' ') != std::string::npos) return false;
    return true;
  }

  // Pumps output into the emulator until `done` holds or `ms` pass. The bound is generous:
  // a loaded machine (a sanitizer build, two cores) only makes the wait longer.
  static constexpr int WAIT_MS = 30000;
  bool wait_for(const std::function<bool()>& done, int ms = WAIT_MS) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true) {
      pump(20);
      if (done()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
    }
  }
  bool wait_for_text(const std::string& text, int ms = WAIT_MS) {
    return wait_for([&] { return screen_text().find(text) != std::string::npos; }, ms);
  }
  // Until the program has read all that was sent: the terminal's input queue, seen from the
  // program's side of it, is empty.
  bool wait_read(int ms = WAIT_MS) {
    const char* name = ::ptsname(master_);
    const int tty = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (tty < 0) return false;
    int queued = -1;
    const bool read = wait_for([&] { return ::ioctl(tty, FIONREAD, &queued) == 0 && queued == 0; }, ms);
    ::close(tty);
    return read;
  }
  // The exit status once the program has ended (output drained).
  int wait_exit(int ms = WAIT_MS) {
    wait_for(
        [&] {
      if (!exited_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
      return exited_;
        },
        ms);
    pump(50);
    return status_;
  }

  std::string row(int r) const {
    std::string s;
    for (int c = 0; c < cols_; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
      const std::uint32_t ch = cell.chars[0];
      s += ch == 0 ? ' ' : ch < 128 ? static_cast<char>(ch) : '?';
    }
    return s;
  }
  // The row as the terminal shows it, in UTF-8: an empty cell is a space.
  std::string row_utf8(int r) const {
    std::string s;
    for (int c = 0; c < cols_; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
      std::uint32_t ch = cell.chars[0];
      if (cell.width == 0) continue;  // the right half of a wide character
      if (ch == 0) ch = ' ';
      if (ch < 0x80) s += static_cast<char>(ch);
      else if (ch < 0x800) {
        s += static_cast<char>(0xC0 | (ch >> 6));
        s += static_cast<char>(0x80 | (ch & 0x3F));
      } else if (ch < 0x10000) {
        s += static_cast<char>(0xE0 | (ch >> 12));
        s += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (ch & 0x3F));
      } else {
        s += static_cast<char>(0xF0 | (ch >> 18));
        s += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (ch & 0x3F));
      }
    }
    return s;
  }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  pid_t pid() const { return pid_; }
  std::string screen_text() const {
    std::string s;
    for (int r = 0; r < rows_; ++r) s += row(r) + "\n";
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
  // Lines the terminal has pushed into its scrollback, trailing blanks cut.
  const std::vector<std::string>& scrollback() const { return scrollback_; }
  // Waits until the program has stopped (job control).
  bool wait_stopped(int ms = WAIT_MS) {
    return wait_for(
        [&] {
      int st = 0;
      return ::waitpid(pid_, &st, WNOHANG | WUNTRACED) == pid_ && WIFSTOPPED(st);
        },
        ms);
  }
  void set_modes(const termios& t) { ::tcsetattr(master_, TCSANOW, &t); }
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
      if (cp437_) {
        const std::string utf8 = cp437_to_utf8(std::string_view(buf, static_cast<std::size_t>(n)));
        vterm_input_write(vt_, utf8.data(), utf8.size());
      } else {
        vterm_input_write(vt_, buf, static_cast<std::size_t>(n));
      }
    }
    vterm_screen_flush_damage(screen_);
  }

 private:
  static std::string cp437_to_utf8(std::string_view bytes) {
    std::string out;
    for (const char ch : bytes) {
      const auto b = static_cast<std::uint8_t>(ch);
      if ((b >= 0x20 && b < 0x7F) || b == 0x1B || b == '\r' || b == '\n' || b == '\b' || b == '\a' || b == '\t') {
        out += ch;
      } else {
        char buf[4];
        out.append(buf, utf8_encode(cp437_glyph(b), buf));
      }
    }
    return out;
  }
  void feed(const std::string& bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
  }

  int rows_, cols_;
  bool cp437_ = false;
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  std::vector<std::string> scrollback_;
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  bool exited_ = false;
  std::string raw_;
};
