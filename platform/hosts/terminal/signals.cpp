// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/terminal/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

volatile sig_atomic_t g_terminate = 0, g_interrupt = 0, g_resize = 0, g_stop = 0, g_resumed = 0;
// Set before the wake-up byte is written: the pipe needs reading only when it is.
volatile sig_atomic_t g_woken = 0;
int g_pipe[2] = {-1, -1};

struct Restore {
  std::atomic<int> fd{-1};
  termios saved{};
  char bytes[2][256]{};
  std::atomic<int> current{0};  // which buffer is complete
  std::atomic<std::size_t> length[2]{};
};
Restore g_restore;

void wake() {
  const int saved = errno;
  g_woken = 1;
  if (g_pipe[1] >= 0) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &c, 1);
  }
  errno = saved;
}

void on_signal(int sig) {
  switch (sig) {
    case SIGTERM:
    case SIGHUP:
    case SIGQUIT:
      if (g_terminate == 0) g_terminate = sig;
      break;
    case SIGINT: g_interrupt = 1; break;
    case SIGWINCH: g_resize = 1; break;
    case SIGTSTP: g_stop = 1; break;
    case SIGCONT: g_resumed = 1; break;
    default: break;
  }
  wake();
}

constexpr int WATCHED[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGWINCH, SIGTSTP, SIGCONT};

std::int64_t monotonic_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace

SignalWatcher::SignalWatcher() {
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  g_terminate = 0;
  g_interrupt = 0;
  g_resize = 0;
  g_stop = 0;
  g_resumed = 0;
  g_woken = 0;
  auto install = [&](int sig, void (*handler)(int), int flags) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    installed_[sig] = ::sigaction(sig, &sa, &old_[sig]) == 0;
  };
  for (int s : WATCHED) install(s, on_signal, SA_RESTART);
  install(SIGPIPE, SIG_IGN, 0);  // a closed standard output must not kill us mid-screen
}

SignalWatcher::~SignalWatcher() {
  for (int s = 1; s < 32; ++s)
    if (installed_[s]) ::sigaction(s, &old_[s], nullptr);
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int SignalWatcher::wake_fd() const { return g_pipe[0]; }

SignalWatcher::Pending SignalWatcher::take() {
  // Cleared before the pipe is drained, so a signal coming meanwhile is seen next time.
  if (g_woken != 0) {
    g_woken = 0;
    char buf[64];
    while (g_pipe[0] >= 0 && ::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
  }
  Pending p;
  p.terminate = g_terminate;
  p.interrupt = g_interrupt;
  p.resize = g_resize;
  p.stop = g_stop;
  p.resumed = g_resumed;
  g_interrupt = 0;
  g_resize = 0;
  g_stop = 0;
  g_resumed = 0;
  return p;
}

void SignalWatcher::stop_now() {
  struct sigaction dfl {
  }, ours{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, &ours);
  ::raise(SIGTSTP);  // stops here until continued
  ::sigaction(SIGTSTP, &ours, nullptr);
  g_stop = 0;
}

namespace terminal_restore {

void arm(int fd, const termios& saved) {
  g_restore.saved = saved;
  g_restore.fd.store(fd);
}

void set_bytes(std::string_view bytes) {
  // Fill the buffer not in use, then switch, so a handler never sees half an update.
  const int next = 1 - g_restore.current.load();
  const std::size_t n = std::min(bytes.size(), sizeof g_restore.bytes[0]);
  std::memcpy(g_restore.bytes[next], bytes.data(), n);
  g_restore.length[next].store(n);
  g_restore.current.store(next);
}

void disarm() { g_restore.fd.store(-1); }

void run() {
  const int fd = g_restore.fd.exchange(-1);
  if (fd < 0) return;
  const int cur = g_restore.current.load();
  // CAN first: a frame cut off in the middle of an escape sequence ends there, so the
  // restore bytes are read as sequences of their own.
  static const char cancel = 0x18;
  const char* parts[2] = {&cancel, g_restore.bytes[cur]};
  std::size_t sizes[2] = {1, g_restore.length[cur].load()};
  const std::int64_t until = monotonic_ms() + WAIT_MS;
  for (int i = 0; i < 2; ++i) {
    const char* p = parts[i];
    std::size_t left = sizes[i];
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n > 0) {
        p += n;
        left -= static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) break;
      const std::int64_t wait = until - monotonic_ms();
      if (wait <= 0) break;
      pollfd pf{fd, POLLOUT, 0};
      ::poll(&pf, 1, static_cast<int>(wait));
    }
  }
  // Not TCSAFLUSH: that waits, without a bound, for a terminal that has stopped reading.
  ::tcsetattr(fd, TCSANOW, &g_restore.saved);
  ::tcflush(fd, TCIFLUSH);
}

}  // namespace terminal_restore
