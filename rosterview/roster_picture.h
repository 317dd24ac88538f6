// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// RosterPicture: the 46 x 80 cells the viewer puts into text video memory, character byte
// then attribute byte, row-major. Built from roster.txt when the program is built.
#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t ROSTER_ROWS = 46;
inline constexpr std::size_t ROSTER_COLUMNS = 80;
inline constexpr std::size_t ROSTER_BYTES = ROSTER_ROWS * ROSTER_COLUMNS * 2;  // 7360

using RosterPicture = std::array<std::uint8_t, ROSTER_BYTES>;

extern const RosterPicture ROSTER_PICTURE;
