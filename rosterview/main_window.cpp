#include "platform/hosts/window/window_host.h"
#include "rosterview/rosterview.h"

int main() { return run_window_program(run_roster_viewer, "rosterview"); }
