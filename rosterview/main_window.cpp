/*
 * Lets print_program_info handle the arguments first and exits with 0 if it did; otherwise runs
 * the roster viewer in a window.
 */
#include "platform/hosts/common/program_info.h"
#include "platform/hosts/window/window_host.h"
#include "rosterview/rosterview.h"

int main(int argc, char** argv) {
  static constexpr ProgramInfo INFO{"rosterview-window",
    "Shows the Zantaru roster picture, bouncing it smoothly up and down.\n"
    "Keys: any key ends it. Writes no file."};
  if (print_program_info(argc, argv, INFO)) return 0;
  return run_window_program(run_roster_viewer, "rosterview");
}
