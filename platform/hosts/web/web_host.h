// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Runs a program on an emulated PC shown in the page's canvas; returns its exit code. The page
// (page/program.js) drives it: it resumes the program on each animation frame, hands it keys
// and shows the picture.
int run_web_program(void (*entry)());
