// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Terminal input to BIOS keystrokes: bytes and the time they arrived in, key codes out.
// No I/O and no clock of its own, so every rule is testable with tables.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/utf8.h"
#include "platform/pc/keyboard.h"
#include "platform/hosts/common/host_key.h"
#include "platform/hosts/common/text_keys.h"

class KeyDecoder {
 public:
  // How long a lone Esc waits for a sequence to follow, and how long a sequence once
  // started (ESC [, ESC O, a report) waits for its last byte over a slow link.
  static constexpr std::int64_t ESC_TIMEOUT_NS = 50'000'000;
  static constexpr std::int64_t SEQUENCE_TIMEOUT_NS = 1'000'000'000;
  // A paste whose end marker never comes ends after this long without a byte, so the
  // keyboard (and Ctrl-C) is not held by a terminal that lost the marker.
  static constexpr std::int64_t PASTE_QUIET_NS = 500'000'000;

  // Bytes that arrived at `now_ns` (any monotonic nanosecond count).
  void feed(std::string_view bytes, std::int64_t now_ns, std::vector<HostKey>& out);
  // Time has passed without input: resolves a pending Esc, drops an unfinished sequence or
  // ends an unended paste.
  void tick(std::int64_t now_ns, std::vector<HostKey>& out);
  // When tick() has something to resolve; none while nothing is pending.
  std::optional<std::int64_t> deadline() const;
  // A cursor position report is still to come (CSI row;col R, the shape of a modified F3):
  // the next one is taken as that report, not as a key.
  void expect_cursor_report() { cursor_report_due_ = true; }
  struct CursorPosition {
    int row = 0, column = 0;  // 1-based
  };
  // The position the last cursor_report event gave.
  CursorPosition cursor_report() const { return cursor_report_; }

 private:
  enum class State : std::uint8_t { ground, esc, csi, csi_linux, ss3, string, string_esc, utf8, mouse };
  void byte(std::uint8_t b, std::vector<HostKey>& out);
  void ground(std::uint8_t b, std::vector<HostKey>& out);
  void after_esc(std::uint8_t b, std::vector<HostKey>& out);
  void csi_byte(std::uint8_t b, std::vector<HostKey>& out);
  void dispatch_csi(std::uint8_t final_byte, std::vector<HostKey>& out);
  void dispatch_ss3(std::uint8_t final_byte, std::vector<HostKey>& out);
  bool utf8_byte(std::uint8_t b, std::vector<HostKey>& out);
  void paste_input(std::uint8_t b, std::vector<HostKey>& out);
  void paste_text(std::uint8_t b, std::vector<HostKey>& out);
  void printable(char32_t c, std::vector<HostKey>& out);
  std::vector<int> params() const;

  State state_ = State::ground;
  std::int64_t last_byte_ns_ = 0;
  std::string seq_;            // parameter and intermediate bytes of the sequence so far
  bool seq_overflow_ = false;  // too long to be a key: swallowed to its end
  Utf8Decoder utf8_;
  std::uint8_t introducer_ = 0;  // the byte after Esc that started a string
  bool string_content_ = false;
  bool paste_ = false;
  TextKeys paste_keys_;
  std::vector<Keystroke> pasted_;
  std::size_t paste_end_matched_ = 0;  // bytes of the paste-end marker seen so far
  int mouse_left_ = 0;                 // bytes of an X10 mouse report still to come
  bool cursor_report_due_ = false;
  CursorPosition cursor_report_;
};
