// SPDX-License-Identifier: GPL-2.0-or-later
// The writer's output read back through a real terminal emulator (libvterm).
#include "platform/hosts/terminal/screen_writer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/cp437.h"
#include "platform/text/utf8.h"
#include "platform/pc/vga.h"

namespace {

// An emulator screen the tests write bytes into and read cells back from. The methods here take
// the column first, while libvterm's VTermPos and the sizes take the row first.
class Vt {
 public:
  // The library keeps the addresses of callbacks_ and of this object, so a Vt must stay where it
  // was built and must not be copied or moved.
  Vt(int rows, int cols) : vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    // Only the cursor's visibility is recorded; returning 1 tells libvterm that the property was
    // handled.
    callbacks_.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Vt*>(user)->cursor_visible = val->boolean;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  // The screen belongs to the VTerm and goes with it, so screen_ is not freed on its own.
  ~Vt() { vterm_free(vt_); }
  void resize(int rows, int cols) { vterm_set_size(vt_, rows, cols); }
  void feed(const std::string& s) {
    vterm_input_write(vt_, s.data(), s.size());
    vterm_screen_flush_damage(screen_);
  }
  // As an ANSI-BBS terminal reads it: CP437 bytes, control bytes it has no use for drawn as
  // their pictures, bold making the foreground bright.
  void feed_cp437(const std::string& s) {
    VTermState* state = vterm_obtain_state(vt_);
    // With this on, bold text in colours 0 to 7 takes its colour from entries 8 to 15 of the
    // palette set below, which is how a terminal limited to SGR 30-37 shows a bright foreground.
    vterm_state_set_bold_highbright(state, 1);
    for (int i = 0; i < 16; ++i) {  // the VGA's 16 colours, as a BBS terminal has them
      const Rgb c = color_16(static_cast<std::uint8_t>(i));
      VTermColor v;
      vterm_color_rgb(&v, c.r, c.g, c.b);
      vterm_state_set_palette_color(state, i, &v);
    }
    std::string utf8;
    for (const char ch : s) {
      const auto b = static_cast<std::uint8_t>(ch);
      // ESC and printable ASCII pass through; every other byte, CR and LF included, becomes its
      // glyph in UTF-8. Byte 0xB0, for one, goes in as U+2591, three bytes. A writer that moved
      // the cursor with CR or LF would therefore leave a picture on the screen and fail the
      // comparison.
      if (b == 0x1B || (b >= 0x20 && b < 0x7F)) {
        utf8 += ch;
      } else {
        // Four bytes hold the longest UTF-8 form; the value utf8_encode returns is used as the
        // number of bytes to append.
        char buf[4];
        utf8.append(buf, utf8_encode(cp437_glyph(b), buf));
      }
    }
    feed(utf8);
  }
  VTermScreenCell cell(int col, int row) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return c;
  }
  // An erased cell has 0 as its first character and reads as a space here, so the tests accept a
  // blank whether it was written or erased.
  char32_t glyph(int col, int row) const {
    const auto c = cell(col, row);
    return c.chars[0] ? c.chars[0] : U' ';
  }
  // The colour is taken by value because the conversion rewrites it in place. Indexed, default and
  // direct colours all come out as RGB, so tests can compare them alike.
  Rgb rgb(VTermColor c) const {
    vterm_screen_convert_color_to_rgb(screen_, &c);
    return {c.rgb.red, c.rgb.green, c.rgb.blue};
  }
  Rgb fg(int col, int row) const { return rgb(cell(col, row).fg); }
  Rgb bg(int col, int row) const { return rgb(cell(col, row).bg); }
  // True only when both foreground and background are the terminal's defaults; an explicit colour
  // that happens to look the same does not count.
  bool default_colors(int col, int row) const {
    const auto c = cell(col, row);
    return VTERM_COLOR_IS_DEFAULT_FG(&c.fg) && VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
  }
  // The position comes from libvterm's state layer, which tracks the cursor; the screen layer is
  // used for cells.
  VTermPos cursor() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }
  bool cursor_visible = true;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
};

constexpr Rgb BLACK{0, 0, 0}, BLUE{0, 0, 170}, RED{170, 0, 0}, YELLOW{255, 255, 85}, WHITE{255, 255, 255},
    LIGHT_GREY{170, 170, 170};

