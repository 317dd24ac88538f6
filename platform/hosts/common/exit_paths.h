// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The ways a run ends that the program does not choose: a signal whose default action ends
// the process, and a display or terminal that has gone away. Every real-time host uses the
// same code for them: the host puts back what it changed, the unfinished temporary file goes
// (an earlier application file stays as it was), and the process ends the way the shell
// expects, by the signal itself or with a non-zero code.
#include <initializer_list>

class OpenFiles;

namespace exit_paths {

// Puts the host's display back as it was before the run. Called at most once, from a
// signal handler: it must be async-signal-safe and must not block for ever.
using RestoreHook = void (*)();

// While it lives, every fatal signal but the `host_signals` (which the host turns into
// events of its own, such as the break key) calls `restore`, drops the watched unfinished
// files and then ends the process with that signal's default action. A write
// past the file-size limit stays a failed write (a full disk to the program), not an end.
// One at a time.
class FatalSignalGuard {
 public:
  explicit FatalSignalGuard(RestoreHook restore, std::initializer_list<int> host_signals = {});
  ~FatalSignalGuard();
  FatalSignalGuard(const FatalSignalGuard&) = delete;
  FatalSignalGuard& operator=(const FatalSignalGuard&) = delete;
};

// The open files whose unfinished ones a fatal end removes (the running machine's); nullptr
// for none.
void watch_files(OpenFiles* files);

// Ends the process with `sig`'s default action (its own wait status), once the host has put
// its display back: for the signals a host handles itself and ends on. Other signals stay
// blocked meanwhile, so nothing runs a handler half way through.
[[noreturn]] void end_by_signal(int sig);

// The display or terminal is gone: the restore hook (which may find nothing to restore), the
// unfinished files removed, "PROGRAM: what" on standard error, then exit with `code`
// without running destructors that might touch the lost display. Async-signal-safe, so it
// may also be called from a library's error callback.
[[noreturn]] void lost_display(const char* what, int code = 1);

}  // namespace exit_paths
