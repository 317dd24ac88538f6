// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// roster.txt, the picture's one source: read into the picture's bytes, and written again with
// another picture in it, keeping the file's comments, its colour keys where they still fit and
// its layout, so that a change shows as a readable diff.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rosterview/roster_picture.h"
#include "rosterview/tools/art_formats.h"

// A fault in the source, with its line (counted from 1; 0 for the file as a whole).
struct RosterSourceFault {
  std::size_t line;
  std::string message;
};

struct RosterSource {
  RosterPicture bytes{};
  SauceFields sauce;                                          // code page 437 bytes
  std::vector<std::pair<char32_t, std::uint8_t>> colours;     // keys in the file's order
  std::array<char32_t, ROSTER_ROWS * ROSTER_COLUMNS> keys{};  // each cell's colour key
};

// Throws RosterSourceFault.
RosterSource parse_roster_source(const std::string& text);

// `old_text` with `picture` and `sauce` in place of its own (a fresh file when it is empty).
// Cells keep their old key where it still gives their attribute; keys no cell uses are
// dropped, and an attribute without a key gets a new one. Throws RosterSourceFault when
// `old_text` is not a valid source.
std::string roster_source_text(const std::string& old_text, const RosterPicture& picture, const SauceFields& sauce);
