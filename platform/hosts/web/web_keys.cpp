#include "platform/hosts/web/web_keys.h"

#include "platform/cp437.h"

namespace {

struct ScanEntry {
  std::string_view code;
  std::uint8_t scan;
};
// Set 1 make codes of the main keys, as the BIOS reports them, by KeyboardEvent.code.
constexpr ScanEntry SCAN_CODES[] = {
    {"Escape", 0x01}, {"Digit1", 0x02}, {"Digit2", 0x03}, {"Digit3", 0x04}, {"Digit4", 0x05},
    {"Digit5", 0x06}, {"Digit6", 0x07}, {"Digit7", 0x08}, {"Digit8", 0x09}, {"Digit9", 0x0A},
    {"Digit0", 0x0B}, {"Minus", 0x0C}, {"Equal", 0x0D}, {"Backspace", 0x0E}, {"Tab", 0x0F},
    {"KeyQ", 0x10}, {"KeyW", 0x11}, {"KeyE", 0x12}, {"KeyR", 0x13}, {"KeyT", 0x14},
    {"KeyY", 0x15}, {"KeyU", 0x16}, {"KeyI", 0x17}, {"KeyO", 0x18}, {"KeyP", 0x19},
    {"BracketLeft", 0x1A}, {"BracketRight", 0x1B}, {"Enter", 0x1C}, {"NumpadEnter", 0x1C},
    {"KeyA", 0x1E}, {"KeyS", 0x1F}, {"KeyD", 0x20}, {"KeyF", 0x21}, {"KeyG", 0x22},
    {"KeyH", 0x23}, {"KeyJ", 0x24}, {"KeyK", 0x25}, {"KeyL", 0x26}, {"Semicolon", 0x27},
    {"Quote", 0x28}, {"Backquote", 0x29}, {"Backslash", 0x2B}, {"KeyZ", 0x2C}, {"KeyX", 0x2D},
    {"KeyC", 0x2E}, {"KeyV", 0x2F}, {"KeyB", 0x30}, {"KeyN", 0x31}, {"KeyM", 0x32},
    {"Comma", 0x33}, {"Period", 0x34}, {"Slash", 0x35}, {"NumpadMultiply", 0x37}, {"Space", 0x39},
    {"Numpad7", 0x47}, {"Numpad8", 0x48}, {"Numpad9", 0x49}, {"NumpadSubtract", 0x4A},
    {"Numpad4", 0x4B}, {"Numpad5", 0x4C}, {"Numpad6", 0x4D}, {"NumpadAdd", 0x4E},
    {"Numpad1", 0x4F}, {"Numpad2", 0x50}, {"Numpad3", 0x51}, {"Numpad0", 0x52},
    {"NumpadDecimal", 0x53}, {"NumpadDivide", 0x35}, {"IntlBackslash", 0x56},
};

constexpr WebKey key(std::uint8_t ch, std::uint8_t scan) { return {WebKey::Kind::key, {ch, scan}}; }
constexpr WebKey extended(std::uint8_t scan) { return key(0, scan); }
constexpr WebKey BREAK{WebKey::Kind::break_key, {}};

// Function keys: plain, Shift, Ctrl, Alt.
constexpr std::uint8_t F_KEYS[12][4] = {
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
};

// "F1".."F12" to 0..11; -1 otherwise.
int function_key(std::string_view code) {
  if (code.size() < 2 || code.size() > 3 || code[0] != 'F') return -1;
  int n = 0;
  for (char c : code.substr(1)) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 12 ? n - 1 : -1;
}

// The one code point of `key`, or 0 when it names a key rather than typing one.
char32_t typed_character(std::string_view key) {
  if (key.empty()) return 0;
  const auto b = static_cast<unsigned char>(key[0]);
  const std::size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (length == 0 || key.size() != length) return 0;
  char32_t c = length == 1 ? b : b & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto cont = static_cast<unsigned char>(key[i]);
    if ((cont & 0xC0) != 0x80) return 0;
    c = c << 6 | (cont & 0x3Fu);
  }
  return c;
}

bool is_letter_key(std::string_view code) { return code.size() == 4 && code.substr(0, 3) == "Key"; }
bool is_digit_key(std::string_view code) { return code.size() == 6 && code.substr(0, 5) == "Digit"; }

}  // namespace

std::uint8_t web_scan_code(std::string_view code) {
  for (const ScanEntry& e : SCAN_CODES)
    if (e.code == code) return e.scan;
  return 0;
}

WebKey web_key_for(std::string_view code, std::string_view key_name, unsigned mods) {
  const bool alt_graph = mods & web_mod::ALT_GRAPH;
  const bool shift = mods & web_mod::SHIFT;
  const bool ctrl = (mods & web_mod::CTRL) && !alt_graph;
  const bool alt = (mods & web_mod::ALT) && !alt_graph;
  if (const int f = function_key(code); f >= 0) return extended(F_KEYS[f][alt ? 3 : ctrl ? 2 : shift ? 1 : 0]);
  // Ctrl-Break arrives as the Pause key, named "Cancel" by browsers that see the Ctrl.
  if ((code == "Pause" && ctrl) || key_name == "Cancel") return BREAK;
  struct Named {
    std::string_view code;
    WebKey plain, with_ctrl;
  };
  static constexpr Named NAMED[] = {
      {"Enter", key(13, 0x1C), key(10, 0x1C)},       {"NumpadEnter", key(13, 0x1C), key(10, 0x1C)},
      {"Backspace", key(8, 0x0E), key(0x7F, 0x0E)},  {"Escape", key(27, 0x01), key(27, 0x01)},
      {"ArrowUp", extended(0x48), extended(0x8D)},   {"ArrowDown", extended(0x50), extended(0x91)},
      {"ArrowLeft", extended(0x4B), extended(0x73)}, {"ArrowRight", extended(0x4D), extended(0x74)},
      {"Home", extended(0x47), extended(0x77)},      {"End", extended(0x4F), extended(0x75)},
      {"PageUp", extended(0x49), extended(0x84)},    {"PageDown", extended(0x51), extended(0x76)},
      {"Insert", extended(0x52), extended(0x52)},    {"Delete", extended(0x53), extended(0x53)},
  };
  if (code == "Tab") return shift ? extended(0x0F) : key(9, 0x0F);
  for (const Named& n : NAMED)
    if (n.code == code) return ctrl ? n.with_ctrl : n.plain;

  const std::uint8_t scan = web_scan_code(code);
  if (alt && !ctrl) {
    if (is_letter_key(code)) return extended(scan);
    if (is_digit_key(code)) {
      const int digit = code[5] - '0';
      return extended(static_cast<std::uint8_t>(0x78 + (digit == 0 ? 9 : digit - 1)));
    }
    if (code == "Minus") return extended(0x82);
    if (code == "Equal") return extended(0x83);
    return {};
  }
  if (ctrl) {
    if (!alt && is_letter_key(code)) {
      if (code == "KeyC") return BREAK;
      return key(static_cast<std::uint8_t>(1 + (code[3] - 'A')), scan);
    }
    return {};
  }
  const char32_t c = typed_character(key_name);
  if (c == 0) return {};
  if (const auto byte = cp437_from_unicode(c)) return key(*byte, *byte < 0x80 ? scan : std::uint8_t{0});
  return {};
}
