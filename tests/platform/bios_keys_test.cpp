// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/common/bios_keys.h"
#include "tests/support/keystroke_printer.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Compares three views of one key table: bios_keystroke turns a key and its modifiers into a
// character and a scan code, typed_keystroke goes from a character to the keystroke that types it,
// and is_bios_keystroke tells whether such a pair belongs to the table. Each test walks its own
// rows with EXPECT checks, so one wrong row doesn't hide the rest. The constants set one modifier
// each; rows that need two spell them out.
constexpr KeyMods SHIFT{.shift = true}, CTRL{.ctrl = true}, ALT{.alt = true}, NUM{.num_lock = true};

// Codes as the BIOS keyboard services of an enhanced keyboard give them (decimal ch/scan).
TEST(BiosKeys, KeysGiveTheBiosCodes) {
  struct Case {
    const char* name;
    PcKey key;
    KeyMods mods;
    // std::nullopt stands for a combination that yields no keystroke at all, unlike Keystroke{0,
    // 3}, a real key whose character is NUL.
    std::optional<Keystroke> want;
  };
  // The modifier picks a block of scan codes: F1 to F10 start at 59, with Shift at 84, with Ctrl
  // at 94 and with Alt at 104, so Shift+F5 is 84 + 4 = 88. F11 and F12 lie outside these blocks.
  // Alt+1 to Alt+0 run from 120 to 129 with 0 last, as on the keyboard. Ctrl with a letter gives
  // its place in the alphabet, 26 for Z.
  const Case cases[] = {
      {"F1", PcKey::F1, {}, Keystroke{0, 59}},
      {"F10", PcKey::F10, {}, Keystroke{0, 68}},
      {"Shift+F1", PcKey::F1, SHIFT, Keystroke{0, 84}},
      {"Ctrl+F1", PcKey::F1, CTRL, Keystroke{0, 94}},
      {"Alt+F1", PcKey::F1, ALT, Keystroke{0, 104}},
      {"Shift+F5", PcKey::F5, SHIFT, Keystroke{0, 88}},
      {"F11", PcKey::F11, {}, Keystroke{0, 133}},
      {"Alt+F12", PcKey::F12, ALT, Keystroke{0, 140}},
      {"Ctrl+Left", PcKey::Left, CTRL, Keystroke{0, 115}},
      {"Ctrl+Home", PcKey::Home, CTRL, Keystroke{0, 119}},
      {"Shift+Up", PcKey::Up, SHIFT, Keystroke{0, 72}},
      {"Alt+Up", PcKey::Up, ALT, Keystroke{0, 152}},
      {"Alt+Backspace", PcKey::Backspace, ALT, Keystroke{0, 14}},
      {"Ctrl+Backspace", PcKey::Backspace, CTRL, Keystroke{127, 14}},
      {"Ctrl+Del", PcKey::Delete, CTRL, Keystroke{0, 147}},
      {"Alt+Del", PcKey::Delete, ALT, Keystroke{0, 163}},
      {"Ctrl+PgUp", PcKey::PageUp, CTRL, Keystroke{0, 132}},
      {"Alt+A", PcKey::A, ALT, Keystroke{0, 30}},
      {"Alt+X", PcKey::X, ALT, Keystroke{0, 45}},
      {"Ctrl+A", PcKey::A, CTRL, Keystroke{1, 30}},
      {"Ctrl+Z", PcKey::Z, CTRL, Keystroke{26, 44}},
      {"a", PcKey::A, {}, Keystroke{'a', 30}},
      {"Shift+A", PcKey::A, SHIFT, Keystroke{'A', 30}},
      {"Alt with Ctrl is Alt", PcKey::A, {.ctrl = true, .alt = true}, Keystroke{0, 30}},
      {"Alt+1", PcKey::Digit1, ALT, Keystroke{0, 120}},
      {"Alt+0", PcKey::Digit0, ALT, Keystroke{0, 129}},
      {"Alt+=", PcKey::Equals, ALT, Keystroke{0, 131}},
      {"Ctrl+2 is NUL", PcKey::Digit2, CTRL, Keystroke{0, 3}},
      {"Ctrl+6", PcKey::Digit6, CTRL, Keystroke{30, 7}},
      {"Ctrl+1 gives nothing", PcKey::Digit1, CTRL, std::nullopt},
      {"Ctrl+[ is Esc's character", PcKey::LeftBracket, CTRL, Keystroke{27, 26}},
      {"Tab", PcKey::Tab, {}, Keystroke{9, 15}},
      {"Shift+Tab", PcKey::Tab, SHIFT, Keystroke{0, 15}},
      {"Ctrl+Tab", PcKey::Tab, CTRL, Keystroke{0, 148}},
      {"Alt+Tab", PcKey::Tab, ALT, Keystroke{0, 165}},
      {"Enter", PcKey::Enter, {}, Keystroke{13, 28}},
      {"Ctrl+Enter", PcKey::Enter, CTRL, Keystroke{10, 28}},
      {"Alt+Enter", PcKey::Enter, ALT, Keystroke{0, 28}},
      {"Esc", PcKey::Esc, {}, Keystroke{27, 1}},
      {"Backspace", PcKey::Backspace, {}, Keystroke{8, 14}},
      {"Space with Alt", PcKey::Space, ALT, Keystroke{32, 57}},
      {"keypad Enter", PcKey::KpEnter, {}, Keystroke{13, 28}},
      {"Alt+keypad Enter", PcKey::KpEnter, ALT, Keystroke{0, 166}},
      {"keypad /", PcKey::KpSlash, {}, Keystroke{'/', 53}},
      {"keypad *", PcKey::KpStar, {}, Keystroke{'*', 55}},
      {"Ctrl+keypad -", PcKey::KpMinus, CTRL, Keystroke{0, 142}},
      {"keypad 8 without Num Lock is Up", PcKey::Kp8, {}, Keystroke{0, 72}},
      {"keypad 8 with Num Lock", PcKey::Kp8, NUM, Keystroke{'8', 72}},
      {"Shift reverses Num Lock", PcKey::Kp8, {.shift = true, .num_lock = true}, Keystroke{0, 72}},
      {"Shift+keypad 8 without Num Lock", PcKey::Kp8, SHIFT, Keystroke{'8', 72}},
      {"keypad 5", PcKey::Kp5, {}, Keystroke{0, 76}},
      {"Ctrl+keypad 5", PcKey::Kp5, CTRL, Keystroke{0, 143}},
      {"keypad . with Num Lock", PcKey::KpPeriod, NUM, Keystroke{'.', 83}},
      {"Alt+keypad digit starts a typed code", PcKey::Kp1, ALT, std::nullopt},
      {"Num Lock leaves the cursor block alone", PcKey::Up, NUM, Keystroke{0, 72}},
  };
  for (const Case& c : cases) EXPECT_EQ(bios_keystroke(c.key, c.mods), c.want) << c.name;
}

