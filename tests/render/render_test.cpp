// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "platform/render/font.h"
#include "platform/render/render.h"
#include "tests/render/render_fixture.h"

namespace {

// Renders text screens built in memory and compares the pixels with expectations taken from the
// font, from fixed colours or from a second rendering of the same memory at another origin. Most
// tests set up a TextScreen, change registers in its DisplayState and call render_frame, which
// also takes the frame number that drives blinking. The first tests pin glyph shapes and colours
// against the font table, where bit 7 is the leftmost pixel; later ones rely on that and check
// where lines and cells end up. The last tests cover whole-screen checksums, the renderer that
// reuses its previous frame, and the test for an empty screen.
bool glyph_bit(std::uint8_t ch, int row, int column) {
  return (CP437_8X16[ch * 16u + static_cast<unsigned>(row)] >> (7 - column)) & 1;
}

// Pixels of text-memory row `memory_row`, glyph row `glyph_row`, as the unshifted picture shows
// them when that memory row is at the top.
std::vector<std::uint32_t> line_of(const TextScreen& s, int memory_row, int glyph_row) {
  // Start address alone brings the row to the top, so glyph_row is also the line to read, from 0
  // to 15 with 16-line characters. Preset row scan is cleared because it would shift that line;
  // panning is left as the screen has it.
  DisplayState d = s.state();
  d.start_address = static_cast<std::uint16_t>(memory_row * 80);
  d.preset_row_scan = 0;
  const Frame f = render_frame(d, 0);
  return {f.line(glyph_row), f.line(glyph_row) + Frame::WIDTH};
}
std::vector<std::uint32_t> line_at(const Frame& f, int y) { return {f.line(y), f.line(y) + Frame::WIDTH}; }

// Memory rows told apart by colour: row r holds full blocks in colour r % 15 + 1 in column 0,
// a letter in columns 1-79.
TextScreen striped_rows(int rows) {
  TextScreen s;
  for (int r = 0; r < rows; ++r) {
    // The colour runs from 1 to 15 and is never black, so column 0 stays visible in each row.
    // Colours repeat after 15 rows and letters after 26, so the pair repeats only after 390 rows,
    // more than any test here uses.
    s.fill_row(r, static_cast<std::uint8_t>('A' + r % 26), static_cast<std::uint8_t>(0x10 | (r % 15 + 1)));
    // Column 0 is written after fill_row, which would otherwise overwrite the block with the row's
    // letter.
    s.put(0, r, 0xDB, static_cast<std::uint8_t>(r % 15 + 1));
  }
  return s;
}

TEST(Render, CellShowsItsGlyphInItsColours) {
  TextScreen s;
  s.put(3, 2, 'A', 0x1E);  // yellow on blue
  const Frame f = s.render();
  int lit = 0;
  for (int row = 0; row < 16; ++row) {
    for (int col = 0; col < 9; ++col) {
      // The ninth column shows the background, since a letter does not repeat its eighth column.
      const bool on = col < 8 && glyph_bit('A', row, col);
      lit += on;
      EXPECT_EQ(f.at(3 * 9 + col, 2 * 16 + row), on ? 0xFFFF55u : 0x0000AAu) << "row " << row << " col " << col;
    }
  }
  // Guards against an empty glyph, for which the comparisons above would pass without showing
  // anything.
  EXPECT_GT(lit, 20);
  EXPECT_EQ(f.at(3 * 9 - 1, 2 * 16), 0x000000u);  // the blank cell to its left stays black
  EXPECT_EQ(f.at(4 * 9, 2 * 16), 0x000000u);
}

TEST(Render, FullBlockFillsItsEightColumnsOnEveryRow) {
  for (std::size_t row = 0; row < 16; ++row) EXPECT_EQ(CP437_8X16[0xDB * 16 + row], 0xFF) << row;
  TextScreen s;
  s.put(0, 0, 0xDB, 0x0F);
  const Frame f = s.render();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(f.at(x, y), 0xFFFFFFu) << x << "," << y;
}

TEST(Render, NinthColumnRepeatsTheEighthOnlyForLineGraphics) {
  struct Case {
    std::uint8_t ch;
    bool line_graphics;
    bool ninth_follows_eighth;
  };
  const Case cases[] = {
      {0xC4, true, true},  {0xDB, true, true},  {0xC0, true, true}, {0xDF, true, true},   {0xBF, true, false},
      {0xE0, true, false}, {0xB0, true, false}, {'A', true, false}, {0xDB, false, false}, {0xC4, false, false},
  };
  for (const Case& c : cases) {
    TextScreen s;
    // Bit 2 of the attribute mode register turns the repeated ninth column on. With it cleared
    // even the full block leaves a gap.
    if (!c.line_graphics) s.display.attr_mode &= static_cast<std::uint8_t>(~0x04);
    s.put(10, 5, c.ch, 0x0F);
    const Frame f = s.render();
    int eighth_lit = 0;
    for (int row = 0; row < 16; ++row) {
      const std::uint32_t eighth = f.at(10 * 9 + 7, 5 * 16 + row), ninth = f.at(10 * 9 + 8, 5 * 16 + row);
      eighth_lit += eighth == 0xFFFFFFu;
      // The repeat covers C0h to DFh; BFh and E0h are the neighbours just outside. Where it does
      // not apply, the ninth column is the black background of attribute 0Fh.
      EXPECT_EQ(ninth, c.ninth_follows_eighth ? eighth : 0u) << std::hex << int(c.ch) << " row " << row;
    }
    if (c.ninth_follows_eighth) {
      // Had the eighth column been dark on every row, a missing repeat would look the same as a
      // working one.
      EXPECT_GT(eighth_lit, 0) << std::hex << int(c.ch);
    }
  }
}

TEST(Render, Origin341ShowsRows22To46AndFiveLinesOfTheMemoryAfter) {
  TextScreen s = striped_rows(46);
  s.fill_row(46, 0xB1, 0x4E);  // the 160 bytes after the picture
  DisplayState d = s.state();
  d.start_address = 1680;  // 341 = 21 * 16 + 5
  d.preset_row_scan = 5;
  const Frame f = render_frame(d, 0);
  for (int y = 0; y < 400; ++y) {
    const int memory_row = (341 + y) / 16, glyph_row = (341 + y) % 16;
    ASSERT_EQ(line_at(f, y), line_of(s, memory_row, glyph_row)) << "line " << y;
  }
  EXPECT_EQ(f.at(0, 0), default_color(21 % 15 + 1));    // 1-based row 22 at the top
  EXPECT_EQ(f.at(0, 394), default_color(45 % 15 + 1));  // row 46 down to line 394
  for (int y = 395; y < 400; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool on = glyph_bit(0xB1, y - 395, x);
      ASSERT_EQ(f.at(x, y), on ? 0xFFFF55u : 0xAA0000u) << x << "," << y;
    }
  }
}

