// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/window/sdl_keys.h"

#include "platform/text/cp437.h"
#include "platform/text/utf8.h"

namespace {

// Turns SDL key presses and typed text into BIOS keystrokes by two routes that must not overlap. A
// press is looked up in PC_KEYS and passed with its modifiers to bios_keystroke; typed text is
// converted character by character to code page 437. key_for_press gives nothing for plain
// printable characters, since the same key also produces a text event, and text_counts is the
// matching filter on the text side. No state is kept here: the caller carries the scan code and
// modifiers from a press to the text that follows it.
struct KeyEntry {
  SDL_Scancode sc;
  PcKey key;
};
// SDL's scan codes name positions on a US keyboard, as PcKey does.
// clang-format off
constexpr KeyEntry PC_KEYS[] = {
    {SDL_SCANCODE_ESCAPE, PcKey::Esc}, {SDL_SCANCODE_F1, PcKey::F1}, {SDL_SCANCODE_F2, PcKey::F2},
    {SDL_SCANCODE_F3, PcKey::F3}, {SDL_SCANCODE_F4, PcKey::F4}, {SDL_SCANCODE_F5, PcKey::F5},
    {SDL_SCANCODE_F6, PcKey::F6}, {SDL_SCANCODE_F7, PcKey::F7}, {SDL_SCANCODE_F8, PcKey::F8},
    {SDL_SCANCODE_F9, PcKey::F9}, {SDL_SCANCODE_F10, PcKey::F10}, {SDL_SCANCODE_F11, PcKey::F11},
    {SDL_SCANCODE_F12, PcKey::F12}, {SDL_SCANCODE_GRAVE, PcKey::Backquote}, {SDL_SCANCODE_1, PcKey::Digit1},
    {SDL_SCANCODE_2, PcKey::Digit2}, {SDL_SCANCODE_3, PcKey::Digit3}, {SDL_SCANCODE_4, PcKey::Digit4},
    {SDL_SCANCODE_5, PcKey::Digit5}, {SDL_SCANCODE_6, PcKey::Digit6}, {SDL_SCANCODE_7, PcKey::Digit7},
    {SDL_SCANCODE_8, PcKey::Digit8}, {SDL_SCANCODE_9, PcKey::Digit9}, {SDL_SCANCODE_0, PcKey::Digit0},
    {SDL_SCANCODE_MINUS, PcKey::Minus}, {SDL_SCANCODE_EQUALS, PcKey::Equals},
    {SDL_SCANCODE_BACKSPACE, PcKey::Backspace}, {SDL_SCANCODE_TAB, PcKey::Tab}, {SDL_SCANCODE_Q, PcKey::Q},
    {SDL_SCANCODE_W, PcKey::W}, {SDL_SCANCODE_E, PcKey::E}, {SDL_SCANCODE_R, PcKey::R},
    {SDL_SCANCODE_T, PcKey::T}, {SDL_SCANCODE_Y, PcKey::Y}, {SDL_SCANCODE_U, PcKey::U},
    {SDL_SCANCODE_I, PcKey::I}, {SDL_SCANCODE_O, PcKey::O}, {SDL_SCANCODE_P, PcKey::P},
    {SDL_SCANCODE_LEFTBRACKET, PcKey::LeftBracket}, {SDL_SCANCODE_RIGHTBRACKET, PcKey::RightBracket},
    {SDL_SCANCODE_BACKSLASH, PcKey::Backslash}, {SDL_SCANCODE_A, PcKey::A}, {SDL_SCANCODE_S, PcKey::S},
    {SDL_SCANCODE_D, PcKey::D}, {SDL_SCANCODE_F, PcKey::F}, {SDL_SCANCODE_G, PcKey::G},
    {SDL_SCANCODE_H, PcKey::H}, {SDL_SCANCODE_J, PcKey::J}, {SDL_SCANCODE_K, PcKey::K},
    {SDL_SCANCODE_L, PcKey::L}, {SDL_SCANCODE_SEMICOLON, PcKey::Semicolon},
    {SDL_SCANCODE_APOSTROPHE, PcKey::Quote}, {SDL_SCANCODE_RETURN, PcKey::Enter}, {SDL_SCANCODE_Z, PcKey::Z},
    {SDL_SCANCODE_X, PcKey::X}, {SDL_SCANCODE_C, PcKey::C}, {SDL_SCANCODE_V, PcKey::V},
    {SDL_SCANCODE_B, PcKey::B}, {SDL_SCANCODE_N, PcKey::N}, {SDL_SCANCODE_M, PcKey::M},
    {SDL_SCANCODE_COMMA, PcKey::Comma}, {SDL_SCANCODE_PERIOD, PcKey::Period}, {SDL_SCANCODE_SLASH, PcKey::Slash},
    {SDL_SCANCODE_SPACE, PcKey::Space}, {SDL_SCANCODE_INSERT, PcKey::Insert}, {SDL_SCANCODE_DELETE, PcKey::Delete},
    {SDL_SCANCODE_HOME, PcKey::Home}, {SDL_SCANCODE_END, PcKey::End}, {SDL_SCANCODE_PAGEUP, PcKey::PageUp},
    {SDL_SCANCODE_PAGEDOWN, PcKey::PageDown}, {SDL_SCANCODE_UP, PcKey::Up}, {SDL_SCANCODE_DOWN, PcKey::Down},
    {SDL_SCANCODE_LEFT, PcKey::Left}, {SDL_SCANCODE_RIGHT, PcKey::Right}, {SDL_SCANCODE_KP_DIVIDE, PcKey::KpSlash},
    {SDL_SCANCODE_KP_MULTIPLY, PcKey::KpStar}, {SDL_SCANCODE_KP_MINUS, PcKey::KpMinus},
    {SDL_SCANCODE_KP_PLUS, PcKey::KpPlus}, {SDL_SCANCODE_KP_ENTER, PcKey::KpEnter}, {SDL_SCANCODE_KP_0, PcKey::Kp0},
    {SDL_SCANCODE_KP_1, PcKey::Kp1}, {SDL_SCANCODE_KP_2, PcKey::Kp2}, {SDL_SCANCODE_KP_3, PcKey::Kp3},
    {SDL_SCANCODE_KP_4, PcKey::Kp4}, {SDL_SCANCODE_KP_5, PcKey::Kp5}, {SDL_SCANCODE_KP_6, PcKey::Kp6},
    {SDL_SCANCODE_KP_7, PcKey::Kp7}, {SDL_SCANCODE_KP_8, PcKey::Kp8}, {SDL_SCANCODE_KP_9, PcKey::Kp9},
    {SDL_SCANCODE_KP_PERIOD, PcKey::KpPeriod},
};
// clang-format on

constexpr HostKey BREAK{HostKey::Kind::break_key, {}};

}  // namespace