// Holds the adapter that tests draw on and a writer that remembers what it has sent. Since frame()
// yields differences, every result has to reach the emulator in order; a dropped one would leave
// the two out of step.
class TerminalScreenWriter : public ::testing::Test {
 protected:
  TerminalScreenWriter() { vga.set_mode3(); }
  // A text cell is two bytes, the character and then its attribute. The offset counts from the
  // start of text memory, not from the CRTC start address, so rows past 24 can be filled before
  // they are scrolled into view.
  void put(int col, int row, std::uint8_t ch, std::uint8_t attr) {
    vga.memory()[text_offset(col, row)] = ch;
    vga.memory()[text_offset(col, row) + 1] = attr;
  }
  void fill(std::uint8_t ch, std::uint8_t attr) {
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) put(c, r, ch, attr);
  }
  std::string frame() {
    std::string out;
    writer.compose(vga.snapshot_frame(), out);
    return out;
  }
  // Every cell of the terminal shows the adapter's cell: glyph, and colours where they show.
  void expect_screen_matches(Vt& vt, Rgb fg_of(std::uint8_t), Rgb bg_of(std::uint8_t), int rows = 25, int top = 0) {
    // An ASSERT in here leaves this helper at the first wrong cell but does not end the calling
    // test. Terminal row r is compared with adapter row top + r.
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < 80; ++c) {
        const std::uint8_t ch = vga.memory()[text_offset(c, top + r)], a = vga.memory()[text_offset(c, top + r) + 1];
        ASSERT_EQ(vt.glyph(c, r), cp437_glyph(ch)) << c << "," << r;
        ASSERT_EQ(vt.bg(c, r), bg_of(a)) << c << "," << r;
        // A blank shows no foreground, and the writer may leave an earlier one in force there, so
        // the foreground is compared for visible glyphs only.
        if (!cp437_is_blank(ch)) {
          ASSERT_EQ(vt.fg(c, r), fg_of(a)) << c << "," << r;
        }
      }
  }
  VgaAdapter vga;
  ScreenWriter writer;
};

// Knows just the foregrounds the compared screens use: 0x4E has low nibble 14 and gives yellow.
// Any other attribute gives 1,2,3, which is none of the named colours, so a test drawing with a
// new attribute must extend this table.
Rgb ega_fg(std::uint8_t a) {
  switch (a & 15) {
    case 7: return LIGHT_GREY;
    case 14: return YELLOW;
    case 15: return WHITE;
    default: return {1, 2, 3};
  }
}
// The mask of 7 drops the attribute's top bit, which is blink here and not part of the background:
// 0x8E gives 0, black, and 0x4E gives 4, red.
Rgb ega_bg(std::uint8_t a) {
  switch ((a >> 4) & 7) {
    case 0: return BLACK;
    case 1: return BLUE;
    case 4: return RED;
    default: return {1, 2, 3};
  }
}

TEST_F(TerminalScreenWriter, FullFrameShowsGlyphsAndColours) {
  fill(' ', 0x1F);
  // Mixes bytes a terminal would act on if sent raw, such as 0, 24, 31 and 127, with line-drawing,
  // accented, blank and plain characters.
  const std::uint8_t glyphs[] = {0, 1, 2, 3, 24, 31, 127, 0xB0, 0xC9, 0xCD, 0xDB, 0xE1, 0xFA, 0xFE, 255, 'A', '~'};
  int c = 0;
  for (std::uint8_t g : glyphs) put(c++, 0, g, 0x4E);
  put(79, 24, 'Z', 0x07);  // the last cell: autowrap must not scroll
  // Had the last cell scrolled the terminal, this star would stand on row 23 and the comparison
  // would fail.
  put(0, 24, '*', 0x4E);
  Vt vt(25, 80);
  vt.feed(frame());
  expect_screen_matches(vt, ega_fg, ega_bg);
  // Fixed code points, so that these cells do not rest on cp437_glyph alone, which the helper uses
  // for its expectation. Column 1 holds byte 1 and column 6 holds byte 127.
  EXPECT_EQ(vt.glyph(1, 0), U'\u263A');
  EXPECT_EQ(vt.glyph(6, 0), U'\u2302');
  EXPECT_EQ(vt.glyph(0, 0), U' ');
}