TEST(Render, PresetRowScanShiftsThePictureUp) {
  const TextScreen s = striped_rows(30);
  const Frame base = s.render();
  for (int k : {1, 5, 15}) {
    DisplayState d = s.state();
    d.preset_row_scan = static_cast<std::uint8_t>(k);
    const Frame f = render_frame(d, 0);
    for (int y = 0; y < 400 - k; ++y) ASSERT_EQ(line_at(f, y), line_at(base, y + k)) << "k " << k << " line " << y;
    // The k lines freed at the bottom come from row 25, the first one below the unshifted screen;
    // this is why the screen has more than 25 rows.
    for (int y = 400 - k; y < 400; ++y) ASSERT_EQ(line_at(f, y), line_of(s, 25, y + k - 400)) << "k " << k;
  }
}

TEST(Render, RowsWrapThroughTheEndOfTextMemory) {
  TextScreen s = striped_rows(25);
  const std::size_t last_row_start = TEXT_MEMORY_CELLS - 80;  // 16304: a row before the end
  for (std::size_t c = 0; c < 80; ++c) {
    s.memory[2 * (last_row_start + c)] = 0xDB;
    s.memory[2 * (last_row_start + c) + 1] = 0x0C;
  }
  DisplayState d = s.state();
  d.start_address = static_cast<std::uint16_t>(last_row_start);
  const Frame f = render_frame(d, 0);
  EXPECT_EQ(f.at(0, 0), 0xFF5555u);
  const Frame from_zero = s.render();
  // The first row uses the last 80 cells of memory, so the second must start at cell 0 and the
  // rest equals the ordinary screen moved down by 16 lines.
  for (int y = 16; y < 400; ++y) ASSERT_EQ(line_at(f, y), line_at(from_zero, y - 16)) << y;
}

