// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The keys of a US PC keyboard and the keystroke (character code, scan code) the BIOS keyboard
// services give for each with Shift, Ctrl or Alt held: the one table every host uses, so the
// same key gives the same code whichever host it came through.
//
// The codes are those of an enhanced (101-key) keyboard read through the BIOS, with the
// separate cursor block's E0h marker given as character 0, as for the keypad's cursor keys.
#include <cstdint>
#include <optional>

#include "platform/pc/keyboard.h"

// Physical keys, in keyboard-row order (the order also decides which key types a character
// that two keys can type: the main block before the keypad).
// clang-format off
enum class PcKey : std::uint8_t {
  Esc, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Backquote, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Digit0,
  Minus, Equals, Backspace,
  Tab, Q, W, E, R, T, Y, U, I, O, P, LeftBracket, RightBracket, Backslash,
  A, S, D, F, G, H, J, K, L, Semicolon, Quote, Enter,
  Z, X, C, V, B, N, M, Comma, Period, Slash,
  Space,
  Insert, Delete, Home, End, PageUp, PageDown, Up, Down, Left, Right,
  KpSlash, KpStar, KpMinus, KpPlus, KpEnter,
  Kp0, Kp1, Kp2, Kp3, Kp4, Kp5, Kp6, Kp7, Kp8, Kp9, KpPeriod,
};
// clang-format on
inline constexpr int PC_KEY_COUNT = static_cast<int>(PcKey::KpPeriod) + 1;

// Held modifiers. Alt wins over Ctrl, Ctrl over Shift, as in the BIOS. Num Lock turns the
// keypad's digit keys into digits (Shift reverses it).
struct KeyMods {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool num_lock = false;
};

// Scan codes as the BIOS reports them.
namespace scan {
inline constexpr std::uint8_t ESC = 0x01, DIGIT_1 = 0x02, DIGIT_2 = 0x03, DIGIT_6 = 0x07, MINUS = 0x0C, EQUALS = 0x0D,
                              BACKSPACE = 0x0E, TAB = 0x0F, Q = 0x10, LEFT_BRACKET = 0x1A, RIGHT_BRACKET = 0x1B,
                              ENTER = 0x1C, A = 0x1E, SEMICOLON = 0x27, QUOTE = 0x28, BACKQUOTE = 0x29,
                              BACKSLASH = 0x2B, Z = 0x2C, COMMA = 0x33, PERIOD = 0x34, SLASH = 0x35, KP_STAR = 0x37,
                              SPACE = 0x39;
inline constexpr std::uint8_t F1 = 0x3B, F11 = 0x85, F12 = 0x86;  // F2-F10 follow F1
inline constexpr std::uint8_t HOME = 0x47, UP = 0x48, PAGE_UP = 0x49, KP_MINUS = 0x4A, LEFT = 0x4B, KP_5 = 0x4C,
                              RIGHT = 0x4D, KP_PLUS = 0x4E, END = 0x4F, DOWN = 0x50, PAGE_DOWN = 0x51, INSERT = 0x52,
                              DELETE = 0x53;
// Shifted, Ctrl and Alt function keys: F1's code, F2-F10 follow.
inline constexpr std::uint8_t SHIFT_F1 = 0x54, CTRL_F1 = 0x5E, ALT_F1 = 0x68;
inline constexpr std::uint8_t SHIFT_F11 = 0x87, SHIFT_F12 = 0x88, CTRL_F11 = 0x89, CTRL_F12 = 0x8A, ALT_F11 = 0x8B,
                              ALT_F12 = 0x8C;
inline constexpr std::uint8_t ALT_1 = 0x78, ALT_0 = 0x81, ALT_MINUS = 0x82, ALT_EQUALS = 0x83;  // Alt+2-9 follow Alt+1
inline constexpr std::uint8_t CTRL_LEFT = 0x73, CTRL_RIGHT = 0x74, CTRL_END = 0x75, CTRL_PAGE_DOWN = 0x76,
                              CTRL_HOME = 0x77, CTRL_PAGE_UP = 0x84, CTRL_UP = 0x8D, CTRL_KP_MINUS = 0x8E,
                              CTRL_KP_5 = 0x8F, CTRL_KP_PLUS = 0x90, CTRL_DOWN = 0x91, CTRL_INSERT = 0x92,
                              CTRL_DELETE = 0x93, CTRL_TAB = 0x94, CTRL_KP_SLASH = 0x95, CTRL_KP_STAR = 0x96;
inline constexpr std::uint8_t ALT_HOME = 0x97, ALT_UP = 0x98, ALT_PAGE_UP = 0x99, ALT_LEFT = 0x9B, ALT_RIGHT = 0x9D,
                              ALT_END = 0x9F, ALT_DOWN = 0xA0, ALT_PAGE_DOWN = 0xA1, ALT_INSERT = 0xA2,
                              ALT_DELETE = 0xA3, ALT_KP_SLASH = 0xA4, ALT_TAB = 0xA5, ALT_KP_ENTER = 0xA6;
}  // namespace scan

