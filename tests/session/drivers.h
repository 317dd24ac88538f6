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

// A host's driver: plays a session on the host's build of a program through the host's real
// client. Each host registers its driver from a file of its own (NAME_driver.cpp, which the build
// finds by its name); the tester takes the hosts to drive from the build's list (hosts.txt:
// those that ship as binaries) and reports one without a driver as a failure.
struct SessionDriver {
  const char* host;
  // Runs `s` from `executable` (the program's build for this host) in `dir`, which holds the
  // earlier file, if any.
  HostRun (*run)(const Session& s, const Expectation& x, const std::filesystem::path& dir,
                 const std::string& executable);
  // Sets up what the driver needs for every run (a display); false, with why, when it cannot.
  // Null: nothing to set up.
  bool (*prepare)(std::string& why) = nullptr;
  // False where the program's file goes somewhere of its own (a door caller's folder): no
  // earlier file is ever beside it.
  bool meets_earlier_file = true;
};

// Registers `d` while the tester starts (a static Registration in the driver's file).
struct RegisterDriver {
  explicit RegisterDriver(const SessionDriver& d);
};
const std::vector<SessionDriver>& session_drivers();
// The driver registered for `host`, or null.
const SessionDriver* find_driver(const std::string& host);