TEST_F(TerminalScreenWriter, DiffsShowTheSameAsAFullFrameAndSendOnlyChanges) {
  fill(' ', 0x1F);
  for (int i = 0; i < 20; ++i) put(10 + i, 5, static_cast<std::uint8_t>('a' + i), 0x1E);
  Vt vt(25, 80);
  vt.feed(frame());
  EXPECT_EQ(frame(), "") << "an unchanged frame sends nothing";

  // Replaces the 'c' in the middle of the run a to t, with a new colour as well, so the diff has
  // to change one cell and leave both neighbours alone.
  put(12, 5, 'X', 0x4F);
  put(60, 20, 'Y', 0x1E);
  put(61, 20, 'Z', 0x1E);
  const std::string diff = frame();
  vt.feed(diff);
  expect_screen_matches(vt, ega_fg, ega_bg);
  EXPECT_EQ(diff.find("\x1b[2J"), std::string::npos);
  EXPECT_LT(diff.size(), 120u) << diff;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test;
  // with the ending checked below, the mode's set and reset enclose the whole diff.
  EXPECT_EQ(diff.rfind("\x1b[?2026h", 0), 0u) << "one synchronized update";
  EXPECT_TRUE(diff.ends_with("\x1b[?2026l"));
  // The two neighbours share one cursor move and one colour.
  const std::size_t y = diff.find('Y');
  ASSERT_NE(y, std::string::npos);
  EXPECT_EQ(diff[y + 1], 'Z');
}

TEST_F(TerminalScreenWriter, AFadeStepIsARealFadeAndBlanksSendNoForeground) {
  fill(' ', 0x1F);
  for (int i = 0; i < 30; ++i) put(5 + i, 3, '#', 0x1E);
  Vt vt(25, 80);
  vt.feed(frame());
  // A copy, since the loop overwrites the adapter's table. Scaling from the copy keeps each step a
  // fraction of the full colours instead of a fraction of the step before.
  const DacTable full = vga.dac();
  for (int step : {40, 20, 1, 0}) {
    // Integer scaling that rounds down: at step 20 a component of 63 becomes 20 and one of 42
    // becomes 13. Step 0 makes the whole table black.
    for (std::size_t i = 0; i < DAC_BYTES; ++i) vga.dac()[i] = static_cast<std::uint8_t>(full[i] * step / 63);
    const std::string out = frame();
    vt.feed(out);
    auto scaled = [&](int index) {
      const auto v = [&](int k) {
        // Must repeat the scaling above exactly, rounding included, because the colours are
        // compared for equality.
        return dac_to_8bit(static_cast<std::uint8_t>(full[static_cast<std::size_t>(3 * index + k)] * step / 63));
      };
      return Rgb{v(0), v(1), v(2)};
    };
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) ASSERT_EQ(vt.bg(c, r), scaled(1)) << step << " " << c << "," << r;
    // Attribute 0x1E has foreground 14, which mode 3's palette registers send to DAC entry 62;
    // background 1 goes to entry 1, as used above.
    EXPECT_EQ(vt.fg(5, 3), scaled(62)) << step;
    // Only the 30 glyphs need a foreground: one colour change for the run.
    std::size_t fg_sends = 0;
    for (std::size_t p = out.find("38;2;"); p != std::string::npos; p = out.find("38;2;", p + 1)) ++fg_sends;
    EXPECT_LE(fg_sends, 1u) << step;
  }
}

// Every SGR parameter and every sequence is one ANSI.SYS knows (the cursor's show and hide
// aside, which BBS terminals take too).
void expect_ansi_sys_only(const std::string& out) {
  // Walks from one ESC to the next and reads each sequence as introducer, parameters and final
  // byte. Text between sequences is not examined.
  for (std::size_t at = out.find('\x1b'); at != std::string::npos; at = out.find('\x1b', at + 1)) {
    // An ESC byte sent as a character, for the left arrow, would be caught here unless a bracket
    // happened to follow it.
    ASSERT_EQ(out[at + 1], '[') << at;
    std::size_t end = at + 2;
    while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';' || out[end] == '?')) ++end;
    // A sequence cut off by the end of the output has no final byte and fails.
    ASSERT_LT(end, out.size());
    const std::string params = out.substr(at + 2, end - at - 2);
    const char final_byte = out[end];
    if (params == "?25" && (final_byte == 'h' || final_byte == 'l')) continue;
    // Scroll regions and scroll commands end in other letters, so this also proves that the writer
    // redraws rows instead of scrolling them.
    ASSERT_NE(std::string("HCJKm").find(final_byte), std::string::npos) << params << final_byte;
    ASSERT_EQ(params.find('?'), std::string::npos) << params << final_byte;
    if (final_byte != 'm') continue;
    // Runs up to and including the end, so an empty list or a trailing semicolon still yields one
    // parameter, read as 0. For "0;1;33" p starts at 0, 2 and 4, giving 0, 1 and 33, and then 7
    // ends the loop.
    for (std::size_t p = 0; p <= params.size();) {
      const std::size_t q = std::min(params.find(';', p), params.size());
      const int v = q > p ? std::stoi(params.substr(p, q - p)) : 0;
      // 22 and 25 are not accepted, so bold and blink can be ended only by a 0, after which
      // colours have to be sent again.
      EXPECT_TRUE(v == 0 || v == 1 || v == 5 || (v >= 30 && v <= 37) || (v >= 40 && v <= 47)) << params;
      p = q + 1;
    }
  }
}

