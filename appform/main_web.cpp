/*
 * Runs the application form under the web host, passing on its result.
 */
#include "appform/appform.h"
#include "platform/hosts/web/web_host.h"

int main() { return run_web_program(appform_main); }
