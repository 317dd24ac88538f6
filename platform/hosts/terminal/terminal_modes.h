// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The terminal modes a run sets: raw input and output (termios), and the modes set by escape
// sequences (no autowrap, bracketed paste), with the bytes that set them, again after a stop,
// and the bytes that put the terminal back.
#include <termios.h>

#include <string>

// Raw input and output for as long as it lives; the terminal's modes come back after.
class RawMode {
 public:
  explicit RawMode(int fd);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  bool ok() const { return ok_; }
  const termios& saved() const { return saved_; }
  void suspend();  // the shell's modes, for a stop
  void resume();   // raw again, whatever the terminal's modes are now
  // Input read since raw mode came on: the Enters typed before it, which the earlier modes
  // turned into line feeds, back to carriage returns.
  void uncook(std::string& input);

 private:
  void apply();
  int fd_;
  termios saved_{};
  bool ok_ = false;
  bool raw_ = false;
  std::size_t cooked_ = 0;  // bytes still to read that came in under the earlier modes
};

namespace terminal_modes {
// Our modes, after pushing the `push` top rows of a terminal of `rows` (what the shell
// showed) into the scrollback.
std::string enter(int rows, int push);
// Modes off, the terminal's own colours and cursor, the small-terminal notice (from
// `notice_row` down, -1: none) erased, and the prompt on the line below `lowest_row` (0-based):
// scrolling only from the last row.
std::string leave(int lowest_row, int rows, int notice_row);
}  // namespace terminal_modes