TEST_F(TerminalScreenWriter, AnAnsiBbsTerminalGetsCp437And16ColoursWithBoldForBright) {
  writer = ScreenWriter::ansi_bbs();
  writer.set_terminal_size(80, 25);
  // Every cell differs from its neighbours in the three shades 0xB0 to 0xB2, and the rows
  // alternate between white on red and yellow on blue, so a misplaced cell or a stale colour
  // shows.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) put(c, r, static_cast<std::uint8_t>(0xB0 + (r + c) % 3), r % 2 ? 0x1E : 0x4F);
  put(0, 0, 0x03, 0x0C);  // a heart, bright red: a control byte drawn
  put(1, 0, 0x1B, 0x07);  // the left arrow must not become an escape
  put(2, 0, 0xFF, 0x17);  // a blank
  put(3, 0, 'k', 0x8E);   // blinking yellow
  put(4, 0, 'l', 0x07);   // after bold and blink, plain grey
  Vt vt(25, 80);
  std::string out = frame();
  expect_ansi_sys_only(out);
  EXPECT_NE(out.find('\xB0'), std::string::npos);  // one byte a cell, not UTF-8
  vt.feed_cp437(out);
  // Columns 0 to 4 are skipped because row 0 has the special cells there; they are checked one by
  // one below.
  for (int r = 0; r < 25; ++r)
    for (int c = 5; c < 80; ++c) {
      ASSERT_EQ(vt.glyph(c, r), cp437_glyph(static_cast<std::uint8_t>(0xB0 + (r + c) % 3))) << c << "," << r;
      ASSERT_EQ(vt.fg(c, r), r % 2 ? YELLOW : WHITE) << c << "," << r;
      ASSERT_EQ(vt.bg(c, r), r % 2 ? BLUE : RED) << c << "," << r;
    }
  EXPECT_EQ(vt.glyph(0, 0), U'\u2665');
  // Bright red can arrive only as bold plus red, through the emulator's upper palette entries.
  EXPECT_EQ(vt.fg(0, 0), (Rgb{255, 85, 85}));
  EXPECT_NE(vt.glyph(1, 0), U'\u2190');  // shown as a look-alike, not acted on
  EXPECT_EQ(vt.glyph(2, 0), U' ');
  EXPECT_EQ(vt.glyph(3, 0), U'k');
  EXPECT_TRUE(vt.cell(3, 0).attrs.blink);
  // Fails if bold from the yellow cell before it leaks: the grey would turn white.
  EXPECT_EQ(vt.fg(4, 0), LIGHT_GREY);
  EXPECT_FALSE(vt.cell(4, 0).attrs.blink);
  // The first ordinary cell after the special ones, (0 + 5) % 3 = 2, so 0xB2: the columns have not
  // slipped.
  EXPECT_EQ(vt.glyph(5, 0), cp437_glyph(0xB0 + 5 % 3));

  // A picture moved up a row: no scroll region, the rows are drawn.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) put(c, r, static_cast<std::uint8_t>(0xB0 + (r + 1 + c) % 3), r % 2 ? 0x4F : 0x1E);
  out = frame();
  expect_ansi_sys_only(out);
  vt.feed_cp437(out);
  for (int r = 0; r < 25; ++r) ASSERT_EQ(vt.bg(10, r), r % 2 ? RED : BLUE) << r;

  // A fade: every step in the 16 colours, backgrounds among the dark 8, never brighter than
  // the colour it stands for, and at the end nothing shows.
  const DacTable full = vga.dac();
  for (int step : {50, 30, 10, 0}) {
    for (std::size_t i = 0; i < DAC_BYTES; ++i) vga.dac()[i] = static_cast<std::uint8_t>(full[i] * step / 63);
    out = frame();
    expect_ansi_sys_only(out);
    vt.feed_cp437(out);
    const Rgb bg = vt.bg(10, 1), fg = vt.fg(10, 1);
    EXPECT_LE(bg.b, dac_to_8bit(static_cast<std::uint8_t>(full[3 * 1 + 2] * step / 63))) << step;
    EXPECT_LE(fg.g, dac_to_8bit(static_cast<std::uint8_t>(full[3 * 62 + 1] * step / 63))) << step;
    if (step == 0) {
      // With the table all zero, text and background must land on the same one of the 16 colours,
      // or letters would stay visible after the fade.
      EXPECT_EQ(fg, bg);
    }
  }
}

