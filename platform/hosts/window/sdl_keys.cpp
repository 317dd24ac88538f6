#include "platform/hosts/window/sdl_keys.h"

#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

struct ScanEntry {
  SDL_Scancode sc;
  std::uint8_t scan;
};
// Set 1 make codes of the main keys, as the BIOS reports them.
constexpr ScanEntry SCAN_CODES[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_KP_ENTER, 0x1C},
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_KP_DIVIDE, 0x35}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
};

constexpr WindowKey key(std::uint8_t ch, std::uint8_t scan) { return {WindowKey::Kind::key, {ch, scan}}; }
constexpr WindowKey extended(std::uint8_t scan) { return key(0, scan); }

// Function keys: plain, Shift, Ctrl, Alt.
constexpr std::uint8_t F_KEYS[12][4] = {
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
};

int f_key_number(SDL_Keycode sym) {
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return static_cast<int>(sym - SDLK_F1);
  return -1;
}

}  // namespace

std::uint8_t pc_scan_code(SDL_Scancode sc) {
  for (const ScanEntry& e : SCAN_CODES)
    if (e.sc == sc) return e.scan;
  return 0;
}

bool text_counts(std::uint16_t mod) { return (mod & KMOD_LALT) == 0 && (mod & KMOD_CTRL) == 0; }

WindowKey key_for_press(SDL_Keycode sym, SDL_Scancode sc, std::uint16_t mod) {
  const bool shift = mod & KMOD_SHIFT, ctrl = mod & KMOD_CTRL, alt = mod & KMOD_LALT;
  if (const int f = f_key_number(sym); f >= 0) return extended(F_KEYS[f][alt ? 3 : ctrl ? 2 : shift ? 1 : 0]);
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return ctrl ? key(10, 0x1C) : key(13, 0x1C);
    case SDLK_BACKSPACE: return ctrl ? key(0x7F, 0x0E) : key(8, 0x0E);
    case SDLK_ESCAPE: return key(27, 0x01);
    case SDLK_TAB: return shift ? extended(0x0F) : key(9, 0x0F);
    case SDLK_UP: return extended(ctrl ? 0x8D : 0x48);
    case SDLK_DOWN: return extended(ctrl ? 0x91 : 0x50);
    case SDLK_LEFT: return extended(ctrl ? 0x73 : 0x4B);
    case SDLK_RIGHT: return extended(ctrl ? 0x74 : 0x4D);
    case SDLK_HOME: return extended(ctrl ? 0x77 : 0x47);
    case SDLK_END: return extended(ctrl ? 0x75 : 0x4F);
    case SDLK_PAGEUP: return extended(ctrl ? 0x84 : 0x49);
    case SDLK_PAGEDOWN: return extended(ctrl ? 0x76 : 0x51);
    case SDLK_INSERT: return extended(0x52);
    case SDLK_DELETE: return extended(0x53);
    case SDLK_PAUSE:
      if (ctrl) return {WindowKey::Kind::break_key, {}};  // Ctrl-Break
      break;
    default: break;
  }
  const std::uint8_t scan = pc_scan_code(sc);
  const bool letter = sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z;
  if (alt && !ctrl) {
    if (letter) return extended(scan);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return extended(static_cast<std::uint8_t>(0x78 + (sc - SDL_SCANCODE_1)));
    if (sc == SDL_SCANCODE_MINUS) return extended(0x82);
    if (sc == SDL_SCANCODE_EQUALS) return extended(0x83);
  }
  if (ctrl && !alt && letter) {
    if (sc == SDL_SCANCODE_C) return {WindowKey::Kind::break_key, {}};
    return key(static_cast<std::uint8_t>(1 + (sc - SDL_SCANCODE_A)), scan);
  }
  return {};
}

void text_keystrokes(std::string_view utf8, std::uint8_t scan, std::vector<Keystroke>& out) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > utf8.size()) {
      ++i;  // a stray byte: skip it
      continue;
    }
    char32_t c = length == 1 ? b : b & (0x7Fu >> length);
    bool valid = true;
    for (std::size_t k = 1; k < length; ++k) {
      const auto cont = static_cast<unsigned char>(utf8[i + k]);
      valid = valid && (cont & 0xC0) == 0x80;
      c = c << 6 | (cont & 0x3F);
    }
    i += valid ? length : 1;
    if (!valid) continue;
    if (auto byte = cp437_from_unicode(c)) out.push_back({*byte, static_cast<std::uint8_t>(*byte < 0x80 ? scan : 0)});
  }
}
