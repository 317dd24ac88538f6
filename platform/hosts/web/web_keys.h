// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Browser keyboard events to BIOS keystrokes. Pure functions over what a KeyboardEvent says
// (its `code`, its `key` and the modifiers), so every rule is testable natively with tables.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/pc/keyboard.h"
#include "platform/hosts/common/bios_keys.h"
#include "platform/hosts/common/host_key.h"

// The modifier bits the page hands over with a key, one bit for each modifier state a
// KeyboardEvent reports; the page learns the table from the program (page_link::start), so the
// bits are written here only.
namespace web_mod {
inline constexpr unsigned SHIFT = 1, CTRL = 2, ALT = 4, ALT_GRAPH = 8, NUM_LOCK = 16;
struct Modifier {
  unsigned bit;
  std::string_view state;  // KeyboardEvent.getModifierState's name
};
inline constexpr Modifier TABLE[] = {{SHIFT, "Shift"},
                                     {CTRL, "Control"},
                                     {ALT, "Alt"},
                                     {ALT_GRAPH, "AltGraph"},
                                     {NUM_LOCK, "NumLock"}};
}  // namespace web_mod

// The PC key at KeyboardEvent.code `code` (codes name US keyboard positions, as PcKey does).
std::optional<PcKey> web_pc_key(std::string_view code);

// The keystroke for a key press: `code` names the key's position, `key` what it types (one
// character in the page's keyboard layout, or a name such as "Enter"), `mods` the web_mod bits.
// Ctrl-C and Ctrl-Break are the break key; keys the BIOS gives nothing for are Kind::none.
// An on-screen keyboard may leave `code` empty: a named key ("Enter", "Backspace") is then
// the PC key of that name.
HostKey web_key_for(std::string_view code, std::string_view key, unsigned mods);
