// SPDX-License-Identifier: GPL-2.0-or-later
// The roster picture to and from ANSI, binary text and XBin: files written here byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rosterview/tools/art_formats.h"
#include "rosterview/tools/roster_source.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A font unlike any real one, so "the card's font" is what the test says it is.
const CardFont FONT = [] {
  CardFont f{};
  // The sum is cut to a byte, so i = 20 gives 265 and stores 9. As 13 is odd, any 256 bytes in a
  // row all differ.
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return f;
}();

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct SauceSpec {
  std::uint8_t data_type = 1, file_type = 1;
  // For ANSI these are the width and the line count, and a 0 means not stated. Binary text takes
  // its width from file_type instead, in units of two columns.
  std::uint16_t tinfo1 = 80, tinfo2 = 46;
  std::uint8_t flags = 0, comments = 0;
  std::string font = "IBM VGA";
  std::string version = "00";
  std::string title = "Roster", author = "Quartz", group = "Zantaru";
};

// Cuts a longer string as well as filling a shorter one, so the fields that follow in record()
// keep their offsets whatever a test puts in.
std::string pad(std::string s, std::size_t n, char with = ' ') {
  s.resize(n, with);
  return s;
}

// The offsets follow from the widths appended: 5 + 2 + 35 + 20 + 20 + 8 puts the size field at 90,
// then the types at 94 and 95, the width at 96, the line count at 98, the comment count at 104,
// the flags at 105 and the font name at 106, for 128 bytes in all. The version is not padded and
// has to be two characters.
std::string record(const SauceSpec& s) {
  std::string r = "SAUCE" + s.version + pad(s.title, 35) + pad(s.author, 20) + pad(s.group, 20) + "20240102";
  // The size field stays zero although data comes before the record, so a picture taken through
  // with_sauce() also shows that import does not hold this field against the file.
  r += std::string(4, '\0');
  r += static_cast<char>(s.data_type);
  r += static_cast<char>(s.file_type);
  r += static_cast<char>(s.tinfo1 & 0xFF), r += static_cast<char>(s.tinfo1 >> 8);
  r += static_cast<char>(s.tinfo2 & 0xFF), r += static_cast<char>(s.tinfo2 >> 8);
  r += std::string(4, '\0');
  r += static_cast<char>(s.comments);
  r += static_cast<char>(s.flags);
  r += pad(s.font, 22, '\0');
  return r;
}

// The data, the end-of-file mark and a SAUCE record.
Bytes with_sauce(const std::string& data, const SauceSpec& s = {}) { return bytes(data + "\x1a" + record(s)); }

// The default name ends in .ans, so binary text or XBin passed without a name has to be recognised
// from its SAUCE record or its XBin header.
std::variant<ArtPicture, ArtRefusal> import(const Bytes& b, const std::string& name = "t.ans") {
  return import_art(b, name, FONT);
}

std::string describe(const std::variant<ArtPicture, ArtRefusal>& r) {
  if (const auto* f = std::get_if<ArtRefusal>(&r)) return "refused: " + f->where + ": " + f->rule;
  return "taken";
}

struct Cell {
  int row, col;  // from 1
  std::uint8_t ch, attr;
};

// The ASSERT returns from this helper only, not from the test that called it. A caller that goes
// on to use the picture must check the result again, or let std::get throw.
void expect_cells(const std::variant<ArtPicture, ArtRefusal>& got, const std::vector<Cell>& cells) {
  const auto* p = std::get_if<ArtPicture>(&got);
  ASSERT_NE(p, nullptr) << describe(got);
  for (const Cell& c : cells) {
    // Cells lie row by row, two bytes each with the glyph first: row 2, column 3 is at 2 * (80 +
    // 2) = 164 and its attribute at 165.
    const std::size_t i = 2 * (static_cast<std::size_t>(c.row - 1) * 80 + static_cast<std::size_t>(c.col - 1));
    EXPECT_EQ(p->cells[i], c.ch) << "row " << c.row << " col " << c.col;
    EXPECT_EQ(p->cells[i + 1], c.attr) << "row " << c.row << " col " << c.col << " glyph " << int(p->cells[i]);
  }
}

// Both texts are matched as substrings, so a case can give just the telling part, and an empty
// where accepts any place.
void expect_refused(const std::variant<ArtPicture, ArtRefusal>& got, const std::string& where,
                    const std::string& rule) {
  const auto* r = std::get_if<ArtRefusal>(&got);
  ASSERT_NE(r, nullptr) << "taken, expected: " << rule;
  EXPECT_NE(r->where.find(where), std::string::npos) << r->where << ": " << r->rule;
  EXPECT_NE(r->rule.find(rule), std::string::npos) << r->where << ": " << r->rule;
  EXPECT_EQ(r->rule.find('\n'), std::string::npos);
}

// rows_of_text(2) is "row 1", CR LF, "row 2", with no line end after the last. Rows 1 to 9 take 5
// characters and rows 10 to 99 take 6, which the byte offsets and columns expected in later cases
// count on.
std::string rows_of_text(int n) {
  std::string s;
  for (int r = 1; r <= n; ++r) s += "row " + std::to_string(r) + (r < n ? "\r\n" : "");
  return s;
}

