// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/terminal/key_decoder.h"

#include "platform/text/cp437.h"
#include "platform/hosts/common/bios_keys.h"

namespace {

constexpr std::size_t MAX_SEQUENCE = 32;
constexpr std::string_view PASTE_END = "\x1b[201~";

HostKey key(Keystroke k) { return {HostKey::Kind::key, k}; }

constexpr Keystroke ENTER = *bios_keystroke(PcKey::Enter), BACKSPACE = *bios_keystroke(PcKey::Backspace),
                    TAB = *bios_keystroke(PcKey::Tab), ESCAPE = *bios_keystroke(PcKey::Esc);

// A key with modifiers, when the BIOS gives a keystroke for it.
void press(PcKey k, KeyMods mods, std::vector<HostKey>& out) {
  if (const auto ks = bios_keystroke(k, mods)) out.push_back(key(*ks));
}

constexpr PcKey fkey(int n) {  // F1-F12
  return static_cast<PcKey>(static_cast<int>(PcKey::F1) + n - 1);
}

// The final bytes CSI and SS3 share: arrows, Home, End and F1-F4.
bool cursor_or_pf_key(std::uint8_t final_byte, KeyMods mods, std::vector<HostKey>& out) {
  switch (final_byte) {
    case 'A': press(PcKey::Up, mods, out); return true;
    case 'B': press(PcKey::Down, mods, out); return true;
    case 'C': press(PcKey::Right, mods, out); return true;
    case 'D': press(PcKey::Left, mods, out); return true;
    case 'H': press(PcKey::Home, mods, out); return true;
    case 'F': press(PcKey::End, mods, out); return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': press(fkey(final_byte - 'P' + 1), mods, out); return true;
    default: return false;
  }
}

// xterm's modifier parameter: 1 + shift(1) + alt(2) + ctrl(4) + meta(8, taken as Alt).
KeyMods modifiers(int param) {
  if (param < 2) return {};
  const int m = param - 1;
  return {.shift = (m & 1) != 0, .ctrl = (m & 4) != 0, .alt = (m & 10) != 0};
}

// Alt with a character: the BIOS code of Alt with the key that types it.
std::optional<Keystroke> alt_key(char32_t c) {
  if (c >= 0x80) return std::nullopt;
  const auto typing = key_typing(static_cast<std::uint8_t>(c));
  if (!typing || typing->mods.ctrl) return std::nullopt;
  return bios_keystroke(typing->key, {.alt = true});
}

// A control byte typed outside a sequence.
std::optional<HostKey> control_key(std::uint8_t b) {
  switch (b) {
    case 3: return HostKey{HostKey::Kind::break_key, {}};
    case 26: return HostKey{HostKey::Kind::suspend, {}};
    case 127: return key(BACKSPACE);  // what most terminals send for Backspace
    default: break;
  }
  if (b < 32 && b != 27) return key(typed_keystroke(b));
  return std::nullopt;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, std::int64_t now_ns, std::vector<HostKey>& out) {
  tick(now_ns, out);
  for (char c : bytes) byte(static_cast<std::uint8_t>(c), out);
  last_byte_ns_ = now_ns;
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
  if (paste_) return last_byte_ns_ + PASTE_QUIET_NS;
  if (state_ == State::ground || state_ == State::utf8) return std::nullopt;
  return last_byte_ns_ + (state_ == State::esc ? ESC_TIMEOUT_NS : SEQUENCE_TIMEOUT_NS);
}

void KeyDecoder::tick(std::int64_t now_ns, std::vector<HostKey>& out) {
  auto d = deadline();
  if (!d || now_ns < *d) return;
  if (paste_) {
    // What was held back as a possible end marker goes with the paste.
    paste_ = false;
    paste_end_matched_ = 0;
    paste_keys_.end_text();
  } else if (state_ == State::esc) {
    out.push_back(key(ESCAPE));
  } else if (state_ == State::ss3 && seq_.empty()) {
    press(PcKey::O, {.alt = true}, out);  // Alt+O typed on its own
  } else if (state_ == State::csi && seq_.empty()) {
    press(PcKey::LeftBracket, {.alt = true}, out);
  } else if (state_ == State::string && !string_content_) {
    // Alt with P, ], _, ^ or X that no string followed
    if (auto k = alt_key(introducer_)) out.push_back(key(*k));
  }
  // Anything else unfinished is dropped whole.
  state_ = State::ground;
  seq_.clear();
  seq_overflow_ = false;
}

void KeyDecoder::byte(std::uint8_t b, std::vector<HostKey>& out) {
  if (paste_) {
    paste_input(b, out);
    return;
  }
  switch (state_) {
    case State::ground: ground(b, out); return;
    case State::utf8:
      if (!utf8_byte(b, out)) byte(b, out);  // broken sequence: dropped, the byte starts afresh
      return;
    case State::mouse:  // X10 report: button, column and row, any byte values
      if (--mouse_left_ <= 0) state_ = State::ground;
      return;
    case State::esc: after_esc(b, out); return;
    case State::csi: csi_byte(b, out); return;
    case State::csi_linux:  // ESC [ [ A-E: the Linux console's F1-F5
      state_ = State::ground;
      if (b >= 'A' && b <= 'E') press(fkey(b - 'A' + 1), {}, out);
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

void KeyDecoder::ground(std::uint8_t b, std::vector<HostKey>& out) {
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
  // Not UTF-8 at all: dropped; a lead byte waits for the rest.
  if (utf8_.feed(b) == Utf8Decoder::Result::incomplete) state_ = State::utf8;
}

void KeyDecoder::printable(char32_t c, std::vector<HostKey>& out) {
  auto ch = cp437_from_unicode(c);
  if (!ch) return;
  out.push_back(key(typed_keystroke(*ch)));
}

void KeyDecoder::after_esc(std::uint8_t b, std::vector<HostKey>& out) {
  seq_.clear();
  seq_overflow_ = false;
  switch (b) {
    case '[': state_ = State::csi; return;
    case 'O': state_ = State::ss3; return;
    case 'P':
    case ']':
    case '_':
    case '^':
    case 'X':
      state_ = State::string;  // a terminal report: swallowed to its terminator
      string_content_ = false;
      introducer_ = b;
      return;
    default: break;
  }
  state_ = State::ground;
  if (b == 0x1B) {  // Esc typed twice: the first is a key, the second may start a sequence
    out.push_back(key(ESCAPE));
    state_ = State::esc;
    return;
  }
  if (b == 0x7F || b == 0x08) {
    press(PcKey::Backspace, {.alt = true}, out);
  } else if (b == 0x0D) {
    press(PcKey::Enter, {.alt = true}, out);
  } else if (b == 0x09) {
    press(PcKey::Tab, {.alt = true}, out);
  } else if (b >= 0x20 && b < 0x7F) {
    if (auto k = alt_key(b)) out.push_back(key(*k));
  } else {
    out.push_back(key(ESCAPE));
    byte(b, out);
  }
}

void KeyDecoder::csi_byte(std::uint8_t b, std::vector<HostKey>& out) {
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
    if (b == 'M' && seq_.empty()) {  // X10 mouse report: three raw bytes follow
      state_ = State::mouse;
      mouse_left_ = 3;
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

void KeyDecoder::dispatch_csi(std::uint8_t final_byte, std::vector<HostKey>& out) {
  if (final_byte == 'c' && !seq_.empty() && seq_[0] == '?') {
    out.push_back({HostKey::Kind::terminal_answer, {}});
    return;
  }
  // Private markers and intermediates: mouse and other reports, not keys.
  for (char c : seq_) {
    if (!((c >= '0' && c <= '9') || c == ';' || c == ':')) return;
  }
  const std::vector<int> p = params();
  if (final_byte == 'R' && cursor_report_due_ && p.size() == 2) {
    cursor_report_due_ = false;
    cursor_report_ = {p[0], p[1]};
    out.push_back({HostKey::Kind::cursor_report, {}});
    return;
  }
  const KeyMods mods = p.size() > 1 ? modifiers(p[1]) : KeyMods{};
  if (final_byte == '~') {
    if (p[0] == 200) {
      paste_ = true;
      paste_keys_.end_text();
      paste_end_matched_ = 0;
      return;
    }
    if (p[0] == 27 && p.size() > 2) {  // xterm modifyOtherKeys: 27;mods;code
      const KeyMods m = modifiers(p[1]);
      const int code = p[2];
      if (m.ctrl && (code == 'c' || code == 'C')) out.push_back({HostKey::Kind::break_key, {}});
      else if (m.alt && code < 0x7F) {
        if (auto k = alt_key(static_cast<char32_t>(code))) out.push_back(key(*k));
      } else if (code == 13) out.push_back(key(ENTER));
      else if (code == 9) press(PcKey::Tab, {.shift = m.shift}, out);
      else if (code == 27) out.push_back(key(ESCAPE));
      else if (code == 127 || code == 8) out.push_back(key(BACKSPACE));
      else if (m.ctrl && code >= 'a' && code <= 'z') {
        if (auto k = control_key(static_cast<std::uint8_t>(code - 'a' + 1))) out.push_back(*k);
      } else if (code >= 32) printable(static_cast<char32_t>(code), out);
      return;
    }
    switch (p[0]) {
      case 1:
      case 7: press(PcKey::Home, mods, out); return;
      case 2: press(PcKey::Insert, mods, out); return;
      case 3: press(PcKey::Delete, mods, out); return;
      case 4:
      case 8: press(PcKey::End, mods, out); return;
      case 5: press(PcKey::PageUp, mods, out); return;
      case 6: press(PcKey::PageDown, mods, out); return;
      case 11:
      case 12:
      case 13:
      case 14:
      case 15: press(fkey(p[0] - 10), mods, out); return;
      case 17:
      case 18:
      case 19:
      case 20:
      case 21: press(fkey(p[0] - 11), mods, out); return;
      case 23:
      case 24: press(fkey(p[0] - 12), mods, out); return;
      default: return;
    }
  }
  if (final_byte == 'u') {  // the kitty keyboard protocol: code;mods u
    const int code = p[0];
    if (mods.ctrl && (code == 'c' || code == 'C')) {
      out.push_back({HostKey::Kind::break_key, {}});
    } else if (mods.ctrl && code >= 'a' && code <= 'z') {
      if (auto k = control_key(static_cast<std::uint8_t>(code - 'a' + 1))) out.push_back(*k);
    } else if (mods.alt && code < 0x7F) {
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
  if (final_byte == 'Z') press(PcKey::Tab, {.shift = true}, out);
}

void KeyDecoder::dispatch_ss3(std::uint8_t final_byte, std::vector<HostKey>& out) {
  const std::vector<int> p = params();
  seq_.clear();
  const KeyMods mods = modifiers(p.size() > 1 ? p[1] : p[0]);
  if (cursor_or_pf_key(final_byte, mods, out)) return;
  if (final_byte == 'M') {
    out.push_back(key(ENTER));  // keypad Enter
    return;
  }
  // Keypad in application mode: j-y are * + , - . / 0-9.
  if (final_byte >= 'j' && final_byte <= 'y')
    printable(static_cast<char32_t>("*+,-./0123456789"[final_byte - 'j']), out);
}

// A byte in State::utf8; false when it cannot continue the sequence and was not taken.
bool KeyDecoder::utf8_byte(std::uint8_t b, std::vector<HostKey>& out) {
  state_ = State::ground;
  switch (utf8_.feed(b)) {
    case Utf8Decoder::Result::incomplete: state_ = State::utf8; return true;
    case Utf8Decoder::Result::complete: printable(utf8_.code_point(), out); return true;
    case Utf8Decoder::Result::invalid: return true;
    case Utf8Decoder::Result::interrupted: return false;
  }
  return true;
}

// Inside a paste only the end marker means anything: every other byte is pasted text.
void KeyDecoder::paste_input(std::uint8_t b, std::vector<HostKey>& out) {
  if (static_cast<char>(b) == PASTE_END[paste_end_matched_]) {
    if (++paste_end_matched_ == PASTE_END.size()) {
      paste_ = false;
      paste_end_matched_ = 0;
      state_ = State::ground;
    }
    return;
  }
  // Not the marker after all: what was held back is text (its Esc types nothing).
  const std::size_t held = paste_end_matched_;
  paste_end_matched_ = 0;
  for (std::size_t i = 1; i < held; ++i) paste_text(static_cast<std::uint8_t>(PASTE_END[i]), out);
  if (static_cast<char>(b) == PASTE_END[0]) {
    paste_end_matched_ = 1;
    return;
  }
  paste_text(b, out);
}

void KeyDecoder::paste_text(std::uint8_t b, std::vector<HostKey>& out) {
  const char c = static_cast<char>(b);
  pasted_.clear();
  paste_keys_.feed(std::string_view(&c, 1), pasted_);
  for (const Keystroke& k : pasted_) out.push_back(key(k));
}
