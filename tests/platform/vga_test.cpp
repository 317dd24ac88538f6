// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/services/console_services.h"
#include "platform/services/video_services.h"
#include "platform/hosts/headless/headless_host.h"

// Checks the emulated VGA card in two ways. Some tests call the palette and FrameTiming
// calculations directly with chosen registers or tick values. Others run a small program under
// HeadlessHost that polls or writes ports, then examine the frames and port writes the host
// recorded, or globals the program filled. Those programs take no arguments and return nothing, so
// g_rises, g_blanks and g_seen carry their results out; the two tick lists grow by appending and
// must be cleared before each run. Times are dot-clock ticks, 404,100 to a frame of 449 lines.
TEST(Vga, Mode3DacIsTheRgbRGBPalette) {
  const DacTable t = mode3_dac();
  struct Case {
    std::size_t index;
    int r, g, b;
  } cases[] = {{0, 0, 0, 0},       {1, 0, 0, 42},      {7, 42, 42, 42}, {0x14, 42, 21, 0},
               {0x38, 21, 21, 21}, {0x3F, 63, 63, 63}, {64, 0, 0, 0},   {255, 0, 0, 0}};
  // Bits 0-2 of the index add 42 to blue, green and red, bits 3-5 add 21 in the same order. 0x14
  // sets bits 2 and 4, giving red 42 and green 21. The pattern ends at register 63, so 64 and 255
  // are black.
  for (const auto& c : cases) {
    EXPECT_EQ(t[3 * c.index], c.r) << c.index;
    EXPECT_EQ(t[3 * c.index + 1], c.g) << c.index;
    EXPECT_EQ(t[3 * c.index + 2], c.b) << c.index;
  }
}

TEST(Vga, StatusRegisterFollowsFrameTiming) {
  const FrameTiming mode3;
  struct Case {
    Ticks t;
    std::uint8_t v;
  } cases[] = {
      {0, 0x00},
      {720, 0x00},  // horizontal blanking is not shown
      {VISIBLE_LINES * DOTS_PER_LINE - 1, 0x00},
      {VISIBLE_LINES * DOTS_PER_LINE, 0x01},  // vertical blanking
      {RETRACE_START - 1, 0x01},              // vertical blanking, no retrace yet
      {RETRACE_START, 0x09},
      {RETRACE_END - 1, 0x09},
      {RETRACE_END, 0x01},
      {TICKS_PER_FRAME - 1, 0x01},
      {TICKS_PER_FRAME, 0x00},
      {TICKS_PER_FRAME + RETRACE_START, 0x09},
  };
  // Bit 0 marks vertical blanking and bit 3 the retrace within it, so the value goes 0, 1, 9, 1
  // and back to 0 at the next frame.
  for (const auto& c : cases) EXPECT_EQ(mode3.status(c.t), c.v) << c.t;
  // Every edge found is a real change, and nothing changes before it.
  for (Ticks t : {Ticks{0}, Ticks{719}, Ticks{1000}, RETRACE_START - 5, RETRACE_START + 3, RETRACE_END + 10}) {
    const Ticks e = mode3.next_status_edge(t);
    // An edge must lie strictly after the time asked about; a caller stepping from edge to edge
    // would otherwise stand still. The start at RETRACE_END + 10 has its next edge at the frame
    // boundary, so the search must carry over into the next frame.
    ASSERT_GT(e, t);
    EXPECT_NE(mode3.status(e), mode3.status(e - 1)) << t;
    for (Ticks s = t; s < e; s += 97) EXPECT_EQ(mode3.status(s), mode3.status(t)) << t;
  }
}