TEST_F(TerminalScreenWriter, StartAddressAndPresetRowScanPickTheTopRow) {
  // Forty rows, so that there is a picture below the first 25 to move into; the letter names the
  // row, starting again at A after 26.
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 80; ++c) put(c, r, static_cast<std::uint8_t>('A' + r % 26), 0x07);
  Vt vt(25, 80);
  auto show_scan_line = [&](int line) {
    vga.set_crtc_reg(crtc::START_HIGH, static_cast<std::uint8_t>((line / 16 * 80) >> 8));
    vga.set_crtc_reg(crtc::START_LOW, static_cast<std::uint8_t>(line / 16 * 80));
    vga.set_crtc_reg(crtc::PRESET_ROW_SCAN, static_cast<std::uint8_t>(line % 16));
    // A VGA takes up a new start address at vertical retrace, so the adapter is stepped through
    // its latches before the frame is taken.
    vga.latch_retrace_start();
    vga.latch_frame_start();
    vt.feed(frame());
  };
  show_scan_line(16 * 3 + 7);  // under half a row: row 3 on top
  EXPECT_EQ(vt.glyph(0, 0), U'D');
  // Row 27 starts the alphabet again, so a B is expected.
  EXPECT_EQ(vt.glyph(79, 24), U'A' + (3 + 24) % 26);
  show_scan_line(16 * 3 + 8);  // half a row or more: the next one
  EXPECT_EQ(vt.glyph(0, 0), U'E');
  EXPECT_EQ(vt.glyph(0, 24), U'A' + (4 + 24) % 26);
  // Scan lines that round to the row already shown send nothing.
  for (int line : {16 * 4 - 2, 16 * 4, 16 * 4 + 7}) {
    // The lines are 62, 64 and 71: row 3 with 14 left rounds up to 4, and row 4 with 0 or 7 left
    // stays 4, the row already on top.
    vga.set_crtc_reg(crtc::START_HIGH, static_cast<std::uint8_t>((line / 16 * 80) >> 8));
    vga.set_crtc_reg(crtc::START_LOW, static_cast<std::uint8_t>(line / 16 * 80));
    vga.set_crtc_reg(crtc::PRESET_ROW_SCAN, static_cast<std::uint8_t>(line % 16));
    vga.latch_retrace_start();
    vga.latch_frame_start();
    EXPECT_EQ(frame(), "") << line;
  }
}

TEST_F(TerminalScreenWriter, CursorFollowsTheCrtcCursor) {
  fill(' ', 0x07);
  Vt vt(25, 80);
  // The cursor address counts characters, not bytes: 12 * 80 + 33 = 993, split into 3 and 0xE1.
  vga.set_crtc_reg(crtc::CURSOR_HIGH, static_cast<std::uint8_t>((12 * 80 + 33) >> 8));
  vga.set_crtc_reg(crtc::CURSOR_LOW, static_cast<std::uint8_t>(12 * 80 + 33));
  vt.feed(frame());
  EXPECT_TRUE(vt.cursor_visible);
  EXPECT_EQ(vt.cursor().row, 12);
  EXPECT_EQ(vt.cursor().col, 33);
  put(2, 2, 'q', 0x07);  // a cell drawn elsewhere leaves the cursor where it belongs
  vt.feed(frame());
  EXPECT_EQ(vt.cursor().row, 12);
  EXPECT_EQ(vt.cursor().col, 33);
  // Bit 5 of this register turns the cursor off; the value 0x06 further down clears it again.
  vga.set_crtc_reg(crtc::CURSOR_START, 0x20);  // hidden
  vt.feed(frame());
  EXPECT_FALSE(vt.cursor_visible);
  vga.set_crtc_reg(crtc::CURSOR_START, 0x06);
  vt.feed(frame());
  EXPECT_TRUE(vt.cursor_visible);
}

