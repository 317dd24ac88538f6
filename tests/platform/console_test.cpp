// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <functional>

#include "platform/services/console.h"
#include "platform/services/console_services.h"
#include "platform/services/video_services.h"
#include "platform/hosts/headless/headless_host.h"
#include "tests/support/keystroke_printer.h"
#include "tests/support/shell_screen.h"

namespace {

// Runs `body` as a program on a fresh headless machine.
std::function<void()> g_body;
// Captures nothing itself and reaches the lambda of the test through g_body. The console is
// started first, so each body finds its window and attribute set up.
void body_entry() {
  start_console();
  g_body();
}

// Owns the host, which outlives the run: tests script keys on it before go() and read its screen,
// bells and tones afterwards.
struct Program {
  explicit Program(const MachineConfig& config = {}) : host(config) {}
  int go(std::function<void()> body) {
    // Has to be set before the run, which calls it through body_entry. There is one g_body for all
    // programs, so runs follow each other and do not nest.
    g_body = std::move(body);
    return host.run(body_entry);
  }
  HeadlessHost host;
};

}  // namespace

TEST(Console, OutputRules) {
  Program r;
  std::uint8_t x_after_bs = 0, y_after_lf = 0, x_after_lf = 0, x_after_bell = 0;
  ASSERT_EQ(r.go([&] {
    write_char(8);  // at the left edge: stays
    x_after_bs = where_x();
    write_text("ab");
    write_char(10);  // one row down, same column
    x_after_lf = where_x();
    y_after_lf = where_y();
    write_char(7);
    x_after_bell = where_x();
    // Back to column 1 of row 2, where Z moves the cursor to column 2. The first backspace returns
    // to column 1, the second stays there, and the 0 lands on the Z.
    write_char(13);
    write_text("Z");
    write_char(8);
    write_char(8);
    write_char(0);  // code 0 is a glyph
  }),
            0);
  EXPECT_EQ(x_after_bs, 1);
  EXPECT_EQ(x_after_lf, 3);
  EXPECT_EQ(y_after_lf, 2);
  EXPECT_EQ(x_after_bell, 3);
  EXPECT_EQ(r.host.bells, 1);
  EXPECT_EQ(r.host.screen_row(0).substr(0, 2), "ab");
  EXPECT_EQ(r.host.char_at(0, 1), 0);  // Backspace erased nothing, the 0 overwrote the Z
}

TEST(Console, WrapAndScroll) {
  Program r;
  std::uint8_t x = 0, y = 0;
  ASSERT_EQ(r.go([&] {
    text_color(14);
    text_background(1);
    clear_screen();
    goto_xy(80, 25);
    write_text("!");  // last cell: wraps below the bottom, so the window scrolls
    x = where_x();
    y = where_y();
    write_text("next");
  }),
            0);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 25);
  // The console counts cells from 1 and the host from 0. The mark was written at (80, 25), which
  // is cell (79, 24), and the scroll moved it up to row 23.
  EXPECT_EQ(r.host.char_at(79, 23), '!');
  EXPECT_EQ(r.host.screen_row(24).substr(0, 5), "next ");
  // Column 60 lies beyond "next", so only the scroll can have filled it. The attribute is
  // background 1 in the high half and colour 14 in the low half: 0x1E.
  EXPECT_EQ(r.host.attr_at(60, 24), 0x1E);  // the new row blank in the text attribute
}

TEST(Console, GotoOutsideWindowDoesNothing) {
  Program r;
  std::vector<std::pair<int, int>> seen;
  ASSERT_EQ(r.go([&] {
    goto_xy(10, 5);
    // One case for each way out of an 80 by 25 window: a row too far down, column 0, row 0, column
    // 81 and row 26. Each must leave the cursor at (10, 5).
    for (auto [c, row] : {std::pair{24, 38}, {0, 5}, {5, 0}, {81, 1}, {1, 26}}) {
      goto_xy(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(row));
      seen.emplace_back(where_x(), where_y());
    }
    goto_xy(80, 25);
    seen.emplace_back(where_x(), where_y());
  }),
            0);
  // Stops before the last entry, which belongs to the valid jump to the corner.
  for (std::size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], (std::pair{10, 5})) << i;
  EXPECT_EQ(seen.back(), (std::pair{80, 25}));

  // The jump to (24, 38) refused above is valid here, so the limit follows the height of the
  // screen and is no fixed 25.
  Program tall({.rows = 50});
  std::uint8_t y = 0;
  ASSERT_EQ(tall.go([&] {
    goto_xy(24, 38);
    y = where_y();
  }),
            0);
  EXPECT_EQ(y, 38);
}