RosterPicture blank_picture() {
  RosterPicture p{};
  for (std::size_t i = 0; i < p.size(); i += 2) p[i] = ' ', p[i + 1] = 0x07;
  return p;
}

// Every attribute, and every glyph an ANSI file can hold, somewhere in the picture.
RosterPicture busy_picture() {
  RosterPicture p{};
  // g counts apart from i, so a glyph that is skipped uses up no cell.
  std::size_t g = 0;
  for (std::size_t i = 0; i < p.size() / 2; ++i) {
    std::uint8_t ch;
    // Stepping by 7, an odd number, visits all 256 values before one repeats. The five left out
    // are tab, LF, CR, the end-of-file mark and ESC, which an ANSI reader acts on and does not
    // draw: g = 1 gives 10 and is skipped, so cell 1 gets 17 from g = 2.
    do ch = static_cast<std::uint8_t>(g++ * 7 + 3);
    while (ch == 9 || ch == 10 || ch == 13 || ch == 26 || ch == 27);
    // Blanks come in many attributes, so their colours are tested too. The 251 remaining glyphs
    // and the step of 5 share no factor, so a glyph blanked on one round is drawn on a later one.
    p[2 * i] = i % 5 == 0 ? ' ' : ch;
    // Every third cell steps through all 256 attributes; the cells between hold a value for seven
    // cells at a time. Cell 21 gets 21 / 3 = 7 and cell 22 gets 22 / 7 = 3.
    p[2 * i + 1] = static_cast<std::uint8_t>(i % 3 == 0 ? (i / 3) % 256 : (i / 7) % 256);
  }
  return p;
}

}  // namespace