TEST_F(TerminalScreenWriter, ASmallTerminalShowsAWindowThatHoldsTheCursorThenRedrawsWhenItGrows) {
  // top is the adapter row expected on the terminal's first row, and notice says whether the last
  // row is given up to a message.
  struct Size {
    int cols, rows, cursor_row, top;
    bool notice;
  };
  // The window moves down just far enough to hold the cursor: top is the cursor row minus the last
  // picture row, at least 0. With 12 rows and the cursor on 20 that is 20 - 11 = 9; with 6 rows,
  // one of them the notice, it is 12 - 4 = 8.
  for (const Size& size : {Size{60, 20, 0, 0, false}, Size{80, 24, 24, 1, false}, Size{80, 24, 3, 0, false},
                           Size{70, 12, 20, 9, false}, Size{80, 6, 12, 8, true}}) {
    SCOPED_TRACE(::testing::Message() << size.cols << "x" << size.rows << " cursor row " << size.cursor_row);
    fill(' ', 0x1F);
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; c += 7) put(c, r, static_cast<std::uint8_t>('a' + r), 0x1E);
    vga.set_crtc_reg(crtc::CURSOR_HIGH, static_cast<std::uint8_t>((size.cursor_row * 80 + 5) >> 8));
    vga.set_crtc_reg(crtc::CURSOR_LOW, static_cast<std::uint8_t>(size.cursor_row * 80 + 5));
    // A new writer for each size, so no window position or earlier picture carries over from the
    // previous case.
    ScreenWriter w;
    Vt vt(size.rows, size.cols);
    w.set_terminal_size(size.cols, size.rows);
    std::string out;
    w.compose(vga.snapshot_frame(), out);
    vt.feed(out);
    EXPECT_EQ(w.view_top(), size.top);
    const int shown = size.notice ? size.rows - 1 : size.rows;
    for (int r = 0; r < shown; ++r)
      for (int c = 0; c < size.cols; ++c) {
        const std::uint8_t ch = vga.memory()[text_offset(c, size.top + r)];
        ASSERT_EQ(vt.glyph(c, r), cp437_glyph(ch)) << c << "," << r;
      }
    EXPECT_EQ(vt.cursor().row, size.cursor_row - size.top);
    EXPECT_EQ(vt.cursor().col, 5);
    std::string last_row;
    for (int c = 0; c < size.cols; ++c) last_row += static_cast<char>(vt.glyph(c, size.rows - 1));
    EXPECT_EQ(last_row.find("80x25") != std::string::npos, size.notice) << last_row;
    EXPECT_EQ(w.notice_row(), size.notice ? size.rows - 1 : -1);

    // The emulator grows first and the writer is told next, before it composes. The cells that
    // were cut off have never been sent, and the notice has to vanish, so the full comparison
    // below needs a complete redraw.
    vt.resize(25, 80);
    w.set_terminal_size(80, 25);
    out.clear();
    w.compose(vga.snapshot_frame(), out);
    vt.feed(out);
    expect_screen_matches(vt, ega_fg, ega_bg);
  }
}

// The notice of a tiny terminal is wrapped at its blanks to the terminal's width, on its last
// rows, leaving the picture the rest; where even that takes more than half the rows, a shorter
// sentence stands in its place.
TEST_F(TerminalScreenWriter, ATinyTerminalsNoticeIsWrappedToItsWidth) {
  struct Size {
    int cols, rows;
    std::vector<std::string> notice;
  };
  // At 40 columns the first line takes 36 and " terminal" would make it 45, so it wraps. At 16x4
  // the long sentence needs four lines, over half the rows, so the shorter one is used in two. At
  // 12x4 that one needs three, and the shortest form takes over.
  const std::vector<Size> sizes = {
      {80, 6, {" Screen 80x25 does not fit this 80x6 terminal"}},
      {40, 8, {" Screen 80x25 does not fit this 40x8", " terminal"}},
      {20, 8, {" Screen 80x25 does", " not fit this 20x8", " terminal"}},
      {16, 4, {" 80x25 does not", " fit 16x4"}},
      {12, 4, {" 80x25 >", " 12x4"}},
      {30, 1, {" 80x25 does not fit 30x1"}},
  };
  for (const Size& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.cols << "x" << size.rows);
    fill('x', 0x1E);
    ScreenWriter w;
    Vt vt(size.rows, size.cols);
    w.set_terminal_size(size.cols, size.rows);
    std::string out;
    w.compose(vga.snapshot_frame(), out);
    vt.feed(out);
    const int lines = static_cast<int>(size.notice.size());
    // The notice starts right below the picture, so its first row equals the number of picture
    // rows. On the one-row terminal both are 0 and no picture is left.
    EXPECT_EQ(w.notice_row(), size.rows - lines);
    EXPECT_EQ(w.shown_rows(), size.rows - lines);
    for (int r = 0; r < size.rows; ++r) {
      std::string row;
      for (int c = 0; c < size.cols; ++c) row += static_cast<char>(vt.glyph(c, r));
      if (r < size.rows - lines) {
        EXPECT_EQ(row, std::string(static_cast<std::size_t>(size.cols), 'x')) << "picture row " << r;
      } else {
        const std::string& want = size.notice[static_cast<std::size_t>(r - (size.rows - lines))];
        // The notice line must be blank to its full width; an x left at its end would be the
        // picture showing through.
        EXPECT_EQ(row, want + std::string(static_cast<std::size_t>(size.cols) - want.size(), ' '));
        EXPECT_TRUE(vt.cell(0, r).attrs.reverse);
      }
    }
  }
}

