// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the console keeps for a machine between the programs' calls of console_services.h
// (which are its one interface): the window, the text attribute, a scan code still to be
// read and the first file error. Not for the programs; tests read it.
#include <cstdint>

class Machine;

struct ConsoleState {
  std::uint8_t left = 0, top = 0, right = 79, bottom = 24;  // 0-based window
  std::uint8_t attribute = 0x07;
  bool break_watch = false;
  int pending_scan = -1;
  int io_error = 0;

  std::uint8_t window_width() const { return static_cast<std::uint8_t>(right - left + 1); }
  std::uint8_t window_height() const { return static_cast<std::uint8_t>(bottom - top + 1); }
};

// The console state of `machine`, made on first use; it lives as long as the machine.
ConsoleState& console_state(Machine& machine);
