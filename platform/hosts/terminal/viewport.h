// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Which part of the emulated screen the terminal shows. A terminal with fewer rows shows a
// window that follows the cursor and the latest drawing (with a notice on its last rows when
// it is tiny); fewer columns cut the screen at the right.
#include <string>
#include <vector>

// The rows that changed in a frame (-1: none), and whether the picture moved a row up (+1)
// or down (-1).
struct ScreenChange {
  int first = -1, last = -1, moved = 0;
};

class Viewport {
 public:
  // Below this many rows the terminal gets a notice on its last rows as well.
  static constexpr int MIN_ROWS = 10;

  // Moves the window onto a screen of `screen_columns` x `screen_rows` so that what changed
  // and the cursor's row (-1: none) stay in view.
  void follow(int screen_columns, int screen_rows, int terminal_columns, int terminal_rows, const ScreenChange& change,
              int cursor_row);

  int top() const { return top_; }                // the first screen row shown
  int shown_rows() const { return shown_rows_; }  // screen rows shown
  int columns() const { return columns_; }        // terminal columns in use
  int rows() const { return rows_; }              // terminal rows in use, the notice's too
  int notice_row() const { return notice_row_; }  // the notice's first row, -1 when there is none
  // The notice's lines, each at most columns() wide, from notice_row() down.
  const std::vector<std::string>& notice() const { return notice_; }

 private:
  int top_ = 0, shown_rows_ = 0, columns_ = 0, rows_ = 0, notice_row_ = -1;
  std::vector<std::string> notice_;
};

// What a tiny terminal is told, wrapped to `width` columns in at most `max_lines` lines: the
// whole sentence where it fits, else a shorter one.
std::vector<std::string> small_terminal_notice(int screen_columns, int screen_rows, int terminal_columns,
                                               int terminal_rows, int width, int max_lines);
