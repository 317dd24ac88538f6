// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a program says about itself for --help and --version. The programs take no arguments
// (a host's build may: the door's drop file); every other argument is ignored, as they ignore
// their command line.
struct ProgramInfo {
  const char* name;
  const char* suffix;          // after the name, for the host's build: "", "-window", "-door"
  const char* summary;         // one line
  const char* help;            // the lines below it: the keys, what it writes
  const char* arguments = "";  // after the name in the usage line, for a host that takes some
  const char* host_help = "";  // closing lines on what the host's build does differently
};

// Prints the help or the version when an argument asks for it and returns true: the caller
// then exits with 0.
bool print_program_info(int argc, char** argv, const ProgramInfo& info);
