// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The controlling terminal: the file descriptor, the wait on it and a non-blocking output
// queue, each released by its destructor.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class Tty {
 public:
  // Opens /dev/tty; nullopt (errno set) when the process has no controlling terminal.
  static std::optional<Tty> open();
  Tty(Tty&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Tty& operator=(Tty&&) = delete;
  ~Tty();

  int fd() const { return fd_; }
  struct Size {
    int columns, rows;
  };
  Size size() const;
  // True when `fd` is this terminal (standard output not redirected).
  bool is_same_terminal(int fd) const;
  // Reads whatever input is waiting; false when the terminal is gone.
  bool read_available(std::string& into);

 private:
  explicit Tty(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Waits for the terminal (input, room for output, a hang-up) and a wake-up descriptor. The two
// are registered once in an epoll set, so a wait that just runs out, as the one of every
// frame does, costs no questions to the terminal driver; plain poll() when epoll is refused.
class TtyWaiter {
 public:
  TtyWaiter(int tty_fd, int wake_fd);
  ~TtyWaiter();
  TtyWaiter(const TtyWaiter&) = delete;
  TtyWaiter& operator=(const TtyWaiter&) = delete;
  // Waits up to `timeout_ms` (-1: for ever, 0: not at all); the terminal's poll events
  // (POLLIN, POLLOUT, POLLHUP, POLLERR), 0 when only the time ran out or the wake-up came.
  short wait(bool want_output, int timeout_ms);

 private:
  int tty_, wake_, epoll_ = -1;
  bool watching_output_ = false;
};

// Output that never blocks the program: queued, written as the terminal takes it.
class OutputQueue {
 public:
  explicit OutputQueue(int fd) : fd_(fd) {}
  void push(std::string_view bytes) { buffer_.append(bytes); }
  // Writes what the terminal takes now; the rest stays queued.
  void flush_some();
  // Writes everything, waiting up to `timeout_ms` for a slow terminal.
  void flush_all(int timeout_ms);
  bool empty() const { return buffer_.size() == done_; }
  // Forgets what the terminal has not taken yet; returns how often `marker` stood in it.
  int drop_unsent(std::string_view marker) {
    int found = 0;
    for (std::size_t at = buffer_.find(marker, done_); at != std::string::npos; at = buffer_.find(marker, at + 1))
      ++found;
    buffer_.clear();
    done_ = 0;
    return found;
  }
  std::uint64_t bytes_written() const { return written_; }

 private:
  int fd_;
  std::string buffer_;
  std::size_t done_ = 0;
  std::uint64_t written_ = 0;
  bool broken_ = false;
};
