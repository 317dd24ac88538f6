#pragma once
// Runs a program on an emulated PC shown in the controlling terminal; returns its exit code.
int run_terminal_program(void (*entry)());
