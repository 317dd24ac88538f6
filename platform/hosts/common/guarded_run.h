// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The end of a run every real-time host shares: the program's exit code, or, when the emulation
// itself failed, its unfinished files dropped, code 70 and the failure kept, to be reported once
// the host has put its display back.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/machine/machine.h"

class GuardedRun {
 public:
  static constexpr int INTERNAL_ERROR = 70;  // EX_SOFTWARE

  // Runs `entry` on `machine`; returns its exit code.
  int run(Machine& machine, void (*entry)()) {
    try {
      return machine.run(entry);
    } catch (const std::exception& e) {
      failure_ = e.what();
    } catch (...) {
      failure_ = "";
    }
    failed_ = true;
    machine.abandon_open_files();
    return INTERNAL_ERROR;
  }

  bool failed() const { return failed_; }
  // "PROGRAM: internal error: what" on standard error, after a failed run.
  void report(const char* program) const {
    if (!failed_) return;
    if (failure_.empty()) std::fprintf(stderr, "%s: internal error\n", program);
    else std::fprintf(stderr, "%s: internal error: %s\n", program, failure_.c_str());
  }

 private:
  bool failed_ = false;
  std::string failure_;
};