namespace {
std::vector<Ticks> g_rises;
void count_retraces() {
  // Ten emulated seconds of a plain busy poll, noting each rise of bit 3.
  bool was = false;
  Machine& m = Machine::current();
  while (m.now() < ms_to_ticks(10'000)) {
    // The time is taken after the read, so a recorded rise can trail the true edge by up to one
    // port access.
    const bool now = (port_read(0x3DA) & 8) != 0;
    if (now && !was) g_rises.push_back(m.now());
    was = now;
  }
}
}  // namespace

TEST(Vga, RetraceRisesOncePerFrameAtSeventyHertz) {
  g_rises.clear();
  HeadlessHost host({}, {.record_frames = false, .record_ports = false});
  ASSERT_EQ(host.run(count_retraces), 0);
  ASSERT_GT(g_rises.size(), 2u);
  // N rises enclose N - 1 frames. The expected rate is 28,322,000 / 404,100 = 70.087 Hz, within
  // the 0.01 allowed around 70.09.
  const double hz = double(g_rises.size() - 1) * DOT_CLOCK_HZ / double(g_rises.back() - g_rises.front());
  EXPECT_NEAR(hz, 70.09, 0.01);
  for (const Ticks rise : g_rises) {
    // The poll sees the rise within one access of the edge, as a busy loop would.
    const Ticks in_frame = rise % TICKS_PER_FRAME;
    EXPECT_GE(in_frame, RETRACE_START);
    EXPECT_LE(in_frame, RETRACE_START + PORT_ACCESS_TICKS);
  }
}

namespace {
void rosterview_order_writes() {
  // Wait for retrace, then its end; start address in the display period; preset row scan and
  // panning at the next retrace.
  while (!(port_read(0x3DA) & 8)) {
  }
  while (port_read(0x3DA) & 8) {
  }
  port_write(0x3D4, 0x0D);
  port_write(0x3D5, 80);
  port_write(0x3D4, 0x0C);
  port_write(0x3D5, 0);
  while (!(port_read(0x3DA) & 8)) {
  }
  port_write(0x3D4, 0x08);
  port_write(0x3D5, 1);
  // Reading 3DAh resets the attribute controller's flip-flop, so the next write to 3C0h is taken
  // as an index and the one after as data. Index 33h is register 13h, pel panning, with bit 5 set
  // to keep the display on.
  port_read(0x3DA);
  port_write(0x3C0, 0x33);
  port_write(0x3C0, 3);
  delay_ms(50);
}
void start_address_in_retrace() {
  while (!(port_read(0x3DA) & 8)) {
  }
  port_write(0x3D4, 0x0D);
  // This has to stay the last port write: the test takes its time from the end of port_writes.
  // Only the low byte changes, so the new start is cell 160, two rows down.
  port_write(0x3D5, 160);
  // 50 ms is about three and a half frames of 14.27 ms, enough for the two frames after the write
  // that the test compares.
  delay_ms(50);
}
}  // namespace

TEST(Vga, LatchesTakeRegistersWhereTheCardDoes) {
  HeadlessHost host;
  ASSERT_EQ(host.run(rosterview_order_writes), 0);
  // The first frame after the writes shows the start address and scan together.
  bool seen_new = false;
  for (const auto& f : host.frames) {
    const bool new_start = f.display.start_address == 80;
    const bool new_scan = f.display.preset_row_scan == 1;
    // A frame with only one of the two values would show the picture jumping by part of a row, so
    // they must change in the same frame.
    EXPECT_EQ(new_start, new_scan) << "frame " << f.number;
    if (new_start) {
      seen_new = true;
      EXPECT_EQ(f.display.pel_panning, 3);
    }
  }
  EXPECT_TRUE(seen_new);

  HeadlessHost late;
  ASSERT_EQ(late.run(start_address_in_retrace), 0);
  // Written after the retrace began: the next frame still shows the old start, the one after the new.
  const Ticks written = late.port_writes.back().at;
  std::vector<std::uint16_t> after;
  for (const auto& f : late.frames)
    if (f.at > written) after.push_back(f.display.start_address);
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after[0], 0);
  EXPECT_EQ(after[1], 160);
}

