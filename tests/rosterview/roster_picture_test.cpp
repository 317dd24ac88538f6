// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "appform/form_dialogue.h"
#include "rosterview/roster_picture.h"
#include "rosterview/tools/roster_source.h"

namespace {

// The layout rules are those of the picture supplied with the programs (a copy of it beside
// this test); a picture the group imports into roster.txt is its own.
const RosterPicture& shipped() {
  // Read and parsed once, on the first call; the later calls of all tests share the same picture,
  // so nothing may change it.
  static const RosterPicture p = [] {
    std::ifstream in(SHIPPED_ROSTER, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return parse_roster_source(text.str()).bytes;
  }();
  return p;
}

// Rows and columns count from 1.
std::size_t cell(int row, int col) { return static_cast<std::size_t>((row - 1) * 80 + (col - 1)); }
// No range check: rows must be 1 to 46 and columns 1 to 80.
std::uint8_t glyph(int row, int col) { return shipped()[2 * cell(row, col)]; }
std::uint8_t attr(int row, int col) { return shipped()[2 * cell(row, col) + 1]; }

// The string holds the card's own glyph codes, one byte a cell, so a position in it is the column
// less one.
std::string text_of(int row) {
  std::string s;
  for (int c = 1; c <= 80; ++c) s += static_cast<char>(glyph(row, c));
  return s;
}

// A row's text without its margins, and where it starts (1-based); empty for a blank row.
struct Line {
  std::string text;
  // Both are columns counted from 1 and both are included. They stay 0 for a blank row, so test
  // the text before using them.
  int first = 0, last = 0;
};
// Goes by glyphs alone: a space with a coloured background counts as margin here.
// expect_margins_plain is what catches such a cell.
Line line_of(int row) {
  const std::string s = text_of(row);
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(' ');
  return {s.substr(b, e - b + 1), static_cast<int>(b) + 1, static_cast<int>(e) + 1};
}

// An odd remainder cannot be split evenly, so a difference of one is allowed: 11 characters leave
// 69 cells, 34 on one side and 35 on the other.
void expect_centred(const Line& l, int row) {
  const int left = l.first - 1, right = 80 - l.last;
  EXPECT_LE(std::abs(left - right), 1) << "row " << row << " '" << l.text << "'";
}

// For a blank row the whole width is margin, so all 80 cells must be plain spaces in 07h.
void expect_margins_plain(int row, const Line& l) {
  for (int c = 1; c <= 80; ++c)
    if (l.text.empty() || c < l.first || c > l.last) {
      EXPECT_EQ(glyph(row, c), ' ') << row << "," << c;
      EXPECT_EQ(attr(row, c), 0x07) << row << "," << c;
    }
}

// The order counts: the sections are matched to these names one by one from row 15 down. Names are
// in lower case because headings are lowered before comparing.
const std::vector<std::string> ROLES = {"founders",     "global co-ordinator",    "division seniors",
                                        "ansi artists", "rip/vga artists",        "music",
                                        "literary",     "coders/telecom/couriers"};

std::string lower(std::string s) {
  // The cast to unsigned char is needed because glyph codes above 7Fh may be negative as char, and
  // std::tolower is not defined for those.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TEST(RosterPicture, LogoRowsUseTheShadesAndColoursAndSpanColumnsFourToSeventyEight) {
  const std::set<std::uint8_t> shades = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xFE};
  const std::set<std::uint8_t> colours = {0x08, 0x07, 0x04, 0x78, 0x48};
  // Both start outside the picture, so the first row that is not blank replaces them.
  int leftmost = 81, rightmost = 0;
  for (int row = 1; row <= 13; ++row) {
    const Line l = line_of(row);
    if (l.text.empty()) continue;
    leftmost = std::min(leftmost, l.first);
    rightmost = std::max(rightmost, l.last);
    for (int c = 1; c <= 80; ++c) {
      EXPECT_TRUE(colours.count(attr(row, c))) << row << "," << c;
      // Row 13 holds the signature, which may use ordinary letters; its colours are still checked
      // above.
      if (row < 13 && glyph(row, c) != ' ') {
        EXPECT_TRUE(shades.count(glyph(row, c))) << row << "," << c;
      }
    }
  }
  EXPECT_EQ(leftmost, 4);
  EXPECT_EQ(rightmost, 78);
  // Every colour and shade of the set is used.
  std::set<std::uint8_t> used_colours, used_shades;
  for (int row = 1; row <= 12; ++row)
    for (int c = 1; c <= 80; ++c)
      if (glyph(row, c) != ' ') used_colours.insert(attr(row, c)), used_shades.insert(glyph(row, c));
  // Equality of the sets works both ways: a colour not in the list and a listed colour that no
  // drawn cell uses are both failures.
  EXPECT_EQ(used_colours, colours);
  // These five must appear. The half blocks DCh to DFh are allowed but not required.
  for (std::uint8_t g : std::initializer_list<std::uint8_t>{0xB0, 0xB1, 0xB2, 0xDB, 0xFE})
    EXPECT_TRUE(used_shades.count(g)) << int(g);
  // The artist's short signature sits at the lower right.
  const Line sig = line_of(13);
  EXPECT_FALSE(sig.text.empty());
  EXPECT_LE(sig.text.size(), 10u);
  EXPECT_GE(sig.first, 60);
  EXPECT_TRUE(line_of(14).text.empty());
  expect_margins_plain(14, line_of(14));
}

TEST(RosterPicture, EightRoleSectionsWithCentredHeadingsAndMemberLines) {
  // A set, because someone may be listed under several roles and must count once in the footer's
  // total.
  std::set<std::string> members;
  std::size_t role = 0;
  int row = 15;
  // The row limit keeps a picture with missing sections from running into the footer; the checks
  // after the loop then report the shortfall.
  while (row <= 45 && role < ROLES.size()) {
    SCOPED_TRACE(testing::Message() << "section " << ROLES[role]);
    // Heading: dot, blank, name, blank, dot; name red with light-red ends, dots white.
    const Line h = line_of(row);
    // Dot, blank, one letter, blank, dot is the shortest heading. Stopping here also keeps the
    // size less 4 below from going under zero.
    ASSERT_GE(h.text.size(), 5u) << "row " << row;
    expect_centred(h, row);
    expect_margins_plain(row, h);
    EXPECT_EQ(static_cast<std::uint8_t>(h.text.front()), 0xFA);
    EXPECT_EQ(static_cast<std::uint8_t>(h.text.back()), 0xFA);
    EXPECT_EQ(attr(row, h.first), 0x0F);
    EXPECT_EQ(attr(row, h.last), 0x0F);
    EXPECT_EQ(h.text[1], ' ');
    EXPECT_EQ(h.text[h.text.size() - 2], ' ');
    const std::string name = h.text.substr(2, h.text.size() - 4);
    EXPECT_EQ(lower(name), ROLES[role]);
    // The name lies two columns in from each dot. A heading for "music" in columns 36 to 44 has
    // its name in 38 to 42, with light red at 38 and 42.
    for (int c = h.first + 2; c <= h.last - 2; ++c) {
      const bool end = c == h.first + 2 || c == h.last - 2;
      EXPECT_EQ(attr(row, c), end ? 0x0C : 0x04) << "row " << row << " col " << c;
    }
    ++row;
    // One to five member lines: "Handle (TG)" entries joined by " .. ", all dark grey.
    int lines = 0;
    // Stops at the blank row that closes the section, with `row` already standing on it.
    for (Line m = line_of(row); !m.text.empty() && row <= 45; m = line_of(++row)) {
      ++lines;
      expect_centred(m, row);
      expect_margins_plain(row, m);
      for (int c = m.first; c <= m.last; ++c) EXPECT_EQ(attr(row, c), 0x08) << "row " << row << " col " << c;
      int entries = 0;
      // "Ab (XY) .. Cd (ZW)" has 18 characters: the entries start at 0 and 11, and the next start,
      // 22, ends the loop. A joiner left at the end gives an empty entry, which the length check
      // refuses.
      for (std::size_t at = 0; at <= m.text.size(); ++entries) {
        std::size_t end = m.text.find(" .. ", at);
        if (end == std::string::npos) end = m.text.size();
        const std::string e = m.text.substr(at, end - at);
        // Five characters of blank and bracketed tag and at least one of handle, so the cuts below
        // cannot start before the entry.
        ASSERT_GE(e.size(), 6u) << "row " << row << " '" << e << "'";
        const std::string tag = e.substr(e.size() - 5);
        EXPECT_TRUE(tag[0] == ' ' && tag[1] == '(' && tag[4] == ')' && tag[2] != ' ' && tag[3] != ' ')
            << "row " << row << " '" << e << "'";
        const std::string handle = e.substr(0, e.size() - 5);
        EXPECT_EQ(handle.find_first_of("()"), std::string::npos) << handle;
        EXPECT_NE(handle.front(), ' ');
        members.insert(handle);
        at = end + 4;
      }
      EXPECT_GE(entries, 1);
      EXPECT_LE(entries, 3) << "row " << row;
    }
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 5);
    // A blank line closes the section.
    expect_margins_plain(row, line_of(row));
    ++row;
    ++role;
  }
  EXPECT_EQ(role, ROLES.size());
  // The last section's closing blank is row 45, so the footer follows directly.
  EXPECT_EQ(row, 46) << "the sections fill rows 15-45";

