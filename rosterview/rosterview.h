// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// rosterview: shows the group's roster picture and bounces it up and down one scan line per
// frame until a key is waiting.

// The program's one run; ends the program with exit code 0 (255 after a Ctrl-Break).
void run_roster_viewer();
