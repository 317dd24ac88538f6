// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/hosts/headless/headless_host.h"
#include "rosterview/smooth_scroll.h"

namespace {

struct Call {
  std::uint16_t height = 16;
  std::uint16_t y = 0, x = 0;
  Ticks at = 0;                     // when to call; 0: at once
  std::uint16_t crtc_port = 0x3D4;  // the BIOS data area's CRT controller port
};
Call g_call;
Ticks g_called_at = 0, g_returned_at = 0;

void call_once() {
  Machine& m = Machine::current();
  m.bios().set_word(bda::CHAR_HEIGHT, g_call.height);
  m.bios().set_word(bda::CRTC_PORT, g_call.crtc_port);
  if (g_call.at > m.now()) m.advance_to(g_call.at);
  g_called_at = m.now();
  set_scroll_origin(g_call.y, g_call.x);
  g_returned_at = m.now();
}

using Writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;

Writes writes_of(const HeadlessHost& host) {
  Writes w;
  for (const auto& p : host.port_writes) w.emplace_back(p.port, p.value);
  return w;
}

Writes expected_writes(std::uint16_t start, std::uint8_t scan, std::uint8_t pan, std::uint16_t base = 0x3D4) {
  const auto data = static_cast<std::uint16_t>(base + 1);
  return {{base, 0x0D},  {data, static_cast<std::uint8_t>(start)},
          {base, 0x0C},  {data, static_cast<std::uint8_t>(start >> 8)},
          {base, 0x08},  {data, scan},
          {0x3C0, 0x33}, {0x3C0, pan}};
}

}  // namespace

TEST(SmoothScroll, RegisterValuesForOrigins) {
  struct Case {
    std::uint16_t height, y, x;
    std::uint16_t start;
    std::uint8_t scan, pan;
  } cases[] = {
      {.height = 16, .y = 0, .x = 0, .start = 0, .scan = 0, .pan = 0},
      {.height = 16, .y = 17, .x = 0, .start = 80, .scan = 1, .pan = 0},
      {.height = 16, .y = 341, .x = 0, .start = 1680, .scan = 5, .pan = 0},
      {.height = 16, .y = 35, .x = 13, .start = 161, .scan = 3, .pan = 5},
      {.height = 14, .y = 341, .x = 0, .start = 24 * 80, .scan = 5, .pan = 0},
      // (65535 / 8) * 80 + 65535 / 8 = 663471, of which the low 16 bits are 8111.
      {.height = 8, .y = 65535, .x = 65535, .start = 8111, .scan = 7, .pan = 7},
      // A BIOS that keeps no character height: taken as 16.
      {.height = 0, .y = 17, .x = 0, .start = 80, .scan = 1, .pan = 0},
      {.height = 0, .y = 341, .x = 9, .start = 1681, .scan = 5, .pan = 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "height " << c.height << " y " << c.y << " x " << c.x);
    g_call = {.height = c.height, .y = c.y, .x = c.x};
    HeadlessHost host;
    ASSERT_EQ(host.run(call_once), 0);
    EXPECT_EQ(writes_of(host), expected_writes(c.start, c.scan, c.pan));
    // What the adapter now holds, and the index ports as the routine leaves them, read
    // through the ports as a program would: the CRT controller's index on the preset row
    // scan, and the attribute controller taking its next write as an index.
    Machine& m = host.machine();
    EXPECT_EQ(m.vga().start_address(), c.start);
    EXPECT_EQ(m.vga().crtc_reg(0x08), c.scan);
    EXPECT_EQ(m.vga().attr_reg(0x13), c.pan);
    EXPECT_EQ(m.port_in(0x3D4), 0x08);
    m.port_out(0x3C0, 0x31);
    EXPECT_EQ(m.port_in(0x3C0), 0x31);
  }
}

TEST(SmoothScroll, StartAddressInTheDisplayPeriodTheRestWhenTheNextRetraceBegins) {
  constexpr Ticks F = TICKS_PER_FRAME;
  // Called during a retrace, and during the display period before one: both return at the
  // start of the retrace of the following frame.
  for (Ticks called : {3 * F + RETRACE_START + 100, 3 * F + 5000}) {
    SCOPED_TRACE(testing::Message() << "called " << called % F << " ticks into a frame");
    g_call = {.height = 16, .y = 341, .x = 13, .at = called};
    HeadlessHost host;
    ASSERT_EQ(host.run(call_once), 0);
    ASSERT_EQ(g_called_at, called);
    const Ticks next_retrace = 4 * F + RETRACE_START;
    EXPECT_GE(g_returned_at, next_retrace);
    EXPECT_LT(g_returned_at, next_retrace + 10 * PORT_ACCESS_TICKS);

    ASSERT_EQ(host.port_writes.size(), 8u);
    for (std::size_t i = 0; i < 4; ++i) {  // start address low and high
      EXPECT_GE(host.port_writes[i].at, 3 * F + RETRACE_END) << i;
      EXPECT_LT(host.port_writes[i].at, next_retrace) << i;
    }
    for (std::size_t i = 4; i < 8; ++i) {  // preset row scan and pel panning
      EXPECT_GE(host.port_writes[i].at, next_retrace) << i;
      EXPECT_LT(host.port_writes[i].at, 4 * F + RETRACE_END) << i;
    }
  }
}

TEST(SmoothScroll, BackToBackCallsMoveTheOriginEveryFrame) {
  g_call = {.height = 16, .y = 0, .x = 0, .at = 2 * TICKS_PER_FRAME + 1000};
  HeadlessHost host;
  ASSERT_EQ(host.run([] {
    call_once();
    for (std::uint16_t y = 1; y <= 20; ++y) set_scroll_origin(y, 0);
  }),
            0);
  // Each preset row scan write falls in the retrace of the frame after the one before.
  std::vector<Ticks> preset_writes;
  for (std::size_t i = 0; i + 1 < host.port_writes.size(); ++i)
    if (host.port_writes[i].port == 0x3D4 && host.port_writes[i].value == 0x08)
      preset_writes.push_back(host.port_writes[i].at);
  ASSERT_EQ(preset_writes.size(), 21u);
  for (std::size_t i = 0; i < preset_writes.size(); ++i) {
    const Ticks retrace = static_cast<Ticks>(3 + i) * TICKS_PER_FRAME + RETRACE_START;
    EXPECT_GE(preset_writes[i], retrace) << i;
    EXPECT_LT(preset_writes[i], retrace + (RETRACE_END - RETRACE_START)) << i;
  }
}

TEST(SmoothScroll, AnAdapterWithoutRetraceCannotHoldItUp) {
  // Nothing answers at the monochrome ports, so their status reads as all ones: a retrace
  // that never ends. The call still returns, within a few frames, and writes in order.
  g_call = {.height = 16, .y = 17, .x = 0, .crtc_port = 0x3B4};
  HeadlessHost host;
  ASSERT_EQ(host.run(call_once), 0);
  EXPECT_EQ(writes_of(host), expected_writes(80, 1, 0, 0x3B4));
  EXPECT_LT(g_returned_at - g_called_at, 10 * TICKS_PER_FRAME);
}