  // Footer: group name, member count in parentheses, then [..] with three pairs of letters.
  const Line f = line_of(46);
  ASSERT_GE(f.text.size(), 12u);
  expect_centred(f, 46);
  expect_margins_plain(46, f);
  // The number is not fixed here: adding or removing a handle in the sections means changing the
  // footer too.
  EXPECT_NE(f.text.find("(" + std::to_string(members.size()) + ")"), std::string::npos) << f.text;
  // It names the group whose application form this is, as the form's title does.
  const std::string title = TITLE_LINE;
  const std::string group = title.substr(0, title.find(' '));
  EXPECT_EQ(f.text.substr(0, group.size() + 1), group + " ") << f.text;
  // Ten characters, as in [ab.cd.ef]. The footer is known to have at least 12, so the start cannot
  // fall below zero.
  const std::string date = f.text.substr(f.text.size() - 10);
  ASSERT_EQ(date.size(), 10u);
  EXPECT_TRUE(date[0] == '[' && date[3] == '.' && date[6] == '.' && date[9] == ']') << date;
  for (int c = f.first; c <= f.last; ++c) {
    const char ch = static_cast<char>(glyph(46, c));
    // The opening bracket is at last - 9 and the closing one at last, so this is true strictly
    // between them.
    const bool in_date = c > f.last - 9 && c < f.last;
    std::uint8_t want = 0x04;
    // The order of the tests matters: the two end cells are light red whatever they hold, then
    // dashes and the date's letters are dark grey, and the rest stays red, dots and opening
    // bracket included.
    if (c == f.first || c == f.last) want = 0x0C;
    else if (ch == '-' || (in_date && std::isalpha(static_cast<unsigned char>(ch)))) want = 0x08;
    EXPECT_EQ(attr(46, c), want) << "footer column " << c << " '" << ch << "'";
  }
  for (std::size_t i : {1u, 2u, 4u, 5u, 7u, 8u}) EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(date[i]))) << date;
}

