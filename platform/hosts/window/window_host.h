#pragma once
// Runs a program on an emulated PC shown pixel for pixel in an SDL window; returns its exit code.
int run_window_program(void (*entry)(), const char* title);
