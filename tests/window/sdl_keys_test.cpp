#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/cp437.h"
#include "platform/hosts/window/sdl_keys.h"

namespace {

struct PressCase {
  const char* name;
  SDL_Scancode sc;
  std::uint16_t mod;
  HostKey::Kind kind;
  std::uint8_t ch, scan;
};

TEST(WindowKeys, KeyPressesGiveBiosCodes) {
  using K = HostKey::Kind;
  const PressCase cases[] = {
      {"Enter", SDL_SCANCODE_RETURN, 0, K::key, 13, 0x1C},
      {"keypad Enter", SDL_SCANCODE_KP_ENTER, 0, K::key, 13, 0x1C},
      {"Backspace", SDL_SCANCODE_BACKSPACE, 0, K::key, 8, 0x0E},
      {"Esc", SDL_SCANCODE_ESCAPE, 0, K::key, 27, 0x01},
      {"Tab", SDL_SCANCODE_TAB, 0, K::key, 9, 0x0F},
      {"Shift-Tab", SDL_SCANCODE_TAB, KMOD_LSHIFT, K::key, 0, 0x0F},
      {"Up", SDL_SCANCODE_UP, 0, K::key, 0, 72},
      {"Down", SDL_SCANCODE_DOWN, 0, K::key, 0, 80},
      {"Left", SDL_SCANCODE_LEFT, 0, K::key, 0, 75},
      {"Right", SDL_SCANCODE_RIGHT, 0, K::key, 0, 77},
      {"Home", SDL_SCANCODE_HOME, 0, K::key, 0, 0x47},
      {"End", SDL_SCANCODE_END, 0, K::key, 0, 0x4F},
      {"PgUp", SDL_SCANCODE_PAGEUP, 0, K::key, 0, 0x49},
      {"PgDn", SDL_SCANCODE_PAGEDOWN, 0, K::key, 0, 0x51},
      {"Ins", SDL_SCANCODE_INSERT, 0, K::key, 0, 0x52},
      {"Del", SDL_SCANCODE_DELETE, 0, K::key, 0, 0x53},
      {"F1", SDL_SCANCODE_F1, 0, K::key, 0, 59},
      {"F10", SDL_SCANCODE_F10, 0, K::key, 0, 0x44},
      {"F11", SDL_SCANCODE_F11, 0, K::key, 0, 0x85},
      {"F12", SDL_SCANCODE_F12, 0, K::key, 0, 0x86},
      {"Shift-F1", SDL_SCANCODE_F1, KMOD_RSHIFT, K::key, 0, 0x54},
      {"Alt-F4", SDL_SCANCODE_F4, KMOD_LALT, K::key, 0, 0x6B},
      {"Alt-X", SDL_SCANCODE_X, KMOD_LALT, K::key, 0, 0x2D},
      {"Alt-A", SDL_SCANCODE_A, KMOD_LALT, K::key, 0, 0x1E},
      {"Alt-1", SDL_SCANCODE_1, KMOD_LALT, K::key, 0, 0x78},
      {"Ctrl-A", SDL_SCANCODE_A, KMOD_LCTRL, K::key, 1, 0x1E},
      {"Ctrl-Z", SDL_SCANCODE_Z, KMOD_RCTRL, K::key, 26, 0x2C},
      {"Ctrl-C is the break key", SDL_SCANCODE_C, KMOD_LCTRL, K::break_key, 0, 0},
      {"Ctrl-Break", SDL_SCANCODE_PAUSE, KMOD_LCTRL, K::break_key, 0, 0},
      {"a letter is text", SDL_SCANCODE_A, 0, K::none, 0, 0},
      {"Shift-letter is text", SDL_SCANCODE_A, KMOD_LSHIFT, K::none, 0, 0},
      {"space is text", SDL_SCANCODE_SPACE, 0, K::none, 0, 0},
      {"AltGr-letter is text", SDL_SCANCODE_Q, KMOD_RALT, K::none, 0, 0},
      {"Ctrl with left Alt gives nothing", SDL_SCANCODE_C, KMOD_LCTRL | KMOD_LALT, K::none, 0, 0},
      {"keypad 8 without Num Lock is Up", SDL_SCANCODE_KP_8, 0, K::key, 0, 72},
      {"keypad 8 with Num Lock is text", SDL_SCANCODE_KP_8, KMOD_NUM, K::none, 0, 0},
      {"Ctrl-keypad 5", SDL_SCANCODE_KP_5, KMOD_LCTRL, K::key, 0, 0x8F},
  };
  for (const PressCase& c : cases) {
    const HostKey k = key_for_press(c.sc, c.mod);
    EXPECT_EQ(k.kind, c.kind) << c.name;
    if (c.kind == K::key) {
      EXPECT_EQ(k.key.ch, c.ch) << c.name;
      EXPECT_EQ(k.key.scan, c.scan) << c.name;
    }
  }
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
      {"\xC3\xA9", 0x12, {{0x82, 0}}},                       // é
      {"\xE2\x96\x91\xC2\xA3", 0, {{0xB0, 0}, {0x9C, 0}}},   // ░ £
      {"\xE2\x82\xAC", 0, {}},                               // € has no byte: dropped
      {"\xFF" "b", 0x30, {{'b', 0x30}}},                     // a stray byte is skipped
      {"\xC3", 0, {}},                                       // a cut-off sequence
  };
  for (const Case& c : cases) {
    std::vector<Keystroke> out;
    text_keystrokes(c.utf8, c.scan, out);
    std::vector<std::pair<int, int>> got;
    for (const Keystroke& k : out) got.push_back({k.ch, k.scan});
    EXPECT_EQ(got, c.keys) << c.utf8;
  }
}

TEST(WindowKeys, EveryHighByteRoundTripsThroughUnicode) {
  // Each of 128-255 is typeable from exactly one character.
  std::vector<int> seen(256, 0);
  for (char32_t c = 0x80; c < 0x2600; ++c)
    if (auto b = cp437_from_unicode(c)) ++seen[*b];
  for (std::size_t b = 0x80; b < 256; ++b) EXPECT_EQ(seen[b], 1) << b;
  EXPECT_FALSE(cp437_from_unicode(0x01));
  EXPECT_FALSE(text_counts(KMOD_LALT));
  EXPECT_TRUE(text_counts(KMOD_RALT | KMOD_SHIFT));
}

}  // namespace
