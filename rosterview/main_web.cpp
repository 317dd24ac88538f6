/*
 * Runs the roster viewer on the web host and returns its result.
 */
#include "platform/hosts/web/web_host.h"
#include "rosterview/rosterview.h"

int main() { return run_web_program(run_roster_viewer); }