namespace {
// DAC components have six bits, at most 63, so this filler cannot be mistaken for a value that was
// read.
constexpr std::uint8_t UNTOUCHED = 0xAA;
// Registers 250-255 as the program sets them before reading past the end.
constexpr std::array<std::uint8_t, 18> TOP_SIX = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

struct PortEdgeSeen {
  std::uint8_t unknown_port = 0;
  // An unclipped read of 100 registers would store 300 bytes; the array is large enough to hold
  // them, so an overrun shows up as changed filler and not as damage to other memory.
  std::array<std::uint8_t, 768 * 2> clipped_read{};
  std::array<std::uint8_t, 768> dac_after_bad_write{};
  std::array<std::uint8_t, 4> dac_port_reads{};
};
PortEdgeSeen g_seen;

void port_edge_cases() {
  g_seen.unknown_port = port_read(0x1234);
  port_write(0x1234, 0x55);
  write_dac_block(250, 6, TOP_SIX.data());
  g_seen.clipped_read.fill(UNTOUCHED);
  read_dac_block(250, 100, g_seen.clipped_read.data());
  const std::uint8_t white[3] = {63, 63, 63};
  write_dac_block(300, 1, white);
  // The whole table is read before the port writes below alter registers 5 and 6, so it reflects
  // the block writes alone.
  read_dac_block(0, 256, g_seen.dac_after_bad_write.data());
  // DAC ports, auto-incrementing.
  port_write(0x3C8, 5);
  for (int v : {1, 2, 3, 4}) port_write(0x3C9, static_cast<std::uint8_t>(v));
  port_write(0x3C7, 5);
  // Three reads finish register 5 with 1, 2, 3; the fourth must come from the red of register 6
  // and give 4.
  for (auto& v : g_seen.dac_port_reads) v = port_read(0x3C9);
}
}  // namespace

TEST(Vga, PortAndDacEdgeCases) {
  HeadlessHost host;
  ASSERT_EQ(host.run(port_edge_cases), 0);
  EXPECT_EQ(g_seen.unknown_port, 0xFF) << "an unknown port reads as FFh";
  EXPECT_TRUE(std::equal(TOP_SIX.begin(), TOP_SIX.end(), g_seen.clipped_read.begin()))
      << "a block read from 250 gives registers 250-255";
  EXPECT_TRUE(std::all_of(g_seen.clipped_read.begin() + 18, g_seen.clipped_read.end(), [](std::uint8_t v) {
    return v == UNTOUCHED;
  })) << "a block read past register 255 writes nothing beyond it";
  // The write at 250 must have taken effect and the one at 300 must not. Had 300 wrapped to 300 -
  // 256 = 44, that register would now be white and differ from the mode 3 table.
  DacTable expect = mode3_dac();
  std::copy(TOP_SIX.begin(), TOP_SIX.end(), expect.end() - 18);
  EXPECT_TRUE(std::equal(expect.begin(), expect.end(), g_seen.dac_after_bad_write.begin()))
      << "a block write starting past 255 changes nothing";
  EXPECT_EQ(g_seen.dac_port_reads, (std::array<std::uint8_t, 4>{1, 2, 3, 4}))
      << "the DAC data port reads back what was written, auto-incrementing across registers";
}

namespace {
CrtcRegisters crtc_of(const VgaAdapter& vga) {
  CrtcRegisters r{};
  for (std::uint8_t i = 0; i < crtc::COUNT; ++i) r[i] = vga.crtc_reg(i);
  return r;
}
}  // namespace

TEST(Vga, FrameTimingComesFromTheCrtcRegisters) {
  struct Case {
    const char* what;
    int char_height, lines;
    std::uint8_t overflow, max_scan_line;  // 0: as set
    FrameTiming expect;
  } cases[] = {
      {"400 lines, 16-line font", 16, 400, 0, 0, {449, 400, 406, 441, 412, 414}},
      {"400 lines, 8-line font", 8, 400, 0, 0, {449, 400, 406, 441, 412, 414}},
      {"350 lines, 8-line font", 8, 350, 0, 0, {449, 350, 355, 442, 387, 389}},
      // Every overflow bit and the blank start's bit 9 in the maximum scan line register.
      {"all bits 8 and 9", 16, 400, 0xFF, 0x6F, {961, 912, 918, 953, 924, 926}},
  };
  for (const auto& c : cases) {
    VgaAdapter vga;
    vga.set_mode3(c.char_height, c.lines);
    // The overrides come after set_mode3, which sets up the registers they replace. Mode 3 already
    // has bit 8 set in these line counts, so turning on bit 9 raises each figure by 512: 449
    // becomes 961 and 400 becomes 912.
    if (c.overflow) vga.set_crtc_reg(crtc::OVERFLOW_REG, c.overflow);
    if (c.max_scan_line) vga.set_crtc_reg(crtc::MAX_SCAN_LINE, c.max_scan_line);
    EXPECT_EQ(FrameTiming::from_crtc(crtc_of(vga)), c.expect) << c.what;
  }
  // Mode 3's registers give the clock's own frame and the figures the rest of the code uses.
  VgaAdapter mode3;
  EXPECT_EQ(FrameTiming::from_crtc(crtc_of(mode3)), FrameTiming{});
  EXPECT_EQ(FrameTiming::from_crtc(crtc_of(mode3)).frame_ticks(), TICKS_PER_FRAME);
}

