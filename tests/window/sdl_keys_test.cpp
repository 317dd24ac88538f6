// SPDX-License-Identifier: GPL-2.0-or-later
// What the window's key table adds to the BIOS table (bios_keys_test) and to the keys every
// host shares (host_keys_test): which SDL presses are typing that comes as text, the break
// keys, and how SDL's modifier bits count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hosts/window/sdl_keys.h"
#include "tests/support/keystroke_printer.h"

namespace {

TEST(WindowKeys, PressesAreKeysTextOrTheBreak) {
  using K = HostKey::Kind;
  const struct {
    const char* name;
    SDL_Scancode sc;
    std::uint16_t mod;
    K kind;
    Keystroke key;
  } cases[] = {
      {"Ctrl-C is the break key", SDL_SCANCODE_C, KMOD_LCTRL, K::break_key, {}},
      {"Ctrl-Break", SDL_SCANCODE_PAUSE, KMOD_LCTRL, K::break_key, {}},
      {"a letter is text", SDL_SCANCODE_A, 0, K::none, {}},
      {"Shift-letter is text", SDL_SCANCODE_A, KMOD_LSHIFT, K::none, {}},
      {"space is text", SDL_SCANCODE_SPACE, 0, K::none, {}},
      {"AltGr-letter is text", SDL_SCANCODE_Q, KMOD_RALT, K::none, {}},
      {"keypad 8 with Num Lock is text", SDL_SCANCODE_KP_8, KMOD_NUM, K::none, {}},
      {"Ctrl with left Alt gives nothing", SDL_SCANCODE_C, KMOD_LCTRL | KMOD_LALT, K::none, {}},
      {"left Alt with a letter is a key", SDL_SCANCODE_A, KMOD_LALT, K::key, {0, 0x1E}},
      {"keypad 8 without Num Lock is Up", SDL_SCANCODE_KP_8, 0, K::key, {0, 72}},
      {"keypad Enter", SDL_SCANCODE_KP_ENTER, 0, K::key, {13, 0x1C}},
      {"right Shift", SDL_SCANCODE_F1, KMOD_RSHIFT, K::key, {0, 0x54}},
      {"right Ctrl", SDL_SCANCODE_Z, KMOD_RCTRL, K::key, {26, 0x2C}},
      {"Ctrl-keypad 5", SDL_SCANCODE_KP_5, KMOD_LCTRL, K::key, {0, 0x8F}},
  };
  for (const auto& c : cases) EXPECT_EQ(key_for_press(c.sc, c.mod), (HostKey{c.kind, c.key})) << c.name;
  EXPECT_FALSE(text_counts(KMOD_LALT));
  EXPECT_FALSE(text_counts(KMOD_RCTRL));
  EXPECT_TRUE(text_counts(KMOD_RALT | KMOD_SHIFT));
}

// Full screen and paste belong to the window: the program never sees them (rosterview would
// end on any key), and the same keys without them still reach it.
TEST(WindowKeys, FullScreenAndPasteKeysAreTheWindows) {
  using C = WindowCommand;
  const struct {
    const char* name;
    SDL_Scancode sc;
    std::uint16_t mod;
    C command;
  } cases[] = {
      {"Alt+Enter", SDL_SCANCODE_RETURN, KMOD_LALT, C::toggle_full_screen},
      {"right Alt+Enter", SDL_SCANCODE_RETURN, KMOD_RALT, C::toggle_full_screen},
      {"Alt+keypad Enter", SDL_SCANCODE_KP_ENTER, KMOD_LALT, C::toggle_full_screen},
      {"F11", SDL_SCANCODE_F11, 0, C::toggle_full_screen},
      {"Shift+F11", SDL_SCANCODE_F11, KMOD_LSHIFT, C::toggle_full_screen},
      {"Ctrl+Shift+V", SDL_SCANCODE_V, KMOD_LCTRL | KMOD_RSHIFT, C::paste_clipboard},
      {"Shift+Insert", SDL_SCANCODE_INSERT, KMOD_LSHIFT, C::paste_clipboard},
      {"Enter", SDL_SCANCODE_RETURN, 0, C::none},
      {"Ctrl+Alt+Enter", SDL_SCANCODE_RETURN, KMOD_LCTRL | KMOD_LALT, C::none},
      {"F12", SDL_SCANCODE_F12, 0, C::none},
      {"Ctrl+V", SDL_SCANCODE_V, KMOD_LCTRL, C::none},
      {"Ctrl+Alt+Shift+V", SDL_SCANCODE_V, KMOD_LCTRL | KMOD_LALT | KMOD_LSHIFT, C::none},
      {"Insert", SDL_SCANCODE_INSERT, 0, C::none},
      {"Ctrl+Shift+Insert", SDL_SCANCODE_INSERT, KMOD_LCTRL | KMOD_LSHIFT, C::none},
  };
  for (const auto& c : cases) EXPECT_EQ(window_command_for_press(c.sc, c.mod), c.command) << c.name;
}

// The keys host_keys_test leaves out name the PC keys at their positions.
TEST(WindowKeys, ScanCodesNameThePcKeys) {
  const std::pair<SDL_Scancode, PcKey> cases[] = {
      {SDL_SCANCODE_DOWN, PcKey::Down},         {SDL_SCANCODE_RIGHT, PcKey::Right},   {SDL_SCANCODE_END, PcKey::End},
      {SDL_SCANCODE_PAGEDOWN, PcKey::PageDown}, {SDL_SCANCODE_INSERT, PcKey::Insert}, {SDL_SCANCODE_F10, PcKey::F10},
      {SDL_SCANCODE_F11, PcKey::F11},
  };
  for (const auto& [sc, key] : cases) EXPECT_EQ(pc_key(sc), key) << SDL_GetScancodeName(sc);
  EXPECT_EQ(pc_key(SDL_SCANCODE_APPLICATION), std::nullopt);
  EXPECT_EQ(pc_scan_code(SDL_SCANCODE_APPLICATION), 0);
}

TEST(WindowKeys, TextBecomesCodePage437WithTheKeysScanCode) {
  struct Case {
    const char* utf8;
    std::uint8_t scan;
    std::vector<std::pair<int, int>> keys;  // character, scan code
  };
  const Case cases[] = {
      {"a", 0x1E, {{'a', 0x1E}}},
      {"A", 0x1E, {{'A', 0x1E}}},
      {" ", 0x39, {{' ', 0x39}}},
      {"\xC3\xA9", 0x12, {{0x82, 0}}},                      // é
      {"\xE2\x96\x91\xC2\xA3", 0, {{0xB0, 0}, {0x9C, 0}}},  // ░ £
      {"\xE2\x82\xAC", 0, {}},                              // € has no byte: dropped
      {"\xFF"
       "b",
       0x30,
       {{'b', 0x30}}},  // a stray byte is skipped
      {"\xC3", 0, {}},  // a cut-off sequence
  };
  for (const Case& c : cases) {
    std::vector<Keystroke> out;
    text_keystrokes(c.utf8, c.scan, out);
    std::vector<std::pair<int, int>> got;
    got.reserve(out.size());
    for (const Keystroke& k : out) got.push_back({k.ch, k.scan});
    EXPECT_EQ(got, c.keys) << c.utf8;
  }
}

}  // namespace
