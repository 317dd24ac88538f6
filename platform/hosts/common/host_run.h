// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How every host runs a program, in one order:
//   1. the host starts showing the machine (emulated time starts);
//   2. the program runs guarded: when the emulation itself fails, its unfinished files are
//      dropped and the code is 70;
//   3. the host finishes: the screen as the program left it is shown and the display is put
//      back as it was before the run (a terminal's modes, a window's title stays);
//   4. the failure is reported on standard error, now that the display is back: on a terminal
//      still in raw mode and on our screen the line would be drawn over or lost;
//   5. the host's own goodbye (the window keeps its last screen until a key, the page hears
//      that the run ended), which may wait for the user and so comes after the report;
//   6. the exit code.
#include "platform/machine/host.h"
#include "platform/machine/machine.h"

struct RunEnd {
  int code = 0;
  bool failed = false;  // the emulation failed (code 70), not the program
};

class RunHost : public Host {
 public:
  // Step 1: emulated time starts.
  virtual void start(Machine& m) = 0;
  // Step 3: the last screen shown, the display put back.
  virtual void finish(Machine& m) = 0;
  // Step 5.
  virtual void ended(Machine&, const RunEnd&) {}
};

// Runs `entry` on a machine that `host` shows; `program` names it in the report.
RunEnd run_on_host(RunHost& host, void (*entry)(), const char* program);
