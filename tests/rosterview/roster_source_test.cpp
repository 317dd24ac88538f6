// SPDX-License-Identifier: GPL-2.0-or-later
// roster.txt read and written again: round trips through the art formats, colour keys kept.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "rosterview/roster_picture.h"
#include "rosterview/tools/art_formats.h"
#include "rosterview/tools/roster_source.h"

namespace {

namespace fs = std::filesystem;

// Opened in binary so that line ends arrive unchanged, which the byte-for-byte comparisons need. A
// file that cannot be opened gives an empty string and so shows up as a mismatch in the test.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes 46 rows of 80 cells between bars, of which only the first has its own start. first may
// have at most 80 characters, or the subtraction wraps round.
std::string rows(const std::string& first, char fill) {
  std::string s = "|" + first + std::string(80 - first.size(), fill) + "|\n";
  for (int r = 2; r <= 46; ++r) s += "|" + std::string(80, fill) + "|\n";
  return s;
}

// Keys: space and l both 07, d 08, z 4E.
const std::string SMALL =
    "# a small roster\n\n[sauce]\ntitle = Old\n\n[colours]\n# key attr\nspace  07  blank\n"
    "l      07  logo\nd      08  dark\nz      4E  unused later\n\n[glyphs]\n" +
    rows("ab", ' ') + "\n[attributes]\n" + rows("ldz", ' ');

}  // namespace

// The source text is handed back in with the cells, so comments, keys and layout come from it,
// while the picture and the SAUCE fields make the trip through each format.
TEST(RosterSource, TheShippedRosterComesBackByteForByteFromEveryFormat) {
  const std::string text = read_all(SHIPPED_ROSTER);
  const RosterSource s = parse_roster_source(text);
  EXPECT_EQ(s.sauce, (SauceFields{"Zantaru Roster", "", "Zantaru"}));
  CardFont font{};
  for (ArtFormat f : {ArtFormat::Ansi, ArtFormat::Bin, ArtFormat::XBin}) {
    SCOPED_TRACE(art_format_name(f));
    const auto out = export_art(f, s.bytes, s.sauce, "20261226");
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(out));
    const auto back = import_art(std::get<std::vector<std::uint8_t>>(out), "x", font);
    ASSERT_TRUE(std::holds_alternative<ArtPicture>(back));
    EXPECT_EQ(roster_source_text(text, std::get<ArtPicture>(back).cells, std::get<ArtPicture>(back).sauce), text);
  }
}

TEST(RosterSource, TheBuildShowsWhatRosterTxtHolds) {
  EXPECT_EQ(parse_roster_source(read_all(ROSTER_SOURCE)).bytes, ROSTER_PICTURE);
}

TEST(RosterSource, KeysAreKeptWhereTheyFitAddedWhereNeededAndDroppedWhenUnused) {
  // Cell n, from 0, has its glyph at 2n and its attribute at 2n + 1, so the odd indexes below
  // change the attributes of cells 0 to 3.
  RosterPicture pic = parse_roster_source(SMALL).bytes;
  pic[1] = 0x07;   // l's cell stays 07: still l
  pic[3] = 0x07;   // d's cell becomes 07: the first key of 07, space
  pic[5] = 0x1F;   // z's cell becomes 1F: a new key; z is used nowhere else
  pic[7] = 0x08;   // a blank becomes 08: d
  pic[8] = 0x00;   // NUL is written as a blank
  pic[10] = 0xFF;  // FFh is the no-break space
  const std::string text = roster_source_text(SMALL, pic, {"New title", "Quartz", "Zantaru"});
  const RosterSource back = parse_roster_source(text);
  RosterPicture want = pic;
  want[8] = ' ';
  EXPECT_EQ(back.bytes, want);
  EXPECT_EQ(back.sauce, (SauceFields{"New title", "Quartz", "Zantaru"}));
  // Cell by cell: l is kept, the space key replaces d, the new key a stands for 1F, d marks the
  // former blank, and 76 blanks fill up the 80.
  EXPECT_NE(text.find("|l ad" + std::string(76, ' ') + "|\n"), std::string::npos) << text;
  // The new key goes after the last one kept, with a description made from its attribute.
  EXPECT_NE(text.find("d      08  dark\na      1F  white on blue\n\n[glyphs]"), std::string::npos) << text;
  EXPECT_EQ(text.find("unused later"), std::string::npos) << text;
  EXPECT_NE(text.find("# a small roster\n\n[sauce]\ntitle = New title\nauthor = Quartz\ngroup = Zantaru\n\n[colours]\n"
                      "# key attr\n"),
            std::string::npos)
      << text;
  // Cells 2 and 3 are blanks and cell 4 is the NUL written as one. FFh in cell 5 becomes U+00A0,
  // which keeps it apart from a space when the text is read back.
  EXPECT_NE(text.find("|ab   \u00A0"), std::string::npos) << text;

  // Into no file at all: a fresh source with the keys it needs.
  const std::string fresh = roster_source_text("", pic, {"T", "", ""});
  EXPECT_EQ(parse_roster_source(fresh).bytes, want);
  // Writing the same picture into its own text changes nothing, so repeated imports do not keep
  // altering the file.
  EXPECT_EQ(roster_source_text(fresh, want, {"T", "", ""}), fresh);
  // An older source without [sauce] gets one before its first section.
  std::string old = SMALL;
  old.erase(old.find("[sauce]"), std::string("[sauce]\ntitle = Old\n\n").size());
  EXPECT_NE(roster_source_text(old, want, {"T", "", ""})
                .find("# a small roster\n\n[sauce]\ntitle = T\nauthor =\ngroup =\n\n[colours]"),
            std::string::npos);
}

