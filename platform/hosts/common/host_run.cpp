// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/common/host_run.h"

#include "platform/hosts/common/exit_paths.h"
#include "platform/hosts/common/guarded_run.h"

RunEnd run_on_host(RunHost& host, void (*entry)(), const char* program) {
  Machine machine(host);
  // A fatal signal from here on drops the run's unfinished files.
  exit_paths::watch_files(&machine.open_files());
  host.start(machine);
  GuardedRun guarded;
  const int code = guarded.run(machine, entry);
  host.finish(machine);
  exit_paths::watch_files(nullptr);
  guarded.report(program);
  const RunEnd end{code, guarded.failed()};
  host.ended(machine, end);
  return end;
}
