/*
 * Runs the application form under the window host, named "appform".
 */
#include "appform/appform.h"
#include "platform/hosts/window/window_host.h"

int main() { return run_window_program(appform_main, "appform"); }