TEST(Render, PelPanningShiftsLeftWithNineDotMeaning) {
  const TextScreen s = striped_rows(26);
  DisplayState d = s.state();
  d.pel_panning = 8;
  const Frame unshifted = render_frame(d, 0);
  DisplayState next_cell = d;
  next_cell.start_address = 1;
  const Frame from_next_cell = render_frame(next_cell, 0);
  struct Case {
    std::uint8_t pan;
    int shift;
  };
  // With nine-dot characters, 8 means no shift, 0 to 7 shift by one more than their value, and the
  // values tested above 8 do not shift.
  const Case cases[] = {{8, 0}, {0, 1}, {1, 2}, {5, 6}, {7, 8}, {9, 0}, {15, 0}};
  for (const Case& c : cases) {
    d.pel_panning = c.pan;
    const Frame f = render_frame(d, 0);
    // 7 has no common factor with 16, so the 58 sampled lines still cover every glyph row.
    for (int y = 0; y < 400; y += 7) {
      for (int x = 0; x < 720; ++x) {
        const std::uint32_t want =
            x + c.shift < 720 ? unshifted.at(x + c.shift, y) : from_next_cell.at(x + c.shift - 9, y);
        ASSERT_EQ(f.at(x, y), want) << "pan " << int(c.pan) << " at " << x << "," << y;
      }
    }
  }
}

TEST(Render, DacChangeRecoloursEveryCellOfThatColour) {
  TextScreen s = striped_rows(25);
  s.put(40, 12, 0xDB, 0x71);  // blue on light grey
  const Frame before = s.render();
  DisplayState d = s.state();
  DacTable dac = *d.dac;
  dac[3 * 1] = 63;  // DAC register 1 (blue through palette register 1) becomes red
  dac[3 * 1 + 1] = 0;
  dac[3 * 1 + 2] = 0;
  // The state holds a shared constant table, so a colour change means a changed copy. Component 63
  // becomes FFh on screen, as 42 becomes AAh.
  d.dac = std::make_shared<const DacTable>(dac);
  const Frame after = render_frame(d, 0);
  int recoloured = 0;
  for (std::size_t i = 0; i < before.pixels.size(); ++i) {
    if (before.pixels[i] == 0x0000AAu) {
      ASSERT_EQ(after.pixels[i], 0xFF0000u) << i;
      ++recoloured;
    } else {
      ASSERT_EQ(after.pixels[i], before.pixels[i]) << i;
    }
  }
  EXPECT_GT(recoloured, 1000);
}

TEST(Render, BlinkingTextHidesEverySixteenFramesAndKeepsEightBackgrounds) {
  TextScreen s;
  s.put(0, 0, 0xDB, 0xCE);  // blinking yellow on red (background 4 with blink on)
  s.put(1, 0, ' ', 0xCE);
  for (std::uint64_t frame : {0u, 15u, 16u, 31u, 32u}) {
    const Frame f = s.render(frame);
    // Frames 0-15 show the character, 16-31 hide it, and 32 shows it again. Only the foreground
    // goes: the blank beside it stays red throughout.
    const bool hidden = (frame / 16) % 2 == 1;
    EXPECT_EQ(f.at(0, 0), hidden ? 0xAA0000u : 0xFFFF55u) << frame;
    EXPECT_EQ(f.at(9, 0), 0xAA0000u) << frame;
  }
  s.display.attr_mode &= static_cast<std::uint8_t>(~0x08);  // blink off: bit 7 is a bright background
  EXPECT_EQ(s.render(16).at(0, 0), 0xFFFF55u);
  // Without blinking, all four upper bits select the background, so CEh has background 12, bright
  // red, instead of 4.
  EXPECT_EQ(s.render(16).at(9, 0), 0xFF5555u);
}

