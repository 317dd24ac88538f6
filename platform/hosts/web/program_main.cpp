// SPDX-License-Identifier: GPL-2.0-or-later
// The web build of every program: NAME.js and NAME.wasm in the page's folder.
#include "platform/hosts/web/web_host.h"
#include "platform/services/program.h"

int main() { return run_web_program(PROGRAM.run); }