TEST(Console, TextAttributeRules) {
  struct Case {
    // A colour gives its low four bits, and a value above 15 sets blink: 20 is 0x14, hence 4 with
    // 0x80, or 0x84. A background gives three bits and leaves blink alone: 9 becomes 1, and 7
    // after colour 0x80 gives 0xF0.
    std::uint8_t start, color, background, expect;
  } cases[] = {{0x07, 15, 0, 0x0F}, {0x07, 20, 0, 0x84}, {0x00, 3, 9, 0x13}, {0x9F, 2, 4, 0x42}, {0x07, 0x80, 7, 0xF0}};
  for (const auto& c : cases) {
    Program r;
    // Has to be done before the run, because start-up takes its first attribute from the screen it
    // finds.
    leave_shell_screen(r.host.machine(), "C:\\>", c.start);
    std::uint8_t got = 0;
    ASSERT_EQ(r.go([&] {
      text_color(c.color);
      text_background(c.background);
      got = console_state(Machine::current()).attribute;
    }),
              0);
    EXPECT_EQ(got, c.expect) << int(c.start) << " " << int(c.color) << " " << int(c.background);
  }
  // The start value is the cell under the cursor, blink cleared.
  Program r;
  leave_shell_screen(r.host.machine(), "C:\\>appform\n", 0x9E);
  std::uint8_t start = 0;
  ASSERT_EQ(r.go([&] { start = console_state(Machine::current()).attribute; }), 0);
  // 0x9E without bit 7 is 0x1E.
  EXPECT_EQ(start, 0x1E);
}

TEST(Console, KeysAndExtendedKeys) {
  Program r;
  r.host.type(ms_to_ticks(10), "a");
  r.host.key(ms_to_ticks(20), keys::F1);
  r.host.key(ms_to_ticks(30), keys::ch(3));  // Ctrl-C read as a key is code 3
  std::vector<int> got;
  bool pressed_before = true, pressed_after_a = false, pressed_between = false;
  ASSERT_EQ(r.go([&] {
    pressed_before = key_pressed();
    // Time is now between the a at 10 ms and F1 at 20 ms, so just one key waits.
    delay_ms(15);
    pressed_after_a = key_pressed();
    pressed_after_a = pressed_after_a && key_pressed();  // consumes nothing
    got.push_back(read_key());
    got.push_back(read_key());  // waits for F1
    pressed_between = key_pressed();
    // An extended key takes two reads, a 0 and then its scan code, here 59 for F1. The read after
    // it waits for Ctrl-C at 30 ms.
    got.push_back(read_key());
    got.push_back(read_key());
  }),
            0);
  EXPECT_FALSE(pressed_before);
  EXPECT_TRUE(pressed_after_a);
  EXPECT_TRUE(pressed_between);  // the scan code still waits
  EXPECT_EQ(got, (std::vector<int>{'a', 0, 59, 3}));
}

TEST(Console, ReadLineEditing) {
  Program r;
  // Backspace turns abc into ab, d makes it abd, and Escape drops the whole line. Then xy is
  // typed, Left changes nothing, and z goes to the end: xyz.
  r.host.type(ms_to_ticks(10), "abc\bd\x1bxy");
  r.host.then_key(keys::LEFT);
  r.host.then_type("z\r");
  ShortString line;
  ASSERT_EQ(r.go([&] { line = read_line(); }), 0);
  EXPECT_EQ(std::string(line.view()), "xyz");
  EXPECT_EQ(r.host.screen_row(0).substr(0, 4), "xyz ");
  // The machine lives only as long as the run, so none is current once go() has returned.
  EXPECT_EQ(Machine::current_or_null(), nullptr);

  Program longline;
  longline.host.type(ms_to_ticks(10), std::string(130, 'q') + "\r", ms_to_ticks(1));
  ASSERT_EQ(longline.go([&] { line = read_line(); }), 0);
  EXPECT_EQ(line.size(), 126u);
  // The line holds 126 characters. The other 130 - 126 = 4 are refused with a bell each.
  EXPECT_EQ(longline.host.bells, 4);
}