// ANSI numbers its colours with red in bit 0 and blue in bit 2, the card the other way round. So
// 44 is background 1 and 33 is foreground 6 on the card, which makes 0x16. Bold adds 8 to the
// foreground, so 1;31 gives 4 + 8 = 0x0C. Blink and the backgrounds 100 to 107 both set bit 7.
TEST(RosterFormats, AnsiColoursCursorMovesAndWraps) {
  struct Case {
    const char* what;
    std::string ansi;
    std::vector<Cell> cells;
  } cases[] = {
      {"plain text is light grey", "AB", {{1, 1, 'A', 0x07}, {1, 2, 'B', 0x07}, {1, 3, ' ', 0x07}}},
      {"bold is a bright foreground", "\x1b[1;31mA", {{1, 1, 'A', 0x0C}}},
      {"ANSI colour order becomes the card's", "\x1b[0;44;33mB", {{1, 1, 'B', 0x16}}},
      {"blink is bit 7", "\x1b[5;47mC\x1b[25mD", {{1, 1, 'C', 0xF7}, {1, 2, 'D', 0x77}}},
      {"90-97 bright foregrounds", "\x1b[92mD\x1b[22mE", {{1, 1, 'D', 0x0A}, {1, 2, 'E', 0x02}}},
      {"100-107 set bit 7 with the background", "\x1b[104mE", {{1, 1, 'E', 0x97}}},
      {"reset in all its forms",
       "\x1b[1;31mA\x1b[mB\x1b[1;31m\x1b[0mC\x1b[35;45m\x1b[39;49mD",
       {{1, 2, 'B', 0x07}, {1, 3, 'C', 0x07}, {1, 4, 'D', 0x07}}},
      {"forward and back",
       "\x1b[5CA"
       "BC\x1b[2DX",
       {{1, 6, 'A', 0x07}, {1, 7, 'X', 0x07}, {1, 8, 'C', 0x07}}},
      {"forward stops at the edge", "\x1b[999CX", {{1, 80, 'X', 0x07}}},
      {"up stops at the top, down moves on", "\x1b[AX\x1b[3BY", {{1, 1, 'X', 0x07}, {4, 2, 'Y', 0x07}}},
      {"positions from 1, both forms",
       "\x1b[10;20HX\x1b[12;3fY\x1b[HZ\x1b[1;99HW",
       {{10, 20, 'X', 0x07}, {12, 3, 'Y', 0x07}, {1, 1, 'Z', 0x07}, {1, 80, 'W', 0x07}}},
      {"save and restore", "\x1b[3;4H\x1b[sX\x1b[20;20HY\x1b[uZ", {{3, 4, 'Z', 0x07}, {20, 20, 'Y', 0x07}}},
      {"CR, LF and CR LF",
       "AB\rC\nD\r\nE",
       {{1, 1, 'C', 0x07}, {1, 2, 'B', 0x07}, {2, 1, 'D', 0x07}, {3, 1, 'E', 0x07}}},
      {"a full row wraps", std::string(80, 'x') + "Y", {{1, 80, 'x', 0x07}, {2, 1, 'Y', 0x07}}},
      {"a line end after a full row leaves a blank row",
       std::string(80, 'x') + "\r\nY",
       {{2, 1, ' ', 0x07}, {3, 1, 'Y', 0x07}}},
      {"tab stops every 8 columns", "\tX", {{1, 9, 'X', 0x07}}},
      {"a clear blanks and homes", "\x1b[31mAB\x1b[2JC", {{1, 1, 'C', 0x04}, {1, 2, ' ', 0x07}}},
      {"modes that draw nothing", "\x1b[?7h\x1b[?25l\x1b[?25hA", {{1, 1, 'A', 0x07}}},
      {"control bytes are glyphs", "\x01\x07\x7f", {{1, 1, 0x01, 0x07}, {1, 2, 0x07, 0x07}, {1, 3, 0x7F, 0x07}}},
      {"the end-of-file mark ends the picture", "A\x1a\x1b[5nB", {{1, 1, 'A', 0x07}, {1, 2, ' ', 0x07}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The default record states 46 lines, so a case that draws one letter still has a full roster
    // around it, and cells it did not reach can be checked as blank in 07.
    expect_cells(import(with_sauce(c.ansi)), c.cells);
  }
}

TEST(RosterFormats, AnsiSizeFromTheDrawnRowsAndSauce) {
  // Without SAUCE, 46 drawn rows; a line end after the last does not start a 47th.
  expect_cells(import(bytes(rows_of_text(46))), {{46, 1, 'r', 0x07}});
  expect_cells(import(bytes(rows_of_text(46) + "\r\n")), {{46, 5, '4', 0x07}});
  // SAUCE's lines count blank rows below the last drawn cell.
  SauceSpec lines;
  expect_cells(import(with_sauce("top", lines)), {{1, 1, 't', 0x07}, {46, 80, ' ', 0x07}});
  SauceSpec unknown_width;
  // A width of 0 is taken as 80, so the 81st character lands at the start of row 2.
  unknown_width.tinfo1 = 0;
  expect_cells(import(with_sauce(std::string(80, 'x') + "y", unknown_width)), {{2, 1, 'y', 0x07}});

  SauceSpec wide, ice, font, version, comments, rip, vector;
  wide.tinfo1 = 100;
  // Flag bit 0 says that attribute bit 7 means a bright background. The roster has blink there, so
  // a picture is refused only if it uses that bit.
  ice.flags = 0x01;
  font.font = "Amiga Topaz 2";
  version.version = "01";
  comments.comments = 2;
  rip.file_type = 3;
  vector.data_type = 3;
  // Byte offsets count from 0 and point at the ESC that starts the sequence, so after "ab" it is
  // byte 2; rows and columns count from 1. The cut-off sequence is passed without SAUCE so that
  // the end of the file interrupts it, not the end-of-file mark.
  struct Case {
    const char* what;
    Bytes file;
    std::string where, rule;
  } cases[] = {
      {"SAUCE width", with_sauce("x", wide), "SAUCE", "100 columns wide; the roster's 80 are not fitted"},
      {"unknown sequence", with_sauce("ab\x1b[5n"), "byte 2", "ESC[5n is not read"},
      {"not a control sequence", with_sauce("\x1b(B"), "byte 0", "ESC followed by 28h"},
      {"a sequence cut off", bytes("A\x1b[3"), "byte 1", "truncated"},
      {"256 colours", with_sauce("\x1b[38;5;1mA"), "byte 0", "parameter 38"},
      {"faint", with_sauce("\x1b[2mA"), "byte 0", "parameter 2"},
      {"wrap switched off", with_sauce("\x1b[?7l"), "byte 0", "terminal mode"},
      {"erase in line", with_sauce("\x1b[K"), "byte 0", "ESC[K is not read"},
      {"a bright background with iCE colours", with_sauce("ab\x1b[5mC", ice), "row 1, column 3", "bright background"},
      {"another font", with_sauce("A", font), "SAUCE", "font 'Amiga Topaz 2' is not the card's"},
      {"another SAUCE version", with_sauce("A", version), "byte", "SAUCE version '01'"},
      {"comments without their block", with_sauce("A", comments), "byte", "no COMNT block"},
      {"RIP graphics", with_sauce("A", rip), "SAUCE", "file type 3 is not read"},
      {"vector graphics", with_sauce("A", vector), "SAUCE", "data type 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_refused(import(c.file), c.where, c.rule);
  }
  // iCE colours without a bright background draw the same either way: taken.
  expect_cells(import(with_sauce("\x1b[44mA", ice)), {{1, 1, 'A', 0x17}});
}

TEST(RosterFormats, SauceFieldsAndComments) {
  SauceSpec s;
  s.comments = 1;
  s.title = "  Zantaru Roster";
  // The length is given because a plain literal would stop at the NUL. Import reads a NUL inside a
  // field as a blank, hence "Qu rtz" below, and strips the blanks around the title.
  s.author = std::string("Qu\0rtz", 6);
  const std::string comment = "COMNT" + pad("drawn for the group", 64);
  const auto got = import(bytes("A\x1a" + comment + record(s)));
  expect_cells(got, {{1, 1, 'A', 0x07}});
  const auto& p = std::get<ArtPicture>(got);
  EXPECT_EQ(p.sauce, (SauceFields{"Zantaru Roster", "Qu rtz", "Zantaru"}));
  EXPECT_EQ(p.format, ArtFormat::Ansi);
}

TEST(RosterFormats, BinaryText) {
  RosterPicture pic = blank_picture();
  // Marking only the first and last cells makes a shifted image fail at a corner. The 0x8C in the
  // last cell has bit 7 set, which the iCE case below relies on.
  pic[0] = 'Z', pic[1] = 0x1F;
  pic[pic.size() - 2] = 0xDB, pic[pic.size() - 1] = 0x8C;
  const std::string raw(pic.begin(), pic.end());
  SauceSpec bin;
  // For binary text the file type is half the width, so 40 means 80 columns.
  bin.data_type = 5, bin.file_type = 40, bin.tinfo1 = 0, bin.tinfo2 = 0;
  const std::vector<Cell> corners = {{1, 1, 'Z', 0x1F}, {46, 80, 0xDB, 0x8C}};
  expect_cells(import(bytes(raw), "roster.bin"), corners);
  expect_cells(import(with_sauce(raw, bin), "named.ans"), corners);  // SAUCE says what it is
  // 0 leaves the width unstated, and 80 columns are assumed. The default name is t.ans, so the
  // record's data type has to outweigh it.
  bin.file_type = 0;
  expect_cells(import(with_sauce(raw, bin)), corners);
  EXPECT_EQ(std::get<ArtPicture>(import(with_sauce(raw, bin))).format, ArtFormat::Bin);

  SauceSpec wide = bin, ice = bin;
  wide.file_type = 80;
  ice.flags = 0x01;
  // One byte short leaves 7359 bytes: 45 whole rows end at byte 7200 and 159 bytes remain.
  struct Case {
    const char* what;
    Bytes file;
    std::string where, rule;
  } cases[] = {
      {"a byte short", bytes(raw.substr(1)), "byte 7200", "the last row has 159 of its 160 bytes (truncated)"},
      {"160 columns", with_sauce(raw + raw, wide), "SAUCE", "160 columns wide"},
      {"iCE colours", with_sauce(raw, ice), "row 46, column 80", "bright background (SAUCE's iCE colours)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_refused(import(c.file, "t.bin"), c.where, c.rule);
  }
}

namespace {

// Eleven bytes: the signature with its end-of-file mark, width and height low byte first, font
// height, flags. The flag bits used are 01h palette, 02h font, 04h compressed, 08h non-blink and
// 10h 512 characters. A palette and then a font, where flagged, stand between the header and the
// image.
std::string xbin_header(std::uint8_t flags, std::uint16_t w = 80, std::uint16_t h = 46, std::uint8_t font = 16) {
  std::string s = "XBIN\x1a";
  s += static_cast<char>(w & 0xFF), s += static_cast<char>(w >> 8);
  s += static_cast<char>(h & 0xFF), s += static_cast<char>(h >> 8);
  s += static_cast<char>(font);
  s += static_cast<char>(flags);
  return s;
}

// Three bytes a colour, each component from 0 to 63: 42 corresponds to 170 of 255, and 21 to 85.
// Colour 6 breaks the pattern with a halved green, which makes it brown.
std::string card_palette() {
  const int v[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
                        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  std::string s;
  for (const auto& c : v)
    for (int k : c) s += static_cast<char>(k);
  return s;
}

// A run of `n` cells of the same glyph and attribute.
std::string same_cells(std::size_t n, char ch, char attr) {
  // A run's first byte has its kind in the top two bits, here 3 for repeated cells, and its length
  // less one in the low six, so it holds 64 cells at most. 100 cells become runs of 64 and 36,
  // starting with FFh and E3h, six bytes in all.
  std::string s;
  for (; n > 0; n -= std::min<std::size_t>(n, 64))
    s += static_cast<char>(0xC0 | (std::min<std::size_t>(n, 64) - 1)), s += ch, s += attr;
  return s;
}

}  // namespace

TEST(RosterFormats, XBinPlainAndCompressed) {
  RosterPicture pic = blank_picture();
  pic[0] = 'X', pic[1] = 0x4E;
  const std::string raw(pic.begin(), pic.end());
  expect_cells(import(bytes(xbin_header(0) + raw), "a.xb"), {{1, 1, 'X', 0x4E}, {2, 1, ' ', 0x07}});
  // The header decides over the name and over a SAUCE record of another kind.
  expect_cells(import(with_sauce(xbin_header(0) + raw), "a.ans"), {{1, 1, 'X', 0x4E}});
  // The card's own palette and font may come along.
  expect_cells(import(bytes(xbin_header(0x03) + card_palette() + std::string(FONT.begin(), FONT.end()) + raw)),
               {{1, 1, 'X', 0x4E}});

  // Each kind of run: cells as they are, one glyph in several attributes, one attribute for
  // several glyphs, repeated cells; a run may end anywhere in a row.
  std::string runs = same_cells(80, 'A', 0x1F);
  // Kind 0 alternates glyph and attribute, so the letter b is the attribute of the glyph a. The
  // literals are split because a hex escape would take a and b as further digits.
  runs += std::string("\x01") + "ab" + "cd";              // 2 cells as they are
  // 42h is kind 1 with length 3: the glyph once, then an attribute for each cell. 83h below is
  // kind 2 with length 4: the attribute once, then the glyphs.
  runs += std::string(1, '\x42') + "G" + "\x01\x02\x03";  // G in 3 attributes
  runs += std::string("\x83") + "\x0E" + "wxyz";          // 4 glyphs in yellow
  // The runs above fill 2 + 3 + 4 = 9 cells of row 2. The other 71 and the 44 rows below are 3591
  // cells, which completes 80 + 9 + 3591 = 3680. Its 64-cell runs do not line up with the rows, so
  // they cross row ends.
  runs += same_cells(80 - 9 + 44 * 80, ' ', 0x07);
  expect_cells(import(bytes(xbin_header(0x04) + runs + "\x1a")), {{1, 1, 'A', 0x1F},
                                                                  {1, 80, 'A', 0x1F},
                                                                  {2, 1, 'a', 'b'},
                                                                  {2, 2, 'c', 'd'},
                                                                  {2, 3, 'G', 1},
                                                                  {2, 5, 'G', 3},
                                                                  {2, 6, 'w', 0x0E},
                                                                  {2, 9, 'z', 0x0E},
                                                                  {2, 10, ' ', 0x07},
                                                                  {46, 80, ' ', 0x07}});

  std::string palette = card_palette();
  // The green of colour 6, changed from 21. It lies at 11 + 18 = 29 in the file, the offset the
  // refusal gives.
  palette[3 * 6 + 1] = 42;
  std::string font(FONT.begin(), FONT.end());
  // Flips one bit in the fourth line of glyph 41h. The refusal names where the glyph starts, 11 +
  // 16 * 65 = 1051, not the byte that differs.
  font[16 * 0x41 + 3] ^= 0x10;
  // The offsets count the 11-byte header. 1000 image bytes are 500 cells, six rows and 20 cells,
  // so the data ends at byte 1011, before row 7, column 21. A run starting with 05h wants six
  // cells, 12 bytes, and finds two. One end-of-file mark may follow the image at 7371, so "junk"
  // is reported from 7372.
  struct Case {
    const char* what;
    std::string file;
    std::string where, rule;
  } cases[] = {
      {"its own palette", xbin_header(0x01) + palette + raw, "byte 29", "colour 6 is 42,42,0, the card's is 42,21,0"},
      {"its own font", xbin_header(0x02) + font + raw, "byte 1051", "its own font: glyph 41h"},
      {"8-line characters", xbin_header(0, 80, 46, 8) + raw, "XBin header",
       "8 scan lines; the card's characters have 16"},
      {"512 characters", xbin_header(0x10) + raw, "XBin header", "512 characters"},
      {"79 columns", xbin_header(0, 79) + raw, "XBin header", "79 columns wide"},
      {"a short header", "XBIN\x1a\x50", "byte 6", "11 bytes (truncated)"},
      {"a short image", xbin_header(0) + raw.substr(0, 1000), "byte 1011", "row 7, column 21 (truncated)"},
      {"a short compressed image", xbin_header(0x04) + same_cells(100, 'a', 7), "byte 17",
       "row 2, column 21 (truncated)"},
      {"a run cut off",
       xbin_header(0x04) + "\x05"
                           "ab",
       "byte 14", "the run at byte 11 needs 12 bytes"},
      {"a run past the end", xbin_header(0x04) + same_cells(46 * 80 - 1, 'a', 7) + same_cells(2, 'b', 7), "byte",
       "goes past"},
      {"bytes after the image", xbin_header(0) + raw + "\x1a" + "junk", "byte 7372", "4 bytes follow"},
      {"non-blink mode with a bright background", xbin_header(0x08) + raw.substr(0, 7359) + "\x80", "row 46, column 80",
       "XBin's non-blink mode"},
      {"no header", raw, "byte 0", "starts with \"XBIN\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_refused(import(bytes(c.file), "t.xb"), c.where, c.rule);
  }
  SauceSpec says_xbin;
  // Data type 6 outweighs the .bin name, so the missing signature is reported; read as binary
  // text, the same bytes would be taken.
  says_xbin.data_type = 6;
  expect_refused(import(with_sauce(raw, says_xbin), "t.bin"), "byte 0", "SAUCE record says XBin");
}

TEST(RosterFormats, EveryFormatReadsBackWhatItWrote) {
  const SauceFields sauce{"Zantaru Roster", "Quartz", "Zantaru"};
  for (const RosterPicture& pic : {busy_picture(), blank_picture()}) {
    for (ArtFormat f : {ArtFormat::Ansi, ArtFormat::Bin, ArtFormat::XBin}) {
      SCOPED_TRACE(art_format_name(f));
      const auto out = export_art(f, pic, sauce, "20261226");
      ASSERT_TRUE(std::holds_alternative<Bytes>(out));
      const Bytes& b = std::get<Bytes>(out);
      const auto back = import(b, "no-hint");
      ASSERT_TRUE(std::holds_alternative<ArtPicture>(back)) << describe(back);
      EXPECT_EQ(std::get<ArtPicture>(back).cells, pic);
      EXPECT_EQ(std::get<ArtPicture>(back).sauce, sauce);
      EXPECT_EQ(std::get<ArtPicture>(back).format, f);
      // The record as editors write it: EOF mark, then SAUCE00 with the file's size, date,
      // 80 columns and 46 lines, the iCE flag clear.
      ASSERT_GT(b.size(), 129u);
      // The writer adds 129 bytes, the mark and the 128-byte record, with no comment block
      // between. All that comes before them is what the size field counts.
      const std::string rec(b.end() - 128, b.end());
      const std::size_t data_size = b.size() - 129;
      EXPECT_EQ(b[data_size], 0x1A);
      EXPECT_EQ(rec.substr(0, 7), "SAUCE00");
      EXPECT_EQ(rec.substr(7, 35), pad("Zantaru Roster", 35));
      EXPECT_EQ(rec.substr(82, 8), "20261226");
      std::uint32_t size_field;
      std::memcpy(&size_field, rec.data() + 90, 4);
      EXPECT_EQ(size_field, data_size);
      EXPECT_EQ(rec[105] & 0x01, 0) << "iCE flag";
      const int dt = static_cast<unsigned char>(rec[94]), ft = static_cast<unsigned char>(rec[95]);
      const int w = static_cast<unsigned char>(rec[96]), h = static_cast<unsigned char>(rec[98]);
      // Binary text is not checked for a stated height, so the data size proves it: 46 rows of 160
      // bytes are 7360.
      const bool fields_right = f == ArtFormat::Ansi  ? dt == 1 && ft == 1 && w == 80 && h == 46
                                : f == ArtFormat::Bin ? dt == 5 && ft == 40 && data_size == 7360
                                                      : dt == 6 && w == 80 && h == 46;
      EXPECT_TRUE(fields_right) << dt << " " << ft << " " << w << " " << h;
    }
  }
}

TEST(RosterFormats, AnsiIsWrittenAsTheEditorsWriteIt) {
  RosterPicture pic = blank_picture();
  // A reset already leaves foreground 7, so 0x1F needs just bold and the blue background, 1;44.
  for (std::size_t c = 0; c < 80; ++c) pic[2 * c] = 'x', pic[2 * c + 1] = 0x1F;  // a full row
  pic[2 * 80] = 'a', pic[2 * 80 + 1] = 0x1F;                                     // colour kept
  pic[2 * 81] = 'b', pic[2 * 81 + 1] = 0x0E;                                     // bold stays
  // Going from 0x0E to 0x86 takes a reset to drop bold. That clears the other settings too, so
  // blink and the foreground are written again as 0;5;33, while the black background is what the
  // reset left.
  pic[2 * 82] = 'c', pic[2 * 82 + 1] = 0x86;                                     // bold off, blink on
  const Bytes b = std::get<Bytes>(export_art(ArtFormat::Ansi, pic, {}, "20261226"));
  // No line end after the full row, colours only where they change (bold and blink only go
  // with a reset), a bare line end for each blank row, and none after the last.
  std::string blank_rows;
  // These 43 line ends take the cursor from row 3 to row 46. That row is blank as well but is
  // written out as 80 spaces, so counting the drawn rows still gives 46.
  for (int r = 3; r <= 45; ++r) blank_rows += "\r\n";
  EXPECT_EQ(std::string(b.begin(), b.end() - 129), "\x1b[0m\x1b[1;44m" + std::string(80, 'x') +
                                                       "a\x1b[33;40mb\x1b[0;5;33mc\r\n" + blank_rows + "\x1b[0m" +
                                                       std::string(80, ' ') + "\x1b[0m");

  // Row and column count from 0 here, so the refusal names row 4, column 5. The same picture is
  // accepted as binary text below, so the limit belongs to ANSI and not to the picture.
  pic[2 * (3 * 80 + 4)] = 0x1B;
  const auto refused = export_art(ArtFormat::Ansi, pic, {}, "20261226");
  ASSERT_TRUE(std::holds_alternative<ArtRefusal>(refused));
  EXPECT_EQ(std::get<ArtRefusal>(refused).where, "row 4, column 5");
  EXPECT_NE(std::get<ArtRefusal>(refused).rule.find("glyph 1Bh is a control byte to ANSI readers"), std::string::npos);
  EXPECT_TRUE(std::holds_alternative<Bytes>(export_art(ArtFormat::Bin, pic, {}, "20261226")));
}

namespace {

// A picture of `rows` rows of 80 cells, row r (from 1) reading "row r", in each format: the
// roster rows it gives are then told by their text.
std::string text_row(std::size_t r) {
  std::string s = "row " + std::to_string(r);
  s.resize(80, ' ');
  return s;
}

std::string bin_rows(std::size_t rows) {
  std::string out;
  for (std::size_t r = 1; r <= rows; ++r)
    for (char c : text_row(r)) out += c, out += '\x07';
  return out;
}

Bytes in_format(const std::string& kind, std::size_t rows) {
  if (kind == "ANSI") return bytes(rows_of_text(static_cast<int>(rows)));
  if (kind == "ANSI, the last rows blank by SAUCE") {
    SauceSpec s;
    s.tinfo2 = static_cast<std::uint16_t>(rows);
    // Two rows fewer are drawn than the record states, so the height has to come from SAUCE. With
    // one or two rows asked for, a single row is drawn.
    return with_sauce(rows_of_text(static_cast<int>(rows > 2 ? rows - 2 : 1)), s);
  }
  if (kind == "BIN") return bytes(bin_rows(rows));
  const std::string header = xbin_header(kind == "XBin" ? 0 : 0x04, 80, static_cast<std::uint16_t>(rows));
  if (kind == "XBin") return bytes(header + bin_rows(rows));
  std::string runs;  // compressed: each row as two runs of cells as they are
  const std::string raw = bin_rows(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    // 3Fh is kind 0 with 64 cells, 128 bytes, and 0Fh is the same with 16 cells, 32 bytes. It
    // takes both to make a row of 80.
    runs += '\x3F' + raw.substr(160 * r, 128);
    runs += '\x0F' + raw.substr(160 * r + 128, 32);
  }
  return bytes(header + runs);
}

std::string roster_row(const RosterPicture& p, std::size_t r) {
  std::string s;
  for (std::size_t c = 0; c < 80; ++c) s += static_cast<char>(p[2 * (r * 80 + c)]);
  return s;
}

}  // namespace

TEST(RosterFormats, PicturesOfOtherHeightsAreFittedToTheRoster) {
  for (const char* kind : {"ANSI", "ANSI, the last rows blank by SAUCE", "BIN", "XBin", "XBin, compressed"}) {
    for (std::size_t rows : {1u, 23u, 45u, 46u, 47u, 59u, 300u}) {
      // The last start that still fills 46 rows: 59 rows allow 14, which takes 14 to 59. With 46
      // rows or fewer, only row 1 can come first.
      const std::size_t last_first = rows > 46 ? rows - 45 : 1;
      for (std::size_t first : {std::size_t{1}, last_first / 2 + 1, last_first}) {
        SCOPED_TRACE(std::string(kind) + ", " + std::to_string(rows) + " rows from row " + std::to_string(first));
        // The options are the first row taken and whether 24-bit colours may be mapped. Binary
        // text without SAUCE carries no mark of its own, so its name has to say what it is; XBin
        // is recognised by its header even under .ans.
        const auto got =
            import_art(in_format(kind, rows), std::string(kind) == "BIN" ? "t.bin" : "t.ans", FONT, {first, false});
        const auto* p = std::get_if<ArtPicture>(&got);
        ASSERT_NE(p, nullptr) << describe(got);
        EXPECT_EQ(p->columns, 80u);
        EXPECT_EQ(p->rows, rows);
        EXPECT_EQ(p->first_row, first);
        // This must match what in_format() draws. Of 59 rows 57 are drawn, so from row 14 the
        // roster has 44 rows of text and then two blank ones.
        const std::size_t drawn = std::string(kind).find("SAUCE") != std::string::npos && rows > 2 ? rows - 2 : rows;
        for (std::size_t r = 0; r < 46; ++r) {
          const std::size_t from = first + r;  // the picture's row, from 1
          EXPECT_EQ(roster_row(p->cells, r), from <= drawn ? text_row(from) : std::string(80, ' ')) << "row " << r + 1;
          EXPECT_EQ(p->cells[2 * (r * 80) + 1], 0x07);
        }
      }
    }
  }
}

TEST(RosterFormats, EveryRefusalGivesTheSizeFound) {
  SauceSpec wide_ansi, wide_bin, wide_bin_80, ice;
  wide_ansi.tinfo1 = 132, wide_ansi.tinfo2 = 0;
  wide_bin.data_type = 5, wide_bin.file_type = 80;
  wide_bin_80.data_type = 5, wide_bin_80.file_type = 40;
  ice.flags = 0x01, ice.tinfo2 = 0;
  std::string palette = card_palette();
  palette[0] = 1;
  // The size is expected even though the file is refused, so counting has to go on past a fault.
  // The unread sequence is at byte 229, after 9 rows of 5 characters, 21 of 6 and 29 line ends (45
  // + 126 + 58), yet all 59 rows are counted. The cut-off binary text counts whole rows only: 7998
  // bytes are 49 rows, 7840 bytes, and 158 over.
  struct Case {
    const char* what;
    Bytes file;
    std::size_t first_row;
    std::string where, rule;
    std::size_t columns, rows;
  } cases[] = {
      {"a first row past the last one", bytes(rows_of_text(59)), 15, "",
       "rows 15 to 60 are asked for, but the picture has 59 rows: the first row taken can be 1 to 14", 80, 59},
      {"a first row other than 1 of a shorter picture", bytes(xbin_header(0, 80, 30) + bin_rows(30)), 2, "",
       "can be 1 only", 80, 30},
      {"132 columns by SAUCE", with_sauce(std::string(3 * 132, 'x'), wide_ansi), 1, "SAUCE record",
       "the picture is 132 columns wide; the roster's 80 are not fitted, only its height is", 132, 3},
      {"160 columns of BIN", with_sauce(bin_rows(10) + bin_rows(10), wide_bin), 1, "SAUCE record", "160 columns wide",
       160, 10},
      {"132 columns of XBin", bytes(xbin_header(0, 132, 59)), 1, "XBin header", "132 columns wide", 132, 59},
      {"no rows", bytes("\x1b[0m"), 1, "", "the picture has no rows", 80, 0},
      {"a sequence not read, the rows after it counted", bytes(rows_of_text(30) + "\x1b[6n\r\n" + rows_of_text(29)), 1,
       "byte 229", "ESC[6n is not read", 80, 59},
      {"a cut-off BIN", with_sauce(bin_rows(50).substr(2), wide_bin_80), 1, "byte 7840", "truncated", 80, 49},
      {"an XBin palette", bytes(xbin_header(0x01, 80, 50) + palette + bin_rows(50)), 1, "byte 11", "its own palette",
       80, 50},
      {"a bright background in the rows taken, with iCE colours", with_sauce(rows_of_text(50) + "\x1b[5mX", ice), 5,
       "row 50, column 7", "bright background", 80, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = import_art(c.file, "t", FONT, {c.first_row, false});
    expect_refused(got, c.where, c.rule);
    if (const auto* r = std::get_if<ArtRefusal>(&got)) {
      EXPECT_EQ(r->columns, c.columns);
      EXPECT_EQ(r->rows, c.rows);
    }
  }
  // A bright background below the rows taken is not drawn, so it does not count.
  EXPECT_TRUE(std::holds_alternative<ArtPicture>(
      import_art(with_sauce(rows_of_text(50) + "\x1b[5mX", ice), "t", FONT, {1, false})));
}

TEST(RosterFormats, PabloDrawTrueColourIsNamedOrTakenAsTheNearest) {
  struct Refused {
    std::string ansi, rule;
  } refused[] = {
      {"\x1b[1;255;0;0tA", "ESC[1;255;0;0t is PabloDraw's 24-bit colour (foreground 255,0,0)"},
      {"ab\x1b[0;0;0;170tA", "ESC[0;0;0;170t is PabloDraw's 24-bit colour (background 0,0,170)"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.ansi);
    expect_refused(import(with_sauce(c.ansi)), "byte", c.rule + ", which the card's 16 colours cannot show");
  }
  // A mapped bright foreground is held as bold plus a colour, which is why SGR 22 turns 0x0C into
  // 0x04. 200,80,10 differs from the brown 170,85,0 by only 30, 5 and 10.
  struct Taken {
    std::string ansi;
    std::uint8_t attr;
  } taken[] = {
      {"\x1b[1;255;85;85tA", 0x0C},                   // bright red, as bold
      {"\x1b[1;170;85;0tA", 0x06},                    // the card's brown
      {"\x1b[1;200;80;10tA", 0x06},                   // near it
      {"\x1b[1;255;85;85t\x1b[22mA", 0x04},           // bold taken back by SGR 22
      {"\x1b[0;0;0;170t\x1b[1;255;255;255tA", 0x1F},  // both at once
      {"\x1b[0;255;255;85tA", 0x77},                  // a bright background: the nearest below blink
      {"\x1b[5m\x1b[0;0;0;0tA", 0x87},                // blink stays as it was
  };
  for (const Taken& c : taken) {
    SCOPED_TRACE(c.ansi);
    const auto got = import_art(with_sauce(c.ansi), "t", FONT, {1, true});
    expect_cells(got, {{1, 1, 'A', c.attr}});
    if (const auto* p = std::get_if<ArtPicture>(&got)) {
      // Each colour sequence ends in the only t it has, so counting that letter gives the number
      // of colours mapped; the SGR sequences do not count.
      EXPECT_EQ(p->colours_mapped, static_cast<std::size_t>(std::count(c.ansi.begin(), c.ansi.end(), 't')));
    }
  }
  // Mapping does not let through t sequences of another form: a first number other than 0 or 1, a
  // component above 255, the terminal's resize request, or too few numbers.
  for (const char* other : {"\x1b[2;1;2;3tA", "\x1b[1;256;0;0tA", "\x1b[8;25;80tA", "\x1b[1;2;3tA"}) {
    SCOPED_TRACE(other);
    expect_refused(import_art(with_sauce(other), "t", FONT, {1, true}), "byte 0", "t is not read");
  }
  // The card's own colours are their own nearest; a background is one of the eight below blink.
  const int rgb[16][3] = {{0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},  {170, 0, 0},   {170, 0, 170},
                          {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},  {85, 255, 85}, {85, 255, 255},
                          {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255}};
  // The last argument limits the choice to colours 0 to 7. Colours 8 to 15 then have no exact
  // match, so only the range of the answer is checked for them.
  for (std::uint8_t c = 0; c < 16; ++c) {
    const auto r = static_cast<std::uint8_t>(rgb[c][0]), g = static_cast<std::uint8_t>(rgb[c][1]),
               b = static_cast<std::uint8_t>(rgb[c][2]);
    EXPECT_EQ(nearest_card_colour(r, g, b, false), c);
    if (c < 8) {
      EXPECT_EQ(nearest_card_colour(r, g, b, true), c);
    }
    EXPECT_LT(nearest_card_colour(r, g, b, true), 8) << int(c);
  }
}
