// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/common/exit_paths.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos_file.h"

namespace {

// The signals whose default action ends the process, besides SIGKILL and the real-time ones
// (which are watched as well).
constexpr int FATAL[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                         SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                         SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
constexpr std::size_t ALT_STACK_BYTES = 64 * 1024;

std::atomic<exit_paths::RestoreHook> g_restore{nullptr};
std::atomic<OpenFiles*> g_files{nullptr};
std::atomic<bool> g_cleaned{false};
std::atomic<bool> g_guard_alive{false};

struct Saved {
  std::array<struct sigaction, NSIG> old{};
  std::array<bool, NSIG> installed{};
  stack_t old_stack{};
  char* alt_stack = nullptr;
};
Saved g_saved;

// The host's restore and the file clean-up, once, whichever way out comes first.
void clean_up_once() {
  if (g_cleaned.exchange(true)) return;
  if (exit_paths::RestoreHook hook = g_restore.load()) hook();
  if (OpenFiles* files = g_files.load()) files->abandon_all();
}

[[noreturn]] void die_of(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigfillset(&only);
  sigdelset(&only, sig);
  ::sigprocmask(SIG_SETMASK, &only, nullptr);
  ::raise(sig);
  // A signal whose default the process cannot meet here (it is ignored by the system):
  // end with the shell's code for it.
  ::_exit(128 + sig);
}

bool is_own_file_size_limit(int sig, const siginfo_t* info) {
  // The kernel sends SIGXFSZ on a write past RLIMIT_FSIZE as if the process had sent it to
  // itself; the write then fails with EFBIG, which the file layer reports as a full disk.
  return sig == SIGXFSZ && info != nullptr && info->si_code == SI_USER && info->si_pid == ::getpid();
}

void on_fatal(int sig, siginfo_t* info, void*) {
  if (is_own_file_size_limit(sig, info)) return;
  const int saved_errno = errno;
  clean_up_once();
  errno = saved_errno;
  die_of(sig);
}

void write_all(int fd, const char* s) {
  std::size_t left = std::strlen(s);
  while (left > 0) {
    const ssize_t n = ::write(fd, s, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

namespace exit_paths {

FatalSignalGuard::FatalSignalGuard(RestoreHook restore, std::initializer_list<int> host_signals) {
  if (g_guard_alive.exchange(true)) std::abort();  // two hosts in one process: a bug
  g_restore.store(restore);
  g_cleaned.store(false);
  // A crash from a stack overflow still needs a stack to restore the display on.
  g_saved.alt_stack = static_cast<char*>(std::malloc(ALT_STACK_BYTES));
  if (g_saved.alt_stack) {
    stack_t st{};
    st.ss_sp = g_saved.alt_stack;
    st.ss_size = ALT_STACK_BYTES;
    if (::sigaltstack(&st, &g_saved.old_stack) != 0) {
      std::free(g_saved.alt_stack);
      g_saved.alt_stack = nullptr;
    }
  }
  auto watch = [&](int sig) {
    for (int h : host_signals)
      if (h == sig) return;
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0) return;
    // An ignore the process was started with (nohup) is kept. The file-size signal is
    // ignored by the file layer only to get a failed write, which the handler keeps.
    if (current.sa_handler == SIG_IGN && sig != SIGXFSZ) return;
    struct sigaction sa {};
    sa.sa_sigaction = on_fatal;
    sigfillset(&sa.sa_mask);  // no other handler runs half way through the restore
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    const auto i = static_cast<std::size_t>(sig);
    g_saved.installed[i] = ::sigaction(sig, &sa, &g_saved.old[i]) == 0;
  };
  for (int sig : FATAL) watch(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) watch(sig);
}

FatalSignalGuard::~FatalSignalGuard() {
  for (std::size_t sig = 1; sig < g_saved.installed.size(); ++sig) {
    if (!g_saved.installed[sig]) continue;
    ::sigaction(static_cast<int>(sig), &g_saved.old[sig], nullptr);
    g_saved.installed[sig] = false;
  }
  if (g_saved.alt_stack) {
    ::sigaltstack(&g_saved.old_stack, nullptr);
    std::free(g_saved.alt_stack);
    g_saved.alt_stack = nullptr;
  }
  g_restore.store(nullptr);
  g_files.store(nullptr);
  g_guard_alive.store(false);
}

void watch_files(OpenFiles* files) { g_files.store(files); }

void end_by_signal(int sig) { die_of(sig); }

void lost_display(const char* what, int code) {
  clean_up_once();
  const char* name = program_invocation_short_name;
  write_all(STDERR_FILENO, name && *name ? name : "program");
  write_all(STDERR_FILENO, ": ");
  write_all(STDERR_FILENO, what);
  write_all(STDERR_FILENO, "\n");
  ::_exit(code);
}

}  // namespace exit_paths
