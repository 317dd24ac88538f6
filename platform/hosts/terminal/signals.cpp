#include "platform/hosts/terminal/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/machine.h"

namespace {

volatile sig_atomic_t g_terminate = 0, g_interrupt = 0, g_resize = 0, g_stop = 0, g_resumed = 0;
int g_pipe[2] = {-1, -1};

struct Emergency {
  std::atomic<int> fd{-1};
  termios saved{};
  std::atomic<Machine*> machine{nullptr};
  char bytes[2][256]{};
  std::atomic<int> current{0};  // which buffer is complete
  std::atomic<std::size_t> length[2]{};
};
Emergency g_emergency;

void wake() {
  const int saved = errno;
  if (g_pipe[1] >= 0) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &c, 1);
  }
  errno = saved;
}

void on_signal(int sig) {
  switch (sig) {
    case SIGTERM: case SIGHUP: case SIGQUIT:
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

void on_crash(int sig) {
  emergency::restore_now();
  if (Machine* m = g_emergency.machine.load()) m->abandon_open_files();
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

constexpr int WATCHED[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGWINCH, SIGTSTP, SIGCONT};
constexpr int CRASHES[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr std::size_t ALT_STACK_BYTES = 64 * 1024;

}  // namespace

SignalWatcher::SignalWatcher() {
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  g_terminate = 0;
  g_interrupt = 0;
  g_resize = 0;
  g_stop = 0;
  g_resumed = 0;
  // A crash from a stack overflow still needs a stack to restore the terminal on.
  alt_stack_ = static_cast<char*>(std::malloc(ALT_STACK_BYTES));
  if (alt_stack_) {
    stack_t st{};
    st.ss_sp = alt_stack_;
    st.ss_size = ALT_STACK_BYTES;
    ::sigaltstack(&st, &old_stack_);
  }
  auto install = [&](int sig, void (*handler)(int), int flags) {
    struct sigaction sa{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    installed_[sig] = ::sigaction(sig, &sa, &old_[sig]) == 0;
  };
  for (int s : WATCHED) install(s, on_signal, SA_RESTART);
  for (int s : CRASHES) install(s, on_crash, SA_ONSTACK | SA_NODEFER);
  install(SIGPIPE, SIG_IGN, 0);  // a closed standard output must not kill us mid-screen
}

SignalWatcher::~SignalWatcher() {
  for (int s = 1; s < 32; ++s)
    if (installed_[s]) ::sigaction(s, &old_[s], nullptr);
  if (alt_stack_) {
    ::sigaltstack(&old_stack_, nullptr);
    std::free(alt_stack_);
  }
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int SignalWatcher::wake_fd() const { return g_pipe[0]; }

SignalWatcher::Pending SignalWatcher::take() {
  char buf[64];
  while (g_pipe[0] >= 0 && ::read(g_pipe[0], buf, sizeof buf) > 0) {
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
  struct sigaction dfl{}, ours{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, &ours);
  ::raise(SIGTSTP);  // stops here until continued
  ::sigaction(SIGTSTP, &ours, nullptr);
  g_stop = 0;
}

namespace emergency {

void arm(int fd, const termios& saved, Machine* machine) {
  g_emergency.saved = saved;
  g_emergency.machine.store(machine);
  g_emergency.fd.store(fd);
}

void set_restore_bytes(std::string_view bytes) {
  // Fill the buffer not in use, then switch, so a handler never sees half an update.
  const int next = 1 - g_emergency.current.load();
  const std::size_t n = std::min(bytes.size(), sizeof g_emergency.bytes[0]);
  std::memcpy(g_emergency.bytes[next], bytes.data(), n);
  g_emergency.length[next].store(n);
  g_emergency.current.store(next);
}

void disarm() {
  g_emergency.fd.store(-1);
  g_emergency.machine.store(nullptr);
}

void restore_now() {
  const int fd = g_emergency.fd.exchange(-1);
  if (fd < 0) return;
  const int cur = g_emergency.current.load();
  const char* p = g_emergency.bytes[cur];
  std::size_t left = g_emergency.length[cur].load();
  // The descriptor is non-blocking; a full terminal loses the bytes, not the restore.
  for (int tries = 0; left > 0 && tries < 100; ++tries) {
    const ssize_t n = ::write(fd, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      break;
    }
  }
  ::tcsetattr(fd, TCSAFLUSH, &g_emergency.saved);
}

}  // namespace emergency
