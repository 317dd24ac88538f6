// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the end-to-end tests under a test X server share.
#include <unistd.h>

#include <cstdlib>
#include <string>

inline bool on_path(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The display number Xvfb writes to its -displayfd pipe, once it takes connections; empty when
// it did not start. Closes both ends of `fds`.
inline std::string xvfb_display_number(const int fds[2]) {
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  return number;
}
