// SPDX-License-Identifier: GPL-2.0-or-later
// The same key gives the same code whichever host it comes through: terminal bytes through the
// key decoder, SDL events through the window's key table, browser key events through the page's,
// and the headless host's key names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hosts/common/bios_keys.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/hosts/terminal/key_decoder.h"
#include "platform/hosts/web/web_keys.h"
#include "platform/hosts/window/sdl_keys.h"
#include "tests/support/keystroke_printer.h"

namespace {

// Decodes one burst of terminal bytes, all arriving at time 0. The tick then moves the clock to
// ten times the Esc timeout, which lets a lone \x1b, held back because it could begin a sequence,
// come out as the Esc key. Events of other kinds are dropped, so the comparisons see keystrokes
// alone.
std::vector<Keystroke> from_terminal(const std::string& bytes) {
  KeyDecoder d;
  std::vector<HostKey> events;
  d.feed(bytes, 0, events);
  d.tick(KeyDecoder::ESC_TIMEOUT_NS * 10, events);  // a lone Esc resolves
  std::vector<Keystroke> out;
  for (const HostKey& e : events)
    if (e.kind == HostKey::Kind::key) out.push_back(e.key);
  return out;
}

// The headless host's keystroke is the reference, and the terminal, window and page results are
// each compared with it. A new row needs the same press written in four ways, and a mismatch names
// the host that differs.
TEST(HostKeys, EveryHostGivesTheSameCodeForAKey) {
  struct Case {
    const char* name;
    PcKey key;
    KeyMods mods;
    // A hex escape takes as many hex digits as follow it, so Alt+1 is written as two literals:
    // "\x1b1" in one would be the single escape 1b1, not Esc and then 1.
    const char* terminal;
    SDL_Scancode sc;
    std::uint16_t sdl_mod;
    const char* web_code;  // KeyboardEvent code, key and modifiers
    const char* web_key;
    unsigned web_mods;
  };
  // clang-format off
  const Case cases[] = {
      {"F1", PcKey::F1, {}, "\x1bOP", SDL_SCANCODE_F1, 0, "F1", "F1", 0},
      {"F12", PcKey::F12, {}, "\x1b[24~", SDL_SCANCODE_F12, 0, "F12", "F12", 0},
      {"Shift+F5", PcKey::F5, {.shift = true}, "\x1b[15;2~", SDL_SCANCODE_F5, KMOD_LSHIFT, "F5", "F5", web_mod::SHIFT},
      {"Alt+F4", PcKey::F4, {.alt = true}, "\x1b[1;3S", SDL_SCANCODE_F4, KMOD_LALT, "F4", "F4", web_mod::ALT},
      {"Ctrl+Home", PcKey::Home, {.ctrl = true}, "\x1b[1;5H", SDL_SCANCODE_HOME, KMOD_LCTRL, "Home", "Home", web_mod::CTRL},
      {"Ctrl+Left", PcKey::Left, {.ctrl = true}, "\x1b[1;5D", SDL_SCANCODE_LEFT, KMOD_RCTRL, "ArrowLeft", "ArrowLeft", web_mod::CTRL},
      {"Alt+Up", PcKey::Up, {.alt = true}, "\x1b[1;3A", SDL_SCANCODE_UP, KMOD_LALT, "ArrowUp", "ArrowUp", web_mod::ALT},
      {"Ctrl+PgUp", PcKey::PageUp, {.ctrl = true}, "\x1b[5;5~", SDL_SCANCODE_PAGEUP, KMOD_LCTRL, "PageUp", "PageUp", web_mod::CTRL},
      {"Alt+Backspace", PcKey::Backspace, {.alt = true}, "\x1b\x7f", SDL_SCANCODE_BACKSPACE, KMOD_LALT, "Backspace", "Backspace", web_mod::ALT},
      {"Ctrl+Del", PcKey::Delete, {.ctrl = true}, "\x1b[3;5~", SDL_SCANCODE_DELETE, KMOD_LCTRL, "Delete", "Delete", web_mod::CTRL},
      {"Alt+Del", PcKey::Delete, {.alt = true}, "\x1b[3;3~", SDL_SCANCODE_DELETE, KMOD_LALT, "Delete", "Delete", web_mod::ALT},
      {"Alt+X", PcKey::X, {.alt = true}, "\x1bx", SDL_SCANCODE_X, KMOD_LALT, "KeyX", "x", web_mod::ALT},
      {"Alt+1", PcKey::Digit1, {.alt = true}, "\x1b" "1", SDL_SCANCODE_1, KMOD_LALT, "Digit1", "1", web_mod::ALT},
      {"Ctrl+A", PcKey::A, {.ctrl = true}, "\x01", SDL_SCANCODE_A, KMOD_LCTRL, "KeyA", "a", web_mod::CTRL},
      {"Enter", PcKey::Enter, {}, "\r", SDL_SCANCODE_RETURN, 0, "Enter", "Enter", 0},
      {"Esc", PcKey::Esc, {}, "\x1b", SDL_SCANCODE_ESCAPE, 0, "Escape", "Escape", 0},
      {"Backspace", PcKey::Backspace, {}, "\x7f", SDL_SCANCODE_BACKSPACE, 0, "Backspace", "Backspace", 0},
      {"Tab", PcKey::Tab, {}, "\t", SDL_SCANCODE_TAB, 0, "Tab", "Tab", 0},
      {"Shift+Tab", PcKey::Tab, {.shift = true}, "\x1b[Z", SDL_SCANCODE_TAB, KMOD_LSHIFT, "Tab", "Tab", web_mod::SHIFT},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A one-element vector makes the terminal check strict about number as well: a sequence
    // decoded into two keystrokes, or into none, does not compare equal.
    const std::vector<Keystroke> headless{keys::press(c.key, c.mods)};
    const HostKey w = key_for_press(c.sc, c.sdl_mod);
    // The key field is used below only once kind says there is one. ASSERT leaves the whole test
    // here, so later rows are not tried after a failure.
    ASSERT_EQ(w.kind, HostKey::Kind::key) << c.name;
    EXPECT_EQ(from_terminal(c.terminal), headless) << c.name << " in the terminal";
    EXPECT_EQ(std::vector<Keystroke>{w.key}, headless) << c.name << " in the window";
    const HostKey page = web_key_for(c.web_code, c.web_key, c.web_mods);
    ASSERT_EQ(page.kind, HostKey::Kind::key) << c.name << " in the page";
    EXPECT_EQ(std::vector<Keystroke>{page.key}, headless) << c.name << " in the page";
  }
}

// Takes characters rather than key presses: the one utf8 string serves as the terminal's bytes,
// the window's text input and the page's key value.
TEST(HostKeys, EveryHostTypesTheSameCharacters) {
  struct Case {
    const char* utf8;
    // The byte the program is to receive: e acute comes in as the two bytes C3 A9 and goes out as
    // the single code page 437 byte 82h.
    std::uint8_t cp437;
    SDL_Scancode sc;       // the key that typed it, for the window
    const char* web_code;  // and for the page
    unsigned web_mods;
  };
  const Case cases[] = {
      {"a", 'a', SDL_SCANCODE_A, "KeyA", 0},
      {"A", 'A', SDL_SCANCODE_A, "KeyA", web_mod::SHIFT},
      {"*", '*', SDL_SCANCODE_8, "Digit8", web_mod::SHIFT},
      {"1", '1', SDL_SCANCODE_1, "Digit1", 0},
      {" ", ' ', SDL_SCANCODE_SPACE, "Space", 0},
      {"\xC3\xA9", 0x82, SDL_SCANCODE_E, "KeyE", web_mod::ALT_GRAPH},
  };
  for (const Case& c : cases) {
    const std::vector<Keystroke> headless{keys::ch(c.cp437)};
    std::vector<Keystroke> window;
    // SDL reports text without the key that made it, so the key's scan code is passed in beside
    // it. The vector is new on each row, so keystrokes cannot carry over.
    text_keystrokes(c.utf8, pc_scan_code(c.sc), window);
    EXPECT_EQ(from_terminal(c.utf8), headless) << c.utf8;
    EXPECT_EQ(window, headless) << c.utf8;
    const HostKey page = web_key_for(c.web_code, c.utf8, c.web_mods);
    EXPECT_EQ(std::vector<Keystroke>{page.key}, headless) << c.utf8 << " in the page";
  }
}

}  // namespace
