// SPDX-License-Identifier: GPL-2.0-or-later
// The door build of every program: NAME-door DROPFILE, as a board starts it.
#include "platform/hosts/common/program_info.h"
#include "platform/hosts/door/door_host.h"
#include "platform/services/program.h"

int main(int argc, char** argv) {
  if (print_program_info(argc, argv, {PROGRAM.name, "-door", PROGRAM.summary, PROGRAM.help, " DROPFILE", DOOR_HELP}))
    return 0;
  return run_door_program(PROGRAM.run, PROGRAM.name, argc, argv);
}