TEST_F(TerminalScreenWriter, TheWindowFollowsTheLatestDrawing) {
  fill(' ', 0x07);
  vga.set_crtc_reg(crtc::CURSOR_START, 0x20);  // hidden: only the drawing counts
  Vt vt(24, 80);
  writer.set_terminal_size(80, 24);
  put(0, 0, 'T', 0x07);
  vt.feed(frame());
  EXPECT_EQ(vt.glyph(0, 0), U'T');
  // Row 24 is one below the window of rows 0 to 23, so the window moves down by one and the row
  // appears on terminal row 23.
  put(10, 24, 'B', 0x07);  // the screen's last row
  vt.feed(frame());
  EXPECT_EQ(writer.view_top(), 1);
  EXPECT_EQ(vt.glyph(10, 23), U'B');
  put(3, 5, 'M', 0x07);  // already in view: the window stays
  vt.feed(frame());
  EXPECT_EQ(writer.view_top(), 1);
  EXPECT_EQ(vt.glyph(3, 4), U'M');
  // Row 0 has left the window at the top, so drawing there moves it back; M, not drawn again, must
  // then appear one row lower.
  put(3, 0, 'U', 0x07);
  vt.feed(frame());
  EXPECT_EQ(writer.view_top(), 0);
  EXPECT_EQ(vt.glyph(3, 0), U'U');
  EXPECT_EQ(vt.glyph(3, 5), U'M');
}