// Searches the table from the start. Modifier keys and Pause have no entry and so give nullopt.
std::optional<PcKey> pc_key(SDL_Scancode sc) {
  for (const KeyEntry& e : PC_KEYS)
    if (e.sc == sc) return e.key;
  return std::nullopt;
}

// Asks for the keystroke without modifiers, so A and Shift+A share one scan code. The unchecked
// dereference relies on bios_keystroke having an unmodified keystroke for every key in PC_KEYS.
std::uint8_t pc_scan_code(SDL_Scancode sc) {
  const auto key = pc_key(sc);
  return key ? bios_keystroke(*key)->scan : 0;
}

// KMOD_CTRL covers both Ctrl keys, but only the left Alt counts, so characters composed with the
// right Alt pass.
bool text_counts(std::uint16_t mod) { return (mod & KMOD_LALT) == 0 && (mod & KMOD_CTRL) == 0; }

HostKey key_for_press(SDL_Scancode sc, std::uint16_t mod) {
  const bool ctrl = mod & KMOD_CTRL, alt = mod & KMOD_LALT;                                // right Alt is AltGr: typing
  // Tested before the table lookup, because Pause is not in PC_KEYS and Ctrl-C would otherwise go
  // on as an ordinary keystroke. Ctrl with left Alt and C is no break and ends at the next test,
  // while Pause breaks with or without Alt.
  if (ctrl && (sc == SDL_SCANCODE_PAUSE || (sc == SDL_SCANCODE_C && !alt))) return BREAK;  // Ctrl-Break, Ctrl-C
  const auto key = pc_key(sc);
  if (!key || (ctrl && alt)) return {};
  const auto k =
      bios_keystroke(*key,
                     {.shift = (mod & KMOD_SHIFT) != 0, .ctrl = ctrl, .alt = alt, .num_lock = (mod & KMOD_NUM) != 0});
  if (!k) return {};
  // Printable characters typed without Ctrl or Alt arrive as text input, which knows the layout.
  if (!ctrl && !alt && k->ch >= 32 && k->ch < 127) return {};
  // What is left was pressed with Ctrl or left Alt, or has a character outside 32 to 126: a ch of
  // 13 passes, while a plain 97 was left to text input above.
  return {HostKey::Kind::key, *k};
}

// Unlike key_for_press, this counts either Alt key, so right Alt with Enter toggles full screen
// too.
WindowCommand window_command_for_press(SDL_Scancode sc, std::uint16_t mod) {
  const bool ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT, shift = mod & KMOD_SHIFT;
  // Modifiers are not looked at, so F11 is taken in every combination although PC_KEYS lists it.
  if (sc == SDL_SCANCODE_F11) return WindowCommand::toggle_full_screen;
  if ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && alt && !ctrl)
    return WindowCommand::toggle_full_screen;
  if (sc == SDL_SCANCODE_V && ctrl && shift && !alt) return WindowCommand::paste_clipboard;
  if (sc == SDL_SCANCODE_INSERT && shift && !ctrl && !alt) return WindowCommand::paste_clipboard;
  return WindowCommand::none;
}

// Appends to `out` without clearing it. Only ASCII bytes carry the scan code: with scan 30, "a"
// gives {97, 30}, but "é" is byte 130 and gives {130, 0}.
void text_keystrokes(std::string_view utf8, std::uint8_t scan, std::vector<Keystroke>& out) {
  for (const char32_t c : utf8_decode_valid(utf8))
    if (auto byte = cp437_from_unicode(c)) out.push_back({*byte, static_cast<std::uint8_t>(*byte < 0x80 ? scan : 0)});
}
