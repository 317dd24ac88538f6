// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/common/bios_keys.h"

#include <array>

namespace {

// For each character, the first key (in PcKey order) that types it plain, with Shift or with
// Ctrl; computed once from the table so the two can never disagree.
struct TypingTable {
  std::array<std::optional<KeyPress>, 256> by_char{};
  TypingTable() {
    const KeyMods tried[] = {{}, {.shift = true}, {.ctrl = true}};
    for (int i = 0; i < PC_KEY_COUNT; ++i) {
      const auto key = static_cast<PcKey>(i);
      for (const KeyMods& mods : tried) {
        const auto k = bios_keystroke(key, mods);
        if (!k || (k->ch == 0 && k->scan != scan::DIGIT_2)) continue;  // Ctrl+2 types NUL
        auto& slot = by_char[k->ch];
        if (!slot) slot = KeyPress{key, mods};
      }
    }
  }
};

const TypingTable& typing() {
  static const TypingTable table;
  return table;
}

}  // namespace

std::optional<KeyPress> key_typing(std::uint8_t ch) { return typing().by_char[ch]; }

Keystroke typed_keystroke(std::uint8_t ch) {
  if (const auto press = key_typing(ch)) return *bios_keystroke(press->key, press->mods);
  return {ch, 0};
}

bool is_bios_keystroke(Keystroke k) {
  // Every key with every combination of modifiers, gathered once.
  static const std::array<bool, 256 * 256> given = [] {
    std::array<bool, 256 * 256> g{};
    for (int ch = 128; ch < 256; ++ch) g[std::size_t(ch) << 8] = true;
    for (int i = 0; i < PC_KEY_COUNT; ++i) {
      for (int m = 0; m < 16; ++m) {
        const KeyMods mods{.shift = (m & 1) != 0, .ctrl = (m & 2) != 0, .alt = (m & 4) != 0, .num_lock = (m & 8) != 0};
        if (const auto got = bios_keystroke(static_cast<PcKey>(i), mods))
          g[std::size_t(got->ch) << 8 | got->scan] = true;
      }
    }
    return g;
  }();
  return given[std::size_t(k.ch) << 8 | k.scan];
}
