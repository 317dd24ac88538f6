#include "appform/appform.h"
#include "platform/hosts/terminal/terminal_host.h"

int main() { return run_terminal_program(appform_main); }
