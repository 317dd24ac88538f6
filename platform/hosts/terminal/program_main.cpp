// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal build of every program: NAME.
#include "platform/services/program.h"
#include "platform/hosts/common/program_info.h"
#include "platform/hosts/terminal/terminal_host.h"

int main(int argc, char** argv) {
  if (print_program_info(argc, argv, {PROGRAM.name, "", PROGRAM.summary, PROGRAM.help})) return 0;
  return run_terminal_program(PROGRAM.run);
}
