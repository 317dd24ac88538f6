// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Screen cells drawn in the terminal's own colours whatever their attribute: text the
// program sent to standard output over the picture, so it reads even on a faded palette.
#include <cstdint>
#include <vector>

class PlainOverlay {
 public:
  // Positions are screen cells, 0-based.
  void mark(int column, int row);
  void scroll_up();  // the console scrolled: the marks move with the text
  bool marked(int column, int row) const;
  // Changes whenever the marks do.
  std::uint64_t version() const { return version_; }

 private:
  static constexpr int COLUMNS = 80, ROWS = 64;
  std::vector<bool> marks_;  // COLUMNS x ROWS once the first is set
  std::uint64_t version_ = 0;
};
