// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// SDL keyboard events to BIOS keystrokes. Pure functions, so every rule is testable with
// tables; the window host feeds them SDL's key and text events.
#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/pc/keyboard.h"
#include "platform/hosts/common/bios_keys.h"
#include "platform/hosts/common/host_key.h"

// The PC key at `sc` (US layout positions), and its plain scan code; none and 0 for keys a PC
// keyboard lacks.
std::optional<PcKey> pc_key(SDL_Scancode sc);
std::uint8_t pc_scan_code(SDL_Scancode sc);

// A key press that is not plain typing, as the BIOS gives it: Enter, Backspace, Esc, Tab, the
// cursor block and keypad, F1-F12, Ctrl or Alt with a key (Ctrl-C and Ctrl-Break are the break
// key). Printable characters typed without Ctrl or Alt come through text input instead and
// give Kind::none here, as do combinations the BIOS gives nothing for.
HostKey key_for_press(SDL_Scancode sc, std::uint16_t mod);

// Whether text input that follows a key press with `mod` held is typing (Alt+letter is a key
// of its own; AltGr typing is text).
bool text_counts(std::uint16_t mod);

// What the window takes for itself, never passing it to the program: Alt+Enter and F11 toggle
// full screen, Ctrl+Shift+V and Shift+Insert paste the clipboard.
enum class WindowCommand : std::uint8_t { none, toggle_full_screen, paste_clipboard };
WindowCommand window_command_for_press(SDL_Scancode sc, std::uint16_t mod);

// Typed UTF-8 text as code page 437 keystrokes, each with `scan` (the key that typed it);
// characters code page 437 lacks are dropped.
void text_keystrokes(std::string_view utf8, std::uint8_t scan, std::vector<Keystroke>& out);
