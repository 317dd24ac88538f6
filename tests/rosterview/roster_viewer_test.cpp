// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/hosts/headless/headless_host.h"
#include "rosterview/roster_picture.h"
#include "rosterview/rosterview.h"
#include "tests/support/keystroke_printer.h"

namespace {

// The scan line of text memory a frame shows at its top.
int origin_of(const DisplayState& d) { return d.start_address / d.columns() * d.char_height() + d.preset_row_scan; }

// One origin per recorded frame, starting at index from. A from beyond the last frame gives an
// empty list.
std::vector<int> origins(const HeadlessHost& host, std::size_t from = 0) {
  std::vector<int> out;
  for (std::size_t i = from; i < host.frames.size(); ++i) out.push_back(origin_of(host.frames[i].display));
  return out;
}

// Index of the first frame after the first preset row scan write: the first whose origin
// the viewer chose rather than the mode set.
std::size_t first_programmed_frame(const HeadlessHost& host) {
  // Stays -1 when no such write is found, and then no frame at tick 0 or later is skipped.
  Ticks first_preset = -1;
  // Stops one short of the end because the index write that is looked for has a data write after
  // it.
  for (std::size_t i = 0; i + 1 < host.port_writes.size(); ++i)
    if (host.port_writes[i].port == 0x3D4 && host.port_writes[i].value == 0x08) {
      first_preset = host.port_writes[i].at;
      break;
    }
  std::size_t i = 0;
  while (i < host.frames.size() && host.frames[i].at <= first_preset) ++i;
  // Equals frames.size() when no frame follows the write, so callers check the index before they
  // use it.
  return i;
}

}  // namespace

TEST(RosterViewer, ShowsThePictureWithoutCursorAndStartsAtZeroOneOneTwo) {
  HeadlessHost host;
  // The key comes late enough for several frames to be shown before it ends the run.
  host.key(ms_to_ticks(200), keys::ch('x'));
  ASSERT_EQ(host.run(run_roster_viewer), 0);

  const std::size_t first = first_programmed_frame(host);
  // The five origins compared below need frames first to first + 4.
  ASSERT_LT(first + 4, host.frames.size());
  const std::vector<int> seen = origins(host, first);
  EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 5), (std::vector<int>{0, 1, 1, 2, 3}));

  const DisplayState& d = host.frames[first].display;
  EXPECT_FALSE(d.cursor_visible());
  EXPECT_EQ(d.pel_panning, 0);
  ASSERT_TRUE(d.text);
  // The picture must lie at the very start of text memory, characters and attributes alike, for
  // origin 0 to show its top.
  EXPECT_EQ(std::memcmp(d.text->data(), ROSTER_PICTURE.data(), ROSTER_PICTURE.size()), 0);
}

TEST(RosterViewer, BouncesBetweenOneAndThreeFortyOneOneScanLinePerFrame) {
  constexpr int FRAMES = 30'000;
  // Without the port log first_programmed_frame has nothing to search, so this test finds the
  // start of the motion from the origins themselves.
  HeadlessHost host({}, {.record_frames = true, .record_ports = false});
  host.key(FRAMES * TICKS_PER_FRAME, keys::ch(' '));
  ASSERT_EQ(host.run(run_roster_viewer), 0);
  ASSERT_GE(host.frames.size(), static_cast<std::size_t>(FRAMES));

  // A frame missing from the record could hide a jump of two scan lines or a standstill, so the
  // numbers must run without a gap.
  for (std::size_t i = 1; i < host.frames.size(); ++i)
    ASSERT_EQ(host.frames[i].number, host.frames[i - 1].number + 1) << i;

  const std::vector<int> all = origins(host);
  // The mode's own origin 0 until the first programmed frame, which shows 0 as well.
  const auto first_one = std::find(all.begin(), all.end(), 1);
  ASSERT_NE(first_one, all.end());
  // Bounds the wait before the motion starts. Otherwise a long standstill at 0 would pass the
  // check below.
  ASSERT_LE(first_one - all.begin(), 5);
  ASSERT_TRUE(std::all_of(all.begin(), first_one, [](int o) { return o == 0; }));
  const std::vector<int> s(first_one, all.end());

  ASSERT_EQ(s[0], 1);
  // The origin rests at 1 for two frames at the start only. s[0] is that extra frame and s[1]
  // begins the regular cycle.
  ASSERT_EQ(s[1], 1);
  // Exactly one line each frame, up or down, so there is no pause at the turning points either.
  for (std::size_t i = 2; i < s.size(); ++i) ASSERT_EQ(std::abs(s[i] - s[i - 1]), 1) << "frame " << i;
  // From 1 to 341 is 340 steps and the way back another 340, which makes the period 680: s[1] is
  // 1, s[341] is 341 and s[681] is 1 again.
  for (std::size_t i = 1; i + 680 < s.size(); ++i) ASSERT_EQ(s[i + 680], s[i]) << "frame " << i;

  std::map<int, int> shown;
  // Counts one full period, s[1] to s[680]. Each end is met once and the 339 origins between them
  // twice, once each way: 2 + 678 = 680.
  for (std::size_t i = 1; i < 681; ++i) ++shown[s[i]];
  EXPECT_EQ(shown.begin()->first, 1);
  EXPECT_EQ(shown.rbegin()->first, 341);
  EXPECT_EQ(shown.size(), 341u);
  for (const auto& [origin, count] : shown) EXPECT_EQ(count, (origin == 1 || origin == 341) ? 1 : 2) << origin;

  // The key that ended it is left for whatever runs next.
  EXPECT_EQ(host.machine().keyboard().size(), 1u);
}