TEST(Render, CursorFollowsTheCrtcRegistersAndBlinks) {
  TextScreen s;
  s.put(5, 3, 'x', 0x0A);
  s.display.cursor_location = 3 * 80 + 5;
  s.display.cursor_start = 0x0D;
  s.display.cursor_end = 0x0E;
  auto cursor_rows = [](const Frame& f) {
    std::vector<int> rows;
    for (int row = 0; row < 16; ++row) {
      bool full = true;
      // The cursor covers all nine columns in the cell's foreground colour. The ninth column of
      // 'x' is background, so no row of the letter itself counts as a cursor row.
      for (int x = 0; x < 9; ++x) full = full && f.at(5 * 9 + x, 3 * 16 + row) == 0x55FF55u;
      if (full) rows.push_back(row);
    }
    return rows;
  };
  EXPECT_EQ(cursor_rows(s.render(0)), (std::vector<int>{13, 14}));
  EXPECT_EQ(cursor_rows(s.render(7)), (std::vector<int>{13, 14}));
  // The cursor changes every 8 frames, twice as often as blinking text.
  EXPECT_EQ(cursor_rows(s.render(8)), std::vector<int>{});
  EXPECT_EQ(cursor_rows(s.render(16)), (std::vector<int>{13, 14}));
  s.display.cursor_start = 0x00;
  s.display.cursor_end = 0x0F;
  EXPECT_EQ(cursor_rows(s.render(0)).size(), 16u);
  // Bit 5 of the start register turns the cursor off, whatever the end register says.
  s.display.cursor_start = 0x20;  // hidden
  EXPECT_EQ(cursor_rows(s.render(0)), std::vector<int>{});
  s.display.cursor_start = 0x0E;  // start after end: none on a VGA
  s.display.cursor_end = 0x0D;
  EXPECT_EQ(cursor_rows(s.render(0)), std::vector<int>{});
}

TEST(Render, EightLineCharactersUseTheFoldedGlyphs) {
  TextScreen s;
  // The low five bits hold the character height less one, so 47h gives 8-line characters and 400 /
  // 8 = 50 rows.
  s.display.max_scan_line = 0x47;
  for (int r = 0; r < 50; ++r) s.put(0, r, 'H', 0x0F);
  const Frame f = s.render();
  for (int r = 0; r < 50; ++r) {
    for (std::size_t row = 0; row < 8; ++row) {
      const std::uint8_t bits = cp437_8x8()['H' * 8 + row];
      // Each 8-line row is two neighbouring rows of the tall glyph combined, so row 3 joins rows 6
      // and 7 and no lit pixel is lost.
      EXPECT_EQ(bits, CP437_8X16['H' * 16 + 2 * row] | CP437_8X16['H' * 16 + 2 * row + 1]);
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(f.at(x, r * 8 + static_cast<int>(row)), ((bits >> (7 - x)) & 1) ? 0xFFFFFFu : 0u) << r << "," << row;
    }
  }
}

TEST(Render, LinesBelowTheDisplayEndShowTheOverscanColour) {
  TextScreen s = striped_rows(25);
  s.display.visible_lines = 350;
  s.display.overscan = 1;
  const Frame f = s.render();
  DisplayState full = s.state();
  full.visible_lines = 400;
  const Frame whole = render_frame(full, 0);
  // An earlier display end cuts the picture off; it must not move or rescale the lines above it.
  for (int y = 0; y < 350; ++y) ASSERT_EQ(line_at(f, y), line_at(whole, y)) << y;
  for (int y = 350; y < 400; ++y) ASSERT_EQ(f.at(100, y), 0x0000AAu) << y;
  // This also overrides the overscan colour, which is still set to blue here.
  s.display.display_on = false;  // palette access: black everywhere
  const Frame off = s.render();
  for (std::uint32_t p : off.pixels) ASSERT_EQ(p, 0u);
}

