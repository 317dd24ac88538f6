// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/web/web_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hosts/web/screen_text.h"
#include "tests/support/keystroke_printer.h"

namespace {

constexpr unsigned SHIFT = web_mod::SHIFT, CTRL = web_mod::CTRL, ALT = web_mod::ALT, ALT_GR = web_mod::ALT_GRAPH,
                   NUM = web_mod::NUM_LOCK;

// The first three fields are what the browser reports, the last three what web_key_for must give.
// In rows whose kind is not KEY, ch and scan are placeholders, since the test does not compare
// them.
struct KeyCase {
  const char* code;
  const char* key;
  unsigned mods;
  HostKey::Kind kind;
  int ch, scan;
};

std::string describe(const KeyCase& c) {
  return std::string(c.code) + " \"" + c.key + "\" mods " + std::to_string(c.mods);
}

constexpr auto KEY = HostKey::Kind::key, NONE = HostKey::Kind::none, BREAK = HostKey::Kind::break_key;

// What a BIOS gives for each key, as KeyboardEvents describe the press.
const KeyCase KEY_CASES[] = {
    {"KeyA", "a", 0, KEY, 'a', 0x1E},
    {"KeyA", "A", SHIFT, KEY, 'A', 0x1E},
    {"Digit7", "7", 0, KEY, '7', 0x08},
    {"Digit7", "/", SHIFT, KEY, '/', 0x08},  // a German layout's Shift-7: the character typed
    {"Space", " ", 0, KEY, ' ', 0x39},
    {"Period", ".", 0, KEY, '.', 0x34},
    {"Quote", "\xC3\xA9", 0, KEY, 0x82, 0},              // e acute: code page 437's 82h, no scan code
    {"KeyE", "\xE2\x82\xAC", ALT_GR, NONE, 0, 0},        // the euro sign has no code page 437 byte
    {"KeyQ", "@", CTRL | ALT | ALT_GR, KEY, '@', 0x10},  // AltGr typing counts as typing
    {"IntlBackslash", "<", 0, KEY, '<', 0},              // the 102nd key: typed, no US scan code
    {"Quote", "Dead", 0, NONE, 0, 0},                    // a dead key waits for the next
    {"Numpad1", "1", NUM, KEY, '1', 0x4F},
    {"Numpad1", "End", 0, KEY, 0, 0x4F},
    {"NumpadEnter", "Enter", 0, KEY, 13, 0x1C},
    {"Enter", "Enter", 0, KEY, 13, 0x1C},
    {"Enter", "Enter", CTRL, KEY, 10, 0x1C},
    {"Backspace", "Backspace", 0, KEY, 8, 0x0E},
    {"Backspace", "Backspace", CTRL, KEY, 0x7F, 0x0E},
    {"Escape", "Escape", 0, KEY, 27, 0x01},
    {"Tab", "Tab", 0, KEY, 9, 0x0F},
    {"Tab", "Tab", SHIFT, KEY, 0, 0x0F},
    {"ArrowUp", "ArrowUp", 0, KEY, 0, 0x48},
    {"ArrowLeft", "ArrowLeft", CTRL, KEY, 0, 0x73},
    {"Home", "Home", 0, KEY, 0, 0x47},
    {"PageDown", "PageDown", CTRL, KEY, 0, 0x76},
    {"Delete", "Delete", 0, KEY, 0, 0x53},
    {"F1", "F1", 0, KEY, 0, 0x3B},
    {"F1", "F1", SHIFT, KEY, 0, 0x54},
    {"F10", "F10", CTRL, KEY, 0, 0x67},
    {"F12", "F12", ALT, KEY, 0, 0x8C},
    {"KeyX", "x", ALT, KEY, 0, 0x2D},
    {"Digit1", "1", ALT, KEY, 0, 0x78},
    {"Digit0", "0", ALT, KEY, 0, 0x81},
    {"Minus", "-", ALT, KEY, 0, 0x82},
    {"KeyA", "a", CTRL, KEY, 1, 0x1E},
    {"KeyZ", "z", CTRL, KEY, 26, 0x2C},
    {"KeyC", "c", CTRL, BREAK, 0, 0},
    {"KeyC", "C", CTRL | SHIFT, BREAK, 0, 0},
    {"Pause", "Cancel", CTRL, BREAK, 0, 0},
    {"Pause", "Pause", 0, NONE, 0, 0},
    {"Digit5", "5", CTRL, NONE, 0, 0},
    {"ShiftLeft", "Shift", SHIFT, NONE, 0, 0},
    {"ContextMenu", "ContextMenu", 0, NONE, 0, 0},
    {"F13", "F13", 0, NONE, 0, 0},
    // On-screen keyboards name the key but no position.
    {"", "Enter", 0, KEY, 13, 0x1C},
    {"", "Backspace", 0, KEY, 8, 0x0E},
    {"", "ArrowLeft", 0, KEY, 0, 0x4B},
    {"", "a", 0, KEY, 'a', 0},
    {"", "Unidentified", 0, NONE, 0, 0},
};

TEST(WebKeys, BrowserKeyPressesGiveTheBiosKeystrokes) {
  for (const KeyCase& c : KEY_CASES) {
    const HostKey k = web_key_for(c.code, c.key, c.mods);
    EXPECT_EQ(k.kind, c.kind) << describe(c);
    if (c.kind != KEY) continue;
    EXPECT_EQ(k.key.ch, c.ch) << describe(c);
    EXPECT_EQ(k.key.scan, c.scan) << describe(c);
  }
}

TEST(WebKeys, CodesNameUsKeyPositions) {
  EXPECT_EQ(web_pc_key("KeyQ"), PcKey::Q);
  EXPECT_EQ(web_pc_key("Equal"), PcKey::Equals);
  EXPECT_EQ(web_pc_key("NumpadDecimal"), PcKey::KpPeriod);
  // Both an unlisted code and an empty one give nullopt, not a default key, so a caller can tell
  // that there is no position.
  EXPECT_EQ(web_pc_key("AudioVolumeUp"), std::nullopt);
  EXPECT_EQ(web_pc_key(""), std::nullopt);
}

// Builds a text screen in which each corner case sits at a known cell. Memory holds two bytes a
// cell, and start counts cells: 0 shows rows 0 to 24, 80 shows rows 1 to 25. The cursor's cell is
// absolute, so the start decides which screen row it is on.
DisplayState text_display(std::uint16_t start = 0) {
  auto memory = std::make_shared<TextMemory>();
  memory->fill(0);
  auto put = [&](int cell, std::string_view s) {
    for (char ch : s) (*memory)[std::size_t(cell++) * 2] = std::uint8_t(ch);
  };
  put(0, "Real Name: ");
  put(80 + 3, "\x01\xB0\xFA\xFF");  // a face, a shade, the field fill, a blank
  put(24 * 80 + 79, "!");
  // Cell 2000 is the first one past a screen starting at 0, so this text shows only after a scroll
  // by a row.
  put(25 * 80, "below");
  DisplayState d;
  d.text = memory;
  d.start_address = start;
  d.cursor_location = 80 + 5;
  return d;
}

TEST(ScreenText, RowsAreGlyphsWithoutTrailingBlanks) {
  ScreenText t;
  ASSERT_TRUE(t.update(text_display()));
  std::string want = "Real Name:\n   \u263A\u2591\u00B7";
  // Rows 2 to 23 are empty, but each keeps its line break: 1 + 22 + 1 breaks separate the 25 rows.
  // Zero bytes in memory read as blanks and are trimmed at a row's end.
  for (int r = 2; r < 24; ++r) want += "\n";
  want += "\n" + std::string(79, ' ') + "!";
  EXPECT_EQ(t.rows(), want);
  EXPECT_EQ(t.cursor_row(), 1);
  EXPECT_EQ(t.cursor_column(), 5);
  EXPECT_FALSE(t.moved());
  // text_display() allocates fresh memory on each call, so an equal screen has to be recognised by
  // content, not by its pointer.
  EXPECT_FALSE(t.update(text_display()));  // nothing changed: nothing to send

  DisplayState hidden = text_display();
  // Bit 5 of the cursor start register turns the VGA cursor off. Hiding it counts as a change even
  // with the same text, and the row becomes -1.
  hidden.cursor_start |= 0x20;
  EXPECT_TRUE(t.update(hidden));
  EXPECT_EQ(t.cursor_row(), -1);
}

TEST(ScreenText, AMovedStartAddressIsAScroll) {
  ScreenText t;
  t.update(text_display());
  ASSERT_TRUE(t.update(text_display(80)));
  EXPECT_TRUE(t.moved());
  // Six bytes: three blanks and the three UTF-8 bytes of U+263A, which was on row 1 before the
  // scroll.
  EXPECT_EQ(t.rows().substr(0, 6), "   \u263A");
  EXPECT_EQ(t.rows().substr(t.rows().rfind('\n') + 1), "below");
  // Cell 85 less the start of 80 is column 5 of row 0.
  EXPECT_EQ(t.cursor_row(), 0);
}

}  // namespace
