#pragma once
// Browser keyboard events to BIOS keystrokes. Pure functions over what a KeyboardEvent says
// (its `code`, its `key` and the modifiers), so every rule is testable natively with tables.
#include <cstdint>
#include <string_view>

#include "platform/keyboard.h"

namespace web_mod {
inline constexpr unsigned SHIFT = 1, CTRL = 2, ALT = 4, ALT_GRAPH = 8;
}

struct WebKey {
  enum class Kind : std::uint8_t { none, key, break_key };
  Kind kind = Kind::none;
  Keystroke key{};
};

// The PC keyboard's scan code for the key at KeyboardEvent.code `code` (US positions); 0 when
// it has none.
std::uint8_t web_scan_code(std::string_view code);

// The keystroke for a key press: `code` names the key's position, `key` what it types (one
// character, or a name such as "Enter"), `mods` the web_mod bits. Ctrl-C and Ctrl-Break are the
// break key; keys the BIOS gives nothing for are Kind::none.
WebKey web_key_for(std::string_view code, std::string_view key, unsigned mods);
