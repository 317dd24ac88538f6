// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Length-prefixed string of at most 255 characters, as the programs keep prompts, masks and
// values. Joining and storing truncate at the limit; no heap is involved.
#include <array>
#include <cstdint>
#include <string_view>

struct ShortString {
  static constexpr std::size_t CAPACITY = 255;

  std::uint8_t length = 0;
  std::array<char, CAPACITY> chars{};

  constexpr ShortString() = default;
  constexpr ShortString(std::string_view text) { assign(text); }                    // NOLINT: implicit on purpose
  constexpr ShortString(const char* text) : ShortString(std::string_view(text)) {}  // NOLINT

  constexpr void assign(std::string_view text) {
    length = 0;
    append(text);
  }
  constexpr void clear() { length = 0; }
  constexpr void append(std::string_view text) {
    for (char c : text) {
      if (length == CAPACITY) return;
      chars[length++] = c;
    }
  }
  constexpr void append(char c) {
    if (length < CAPACITY) chars[length++] = c;
  }
  constexpr void remove_last() {
    if (length > 0) --length;
  }
  constexpr std::size_t size() const { return length; }
  constexpr bool empty() const { return length == 0; }
  constexpr char operator[](std::size_t i) const { return chars[i]; }
  constexpr char back() const { return chars[length - 1]; }
  constexpr std::string_view view() const { return {chars.data(), length}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT

  friend constexpr bool operator==(const ShortString& a, const ShortString& b) { return a.view() == b.view(); }
};

// Joins two short strings, truncating at 255 characters.
constexpr ShortString join(const ShortString& a, const ShortString& b) {
  ShortString out = a;
  out.append(b.view());
  return out;
}
