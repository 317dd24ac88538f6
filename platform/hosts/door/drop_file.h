// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The drop file a board writes for a door (door32.sys): how the caller is connected, who they
// are and how long they may stay. Only the lines the door uses are checked.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

enum class Connection : std::uint8_t { local = 0, serial = 1, telnet = 2 };

struct DropFile {
  Connection connection = Connection::local;  // line 1
  int handle = -1;                            // line 2: the inherited descriptor
  long baud = 0;                              // line 3: 0 for as fast as the link goes
  std::string real_name, alias;               // lines 6 and 7
  long minutes_left = 0;                      // line 9
  int emulation = 1;                          // line 10: 0 ASCII, 1 ANSI, more above
  int node = 0;                               // line 11
};

struct DropFileError {
  int line = 0;  // 1-based; 0 when the file as a whole is at fault
  std::string what;
};

// A board ends lines with CR LF or LF; both are taken.
std::variant<DropFile, DropFileError> parse_drop_file(std::string_view text);

// Reads and parses `path`, reading at most a bounded amount.
std::variant<DropFile, DropFileError> read_drop_file(const char* path);
