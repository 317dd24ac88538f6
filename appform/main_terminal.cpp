/*
 * Runs the application form in a terminal, or just answers the command line when that is all it
 * asks for.
 */
#include "platform/hosts/common/program_info.h"
#include "appform/appform.h"
#include "platform/hosts/terminal/terminal_host.h"

int main(int argc, char** argv) {
  static constexpr ProgramInfo INFO{"appform",
    "The Zantaru application form: a title, seven fields to fill in, then the upload notice.\n"
    "Keys: type into a field; Enter (or Esc) ends it, Backspace takes a character back;\n"
    "Ctrl-C leaves at any time, keeping an earlier application file as it was.\n"
    "Writes -ZANT.APP in the current directory; read it with: cat -- -ZANT.APP"};
  // On true the program ends here with code 0: the form never starts and no file is written.
  if (print_program_info(argc, argv, INFO)) return 0;
  return run_terminal_program(appform_main);
}