// Fingerprints of whole screens, rendered with Debian's default8x16 font; a change here means
// the picture a person sees has changed.
TEST(Render, GoldenScreens) {
  struct Golden {
    const char* name;
    TextScreen screen;
    std::uint64_t frame_number;
    std::uint64_t checksum;
  };
  std::vector<Golden> goldens;
  {
    TextScreen s;
    goldens.push_back({"blank mode 3", s, 0, 0});
  }
  {
    TextScreen s;  // all 256 characters, all 128 attributes without blink, the cursor
    for (int i = 0; i < 256; ++i) s.put(i % 32 * 2 + 8, i / 32 * 2 + 2, static_cast<std::uint8_t>(i), 0x0F);
    for (int a = 0; a < 128; ++a) s.put(a % 64 + 8, 20 + a / 64, 0xFE, static_cast<std::uint8_t>(a));
    // The cursor sits on row 23, below both tables. Frame 3 is within its visible phase, so it is
    // part of the checksum.
    s.display.cursor_location = 23 * 80;
    goldens.push_back({"code page and colours", s, 3, 0});
  }
  {
    TextScreen s = striped_rows(47);  // scrolled, panned, blinking phase off
    s.put(2, 30, 'B', 0x9C);
    s.display.start_address = 1680;
    s.display.preset_row_scan = 5;
    s.display.pel_panning = 3;
    goldens.push_back({"scrolled and panned", s, 20, 0});
  }
  {
    TextScreen s;  // 50 rows of 8-line characters
    s.display.max_scan_line = 0x47;
    for (int r = 0; r < 50; ++r)
      for (int c = 0; c < 80; ++c) s.put(c, r, static_cast<std::uint8_t>(r * 80 + c), static_cast<std::uint8_t>(r + 1));
    goldens.push_back({"50 rows", s, 0, 0});
  }
  // In the order the screens were added above: a new screen needs its checksum at the same
  // position. A failure prints the checksum it got.
  const std::uint64_t want[] = {0x736e43cc0d8cdd85, 0x9ff627811dc6494b, 0x952b809f1f731bfc, 0xb542f0f731bb5ffe};
  for (std::size_t i = 0; i < goldens.size(); ++i) {
    const Frame f = goldens[i].screen.render(goldens[i].frame_number);
    EXPECT_EQ(frame_checksum(f), want[i]) << goldens[i].name << ": 0x" << std::hex << frame_checksum(f);
  }
}

}  // namespace