// --- the build tool that turns roster.txt into the bytes

namespace {

// The status is the tool's exit code, or -1 if it could not be started or did not exit normally,
// or -2 if it reported success but left no output.
struct ToolRun {
  int status;
  std::string output;
};

ToolRun run_tool(const std::string& source_text) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "roster-tool-test";
  std::filesystem::create_directories(dir);
  const auto source = dir / "roster.txt", out = dir / "roster_picture.cpp";
  // The directory is shared by all runs, so an output from an earlier one must go first or it
  // would be taken for this one's.
  std::filesystem::remove(out);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // tool reads it.
  std::ofstream(source, std::ios::binary) << source_text;
  const std::string cmd =
      std::string("'") + ROSTER_PICTURE_TOOL + "' '" + source.string() + "' '" + out.string() + "' 2>&1";
  ToolRun r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.output += buf;
  const int st = pclose(p);
  // pclose gives a wait status and not the exit code; a tool ended by a signal has no exit code
  // and counts as -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  if (r.status == 0 && !std::filesystem::exists(out)) r.status = -2;
  if (r.status != 0 && std::filesystem::exists(out)) r.output += "(output written despite failure)";
  return r;
}

std::string framed(const std::string& cells) {
  std::string s = "|";
  s.append(cells).append("|\n");
  return s;
}

// A source of `rows` rows in which row 5 of each layer can be given.
std::string source(int rows, const std::string& glyph_row_5 = framed(std::string(80, ' ')),
                   const std::string& attr_row_5 = framed(std::string(80, 'd'))) {
  // Eight glyphs of several bytes each in UTF-8 and 72 letters make 80 cells, so a tool that
  // counted bytes would refuse this row.
  std::string glyphs = "░▒▓█▄▀■·";
  glyphs.append(72, 'x');
  std::string s = "# test picture\n[colours]\nspace 07 blank\nd 08 dark grey\n\n[glyphs]\n";
  // A replaced row is put in as given, frame and line end included, so a test can also break the
  // frame.
  for (int r = 1; r <= rows; ++r) s += r == 5 ? glyph_row_5 : framed(glyphs);
  s += "[attributes]\n";
  for (int r = 1; r <= rows; ++r) s += r == 5 ? attr_row_5 : framed(std::string(80, ' '));
  return s;
}

}  // namespace

TEST(RosterPictureTool, AcceptsAFullPictureAndNamesEachFault) {
  // The second run happens only if the check fails, to show the tool's output.
  EXPECT_EQ(run_tool(source(46)).status, 0) << run_tool(source(46)).output;

  // Cells are counted as characters: the snowman and 79 spaces fill the row, so the unknown glyph
  // is the sole fault. Nine keys before the "q" put it in cell 10.
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"too few rows", source(45), "45 glyph rows; the picture needs exactly 46"},
      {"too many rows", source(47), "more than 46 glyph rows"},
      {"short row", source(46, framed(std::string(79, ' '))), "glyph row 5 has 79 cells; every row needs exactly 80"},
      {"long attribute row", source(46, framed(std::string(80, ' ')), framed(std::string(81, 'd'))),
       "attribute row 5 has 81 cells"},
      {"unknown glyph", source(46, framed("☃" + std::string(79, ' '))), "unknown glyph U+2603 '☃' in row 5, cell 1"},
      {"unknown colour",
       source(46, framed(std::string(80, ' ')), framed(std::string(9, 'd') + "q" + std::string(70, 'd'))),
       "unknown colour key U+0071 'q' in row 5, cell 10"},
      {"row without its frame", source(46, std::string(80, ' ') + "|\n"), "glyph row 5 must start and end with '|'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun r = run_tool(c.text);
    // Exactly 1, so a crash or a missing output, which run_tool gives as negative numbers, does
    // not pass for a proper refusal.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("roster.txt:"), std::string::npos) << r.output;
  }
}
