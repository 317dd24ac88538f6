// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/door/telnet.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

std::string decode(std::string_view in) {
  TelnetDecoder d;
  std::string out;
  d.feed(in, out);
  return out;
}

TEST(TelnetDecoder, CommandsAndSubnegotiationsAreTakenOut) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"a\0\0b"s, "ab"},  // NUL is padding
      {"a\xff\xff"
       "b",
       "a\xff"
       "b"},  // a doubled 255 is one data byte
      {"a\xff\xfb\x01"
       "b",
       "ab"},                                           // WILL ECHO
      {"\xff\xfd\x03\xff\xfe\x22\xff\xfc\x18x", "x"},   // DO, DONT, WONT
      {"\xff\xf1\xff\xf9x", "x"},                       // NOP, go-ahead
      {"\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0q"s, "q"},  // NAWS 80x25
      {"\xff\xfa\x18\x00\xff\xff\xff\xf0q"s, "q"},      // 255 inside a subnegotiation
      {"\xff\xfa\x18zz\xff\xfb\x01q", "q"},             // cut short by another command
      {"\xff\xfa\x18zz\xff\xff\xf0q", ""},              // IAC IAC SE: still inside
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(TelnetDecoder, EnterIsOneCarriageReturn) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a\r\nb", "a\rb"},           {std::string("a\r\0b", 4), "a\rb"},
      {"\r\r\n", "\r\r"},           {"\rx", "\rx"},  // a bare CR is still Enter, and the next key is kept
      {"ab\ncd\n", "ab\rcd\r"},                      // Enters typed while the client's terminal was cooked
      {"\r\xff\xfb\x01\n", "\r\r"},                  // only what comes right after the CR belongs to it
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(TelnetDecoder, StateCarriesAcrossReads) {
  const std::string in = std::string("k\r\n\xff\xfa\x18xyz\xff\xf0\xff\xff\xff\xfd\x01m\r", 18) + '\0' + "!";
  const std::string whole = decode(in);
  EXPECT_EQ(whole, "k\r\xffm\r!");
  // Cut anywhere, one byte at a time: the same.
  TelnetDecoder d;
  std::string out;
  for (char c : in) d.feed(std::string_view(&c, 1), out);
  EXPECT_EQ(out, whole);
}

TEST(TelnetEscape, DoublesEvery255) {
  std::string out;
  telnet_escape(std::string("\xff"
                            "a\xff\xff",
                            4),
                out);
  EXPECT_EQ(out, std::string("\xff\xff"
                             "a\xff\xff\xff\xff",
                             7));
  TelnetDecoder d;
  std::string back;
  d.feed(out, back);
  EXPECT_EQ(back, std::string("\xff"
                              "a\xff\xff",
                              4));
}

}  // namespace
