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

// Where output goes: a descriptor, or a link with rules of its own (a socket paced by a baud).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes some of `bytes` without blocking: how many went, or -1 with errno (EAGAIN: none
  // can go now).
  virtual long write_some(std::string_view bytes) = 0;
  // The descriptor whose room for more output is waited for.
  virtual int fd() const = 0;
  // How long until it takes more whatever the descriptor's room (a baud's pace); 0: now.
  virtual std::int64_t wait_ns() const { return 0; }
};

class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  long write_some(std::string_view bytes) override;
  int fd() const override { return fd_; }

 private:
  int fd_;
};

// Output that never blocks the program: queued, written as the terminal takes it.
class OutputQueue {
 public:
  explicit OutputQueue(int fd) : own_(fd), sink_(&own_) {}
  explicit OutputQueue(ByteSink& sink) : own_(-1), sink_(&sink) {}
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;
  // What every byte pushed goes through first (a link's own escaping), none by default.
  using Escape = void (*)(std::string_view bytes, std::string& out);
  void set_escape(Escape escape) { escape_ = escape; }
  void push(std::string_view bytes) {
    if (escape_) escape_(bytes, buffer_);
    else buffer_.append(bytes);
  }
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
  // The link is gone: nothing more can be shown.
  bool broken() const { return broken_; }

 private:
  FdSink own_;
  ByteSink* sink_;
  Escape escape_ = nullptr;
  std::string buffer_;
  std::size_t done_ = 0;
  std::uint64_t written_ = 0;
  bool broken_ = false;
};
