// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/door/drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lines 1-11 of a door32.sys, as a board writes them.
std::vector<std::string> lines() {
  return {"2", "5", "38400", "Some BBS 1.0", "17", "Jane Doe", "Rook", "20", "42", "1", "3"};
}

// Ends every line with eol, the last one too, so a caller that wants an open last line has to cut
// it off.
std::string join(const std::vector<std::string>& l, const std::string& eol) {
  std::string out;
  for (const auto& s : l) {
    out += s;
    out += eol;
  }
  return out;
}

TEST(DropFile, ReadsTheLinesTheDoorUsesWithEitherLineEnd) {
  for (const std::string eol : {"\r\n", "\n"}) {
    auto r = parse_drop_file(join(lines(), eol));
    // The message is built only when the assertion fails. That is why getting the error out of the
    // variant does not throw on success.
    ASSERT_TRUE(std::holds_alternative<DropFile>(r)) << std::get<DropFileError>(r).what;
    const DropFile& d = std::get<DropFile>(r);
    EXPECT_EQ(d.connection, Connection::telnet);
    EXPECT_EQ(d.handle, 5);
    EXPECT_EQ(d.baud, 38400);
    EXPECT_EQ(d.real_name, "Jane Doe");
    EXPECT_EQ(d.alias, "Rook");
    EXPECT_EQ(d.minutes_left, 42);
    EXPECT_EQ(d.emulation, 1);
    EXPECT_EQ(d.node, 3);
  }
  // The last line needs no line end, and lines past the eleventh are the board's business.
  std::string text = join(lines(), "\r\n");
  text.resize(text.size() - 2);
  EXPECT_TRUE(std::holds_alternative<DropFile>(parse_drop_file(text)));
  EXPECT_TRUE(std::holds_alternative<DropFile>(parse_drop_file(join(lines(), "\n").append("extra\n\xff\n"))));
}

TEST(DropFile, LocalModeNeedsNoHandle) {
  const std::vector<std::string> board = lines();
  std::vector<std::string> l = {"0", "0"};
  l.insert(l.end(), board.begin() + 2, board.end());
  auto r = parse_drop_file(join(l, "\n"));
  ASSERT_TRUE(std::holds_alternative<DropFile>(r));
  EXPECT_EQ(std::get<DropFile>(r).connection, Connection::local);
}

TEST(DropFile, AMalformedLineIsNamed) {
  struct Case {
    int line;
    std::string value;
  };
  // Each case spoils one line of a good file. The value with a NUL needs its length given, since a
  // plain C string would end after the a.
  const Case cases[] = {
      {1, "3"},
      {1, "telnet"},
      {1, ""},
      {2, "x"},
      {2, "-1"},
      {2, "1"},  // stdout is no socket
      {3, "9600bps"},
      {9, "lots"},
      {10, ""},
      {11, "one"},
      {7, std::string(65, 'a')},
      {6, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    auto l = lines();
    // Lines count from 1 and the vector from 0: the case {9, "lots"} replaces l[8], the "42".
    l[static_cast<std::size_t>(c.line - 1)] = c.value;
    auto r = parse_drop_file(join(l, "\r\n"));
    ASSERT_TRUE(std::holds_alternative<DropFileError>(r)) << "line " << c.line << " = " << c.value;
    EXPECT_EQ(std::get<DropFileError>(r).line, c.line) << c.value;
  }
  // Too short: the first missing line is named.
  auto l = lines();
  l.resize(8);
  auto r = parse_drop_file(join(l, "\n"));
  ASSERT_TRUE(std::holds_alternative<DropFileError>(r));
  EXPECT_EQ(std::get<DropFileError>(r).line, 9);
  EXPECT_EQ(std::get<DropFileError>(parse_drop_file("")).line, 1);
}

TEST(DropFile, AMissingOrHugeFileIsRefused) {
  auto r = read_drop_file("/nonexistent/door32.sys");
  ASSERT_TRUE(std::holds_alternative<DropFileError>(r));
  EXPECT_EQ(std::get<DropFileError>(r).line, 0);
  // /dev/zero never ends: the read is bounded.
  r = read_drop_file("/dev/zero");
  ASSERT_TRUE(std::holds_alternative<DropFileError>(r));
  EXPECT_EQ(std::get<DropFileError>(r).line, 0);
}

}  // namespace
