#pragma once
// Signals while a program runs in the terminal: the ones the host acts on become flags its
// loop reads (with a descriptor that wakes a poll), and crash signals restore the terminal
// on the spot before the process dies.
#include <termios.h>

#include <csignal>
#include <string_view>

class Machine;

class SignalWatcher {
 public:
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
  stack_t old_stack_{};
  char* alt_stack_ = nullptr;
};

// What a crash signal does before the process dies: write `bytes` to the terminal, put back
// its modes and drop the machine's unfinished files. Every part is async-signal-safe.
namespace emergency {
void arm(int fd, const termios& saved, Machine* machine);
void set_restore_bytes(std::string_view bytes);
void disarm();
void restore_now();
}  // namespace emergency
