// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A program described once: what its hosts' mains run, and what --help and --version say. Each
// program folder defines PROGRAM in its program.cpp; every host's main takes it from there.
struct Program {
  const char* name;     // the terminal build's command; the window build adds "-window"
  const char* summary;  // one line: what it is
  const char* help;     // the lines --help prints below the summary: the keys, what it writes
  void (*run)();        // the program's one run, as the machine calls it
};

extern const Program PROGRAM;