TEST(RosterSource, SauceSectionFaultsNameTheLine) {
  struct Case {
    std::string line, message;
  } cases[] = {
      {"title = " + std::string(36, 'x'), "SAUCE title has 36 characters; it holds 35"},
      {"group = " + std::string(21, 'x'), "SAUCE group has 21 characters; it holds 20"},
      {"author = \u2603", "SAUCE author has U+2603"},
      {"artist = Quartz", "a [sauce] line reads title = ..."},
      {"title = A\ntitle = B", "SAUCE title is given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string text = SMALL;
    // Takes out exactly the 11 characters of "title = Old" and leaves the line end, so a case can
    // put one line or two in their place.
    text.replace(text.find("title = Old"), 11, c.line);
    try {
      parse_roster_source(text);
      ADD_FAILURE() << "taken";
    } catch (const RosterSourceFault& f) {
      EXPECT_NE(f.message.find(c.message), std::string::npos) << f.message;
      EXPECT_GE(f.line, 4u);
    }
  }
  EXPECT_EQ(parse_roster_source(SMALL).sauce.title, "Old");
}

// --- the tool as ./dev roster runs it

namespace {

struct ToolRun {
  int status;
  std::string output;
};

// Runs the tool through the shell with stderr joined to stdout, so a test can count every line it
// prints. args goes into the command as it is, so callers quote their paths. The status stays -1
// if popen fails, and is -1 too if the command did not exit normally.
ToolRun tool(const std::string& args) {
  ToolRun r{-1, {}};
  FILE* p = popen((std::string("'") + ROSTER_PICTURE_TOOL + "' " + args + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.output += buf;
  // pclose returns a wait status, from which the exit code still has to be taken.
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace

TEST(RosterTool, ImportAndExportLeaveRosterTxtAloneOnARefusal) {
  const fs::path dir = fs::path(testing::TempDir()) / "roster-import-test";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path roster = dir / "roster.txt";
  std::ofstream(roster, std::ios::binary) << SMALL;
  std::string q = "'";  // the source's path, quoted, and the opening quote of the next
  q.append(roster.string()).append("' '");

  for (const char* ext : {".ans", ".bin", ".xb"}) {
    SCOPED_TRACE(ext);
    const fs::path file = dir / (std::string("r") + ext);
    const ToolRun out = tool("export " + q + file.string() + "' 20261226");
    ASSERT_EQ(out.status, 0) << out.output;
    const ToolRun in = tool("import " + q + file.string() + "'");
    EXPECT_EQ(in.status, 0) << in.output;
    // As it was, with the SAUCE fields it lacked now written out.
    std::string want = SMALL;
    // The first import adds these two lines. The later rounds start from the file it wrote and
    // must leave it the same.
    want.replace(want.find("title = Old\n"), 12, "title = Old\nauthor =\ngroup =\n");
    EXPECT_EQ(read_all(roster), want);
  }
  const std::string before = read_all(roster);
  // 7359 bytes are 45 rows of 160 and 159 over. In the XBin header 84h 00h is 132 columns and 3Bh
  // 00h is 59 rows; its literal needs the explicit length of 11 because it contains NULs.
  struct Case {
    const char* name;
    std::string bytes, message;
  } cases[] = {
      {"short.bin", std::string(7359, 'x'), "short.bin: byte 7200: the last row has 159 of its 160 bytes (truncated)"},
      {"odd.ans", "\x1b[6n", "odd.ans: byte 0: escape sequence ESC[6n is not read"},
      {"wide.xb", std::string("XBIN\x1a\x84\x00\x3b\x00\x10\x00", 11) + std::string(2 * 132 * 59, 'x'),
       "wide.xb: XBin header: the picture is 132 columns wide; the roster's 80 are not fitted, only its height is "
       "(cut or padded to 46 rows) (the picture found: 132 columns by 59 rows)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / c.name, std::ios::binary) << c.bytes;
    const ToolRun r = tool("import " + q + (dir / c.name).string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_EQ(read_all(roster), before);
  }
  EXPECT_EQ(tool("import " + q + (dir / "missing.ans").string() + "'").status, 1);
  // A roster.txt that does not build is left for its owner to mend.
  std::string broken = SMALL;
  broken.replace(broken.find("|ab "), 4, "|ab");
  std::ofstream(roster, std::ios::binary | std::ios::trunc) << broken;
  const ToolRun faulty = tool("import " + q + (dir / "r.bin").string() + "'");
  EXPECT_EQ(faulty.status, 1);
  EXPECT_NE(faulty.output.find("roster.txt:14: error: glyph row 1 has 79 cells"), std::string::npos) << faulty.output;
  EXPECT_EQ(read_all(roster), broken);
  const ToolRun unknown = tool("export " + q + (dir / "r.png").string() + "'");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.output.find("must end in .ans, .bin or .xb"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "r.png"));
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << "a temporary was left";
}

TEST(RosterTool, SaysInOneLineWhatItWroteAndHowThePictureWasFitted) {
  const fs::path dir = fs::path(testing::TempDir()) / "roster-fit-test";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path roster = dir / "roster.txt", back = dir / "back.bin";
  std::ofstream(roster, std::ios::binary) << SMALL;
  std::string q = "'";  // as above: the source's path, quoted, and the next one's opening quote
  q.append(roster.string()).append("' '");
  // Binary text pictures whose row r (from 0) is all glyph 'A' + r % 26.
  auto picture = [&](const char* name, std::size_t rows) {
    std::string b;
    for (std::size_t r = 0; r < rows; ++r)
      for (int c = 0; c < 80; ++c) b += static_cast<char>('A' + r % 26), b += '\x07';
    std::ofstream(dir / name, std::ios::binary) << b;
    return (dir / name).string();
  };
  auto first_glyphs = [&] {  // roster.txt's rows 1 and 46, by way of an export
    EXPECT_EQ(tool("export " + q + back.string() + "' 20261226").status, 0);
    const std::string b = read_all(back);
    // Offset 7200 is the first glyph of row 46. Taken from the top, a tall picture gives A and T
    // (45 % 26 = 19); from row 14 it gives N and G (13, and 58 % 26 = 6).
    return std::string{b[0], b[2 * 80 * 45]};
  };
  // Status 1 is a picture refused and 2 a wrong command line. With no number after --first-row,
  // the next argument is the roster's path, which is not a row number.
  struct Case {
    std::string options;
    const char* name;
    std::size_t rows;
    int status;
    std::string line, glyphs;
  } cases[] = {
      {"", "tall.bin", 59, 0,
       "roster.txt: written, the roster's 80 columns by 46 rows, from " + (dir / "tall.bin").string() +
           " (BIN, 80 columns by 59 rows): rows 1 to 46 of its 59 taken (--first-row N takes others)\n",
       "AT"},
      {"--first-row 14 ", "tall.bin", 59, 0, "rows 14 to 59 of its 59 taken", "NG"},
      {"", "short.bin", 30, 0, "(BIN, 80 columns by 30 rows): padded with 16 blank rows below\n", "A "},
      {"", "whole.bin", 46, 0, "(BIN, 80 columns by 46 rows)\n", "AT"},
      {"--first-row 15 ", "tall.bin", 59, 1,
       "tall.bin: rows 15 to 60 are asked for, but the picture has 59 rows: the first row taken can be 1 to 14 "
       "(the picture found: 80 columns by 59 rows)\n",
       ""},
      {"--first-row 0 ", "tall.bin", 59, 2, "import: --first-row needs a row number from 1\n", ""},
      {"--first-row ", "tall.bin", 59, 2, "import: --first-row needs a row number from 1\n", ""},
      {"--colours ", "tall.bin", 59, 2, "import: --colours is not an option\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options + c.name);
    const std::string file = picture(c.name, c.rows);
    // Read anew for each case, because the accepted cases before it have rewritten the file.
    const std::string before = read_all(roster);
    const ToolRun r = tool("import " + c.options + q + file + "'");
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    if (c.status == 0) {
      EXPECT_EQ(first_glyphs(), c.glyphs);
    } else {
      EXPECT_EQ(read_all(roster), before);
    }
  }
  // The whole output is compared here, not searched for a part, so the size must be that of the
  // file on disk and nothing may follow the line end.
  const ToolRun out = tool("export " + q + (dir / "r.ans").string() + "' 20261226");
  EXPECT_EQ(out.output, (dir / "r.ans").string() + ": written, ANSI with SAUCE, 80 columns by 46 rows, " +
                            std::to_string(fs::file_size(dir / "r.ans")) + " bytes, from " + roster.string() + "\n");
}
