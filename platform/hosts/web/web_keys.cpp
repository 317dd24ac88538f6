// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/web/web_keys.h"

#include "platform/text/cp437.h"
#include "platform/text/utf8.h"

namespace {

struct CodeEntry {
  std::string_view code;
  PcKey key;
};
// clang-format off
constexpr CodeEntry PC_KEYS[] = {
    {"Escape", PcKey::Esc}, {"F1", PcKey::F1}, {"F2", PcKey::F2}, {"F3", PcKey::F3}, {"F4", PcKey::F4},
    {"F5", PcKey::F5}, {"F6", PcKey::F6}, {"F7", PcKey::F7}, {"F8", PcKey::F8}, {"F9", PcKey::F9},
    {"F10", PcKey::F10}, {"F11", PcKey::F11}, {"F12", PcKey::F12},
    {"Backquote", PcKey::Backquote}, {"Digit1", PcKey::Digit1}, {"Digit2", PcKey::Digit2},
    {"Digit3", PcKey::Digit3}, {"Digit4", PcKey::Digit4}, {"Digit5", PcKey::Digit5},
    {"Digit6", PcKey::Digit6}, {"Digit7", PcKey::Digit7}, {"Digit8", PcKey::Digit8},
    {"Digit9", PcKey::Digit9}, {"Digit0", PcKey::Digit0}, {"Minus", PcKey::Minus},
    {"Equal", PcKey::Equals}, {"Backspace", PcKey::Backspace},
    {"Tab", PcKey::Tab}, {"KeyQ", PcKey::Q}, {"KeyW", PcKey::W}, {"KeyE", PcKey::E}, {"KeyR", PcKey::R},
    {"KeyT", PcKey::T}, {"KeyY", PcKey::Y}, {"KeyU", PcKey::U}, {"KeyI", PcKey::I}, {"KeyO", PcKey::O},
    {"KeyP", PcKey::P}, {"BracketLeft", PcKey::LeftBracket}, {"BracketRight", PcKey::RightBracket},
    {"Backslash", PcKey::Backslash},
    {"KeyA", PcKey::A}, {"KeyS", PcKey::S}, {"KeyD", PcKey::D}, {"KeyF", PcKey::F}, {"KeyG", PcKey::G},
    {"KeyH", PcKey::H}, {"KeyJ", PcKey::J}, {"KeyK", PcKey::K}, {"KeyL", PcKey::L},
    {"Semicolon", PcKey::Semicolon}, {"Quote", PcKey::Quote}, {"Enter", PcKey::Enter},
    {"KeyZ", PcKey::Z}, {"KeyX", PcKey::X}, {"KeyC", PcKey::C}, {"KeyV", PcKey::V}, {"KeyB", PcKey::B},
    {"KeyN", PcKey::N}, {"KeyM", PcKey::M}, {"Comma", PcKey::Comma}, {"Period", PcKey::Period},
    {"Slash", PcKey::Slash}, {"Space", PcKey::Space},
    {"Insert", PcKey::Insert}, {"Delete", PcKey::Delete}, {"Home", PcKey::Home}, {"End", PcKey::End},
    {"PageUp", PcKey::PageUp}, {"PageDown", PcKey::PageDown}, {"ArrowUp", PcKey::Up},
    {"ArrowDown", PcKey::Down}, {"ArrowLeft", PcKey::Left}, {"ArrowRight", PcKey::Right},
    {"NumpadDivide", PcKey::KpSlash}, {"NumpadMultiply", PcKey::KpStar},
    {"NumpadSubtract", PcKey::KpMinus}, {"NumpadAdd", PcKey::KpPlus}, {"NumpadEnter", PcKey::KpEnter},
    {"Numpad0", PcKey::Kp0}, {"Numpad1", PcKey::Kp1}, {"Numpad2", PcKey::Kp2}, {"Numpad3", PcKey::Kp3},
    {"Numpad4", PcKey::Kp4}, {"Numpad5", PcKey::Kp5}, {"Numpad6", PcKey::Kp6}, {"Numpad7", PcKey::Kp7},
    {"Numpad8", PcKey::Kp8}, {"Numpad9", PcKey::Kp9}, {"NumpadDecimal", PcKey::KpPeriod},
};
// clang-format on

constexpr HostKey BREAK{HostKey::Kind::break_key, {}};

// The one character `key` types, or 0 when it names a key ("Enter", "Dead") instead.
char32_t typed_character(std::string_view key) {
  const auto text = utf8_decode(key);
  return text && text->size() == 1 ? (*text)[0] : 0;
}

}  // namespace

std::optional<PcKey> web_pc_key(std::string_view code) {
  for (const CodeEntry& e : PC_KEYS)
    if (e.code == code) return e.key;
  return std::nullopt;
}

HostKey web_key_for(std::string_view code, std::string_view key, unsigned mods) {
  // AltGr reports Ctrl and Alt as well; what it types is typing.
  const bool alt_graph = mods & web_mod::ALT_GRAPH;
  const bool ctrl = (mods & web_mod::CTRL) && !alt_graph, alt = (mods & web_mod::ALT) && !alt_graph;
  // Ctrl-Break arrives as the Pause key, named "Cancel" by browsers that see the Ctrl.
  if ((ctrl && (code == "Pause" || code == "KeyC")) || key == "Cancel") return BREAK;
  auto pc = web_pc_key(code);
  if (!pc && code.empty() && !typed_character(key)) pc = web_pc_key(key);  // key names are code names
  const KeyMods held{.shift = (mods & web_mod::SHIFT) != 0,
                     .ctrl = ctrl,
                     .alt = alt,
                     .num_lock = (mods & web_mod::NUM_LOCK) != 0};
  const bool typing = !ctrl && !alt;
  if (const char32_t c = typing ? typed_character(key) : 0) {
    // The character the page's layout typed, with the scan code of the key that typed it.
    const auto byte = cp437_from_unicode(c);
    if (!byte) return {};
    std::uint8_t scan = 0;
    if (*byte < 0x80 && pc)
      if (const auto k = bios_keystroke(*pc, held)) scan = k->scan;
    return {HostKey::Kind::key, {*byte, scan}};
  }
  if (!pc || (ctrl && alt)) return {};
  const auto k = bios_keystroke(*pc, held);
  // A printable key that typed nothing (a dead key waiting for the next) gives nothing yet.
  if (!k || (typing && k->ch >= 32 && k->ch < 127)) return {};
  return {HostKey::Kind::key, *k};
}