namespace {

// A host's renderer keeps and moves lines between frames; whatever it keeps must be exactly
// what a fresh scan-out shows, and it must say "unchanged" only when nothing changed.
TEST(FrameRendererTest, MatchesAFreshScanOutThroughScrollsBlinksAndColourChanges) {
  TextScreen s = striped_rows(60);
  s.put(3, 2, 'Z', 0x9E);  // blinking
  s.put(7, 30, 'Q', 0x8A);
  std::vector<std::pair<DisplayState, std::uint64_t>> sequence;
  DisplayState d = s.state();
  d.cursor_location = 4 * 80 + 6;
  std::uint64_t n = 0;
  // An origin is a picture line: 83 becomes row 5, start address 400, with row scan 3. Each call
  // stores a copy of the state and moves the frame number on by one, so the order of calls also
  // decides the blink phases.
  auto at = [&](int origin, int pan = 8) {
    d.start_address = static_cast<std::uint16_t>(origin / 16 * 80);
    d.preset_row_scan = static_cast<std::uint8_t>(origin % 16);
    d.pel_panning = static_cast<std::uint8_t>(pan);
    sequence.push_back({d, n++});
  };
  for (int y = 0; y < 40; ++y) at(y);     // down across row boundaries, blink and cursor phases
  for (int y = 40; y > 0; y -= 3) at(y);  // up by three lines a frame
  at(0);
  // These two calls are frames 54 and 55, which share the same text and cursor blink phase, so the
  // two pictures are identical.
  at(0);              // unchanged
  at(5 * 16 + 3, 0);  // panned
  at(5 * 16 + 4, 0);
  at(300);  // a jump
  DacTable dac = *d.dac;
  dac[3 * 1] = 40;
  d.dac = std::make_shared<const DacTable>(dac);
  at(301);  // recoloured
  d.cursor_start = 0x20;
  at(302);
  TextMemory changed = *d.text;
  changed[text_offset(10, 25)] = '!';
  // Earlier steps share the old text through their pointers, so the change goes into a new copy
  // and leaves them as they were.
  d.text = std::make_shared<const TextMemory>(changed);
  at(302);                               // new text
  // These are frames 62 to 81. The blinking 'Q' on row 30 is in view and changes at 64 and 80; the
  // cursor is off by now.
  for (int i = 0; i < 20; ++i) at(302);  // only the blink phase moves on

  FrameRenderer renderer;
  // One renderer and one frame serve the whole sequence, so a line wrongly kept from an earlier
  // step shows up as a mismatch with the fresh rendering.
  Frame kept;
  Frame previous = render_frame(sequence[0].first, sequence[0].second);
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    const Frame fresh = render_frame(sequence[i].first, sequence[i].second);
    const bool changed_flag = renderer.render(sequence[i].first, sequence[i].second, kept);
    ASSERT_TRUE(kept == fresh) << "step " << i;
    if (i > 0 && !(fresh == previous)) {
      EXPECT_TRUE(changed_flag) << "step " << i;
    }
    // The flag may report a change when the picture is the same, but never the reverse, since a
    // host could then leave an outdated picture on screen.
    if (i > 0 && !changed_flag) {
      EXPECT_TRUE(fresh == previous) << "step " << i;
    }
    previous = fresh;
  }
}

void clear_in_blue(TextScreen& s) {
  for (int r = 0; r < 25; ++r) s.fill_row(r, ' ', 0x1F);
}
void fade_text_to_black(TextScreen& s) {
  s.put(5, 5, 'C', 0x0F);
  // A new table holds only zeros, so all colours turn black while the letter stays in text memory.
  s.display.dac = std::make_shared<const DacTable>();
}

// What counts as something to read on a last screen: anything drawn but the cursor.
TEST(Render, ShowsSomethingOnlyWhereAnythingButTheCursorIsDrawn) {
  const struct {
    const char* label;
    void (*change)(TextScreen&);
    bool shows;
  } cases[] = {
      {"mode 3 cleared, the cursor on", [](TextScreen&) {}, false},
      {"cleared in blue", clear_in_blue, false},
      {"one letter at the bottom right", [](TextScreen& s) { s.put(79, 24, 'C', 0x07); }, true},
      {"a letter in black on black", [](TextScreen& s) { s.put(10, 10, 'C', 0x00); }, false},
      {"a blinking letter", [](TextScreen& s) { s.put(0, 0, '^', 0x87); }, true},
      {"a coloured blank", [](TextScreen& s) { s.put(40, 12, ' ', 0x40); }, true},
      {"text faded to black", fade_text_to_black, false},
      {"text below the visible rows", [](TextScreen& s) { s.put(0, 25, 'C', 0x0F); }, false},
  };
  for (const auto& c : cases) {
    TextScreen s;
    c.change(s);
    // The answer depends on the colours that would appear, not on what memory holds. No frame
    // number is passed, so a blinking letter counts whatever its phase. A screen wholly in blue
    // counts as empty, while a single red blank on black does not.
    EXPECT_EQ(shows_something(s.state()), c.shows) << c.label;
  }
}

}  // namespace
