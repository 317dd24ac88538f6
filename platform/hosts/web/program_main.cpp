// SPDX-License-Identifier: GPL-2.0-or-later
// The web build of every program: NAME.js and NAME.wasm in the page's folder.
#include "platform/services/program.h"
#include "platform/hosts/web/web_host.h"

int main() { return run_web_program(PROGRAM.run); }