TEST(Console, DelayAndSound) {
  Program r;
  Ticks before = 0, after = 0;
  ASSERT_EQ(r.go([&] {
    before = Machine::current().now();
    delay_ms(250);
    after = Machine::current().now();
    delay_ms(0);
    // A divisor for 18 Hz would be 1193182 / 18 = 66287, more than the 16 bits the timer takes.
    sound_on(18);  // too low: nothing
    sound_on(440);
    delay_ms(50);
    sound_off();
  }),
            0);
  EXPECT_EQ(after - before, ms_to_ticks(250));
  // One entry for 440 Hz and one of 0 Hz for the silence. The call with 18 left none.
  ASSERT_EQ(r.host.tones.size(), 2u);
  // The tone is what the divisor really gives: 1193182 / 440 is cut to 2711.
  EXPECT_EQ(r.host.tones[0].hz, 1193182u / 2711u);
  EXPECT_EQ(r.host.tones[1].hz, 0u);
  // Port accesses take emulated time themselves, so the tone may be a few of them off 50 ms.
  EXPECT_NEAR(double(r.host.tones[1].at - r.host.tones[0].at), double(ms_to_ticks(50)), 4 * PORT_ACCESS_TICKS);
  // The divisor reached channel 2 low byte first.
  std::vector<int> divisor_bytes;
  for (const auto& w : r.host.port_writes)
    if (w.port == 0x42) divisor_bytes.push_back(w.value);
  // 2711 is 0x0A97, so 0x97 goes out first and 0x0A second.
  EXPECT_EQ(divisor_bytes, (std::vector<int>{2711 & 0xFF, 2711 >> 8}));
}

TEST(Console, BreakStopsAtNextKeyReadOrOutput) {
  // A waiting break shows as a key; the next read discards the keys, writes ^C, exits 255.
  Program r;
  r.host.type(ms_to_ticks(5), "xy");
  r.host.break_at(ms_to_ticks(10));
  bool pressed = false;
  int after = 0;
  EXPECT_EQ(r.go([&] {
    // Both keys and the break arrive during this delay, which still runs to its end. It is
    // read_key that meets the break and does not return, so after stays 0.
    delay_ms(20);
    pressed = key_pressed();
    read_key();
    after = 1;
  }),
            255);
  EXPECT_TRUE(pressed);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(r.host.standard_output_text, "^C\r\n");
  EXPECT_EQ(r.host.screen_row(0).substr(0, 3), "^C ");
  EXPECT_TRUE(r.host.machine().keyboard().empty());

  Program out;
  out.host.break_at(ms_to_ticks(10));
  EXPECT_EQ(out.go([&] {
    write_text("one");
    delay_ms(20);
    // The break is met before any of this text is written, so ^C stands right behind "one".
    write_text("two");
  }),
            255);
  EXPECT_EQ(out.host.screen_row(0).substr(0, 6), "one^C ");

  Program at_end;
  at_end.host.break_at(ms_to_ticks(10));
  EXPECT_EQ(at_end.go([&] {
    delay_ms(20);
    // A break still waiting at the end wins over the program's own code 0.
    halt_program(0);
  }),
            255);
}

TEST(Console, RunEndsWhenScriptRunsOut) {
  Program r;
  // With no key left to come the read would wait for ever, so the host ends the run with -1 and
  // sets script_exhausted.
  EXPECT_EQ(r.go([&] { read_key(); }), -1);
  EXPECT_TRUE(r.host.script_exhausted);
}

TEST(Console, StartUpSetsTextModeAndWindow) {
  Program graphics({.initial_mode = 0x13});
  int mode = 0, width = 0;
  ASSERT_EQ(graphics.go([&] {
    // The word at 0x49 holds the video mode in its low byte. The mask drops the byte after it.
    mode = read_bios_word(0x49) & 0xFF;
    width = console_state(Machine::current()).window_width();
  }),
            0);
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(width, 80);

  Program tall({.rows = 43});
  int height = 0, char_height = 0;
  ASSERT_EQ(tall.go([&] {
    height = console_state(Machine::current()).window_height();
    char_height = read_bios_word(0x85);
  }),
            0);
  EXPECT_EQ(height, 43);
  EXPECT_EQ(char_height, 8);
}