TEST(BiosKeys, CharactersComeFromTheKeysThatTypeThem) {
  struct Case {
    std::uint8_t ch;
    Keystroke want;
  };
  // Where several keys give one character, the row settles which is chosen: 8 has Backspace's scan
  // code 14, not that of H, and 27 has Esc's 1, not the 26 of Ctrl+[. Bytes from 0x80 up have no
  // key, so their scan code is 0.
  const Case cases[] = {
      {'a', {'a', 30}},  {'A', {'A', 30}},  {'1', {'1', 2}},  {'!', {'!', 2}},
      {' ', {' ', 57}},  {'*', {'*', 9}},  // Shift+8, not the keypad
      {'+', {'+', 13}},  {'-', {'-', 12}},  {'/', {'/', 53}}, {'~', {'~', 41}},
      {'"', {'"', 40}},  {13, {13, 28}},    {8, {8, 14}},     {9, {9, 15}},
      {27, {27, 1}},     {1, {1, 30}},      {10, {10, 36}},  // Ctrl+J rather than Ctrl+Enter
      {0, {0, 3}},       {28, {28, 43}},    {31, {31, 12}},   {127, {127, 14}},
      {0x82, {0x82, 0}}, {0xFF, {0xFF, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(typed_keystroke(c.ch), c.want) << int(c.ch);
    // What the lookup returns must also pass the validity check, even the pairs with scan code 0.
    EXPECT_TRUE(is_bios_keystroke(typed_keystroke(c.ch))) << int(c.ch);
  }
  // Every ASCII character is typed by a key.
  for (int ch = 0; ch < 128; ++ch) EXPECT_TRUE(key_typing(static_cast<std::uint8_t>(ch))) << ch;
  EXPECT_FALSE(key_typing(0x80));
}

TEST(BiosKeys, OnlyCodesOfTheTableAreBiosKeystrokes) {
  struct Case {
    Keystroke k;
    bool valid;
  };
  // Both halves must fit together. Scan code 0 is accepted with 0xE1 but not with 'a' or 13, since
  // keys type those. {0, 57} fails because Alt+Space keeps its character 32, and {0x7F, 0x53}
  // because 127 goes with scan code 14.
  const Case cases[] = {
      {{0, 152}, true},   {{0, 166}, true}, {{'a', 30}, true},     {{0xE1, 0}, true}, {{'a', 0}, false},
      {{'a', 31}, false}, {{0, 0}, false},  {{0, 57}, false},      {{0, 150}, true},  {{0, 154}, false},
      {{13, 0x1C}, true}, {{13, 0}, false}, {{0x7F, 0x53}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_bios_keystroke(c.k), c.valid) << ::testing::PrintToString(c.k);
}

}  // namespace
