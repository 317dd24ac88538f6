// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Each real host driven through its real client, as a user would: the session's events in, what
// the run ended with out.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/session/session.h"

struct HostRun {
  Outcome outcome;
  bool screen_compared = true;           // false: the host shows no screen at this end (a window that went)
  std::string fault;                     // what went wrong on the way (a sync never reached, no end)
  std::vector<std::string> stray_files;  // files the run left beside the application file
};

// True when `got` is `want` (the screens only when the host shows one at this end).
bool outcome_matches(const Outcome& want, const HostRun& got);

// Runs `s` with the program binary in `bin_dir`, in `dir` (which holds the earlier file, if any).
HostRun run_on_terminal(const Session& s, const Expectation& x, const std::filesystem::path& dir,
                        const std::string& bin_dir);

// The door builds (NAME-door) with Debian's telnet client as the caller and the test as the board.
HostRun run_on_door(const Session& s, const Expectation& x, const std::filesystem::path& dir,
                    const std::string& bin_dir);

// The window builds under one Xvfb that `WindowDisplay` starts and stops.
class WindowDisplay {
 public:
  WindowDisplay();
  ~WindowDisplay();
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;
  bool ok() const { return !number_.empty(); }

 private:
  int pid_ = -1;
  std::string number_;
};
HostRun run_on_window(const Session& s, const Expectation& x, const std::filesystem::path& dir,
                      const std::string& bin_dir);
