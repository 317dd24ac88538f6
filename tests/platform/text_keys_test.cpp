// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/common/text_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

// Feeds pieces of text to one TextKeys object and checks the keystrokes it collects. The pieces go
// in by order, so what one leaves open, such as a CR or half a UTF-8 sequence, meets the next. The
// piece "<key>" is not fed as text: it calls end_text(), as a key pressed in between would. The
// first test flattens the result to a string; the second looks at the scan codes.
std::vector<Keystroke> text_keys(std::initializer_list<std::string_view> pieces) {
  TextKeys t;
  std::vector<Keystroke> out;
  for (auto p : pieces) {
    if (p == "<key>") t.end_text();
    else t.feed(p, out);
  }
  return out;
}

std::string typed(const std::vector<Keystroke>& keys) {
  std::string s;
  // Enter (13) shows as '|', so a typed '|' would look the same. Code page 437 values stay single
  // bytes: é comes out as \x82.
  for (const Keystroke& k : keys) s += k.ch == 13 ? '|' : char(k.ch);
  return s;
}

TEST(TextKeys, LineEndsAreOneEnterAndEachControlTypesNothingOnItsOwn) {
  struct Case {
    const char* name;
    std::initializer_list<std::string_view> pieces;
    const char* keys;  // '|' for Enter
  } cases[] = {
      {"CR LF", {"a\r\nb"}, "a|b"},
      {"LF and CR alone", {"a\nb\rc"}, "a|b|c"},
      {"blank lines", {"\r\r\n\n"}, "|||"},
      {"CR LF cut between two pieces", {"a\r", "\nb"}, "a|b"},
      {"a key between CR and LF: two line ends", {"a\r", "<key>", "\nb"}, "a||b"},
      {"Tab, Esc, DEL, SOH", {"x\ty\x1b\x7f\x01z"}, "xyz"},
      {"NUL drops itself, not the rest", {"AB\0CD\r\n\0EF"sv}, "ABCD|EF"},
      {"C1 controls",
       {"a\xC2\x85\xC2\x9B"
        "b"},
       "ab"},
      {"code page 437 letters; no euro", {"caf\xC3\xA9 \xE2\x82\xAC!"}, "caf\x82 !"},
      {"a sequence cut between pieces", {"\xC3", "\xA9"}, "\x82"},
      {"a broken sequence types nothing", {"\xC3"}, ""},
      {"a byte that breaks a sequence is typed",
       {"\xE2\x82"
        "a"},
       "a"},
      {"a key between the halves of a sequence drops it",
       {"\xC3", "<key>",
        "\xA9"
        "b"},
       "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(typed(text_keys(c.pieces)), c.keys) << c.name;
}

TEST(TextKeys, CharactersComeWithTheirKeysScanCodes) {
  const auto keys = text_keys({"aA1\r\xC3\xA9"});
  // Six bytes give five keystrokes, as \xC3\xA9 is one letter. The assertion stops the test before
  // keys[4] could be read past the end.
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0].scan, 0x1E);
  EXPECT_EQ(keys[1].scan, 0x1E);
  EXPECT_EQ(keys[2].scan, 0x02);
  EXPECT_EQ(keys[3].scan, 0x1C);
  EXPECT_EQ(keys[4].scan, 0);
}

}  // namespace