TEST(RosterViewer, AKeyWaitingAtTheStartEndsItAfterOneFrameInModeThree) {
  // Whatever text mode the shell left, the viewer ends in mode 3.
  for (std::uint8_t mode : std::initializer_list<std::uint8_t>{3, 7}) {
    SCOPED_TRACE(testing::Message() << "started in mode " << int(mode));
    HeadlessHost host(MachineConfig{.initial_mode = mode});
    // Due at tick 0, so the key is there before the viewer first looks.
    host.key(0, keys::ch('k'));
    ASSERT_EQ(host.run(run_roster_viewer), 0);
    // One pass of the loop, putting origin 0 in place.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    // Drops the times, leaving only which port got which value and in what order.
    for (const auto& w : host.port_writes) writes.emplace_back(w.port, w.value);
    // The list is the whole log, so a second pass of the loop would fail here. The order is start
    // address low and high, preset row scan, then pel panning. Index 33h is register 13h with bit
    // 5 set, which keeps the display on.
    EXPECT_EQ(writes, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{0x3D4, 0x0D},
                                                                           {0x3D5, 0},
                                                                           {0x3D4, 0x0C},
                                                                           {0x3D5, 0},
                                                                           {0x3D4, 0x08},
                                                                           {0x3D5, 0},
                                                                           {0x3C0, 0x33},
                                                                           {0x3C0, 0}}));

    Machine& m = host.machine();
    // The viewer notices the key without taking it.
    ASSERT_EQ(m.keyboard().size(), 1u);
    EXPECT_EQ(m.keyboard().pop()->ch, 'k');
    // Mode 3 again: normal cursor, origin reset, text memory cleared.
    EXPECT_EQ(m.bios().byte(bda::MODE), 3);
    // The high byte is the cursor's first scan line and the low byte its last.
    EXPECT_EQ(m.bios().byte(bda::CURSOR_SHAPE + 1), 0x06);
    EXPECT_EQ(m.bios().byte(bda::CURSOR_SHAPE), 0x07);
    EXPECT_EQ(m.vga().start_address(), 0);
    EXPECT_EQ(m.vga().crtc_reg(0x08), 0);
    EXPECT_EQ(host.screen_row(0), std::string(80, ' '));
  }
}

TEST(RosterViewer, FiftyRowsShowBlanksBelowThePicture) {
  HeadlessHost host(MachineConfig{.rows = 50});
  host.key(ms_to_ticks(100), keys::ch('x'));
  ASSERT_EQ(host.run(run_roster_viewer), 0);

  const std::size_t first = first_programmed_frame(host);
  ASSERT_LT(first + 4, host.frames.size());
  const std::vector<int> seen = origins(host, first);
  EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 4), (std::vector<int>{0, 1, 1, 2}));

  const TextMemory& text = *host.frames[first].display.text;
  EXPECT_EQ(std::memcmp(text.data(), ROSTER_PICTURE.data(), ROSTER_PICTURE.size()), 0);
  // The picture ends at ROSTER_ROWS, so the rows from there to 49 belong to no part of it and must
  // hold blanks in bright white on black.
  for (int row = int{ROSTER_ROWS}; row < 50; ++row)
    for (int col = 0; col < 80; ++col) {
      // text_offset gives the character's byte, and the attribute is the byte after it.
      ASSERT_EQ(text[text_offset(col, row)], ' ') << row << "," << col;
      ASSERT_EQ(text[text_offset(col, row) + 1], 0x0F) << row << "," << col;
    }
}

TEST(RosterViewer, CtrlBreakEndsItWithCaretC) {
  HeadlessHost host;
  host.break_at(ms_to_ticks(300));
  EXPECT_EQ(host.run(run_roster_viewer), 255);
  EXPECT_EQ(host.standard_output_text, "^C\r\n");
  // The break leaves no key behind, unlike the keys that end the viewer in the tests above.
  EXPECT_TRUE(host.machine().keyboard().empty());
  // The caret and C are on the screen too, at the top left, and not only in the standard output.
  EXPECT_EQ(host.screen_row(0).substr(0, 2), "^C");
}
