// SPDX-License-Identifier: GPL-2.0-or-later
// The window build of every program: NAME-window, its window titled NAME.
#include "platform/services/program.h"
#include "platform/hosts/common/program_info.h"
#include "platform/hosts/window/window_host.h"

int main(int argc, char** argv) {
  if (print_program_info(argc, argv, {PROGRAM.name, "-window", PROGRAM.summary, PROGRAM.help})) return 0;
  return run_window_program(PROGRAM.run, PROGRAM.name);
}
