#include "platform/hosts/terminal/key_decoder.h"

#include <array>

#include "platform/cp437.h"

namespace {

constexpr std::size_t MAX_SEQUENCE = 32;

// US layout: the scan code of the key that types each ASCII character 32-126.
constexpr std::array<std::uint8_t, 95> ASCII_SCAN = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  //  !"#$%&'()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 0-9:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // @A-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // P-Z[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // `a-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29};       // p-z{|}~

constexpr Keystroke ENTER{13, 0x1C}, BACKSPACE{8, 0x0E}, TAB{9, 0x0F}, ESCAPE{27, 0x01};

enum Mod : int { SHIFT = 1, ALT = 2, CTRL = 4 };

// Navigation and function keys: scan codes plain, with Shift, Ctrl, Alt.
struct ExtendedKey {
  std::uint8_t plain, shift, ctrl, alt;
};
constexpr ExtendedKey HOME{71, 71, 119, 151}, UP{72, 72, 141, 152}, PGUP{73, 73, 132, 153},
    LEFT{75, 75, 115, 155}, RIGHT{77, 77, 116, 157}, END{79, 79, 117, 159}, DOWN{80, 80, 145, 160},
    PGDN{81, 81, 118, 161}, INS{82, 82, 146, 162}, DEL{83, 83, 147, 163};
constexpr ExtendedKey fkey(int n) {  // F1-F12
  if (n <= 10) {
    const auto i = static_cast<std::uint8_t>(n - 1);
    return {static_cast<std::uint8_t>(59 + i), static_cast<std::uint8_t>(84 + i),
            static_cast<std::uint8_t>(94 + i), static_cast<std::uint8_t>(104 + i)};
  }
  const auto i = static_cast<std::uint8_t>(n - 11);
  return {static_cast<std::uint8_t>(133 + i), static_cast<std::uint8_t>(135 + i),
          static_cast<std::uint8_t>(137 + i), static_cast<std::uint8_t>(139 + i)};
}

KeyEvent key(Keystroke k) { return {KeyEvent::Kind::key, k}; }

void extended(const ExtendedKey& k, int mods, std::vector<KeyEvent>& out) {
  std::uint8_t scan = (mods & ALT) ? k.alt : (mods & CTRL) ? k.ctrl : (mods & SHIFT) ? k.shift : k.plain;
  out.push_back(key({0, scan}));
}

// The final bytes CSI and SS3 share: arrows, Home, End and F1-F4.
bool cursor_or_pf_key(std::uint8_t final_byte, int mods, std::vector<KeyEvent>& out) {
  switch (final_byte) {
    case 'A': extended(UP, mods, out); return true;
    case 'B': extended(DOWN, mods, out); return true;
    case 'C': extended(RIGHT, mods, out); return true;
    case 'D': extended(LEFT, mods, out); return true;
    case 'H': extended(HOME, mods, out); return true;
    case 'F': extended(END, mods, out); return true;
    case 'P': case 'Q': case 'R': case 'S': extended(fkey(final_byte - 'P' + 1), mods, out); return true;
    default: return false;
  }
}

// xterm's modifier parameter: 1 + shift(1) + alt(2) + ctrl(4) + meta(8, taken as Alt).
int modifiers(int param) {
  if (param < 2) return 0;
  int m = param - 1;
  return (m & 7) | ((m & 8) ? ALT : 0);
}

// Alt with a character: 0 and the key's scan code, as the BIOS gives it.
std::optional<Keystroke> alt_key(char32_t c) {
  if (c >= 'A' && c <= 'Z') c += 32;
  if (c >= '1' && c <= '9') return Keystroke{0, static_cast<std::uint8_t>(120 + (c - '1'))};
  if (c == '0') return Keystroke{0, 129};
  if (c == '-') return Keystroke{0, 130};
  if (c == '=') return Keystroke{0, 131};
  if (c == ' ') return Keystroke{32, 0x39};
  if ((c >= 'a' && c <= 'z') || c == '[' || c == ']' || c == ';' || c == '\'' || c == '`' ||
      c == '\\' || c == ',' || c == '.' || c == '/') {
    return Keystroke{0, ASCII_SCAN[c - 32]};
  }
  return std::nullopt;
}

// A control byte typed outside a sequence.
std::optional<KeyEvent> control_key(std::uint8_t b) {
  switch (b) {
    case 0: return key({0, 0x03});  // Ctrl-2
    case 3: return KeyEvent{KeyEvent::Kind::break_key, {}};
    case 8: return key(BACKSPACE);
    case 9: return key(TAB);
    case 13: return key(ENTER);
    case 26: return KeyEvent{KeyEvent::Kind::suspend, {}};
    case 28: return key({28, 0x2B});
    case 29: return key({29, 0x1B});
    case 30: return key({30, 0x07});
    case 31: return key({31, 0x0C});
    case 127: return key(BACKSPACE);
    default: break;
  }
  if (b >= 1 && b <= 26) return key({b, ASCII_SCAN['a' + b - 1 - 32]});
  return std::nullopt;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, std::int64_t now_ns, std::vector<KeyEvent>& out) {
  tick(now_ns, out);
  for (char c : bytes) byte(static_cast<std::uint8_t>(c), out);
  last_byte_ns_ = now_ns;
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
  if (state_ == State::ground || state_ == State::utf8) return std::nullopt;
  return last_byte_ns_ + ESC_TIMEOUT_NS;
}

void KeyDecoder::tick(std::int64_t now_ns, std::vector<KeyEvent>& out) {
  auto d = deadline();
  if (!d || now_ns < *d) return;
  if (state_ == State::esc && !paste_) {
    out.push_back(key(ESCAPE));
  } else if (state_ == State::ss3 && seq_.empty() && !paste_) {
    out.push_back(key({0, 0x18}));  // Alt+O typed on its own
  } else if (state_ == State::csi && seq_.empty() && !paste_) {
    out.push_back(key({0, 0x1A}));  // Alt+[
  } else if (state_ == State::string && !string_content_ && !paste_) {
    // Alt with P, ], _, ^ or X that no string followed
    if (auto k = alt_key(static_cast<char32_t>(utf8_))) out.push_back(key(*k));
  }
  // Anything else unfinished is dropped whole.
  state_ = State::ground;
  seq_.clear();
  seq_overflow_ = false;
}

void KeyDecoder::byte(std::uint8_t b, std::vector<KeyEvent>& out) {
  switch (state_) {
    case State::ground:
      if (paste_) {
        paste_byte(b, out);
      } else {
        ground(b, out);
      }
      return;
    case State::utf8:
      if ((b & 0xC0) == 0x80) {
        utf8_ = (utf8_ << 6) | (b & 0x3F);
        if (--utf8_left_ == 0) {
          state_ = State::ground;
          if (utf8_ >= utf8_min_ && utf8_ <= 0x10FFFF && (utf8_ < 0xD800 || utf8_ > 0xDFFF)) printable(utf8_, out);
        }
        return;
      }
      state_ = State::ground;  // broken sequence: dropped, the byte starts afresh
      byte(b, out);
      return;
    case State::esc:
      after_esc(b, out);
      return;
    case State::csi:
      csi_byte(b, out);
      return;
    case State::csi_linux:  // ESC [ [ A-E: the Linux console's F1-F5
      state_ = State::ground;
      if (b >= 'A' && b <= 'E' && !paste_) extended(fkey(b - 'A' + 1), 0, out);
      return;
    case State::ss3:
      if ((b >= '0' && b <= '9') || b == ';') {
        if (seq_.size() < MAX_SEQUENCE) seq_.push_back(static_cast<char>(b));
        return;
      }
      state_ = State::ground;
      if (b >= 0x20 && b < 0x7F) {
        dispatch_ss3(b, out);
      } else {
        seq_.clear();
        byte(b, out);
      }
      return;
    case State::string:
      if (b == 0x1B) state_ = State::string_esc;
      else if (b == 0x07) state_ = State::ground;
      else string_content_ = true;  // a timeout now drops it rather than typing Alt
      return;
    case State::string_esc:  // ESC \ ends the string; any other ESC x stays inside it
      state_ = (b == '\\') ? State::ground : State::string;
      return;
  }
}

void KeyDecoder::ground(std::uint8_t b, std::vector<KeyEvent>& out) {
  if (b == 0x1B) {
    state_ = State::esc;
    return;
  }
  if (b < 0x20 || b == 0x7F) {
    if (auto k = control_key(b)) out.push_back(*k);
    return;
  }
  if (b < 0x80) {
    printable(b, out);
    return;
  }
  if (b >= 0xC2 && b <= 0xDF) {
    utf8_ = b & 0x1F, utf8_left_ = 1, utf8_min_ = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    utf8_ = b & 0x0F, utf8_left_ = 2, utf8_min_ = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    utf8_ = b & 0x07, utf8_left_ = 3, utf8_min_ = 0x10000;
  } else {
    return;  // not UTF-8: dropped
  }
  state_ = State::utf8;
}

void KeyDecoder::printable(char32_t c, std::vector<KeyEvent>& out) {
  auto ch = cp437_from_unicode(c);
  if (!ch) return;
  std::uint8_t scan = (*ch >= 32 && *ch < 127) ? ASCII_SCAN[*ch - 32] : 0;
  out.push_back(key({*ch, scan}));
}

void KeyDecoder::after_esc(std::uint8_t b, std::vector<KeyEvent>& out) {
  seq_.clear();
  seq_overflow_ = false;
  switch (b) {
    case '[': state_ = State::csi; return;
    case 'O': state_ = State::ss3; return;
    case 'P': case ']': case '_': case '^': case 'X':
      state_ = State::string;  // a terminal report: swallowed to its terminator
      string_content_ = false;
      utf8_ = b;
      return;
    default: break;
  }
  state_ = State::ground;
  if (paste_) return;  // stray escapes inside a paste type nothing
  if (b == 0x1B) {  // Esc typed twice: the first is a key, the second may start a sequence
    out.push_back(key(ESCAPE));
    state_ = State::esc;
    return;
  }
  if (b == 0x7F || b == 0x08) {
    out.push_back(key({0, 0x0E}));  // Alt+Backspace
  } else if (b == 0x0D) {
    out.push_back(key({0, 0x1C}));  // Alt+Enter
  } else if (b == 0x09) {
    out.push_back(key({0, 0xA5}));  // Alt+Tab
  } else if (b >= 0x20 && b < 0x7F) {
    if (auto k = alt_key(b)) out.push_back(key(*k));
  } else {
    out.push_back(key(ESCAPE));
    byte(b, out);
  }
}

void KeyDecoder::csi_byte(std::uint8_t b, std::vector<KeyEvent>& out) {
  if (b >= 0x20 && b <= 0x3F) {  // parameters and intermediates
    if (seq_.size() < MAX_SEQUENCE) seq_.push_back(static_cast<char>(b));
    else seq_overflow_ = true;
    return;
  }
  if (b >= 0x40 && b <= 0x7E) {
    state_ = State::ground;
    if (b == '[' && seq_.empty()) {
      state_ = State::csi_linux;
      return;
    }
    if (!seq_overflow_) dispatch_csi(b, out);
    seq_.clear();
    seq_overflow_ = false;
    return;
  }
  // A control or non-ASCII byte cannot be inside a sequence: drop it and start afresh.
  state_ = State::ground;
  seq_.clear();
  seq_overflow_ = false;
  byte(b, out);
}

std::vector<int> KeyDecoder::params() const {
  std::vector<int> p(1, 0);
  bool in_sub = false;  // a colon starts sub-parameters, which are ignored
  for (char c : seq_) {
    if (c == ';') {
      p.push_back(0);
      in_sub = false;
    } else if (c == ':') {
      in_sub = true;
    } else if (c >= '0' && c <= '9' && !in_sub) {
      int& v = p.back();
      if (v < 100000) v = v * 10 + (c - '0');
    }
  }
  return p;
}

void KeyDecoder::dispatch_csi(std::uint8_t final_byte, std::vector<KeyEvent>& out) {
  // Private markers and intermediates: mouse and other reports, not keys.
  for (char c : seq_) {
    if (!((c >= '0' && c <= '9') || c == ';' || c == ':')) return;
  }
  const std::vector<int> p = params();
  const int mods = p.size() > 1 ? modifiers(p[1]) : 0;
  if (final_byte == '~') {
    if (p[0] == 200) {
      paste_ = true;
      paste_cr_ = false;
      return;
    }
    if (p[0] == 201) {
      paste_ = false;
      return;
    }
    if (paste_) return;
    if (p[0] == 27 && p.size() > 2) {  // xterm modifyOtherKeys: 27;mods;code
      const int m = modifiers(p[1]);
      const int code = p[2];
      if ((m & CTRL) && (code == 'c' || code == 'C')) out.push_back({KeyEvent::Kind::break_key, {}});
      else if ((m & ALT) && code < 0x7F) {
        if (auto k = alt_key(static_cast<char32_t>(code))) out.push_back(key(*k));
      } else if (code == 13) out.push_back(key(ENTER));
      else if (code == 9) out.push_back(key(m & SHIFT ? Keystroke{0, 0x0F} : TAB));
      else if (code == 27) out.push_back(key(ESCAPE));
      else if (code == 127 || code == 8) out.push_back(key(BACKSPACE));
      else if ((m & CTRL) && code >= 'a' && code <= 'z') {
        if (auto k = control_key(static_cast<std::uint8_t>(code - 'a' + 1))) out.push_back(*k);
      } else if (code >= 32) printable(static_cast<char32_t>(code), out);
      return;
    }
    switch (p[0]) {
      case 1: case 7: extended(HOME, mods, out); return;
      case 2: extended(INS, mods, out); return;
      case 3: extended(DEL, mods, out); return;
      case 4: case 8: extended(END, mods, out); return;
      case 5: extended(PGUP, mods, out); return;
      case 6: extended(PGDN, mods, out); return;
      case 11: case 12: case 13: case 14: case 15: extended(fkey(p[0] - 10), mods, out); return;
      case 17: case 18: case 19: case 20: case 21: extended(fkey(p[0] - 11), mods, out); return;
      case 23: case 24: extended(fkey(p[0] - 12), mods, out); return;
      default: return;
    }
  }
  if (paste_) return;
  if (final_byte == 'u') {  // the kitty keyboard protocol: code;mods u
    const int code = p[0];
    if ((mods & CTRL) && (code == 'c' || code == 'C')) {
      out.push_back({KeyEvent::Kind::break_key, {}});
    } else if ((mods & CTRL) && code >= 'a' && code <= 'z') {
      if (auto k = control_key(static_cast<std::uint8_t>(code - 'a' + 1))) out.push_back(*k);
    } else if ((mods & ALT) && code < 0x7F) {
      if (auto k = alt_key(static_cast<char32_t>(code))) out.push_back(key(*k));
    } else if (code == 13) {
      out.push_back(key(ENTER));
    } else if (code == 9) {
      out.push_back(key(TAB));
    } else if (code == 27) {
      out.push_back(key(ESCAPE));
    } else if (code == 127 || code == 8) {
      out.push_back(key(BACKSPACE));
    } else if (code >= 32) {
      printable(static_cast<char32_t>(code), out);
    }
    return;
  }
  if (cursor_or_pf_key(final_byte, mods, out)) return;
  if (final_byte == 'Z') out.push_back(key({0, 0x0F}));  // Shift-Tab
}

void KeyDecoder::dispatch_ss3(std::uint8_t final_byte, std::vector<KeyEvent>& out) {
  const std::vector<int> p = params();
  seq_.clear();
  if (paste_) return;
  const int mods = modifiers(p.size() > 1 ? p[1] : p[0]);
  if (cursor_or_pf_key(final_byte, mods, out)) return;
  if (final_byte == 'M') {
    out.push_back(key(ENTER));  // keypad Enter
    return;
  }
  // Keypad in application mode: j-y are * + , - . / 0-9.
  if (final_byte >= 'j' && final_byte <= 'y') printable(static_cast<char32_t>("*+,-./0123456789"[final_byte - 'j']), out);
}

void KeyDecoder::paste_byte(std::uint8_t b, std::vector<KeyEvent>& out) {
  const bool was_cr = paste_cr_;
  paste_cr_ = false;
  if (b == 0x1B) {
    state_ = State::esc;
    return;
  }
  if (b == '\r') {
    paste_cr_ = true;
    out.push_back(key(ENTER));
  } else if (b == '\n') {
    if (!was_cr) out.push_back(key(ENTER));
  } else if (b == '\t') {
    out.push_back(key(TAB));
  } else if (b >= 0x20) {
    ground(b, out);  // text, UTF-8 included; pasted controls type nothing
  }
}

bool is_bios_keystroke(Keystroke k) {
  if (k.ch == 0) {
    const int s = k.scan;
    return s == 0x01 || s == 0x03 || s == 0x0E || s == 0x0F || (s >= 0x10 && s <= 0x1C) ||
           (s >= 0x1E && s <= 0x29) || (s >= 0x2B && s <= 0x35) || (s >= 59 && s <= 68) ||
           s == 71 || s == 72 || s == 73 || s == 75 || s == 77 || (s >= 79 && s <= 113) ||
           (s >= 115 && s <= 141) || (s >= 145 && s <= 147) || (s >= 151 && s <= 153) || s == 155 ||
           s == 157 || (s >= 159 && s <= 163) || s == 0xA5;
  }
  if (k.ch >= 32 && k.ch < 127) return k.scan == ASCII_SCAN[k.ch - 32];
  if (k.ch >= 128) return k.scan == 0;
  switch (k.ch) {
    case 8: return k.scan == 0x0E;
    case 9: return k.scan == 0x0F;
    case 13: return k.scan == 0x1C;
    case 27: return k.scan == 0x01;
    case 28: return k.scan == 0x2B;
    case 29: return k.scan == 0x1B;
    case 30: return k.scan == 0x07;
    case 31: return k.scan == 0x0C;
    case 127: return false;
    default: return k.ch <= 26 && k.ch != 3 && k.ch != 26 && k.scan == ASCII_SCAN['a' + k.ch - 1 - 32];
  }
}
