// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/render/font.h"

namespace {

// Row r joins tall rows 2r and 2r + 1: row 3 takes 6 and 7.
std::array<std::uint8_t, 256 * 8> fold_to_8_lines() {
  std::array<std::uint8_t, 256 * 8> f{};
  for (std::size_t g = 0; g < 256; ++g)
    for (std::size_t r = 0; r < 8; ++r)
      f[g * 8 + r] = static_cast<std::uint8_t>(CP437_8X16[g * 16 + 2 * r] | CP437_8X16[g * 16 + 2 * r + 1]);
  return f;
}

}  // namespace

const std::array<std::uint8_t, 256 * 8>& cp437_8x8() {
  // Built on the first call; later calls share the same table.
  static const std::array<std::uint8_t, 256 * 8> font = fold_to_8_lines();
  return font;
}
