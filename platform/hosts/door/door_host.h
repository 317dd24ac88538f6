// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Runs a program as a board's door: `argv[1]` names the drop file (door32.sys) that says how the
// caller is connected. Returns the exit code: the program's; DOOR_NEEDS_ANSI for a caller
// without ANSI; DOOR_BAD_DROP_FILE when the drop file cannot be used (nothing is sent then);
// DOOR_HUNG_UP when the caller hung up; DOOR_TIME_UP when the caller's minutes ran out.
constexpr int DOOR_NEEDS_ANSI = 1;
constexpr int DOOR_BAD_DROP_FILE = 2;
constexpr int DOOR_TIME_UP = 124;
constexpr int DOOR_HUNG_UP = 129;

// The last lines of a door's --help: what the door build does beyond the program's own help.
inline constexpr const char* DOOR_HELP =
    "As a door: DROPFILE is the door32.sys the board writes for the call. Each call runs in a\n"
    "folder of its own, made in the current directory; one left empty is removed.";

int run_door_program(void (*entry)(), const char* name, int argc, char** argv);