TEST(Vga, StatusRegisterOf350LineFrame) {
  VgaAdapter vga;
  vga.set_mode3(8, 350);
  const FrameTiming t = FrameTiming::from_crtc(crtc_of(vga));
  struct Case {
    int line;
    std::uint8_t v;
  } cases[] = {
      {0, 0x00},   {349, 0x00}, {350, 0x01}, {386, 0x01}, {387, 0x09},
      {388, 0x09}, {389, 0x01}, {400, 0x01}, {448, 0x01}, {449, 0x00},
  };
  for (const auto& c : cases) EXPECT_EQ(t.status(c.line * DOTS_PER_LINE), c.v) << c.line;
  for (Ticks from : {Ticks{0}, Ticks{350 * DOTS_PER_LINE}, Ticks{387 * DOTS_PER_LINE}, Ticks{389 * DOTS_PER_LINE}}) {
    const Ticks e = t.next_status_edge(from);
    EXPECT_NE(t.status(e), t.status(e - 1)) << from;
  }
  EXPECT_EQ(t.next_status_edge(0), 350 * DOTS_PER_LINE);
  EXPECT_EQ(t.next_status_edge(351 * DOTS_PER_LINE), 387 * DOTS_PER_LINE);
}

namespace {
std::vector<Ticks> g_blanks;
void count_retraces_and_blanks() {
  // A busy poll of both bits for two emulated seconds.
  std::uint8_t was = 0;
  Machine& m = Machine::current();
  while (m.now() < ms_to_ticks(2'000)) {
    const std::uint8_t now = port_read(0x3DA);
    if ((now & 8) && !(was & 8)) g_rises.push_back(m.now());
    // Blanking surrounds the retrace, so bit 0 stays set from 1 through 9 and back to 1 and is
    // counted once a frame.
    if ((now & 1) && !(was & 1)) g_blanks.push_back(m.now());
    was = now;
  }
}
}  // namespace

TEST(Vga, FortyThreeRowScreenRetracesAtItsOwnLine) {
  struct Case {
    int rows;
    Ticks display_end, retrace;
  } cases[] = {
      {25, 400 * DOTS_PER_LINE, 412 * DOTS_PER_LINE},
      {50, 400 * DOTS_PER_LINE, 412 * DOTS_PER_LINE},
      {43, 350 * DOTS_PER_LINE, 387 * DOTS_PER_LINE},
  };
  for (const auto& c : cases) {
    g_rises.clear();
    g_blanks.clear();
    HeadlessHost host({.rows = c.rows}, {.record_frames = true, .record_ports = false});
    ASSERT_EQ(host.run(count_retraces_and_blanks), 0) << c.rows;
    ASSERT_GT(g_rises.size(), 100u) << c.rows;
    // Equal counts let entry i of both lists stand for the same frame. Two seconds are 140.17
    // frames, so polling stops while a picture is being displayed and not between a blank and its
    // retrace.
    ASSERT_EQ(g_blanks.size(), g_rises.size()) << c.rows;
    for (std::size_t i = 0; i < g_rises.size(); ++i) {
      // Rounding the rise down to a frame start gives the base for both checks; a blank paired
      // with the wrong frame would miss its range by a whole frame.
      const Ticks frame = g_rises[i] - g_rises[i] % TICKS_PER_FRAME;
      EXPECT_GE(g_rises[i] - frame, c.retrace) << c.rows;
      EXPECT_LE(g_rises[i] - frame, c.retrace + PORT_ACCESS_TICKS) << c.rows;
      EXPECT_GE(g_blanks[i] - frame, c.display_end) << c.rows;
      EXPECT_LE(g_blanks[i] - frame, c.display_end + PORT_ACCESS_TICKS) << c.rows;
    }
    // Frames still come every 449 lines.
    ASSERT_GT(host.frames.size(), 2u);
    EXPECT_EQ(host.frames[1].at - host.frames[0].at, TICKS_PER_FRAME) << c.rows;
    // With 43 rows, 350 lines of 8-line characters make 43 full rows and leave 6 lines over.
    EXPECT_EQ(host.frames.back().display.rows(), c.rows) << c.rows;
  }
}
