// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// appform: the application form program.

// Console start-up, palette capture, the form's one run, exit code 0.
void appform_main();
