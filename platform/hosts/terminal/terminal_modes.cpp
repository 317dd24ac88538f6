// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/terminal/terminal_modes.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

RawMode::RawMode(int fd) : fd_(fd) {
  ok_ = ::tcgetattr(fd_, &saved_) == 0;
  if (ok_) apply();
}

RawMode::~RawMode() { suspend(); }

void RawMode::apply() {
  // What was typed before (a key typed ahead of the program's start) waits in the queue as the
  // modes then in force made it: with ICRNL, each Enter is a line feed.
  termios now{};
  int queued = 0;
  cooked_ = 0;
  if (::tcgetattr(fd_, &now) == 0 && (now.c_iflag & ICRNL) && !(now.c_iflag & INLCR) &&
      ::ioctl(fd_, FIONREAD, &queued) == 0 && queued > 0)
    cooked_ = static_cast<std::size_t>(queued);
  termios t = saved_;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  raw_ = ::tcsetattr(fd_, TCSANOW, &t) == 0;
}

void RawMode::uncook(std::string& input) {
  const std::size_t n = std::min(cooked_, input.size());
  std::replace(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n), '\n', '\r');
  cooked_ -= n;
}

void RawMode::suspend() {
  // Not TCSAFLUSH, which waits without a bound for a terminal that has stopped reading.
  // Unread input is dropped, so stray replies do not reach the shell.
  if (raw_) {
    ::tcsetattr(fd_, TCSANOW, &saved_);
    ::tcflush(fd_, TCIFLUSH);
  }
  raw_ = false;
}

void RawMode::resume() {
  // After a stop the shell may have put back its own modes while we still think ours are
  // set: apply them whatever we believe.
  if (ok_) apply();
}

namespace terminal_modes {

std::string enter(int rows, int push) {
  std::string s;
  if (push > 0) {
    s = "\x1b[" + std::to_string(rows) + ";1H";
    s.append(static_cast<std::size_t>(push), '\n');
  }
  s += "\x1b[H\x1b[?7l\x1b[?2004h";
  return s;
}

std::string leave(int lowest_row, int rows, int notice_row) {
  std::string s = "\x1b[?2026l\x1b[0m";
  if (notice_row >= 0) s += "\x1b[" + std::to_string(notice_row + 1) + ";1H\x1b[J";  // the notice's rows
  s += "\x1b[?2004l\x1b[?7h\x1b[0 q\x1b[?25h";
  const int prompt_row = std::max(lowest_row, 0) + 1;
  if (prompt_row < rows) {
    s += "\x1b[" + std::to_string(prompt_row + 1) + ";1H";
  } else {
    s += "\x1b[" + std::to_string(rows) + ";1H\r\n";
  }
  return s;
}

}  // namespace terminal_modes
