// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Signals the terminal host acts on itself become flags its loop reads (with a descriptor
// that wakes a poll). Every other signal that ends the process goes through the platform's
// exit paths, with `terminal_restore::run` as the host's restore.
#include <termios.h>

#include <csignal>
#include <initializer_list>
#include <string_view>

class SignalWatcher {
 public:
  // The signals the host handles: the rest are left to the exit paths.
  static constexpr std::initializer_list<int> HANDLED = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGPIPE};

  SignalWatcher();
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // Readable once a signal has arrived.
  int wake_fd() const;

  struct Pending {
    int terminate = 0;  // SIGTERM, SIGHUP or SIGQUIT: the first one seen
    bool interrupt = false, resize = false, stop = false, resumed = false;
  };
  Pending take();

  // Lets the process stop on SIGTSTP (the caller has restored the terminal); returns once
  // it has been continued.
  void stop_now();

 private:
  struct sigaction old_[32]{};
  bool installed_[32]{};
};

// What a fatal signal puts back in the terminal before the process dies: the restore bytes,
// then the modes the terminal had. Every part is async-signal-safe.
namespace terminal_restore {
// How long the restore bytes may wait for a terminal that does not read them.
constexpr int WAIT_MS = 10'000;
void arm(int fd, const termios& saved);
void set_bytes(std::string_view bytes);
void disarm();
void run();
}  // namespace terminal_restore
