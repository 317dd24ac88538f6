#include <gtest/gtest.h>

#include "platform/hosts/headless/headless_host.h"
#include "platform/console_services.h"
#include "platform/video_services.h"

TEST(Vga, Mode3DacIsTheRgbRGBPalette) {
  const DacTable t = mode3_dac();
  struct Case { int index; int r, g, b; } cases[] = {
      {0, 0, 0, 0}, {1, 0, 0, 42}, {7, 42, 42, 42}, {0x14, 42, 21, 0}, {0x38, 21, 21, 21}, {0x3F, 63, 63, 63}, {64, 0, 0, 0}, {255, 0, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(t[3 * c.index], c.r) << c.index;
    EXPECT_EQ(t[3 * c.index + 1], c.g) << c.index;
    EXPECT_EQ(t[3 * c.index + 2], c.b) << c.index;
  }
}

TEST(Vga, StatusRegisterFollowsFrameTiming) {
  const FrameTiming mode3;
  struct Case { Ticks t; std::uint8_t v; } cases[] = {
      {0, 0x00},
      {720, 0x00},                                 // horizontal blanking is not shown
      {VISIBLE_LINES * DOTS_PER_LINE - 1, 0x00},
      {VISIBLE_LINES * DOTS_PER_LINE, 0x01},       // vertical blanking
      {RETRACE_START - 1, 0x01},                   // vertical blanking, no retrace yet
      {RETRACE_START, 0x09},
      {RETRACE_END - 1, 0x09},
      {RETRACE_END, 0x01},
      {TICKS_PER_FRAME - 1, 0x01},
      {TICKS_PER_FRAME, 0x00},
      {TICKS_PER_FRAME + RETRACE_START, 0x09},
  };
  for (const auto& c : cases) EXPECT_EQ(mode3.status(c.t), c.v) << c.t;
  // Every edge found is a real change, and nothing changes before it.
  for (Ticks t : {Ticks{0}, Ticks{719}, Ticks{1000}, RETRACE_START - 5, RETRACE_START + 3, RETRACE_END + 10}) {
    const Ticks e = mode3.next_status_edge(t);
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
  const double hz = double(g_rises.size() - 1) * DOT_CLOCK_HZ / double(g_rises.back() - g_rises.front());
  EXPECT_NEAR(hz, 70.09, 0.01);
  for (std::size_t i = 0; i < g_rises.size(); ++i) {
    // The poll sees the rise within one access of the edge, as a busy loop would.
    const Ticks in_frame = g_rises[i] % TICKS_PER_FRAME;
    EXPECT_GE(in_frame, RETRACE_START);
    EXPECT_LE(in_frame, RETRACE_START + PORT_ACCESS_TICKS);
  }
}

namespace {
void rosterview_order_writes() {
  // Wait for retrace, then its end; start address in the display period; preset row scan and
  // panning at the next retrace.
  while (!(port_read(0x3DA) & 8)) {}
  while (port_read(0x3DA) & 8) {}
  port_write(0x3D4, 0x0D);
  port_write(0x3D5, 80);
  port_write(0x3D4, 0x0C);
  port_write(0x3D5, 0);
  while (!(port_read(0x3DA) & 8)) {}
  port_write(0x3D4, 0x08);
  port_write(0x3D5, 1);
  port_read(0x3DA);
  port_write(0x3C0, 0x33);
  port_write(0x3C0, 3);
  delay_ms(50);
}
void start_address_in_retrace() {
  while (!(port_read(0x3DA) & 8)) {}
  port_write(0x3D4, 0x0D);
  port_write(0x3D5, 160);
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
void port_edge_cases() {
  // Unknown ports read as FFh and take writes harmlessly; a DAC range past 255 is clipped.
  if (port_read(0x1234) != 0xFF) halt_program(1);
  port_write(0x1234, 0x55);
  std::uint8_t buf[768 * 2] = {};
  read_dac_block(250, 100, buf);
  for (int i = 18; i < 768 * 2; ++i)
    if (buf[i] != 0) halt_program(2);
  write_dac_block(300, 1, buf);
  read_dac_block(0, 256, buf);
  const DacTable expect = mode3_dac();
  for (int i = 0; i < 768; ++i)
    if (buf[i] != expect[i]) halt_program(3);
  // DAC ports, auto-incrementing.
  port_write(0x3C8, 5);
  port_write(0x3C9, 1);
  port_write(0x3C9, 2);
  port_write(0x3C9, 3);
  port_write(0x3C9, 4);
  port_write(0x3C7, 5);
  if (port_read(0x3C9) != 1 || port_read(0x3C9) != 2 || port_read(0x3C9) != 3 || port_read(0x3C9) != 4)
    halt_program(4);
  halt_program(0);
}
}  // namespace

TEST(Vga, PortAndDacEdgeCases) {
  HeadlessHost host;
  EXPECT_EQ(host.run(port_edge_cases), 0);
}
