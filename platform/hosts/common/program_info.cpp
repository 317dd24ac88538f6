// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/common/program_info.h"

#include <cstdio>
#include <cstring>

#include "programs_version.h"

// Scans the arguments left to right and answers only the first it knows, so "--version --help"
// prints just the version; argv[0] is skipped.
bool print_program_info(int argc, char** argv, const ProgramInfo& info) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      // Nothing separates the first three strings, so `arguments` must bring its own leading
      // space.
      std::printf("usage: %s%s%s\n\n%s\n%s\n", info.name, info.suffix, info.arguments, info.summary, info.help);
      // Must not be null; empty, the default, adds no blank line.
      if (*info.host_help != '\0') std::printf("%s\n", info.host_help);
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s%s %s\nLicense: GPL-2.0-or-later; this is free software with NO WARRANTY.\n", info.name,
                  info.suffix, PROGRAMS_VERSION);
      return true;
    }
  }
  return false;
}
