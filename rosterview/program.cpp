// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/services/program.h"

#include "rosterview/rosterview.h"

// The initializers must keep the member order of Program; `run` stores the function without
// calling it.
const Program PROGRAM{
    .name = "rosterview",
    .summary = "Shows the Zantaru roster picture, bouncing it smoothly up and down.",
    .help = "Keys: any key ends it. Writes no file.",
    .run = run_roster_viewer,
};
