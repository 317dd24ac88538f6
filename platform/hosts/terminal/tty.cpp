// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/terminal/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

// Opens, sizes and reads the controlling terminal, waits for events on it, and writes queued
// output in whatever pieces are accepted. O_NONBLOCK matters to the reading, which goes on until
// the descriptor has nothing left and would otherwise hang there. Only Tty closes the terminal's
// descriptor; the waiter and the sink merely borrow theirs, so those must stay open as long as
// they are used. OutputQueue sends its bytes through a ByteSink and keeps its place in the buffer
// between calls.
std::optional<Tty> Tty::open() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  return Tty(fd);
}

Tty::~Tty() {
  if (fd_ >= 0) ::close(fd_);
}

Tty::Size Tty::size() const {
  winsize ws{};
  // A terminal may answer with 0 columns or rows, so that counts as a failure too and gives 80x24.
  if (::ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return {80, 24};
  return {ws.ws_col, ws.ws_row};
}

bool Tty::is_same_terminal(int fd) const {
  // /dev/tty is a device of its own; a descriptor is the controlling terminal when the
  // terminal it names belongs to our session.
  return ::isatty(fd) && ::tcgetsid(fd) == ::getsid(0);
}

bool Tty::read_available(std::string& into) {
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      // A read that fills less than the buffer took all there was; a full 4096 bytes may have left
      // more, so read again.
      if (static_cast<std::size_t>(n) < sizeof buf) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Else end of file or an error: the terminal hung up.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

TtyWaiter::TtyWaiter(int tty_fd, int wake_fd) : tty_(tty_fd), wake_(wake_fd) {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) return;
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = tty_;
  bool ok = ::epoll_ctl(epoll_, EPOLL_CTL_ADD, tty_, &e) == 0;
  e.data.fd = wake_;
  if (ok && wake_ >= 0) ok = ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &e) == 0;
  // Half a registration is no use: without both descriptors in the set, every wait goes through
  // poll().
  if (!ok) {
    ::close(epoll_);
    epoll_ = -1;
  }
}

TtyWaiter::~TtyWaiter() {
  if (epoll_ >= 0) ::close(epoll_);
}

short TtyWaiter::wait(bool want_output, int timeout_ms) {
  // The kernel is told only when the interest in output changes, not at each wait.
  if (epoll_ >= 0 && want_output != watching_output_) {
    epoll_event e{};
    e.events = EPOLLIN | (want_output ? EPOLLOUT : 0u);
    e.data.fd = tty_;
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, tty_, &e) == 0) {
      watching_output_ = want_output;
    } else {
      ::close(epoll_);
      epoll_ = -1;
    }
  }
  if (epoll_ < 0) {
    pollfd p[2] = {{tty_, static_cast<short>(want_output ? POLLIN | POLLOUT : POLLIN), 0}, {wake_, POLLIN, 0}};
    return ::poll(p, wake_ >= 0 ? 2 : 1, timeout_ms) > 0 ? p[0].revents : short{0};
  }
  epoll_event got[2];
  // A failed or interrupted wait gives -1, which skips the loop and reports no events.
  const int n = ::epoll_wait(epoll_, got, 2, timeout_ms);
  short revents = 0;
  for (int i = 0; i < n; ++i) {
    if (got[i].data.fd != tty_) continue;
    const std::uint32_t ev = got[i].events;
    if (ev & EPOLLIN) revents |= POLLIN;
    if (ev & EPOLLOUT) revents |= POLLOUT;
    if (ev & EPOLLHUP) revents |= POLLHUP;
    if (ev & EPOLLERR) revents |= POLLERR;
  }
  return revents;
}

long FdSink::write_some(std::string_view bytes) { return ::write(fd_, bytes.data(), bytes.size()); }

void OutputQueue::flush_some() {
  while (!empty() && !broken_) {
    const long n = sink_->write_some(std::string_view(buffer_).substr(done_));
    if (n > 0) {
      done_ += static_cast<std::size_t>(n);
      written_ += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    broken_ = true;  // the terminal is gone: nothing more can be shown
  }
  // Written bytes stay in front until the queue empties or more than 65536 have gone, so that
  // small writes don't each shift the rest.
  if (empty() || broken_) {
    buffer_.clear();
    done_ = 0;
  } else if (done_ > (1u << 16)) {
    buffer_.erase(0, done_);
    done_ = 0;
  }
}

void OutputQueue::flush_all(int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  flush_some();
  while (!empty()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    // Rounded up, so 1 ns still sleeps 1 ms; rounded down to 0 it would poll a descriptor that may
    // already have room, and spin.
    const std::int64_t paced_ms = (sink_->wait_ns() + 999'999) / 1'000'000;
    pollfd p{sink_->fd(), POLLOUT, 0};
    // Without descriptors poll() is a plain sleep, here never past the deadline.
    if (paced_ms > 0) ::poll(nullptr, 0, static_cast<int>(std::min<std::int64_t>(paced_ms, left)));
    else ::poll(&p, 1, static_cast<int>(left));
    flush_some();
  }
}
