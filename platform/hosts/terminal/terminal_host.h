// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Runs a program on an emulated PC shown in the controlling terminal; returns its exit code.
#include "platform/hosts/common/run_observer.h"

int run_terminal_program(void (*entry)());
// The same, telling `observer` what the run does.
int run_terminal_program(void (*entry)(), RunObserver& observer);
