/*
 * Runs the roster viewer on the terminal host and returns its result.
 */
#include "platform/hosts/terminal/terminal_host.h"
#include "rosterview/rosterview.h"

int main() { return run_terminal_program(run_roster_viewer); }