namespace bios_keys_table {
// One key: its keystroke plain, with Shift, with Ctrl and with Alt; `none` where the BIOS gives
// nothing (Ctrl+1, say). Keypad digit keys give their Shift column under Num Lock.
struct Codes {
  bool present = false;
  Keystroke key{};
};
struct Row {
  Codes plain, shift, ctrl, alt;
};
constexpr Codes k(std::uint8_t ch, std::uint8_t sc) { return {true, {ch, sc}}; }
constexpr Codes ext(std::uint8_t sc) { return k(0, sc); }
inline constexpr Codes none{};

constexpr Row letter(char lower, std::uint8_t sc) {
  const auto c = static_cast<std::uint8_t>(lower);
  return {k(c, sc), k(static_cast<std::uint8_t>(c - 32), sc), k(static_cast<std::uint8_t>(c - 96), sc), ext(sc)};
}
constexpr Row symbol(char plain, char shifted, std::uint8_t sc, Codes ctrl = none) {
  return {k(static_cast<std::uint8_t>(plain), sc), k(static_cast<std::uint8_t>(shifted), sc), ctrl, ext(sc)};
}
constexpr Row top_row(char plain, char shifted, std::uint8_t sc, std::uint8_t alt_sc, Codes ctrl = none) {
  return {k(static_cast<std::uint8_t>(plain), sc), k(static_cast<std::uint8_t>(shifted), sc), ctrl, ext(alt_sc)};
}
constexpr Row function_key(int n) {  // F1-F10
  const auto i = static_cast<std::uint8_t>(n - 1);
  return {ext(static_cast<std::uint8_t>(scan::F1 + i)), ext(static_cast<std::uint8_t>(scan::SHIFT_F1 + i)),
          ext(static_cast<std::uint8_t>(scan::CTRL_F1 + i)), ext(static_cast<std::uint8_t>(scan::ALT_F1 + i))};
}
constexpr Row cursor_key(std::uint8_t sc, std::uint8_t ctrl_sc, std::uint8_t alt_sc) {
  return {ext(sc), ext(sc), ext(ctrl_sc), ext(alt_sc)};
}
// A keypad digit key: its cursor function, the digit (Shift or Num Lock), Ctrl; Alt starts
// a character code typed in digits, which is no keystroke of its own.
constexpr Row keypad_key(std::uint8_t sc, char typed, std::uint8_t ctrl_sc) {
  return {ext(sc), k(static_cast<std::uint8_t>(typed), sc), ext(ctrl_sc), none};
}

// In PcKey order.
// clang-format off
inline constexpr Row ROWS[PC_KEY_COUNT] = {
    {k(27, scan::ESC), k(27, scan::ESC), k(27, scan::ESC), ext(scan::ESC)},
    function_key(1), function_key(2), function_key(3), function_key(4), function_key(5),
    function_key(6), function_key(7), function_key(8), function_key(9), function_key(10),
    {ext(scan::F11), ext(scan::SHIFT_F11), ext(scan::CTRL_F11), ext(scan::ALT_F11)},
    {ext(scan::F12), ext(scan::SHIFT_F12), ext(scan::CTRL_F12), ext(scan::ALT_F12)},
    symbol('`', '~', scan::BACKQUOTE),
    top_row('1', '!', 0x02, scan::ALT_1), top_row('2', '@', 0x03, 0x79, ext(scan::DIGIT_2)),
    top_row('3', '#', 0x04, 0x7A), top_row('4', '$', 0x05, 0x7B), top_row('5', '%', 0x06, 0x7C),
    top_row('6', '^', 0x07, 0x7D, k(0x1E, scan::DIGIT_6)), top_row('7', '&', 0x08, 0x7E),
    top_row('8', '*', 0x09, 0x7F), top_row('9', '(', 0x0A, 0x80), top_row('0', ')', 0x0B, scan::ALT_0),
    top_row('-', '_', scan::MINUS, scan::ALT_MINUS, k(0x1F, scan::MINUS)),
    top_row('=', '+', scan::EQUALS, scan::ALT_EQUALS),
    {k(8, scan::BACKSPACE), k(8, scan::BACKSPACE), k(0x7F, scan::BACKSPACE), ext(scan::BACKSPACE)},
    {k(9, scan::TAB), ext(scan::TAB), ext(scan::CTRL_TAB), ext(scan::ALT_TAB)},
    letter('q', 0x10), letter('w', 0x11), letter('e', 0x12), letter('r', 0x13), letter('t', 0x14),
    letter('y', 0x15), letter('u', 0x16), letter('i', 0x17), letter('o', 0x18), letter('p', 0x19),
    symbol('[', '{', scan::LEFT_BRACKET, k(0x1B, scan::LEFT_BRACKET)),
    symbol(']', '}', scan::RIGHT_BRACKET, k(0x1D, scan::RIGHT_BRACKET)),
    symbol('\\', '|', scan::BACKSLASH, k(0x1C, scan::BACKSLASH)),
    letter('a', 0x1E), letter('s', 0x1F), letter('d', 0x20), letter('f', 0x21), letter('g', 0x22),
    letter('h', 0x23), letter('j', 0x24), letter('k', 0x25), letter('l', 0x26),
    symbol(';', ':', scan::SEMICOLON), symbol('\'', '"', scan::QUOTE),
    {k(13, scan::ENTER), k(13, scan::ENTER), k(10, scan::ENTER), ext(scan::ENTER)},
    letter('z', 0x2C), letter('x', 0x2D), letter('c', 0x2E), letter('v', 0x2F), letter('b', 0x30),
    letter('n', 0x31), letter('m', 0x32),
    symbol(',', '<', scan::COMMA), symbol('.', '>', scan::PERIOD), symbol('/', '?', scan::SLASH),
    {k(' ', scan::SPACE), k(' ', scan::SPACE), k(' ', scan::SPACE), k(' ', scan::SPACE)},
    cursor_key(scan::INSERT, scan::CTRL_INSERT, scan::ALT_INSERT),
    cursor_key(scan::DELETE, scan::CTRL_DELETE, scan::ALT_DELETE),
    cursor_key(scan::HOME, scan::CTRL_HOME, scan::ALT_HOME),
    cursor_key(scan::END, scan::CTRL_END, scan::ALT_END),
    cursor_key(scan::PAGE_UP, scan::CTRL_PAGE_UP, scan::ALT_PAGE_UP),
    cursor_key(scan::PAGE_DOWN, scan::CTRL_PAGE_DOWN, scan::ALT_PAGE_DOWN),
    cursor_key(scan::UP, scan::CTRL_UP, scan::ALT_UP),
    cursor_key(scan::DOWN, scan::CTRL_DOWN, scan::ALT_DOWN),
    cursor_key(scan::LEFT, scan::CTRL_LEFT, scan::ALT_LEFT),
    cursor_key(scan::RIGHT, scan::CTRL_RIGHT, scan::ALT_RIGHT),
    {k('/', scan::SLASH), k('/', scan::SLASH), ext(scan::CTRL_KP_SLASH), ext(scan::ALT_KP_SLASH)},
    {k('*', scan::KP_STAR), k('*', scan::KP_STAR), ext(scan::CTRL_KP_STAR), ext(scan::KP_STAR)},
    {k('-', scan::KP_MINUS), k('-', scan::KP_MINUS), ext(scan::CTRL_KP_MINUS), ext(scan::KP_MINUS)},
    {k('+', scan::KP_PLUS), k('+', scan::KP_PLUS), ext(scan::CTRL_KP_PLUS), ext(scan::KP_PLUS)},
    {k(13, scan::ENTER), k(13, scan::ENTER), k(10, scan::ENTER), ext(scan::ALT_KP_ENTER)},
    keypad_key(scan::INSERT, '0', scan::CTRL_INSERT), keypad_key(scan::END, '1', scan::CTRL_END),
    keypad_key(scan::DOWN, '2', scan::CTRL_DOWN), keypad_key(scan::PAGE_DOWN, '3', scan::CTRL_PAGE_DOWN),
    keypad_key(scan::LEFT, '4', scan::CTRL_LEFT), keypad_key(scan::KP_5, '5', scan::CTRL_KP_5),
    keypad_key(scan::RIGHT, '6', scan::CTRL_RIGHT), keypad_key(scan::HOME, '7', scan::CTRL_HOME),
    keypad_key(scan::UP, '8', scan::CTRL_UP), keypad_key(scan::PAGE_UP, '9', scan::CTRL_PAGE_UP),
    keypad_key(scan::DELETE, '.', scan::CTRL_DELETE),
};
// clang-format on

constexpr bool num_lock_applies(PcKey key) { return key >= PcKey::Kp0 && key <= PcKey::KpPeriod; }
}  // namespace bios_keys_table

// The keystroke the BIOS gives for `key` with `mods` held; none where it gives nothing.
constexpr std::optional<Keystroke> bios_keystroke(PcKey key, KeyMods mods = {}) {
  using namespace bios_keys_table;
  const Row& r = ROWS[static_cast<int>(key)];
  const bool shifted = num_lock_applies(key) ? mods.shift != mods.num_lock : mods.shift;
  const Codes& c = mods.alt ? r.alt : mods.ctrl ? r.ctrl : shifted ? r.shift : r.plain;
  if (!c.present) return std::nullopt;
  return c.key;
}

// The US key and modifiers that type character `ch` (code page 437); none for characters no
// key types (128-255 are typed as Alt with keypad digits).
struct KeyPress {
  PcKey key;
  KeyMods mods;
};
std::optional<KeyPress> key_typing(std::uint8_t ch);

// Character `ch` as a keystroke: that of the key that types it, or for 128-255 the character
// with scan code 0, as Alt with keypad digits gives it.
Keystroke typed_keystroke(std::uint8_t ch);

// True when a host of ours may give `k`: some key of the table with some modifiers gives it,
// or it is a character 128-255 with scan code 0.
bool is_bios_keystroke(Keystroke k);