// A picture taller than the screen moved a row at a time, as the roster's bounce does, in a
// terminal a row shorter than the screen: each step is a terminal scroll and one new row, and
// every row of the picture is seen at some point.
TEST_F(TerminalScreenWriter, OneRowStepsScrollTheTerminalAndEveryRowIsSeen) {
  constexpr int PICTURE_ROWS = 46;
  // Column 0 names the picture row, and the slanted pattern and changing colours make neighbouring
  // rows differ, so a row left unmoved cannot pass for its neighbour.
  for (int r = 0; r < PICTURE_ROWS; ++r)
    for (int c = 0; c < 80; ++c)
      put(c, r,
          static_cast<std::uint8_t>(c == 0        ? 'A' + r % 26
                                    : (c + r) % 3 ? '.'
                                                  : 'x'),
          static_cast<std::uint8_t>(1 + r % 7));
  vga.set_crtc_reg(crtc::CURSOR_START, 0x20);
  for (int term_rows : {24, 25}) {
    SCOPED_TRACE(term_rows);
    ScreenWriter w;
    Vt vt(term_rows, 80);
    w.set_terminal_size(80, term_rows);
    std::vector<bool> seen(PICTURE_ROWS, false);
    std::size_t largest_step = 0, scrolled = 0;
    auto show_row = [&](int first) {
      vga.set_crtc_reg(crtc::START_HIGH, static_cast<std::uint8_t>((first * 80) >> 8));
      vga.set_crtc_reg(crtc::START_LOW, static_cast<std::uint8_t>(first * 80));
      vga.latch_retrace_start();
      vga.latch_frame_start();
      std::string out;
      w.compose(vga.snapshot_frame(), out);
      vt.feed(out);
      return out;
    };
    show_row(0);
    // 21 steps down, to where row 45 is the screen's last, and 21 back up to 0: 42 in all.
    std::vector<int> steps;
    for (int r = 1; r <= PICTURE_ROWS - 25; ++r) steps.push_back(r);
    for (int r = PICTURE_ROWS - 26; r >= 0; --r) steps.push_back(r);
    for (int first : steps) {
      const std::string out = show_row(first);
      // A scroll region from row 1 to the terminal's last row marks a step done by scrolling.
      // Repaints lack it and are left out of the size measured.
      if (out.find("\x1b[1;" + std::to_string(std::min(term_rows, 25)) + "r") != std::string::npos) {
        ++scrolled;
        largest_step = std::max(largest_step, out.size());
      }
      for (int r = 0; r < std::min(term_rows, 25); ++r) {
        // With 24 terminal rows the window may start at screen row 0 or 1, so the expected picture
        // row adds view_top to the start row.
        const int screen_row = w.view_top() + r;
        ASSERT_EQ(vt.glyph(0, r), static_cast<char32_t>('A' + (first + screen_row) % 26)) << first << " row " << r;
        ASSERT_EQ(vt.glyph(79, r), cp437_glyph(vga.memory()[text_offset(79, first + screen_row)]));
        seen[static_cast<std::size_t>(first + screen_row)] = true;
      }
    }
    // On the shorter terminal the last picture row can be seen only at start row 21 with the
    // window one row down: 21 + 1 + 23 = 45.
    for (int r = 0; r < PICTURE_ROWS; ++r) EXPECT_TRUE(seen[static_cast<std::size_t>(r)]) << "picture row " << r;
    // The shorter window moves to the picture's leading edge at each turn: two repaints.
    EXPECT_GE(scrolled, steps.size() - (term_rows < 25 ? 2 : 0));
    // A whole repaint is over 1,500 bytes; a step is the scroll and one row.
    EXPECT_LT(largest_step, 400u);
  }
}

TEST_F(TerminalScreenWriter, PlainCellsUseTheTerminalsOwnColours) {
  // Black on black: drawn by their attributes, the two characters would be invisible, so they show
  // only if the plain marks override the colours.
  fill(' ', 0x00);
  put(4, 10, '^', 0x00);
  put(5, 10, 'C', 0x00);
  writer.mark_plain(4, 10);
  writer.mark_plain(5, 10);
  Vt vt(25, 80);
  vt.feed(frame());
  EXPECT_EQ(vt.glyph(4, 10), U'^');
  EXPECT_EQ(vt.glyph(5, 10), U'C');
  EXPECT_TRUE(vt.default_colors(4, 10));
  EXPECT_TRUE(vt.default_colors(5, 10));
  // The neighbour has the same attribute but no mark, so it must get explicit colours.
  EXPECT_FALSE(vt.default_colors(6, 10));
  // The marks move up a row without a new frame: the one at row 10 is found at row 9, and row 10
  // has none.
  writer.scroll_plain_up();
  EXPECT_TRUE(writer.is_plain(4, 9));
  EXPECT_FALSE(writer.is_plain(4, 10));
}

TEST_F(TerminalScreenWriter, With256ColoursEachCellGetsTheNearestIndex) {
  ScreenWriter w256(ColorDepth::indexed256);
  fill(' ', 0x1F);
  put(0, 0, 'x', 0x4E);
  Vt vt(25, 80);
  std::string out;
  w256.compose(vga.snapshot_frame(), out);
  EXPECT_EQ(out.find("38;2;"), std::string::npos);
  vt.feed(out);
  // libvterm's own 256-colour palette differs from xterm's, so compare indices.
  auto index = [](VTermColor c) { return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -1; };
  EXPECT_EQ(index(vt.cell(0, 0).bg), nearest_256(RED));
  EXPECT_EQ(index(vt.cell(0, 0).fg), nearest_256(YELLOW));
  EXPECT_EQ(index(vt.cell(40, 12).bg), nearest_256(BLUE));
}

TEST_F(TerminalScreenWriter, BlinkIsSgrBlink) {
  fill(' ', 0x07);
  put(3, 3, 'b', 0x8E);
  // Same colours as the cell before it, without the blink bit, so blink has to be switched off
  // even though no colour changes.
  put(4, 3, 'n', 0x0E);
  Vt vt(25, 80);
  vt.feed(frame());
  EXPECT_TRUE(vt.cell(3, 3).attrs.blink);
  EXPECT_FALSE(vt.cell(4, 3).attrs.blink);
}

}  // namespace
