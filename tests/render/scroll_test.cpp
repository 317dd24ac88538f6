// SPDX-License-Identifier: GPL-2.0-or-later
// The latches and the scan-out together: register writes made by a program on the headless
// host, frames rendered as the monitor shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/services/video_services.h"
#include "platform/render/render.h"
#include "platform/hosts/headless/headless_host.h"
#include "rosterview/smooth_scroll.h"

namespace {

int g_first_origin, g_last_origin;

void wait_retrace(std::uint16_t status, bool in_retrace) {
  while (((port_read(status) & 0x08) != 0) != in_retrace) {
  }
}

void write_crtc(std::uint16_t base, std::uint8_t index, std::uint8_t value) {
  port_write(base, index);
  port_write(static_cast<std::uint16_t>(base + 1), value);
}

// The roster viewer's write order written the wrong way round: start address, preset row
// scan and panning all in the retrace, which the start address latch has already passed.
void set_origin_all_in_retrace(std::uint16_t y) {
  const std::uint16_t height = read_bios_word(0x85), columns = read_bios_word(0x4A), base = read_bios_word(0x63);
  const std::uint16_t start = static_cast<std::uint16_t>(y / height * columns);
  const std::uint16_t status = static_cast<std::uint16_t>(base + 6);
  wait_retrace(status, false);
  wait_retrace(status, true);
  write_crtc(base, 0x0D, static_cast<std::uint8_t>(start));
  write_crtc(base, 0x0C, static_cast<std::uint8_t>(start >> 8));
  write_crtc(base, 0x08, static_cast<std::uint8_t>(y % height));
  port_read(status);
  port_write(0x3C0, 0x33);
  port_write(0x3C0, 0);
}

// Rows of different letters and colours, so that every scan line origin draws its own picture;
// the cursor hidden, so that a frame's picture does not depend on its number.
void fill_picture() {
  set_cursor_shape(0x20, 0x00);
  std::uint8_t* mem = text_video_memory();
  for (int r = 0; r < 100; ++r) {
    for (int c = 0; c < 80; ++c) {
      mem[text_offset(c, r)] = static_cast<std::uint8_t>(c == 0 ? 0xDB : 'A' + (r + c) % 26);
      mem[text_offset(c, r) + 1] = static_cast<std::uint8_t>((r % 7 + 1) << 4 | ((c + r) % 15 + 1));
    }
  }
}

void let_the_last_origin_show() {
  const std::uint16_t status = static_cast<std::uint16_t>(read_bios_word(0x63) + 6);
  for (int i = 0; i < 3; ++i) {
    wait_retrace(status, false);
    wait_retrace(status, true);
  }
}

void scroll_with_set_scroll_origin() {
  fill_picture();
  for (int y = g_first_origin; y <= g_last_origin; ++y) set_scroll_origin(static_cast<std::uint16_t>(y), 0);
  let_the_last_origin_show();
}

void scroll_all_in_retrace() {
  fill_picture();
  for (int y = g_first_origin; y <= g_last_origin; ++y) set_origin_all_in_retrace(static_cast<std::uint16_t>(y));
  let_the_last_origin_show();
}

constexpr int NOT_AN_ORIGIN = -1;

// For each frame, the scan line of text memory its picture starts at, found by matching the
// rendered frame against the picture rendered at each origin up to `max_origin`.
std::vector<int> shown_origins(void (*program)(), int first, int last, int max_origin = 64) {
  g_first_origin = first;
  g_last_origin = last;
  HeadlessHost host;
  EXPECT_EQ(host.run(program), 0);
  if (host.frames.empty()) return {};
  DisplayState reference = host.frames.back().display;
  reference.pel_panning = 0;
  std::vector<Frame> pictures;
  for (int y = 0; y <= max_origin; ++y) {
    reference.start_address = static_cast<std::uint16_t>(y / 16 * 80);
    reference.preset_row_scan = static_cast<std::uint8_t>(y % 16);
    pictures.push_back(render_frame(reference, 0));
  }
  std::vector<int> origins;
  for (const auto& f : host.frames) {
    const Frame shown = render_frame(f.display, f.number);
    const auto match = std::find(pictures.begin(), pictures.end(), shown);
    origins.push_back(match == pictures.end() ? NOT_AN_ORIGIN : static_cast<int>(match - pictures.begin()));
  }
  return origins;
}

// The origins from the first frame that shows `first_shown` on.
std::vector<int> from_first(const std::vector<int>& origins, int first_shown) {
  const auto at = std::find(origins.begin(), origins.end(), first_shown);
  return {at, origins.end()};
}

TEST(RenderScroll, SetScrollOriginShowsEachOriginForExactlyOneFrame) {
  // 8 to 40 crosses the row boundaries at 16 and 32.
  const std::vector<int> origins = shown_origins(scroll_with_set_scroll_origin, 8, 40);
  const std::vector<int> scrolled = from_first(origins, 8);
  ASSERT_GE(scrolled.size(), 33u + 2u);
  for (std::size_t i = 0; i < scrolled.size(); ++i)
    EXPECT_EQ(scrolled[i], std::min(8 + static_cast<int>(i), 40)) << "frame " << i << " of the scroll";
  // Before it, only the unscrolled picture (or the screen before the picture was drawn).
  for (std::size_t i = 0; i + scrolled.size() < origins.size(); ++i)
    EXPECT_TRUE(origins[i] == 0 || origins[i] == NOT_AN_ORIGIN) << "frame " << i << " shows " << origins[i];
}

TEST(RenderScroll, WritingTheStartAddressDuringRetraceJumpsAtRowBoundaries) {
  // The preset row scan takes effect a frame before the start address: at each row boundary
  // the new scan line 0 meets the old row, and the picture jumps back a row for one frame.
  const std::vector<int> scrolled = from_first(shown_origins(scroll_all_in_retrace, 8, 40), 8);
  std::vector<int> expected;
  for (int y = 8; y <= 40; ++y) expected.push_back(y % 16 == 0 ? y - 16 : y);
  ASSERT_GE(scrolled.size(), expected.size() + 2);
  EXPECT_EQ(std::vector<int>(scrolled.begin(), scrolled.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            expected);
  EXPECT_EQ(scrolled.back(), 40);
}

std::uint16_t g_late_start;

void start_address_in_retrace() {
  fill_picture();
  const std::uint16_t base = read_bios_word(0x63), status = static_cast<std::uint16_t>(base + 6);
  wait_retrace(status, true);
  wait_retrace(status, false);
  wait_retrace(status, true);  // just after the latch: too late for this retrace
  write_crtc(base, 0x0D, static_cast<std::uint8_t>(g_late_start));
  write_crtc(base, 0x0C, static_cast<std::uint8_t>(g_late_start >> 8));
  for (int i = 0; i < 3; ++i) {
    wait_retrace(status, false);
    wait_retrace(status, true);
  }
}

TEST(RenderScroll, StartAddressWrittenDuringRetraceShowsOneFrameLate) {
  g_late_start = 5 * 80;
  HeadlessHost host;
  ASSERT_EQ(host.run(start_address_in_retrace), 0);
  Ticks written_at = -1;
  for (const auto& w : host.port_writes)
    if (w.port == 0x3D5 && written_at < 0) written_at = w.at;
  ASSERT_GE(written_at, 0);

  DisplayState reference = host.frames.back().display;
  reference.start_address = 0;
  const Frame old_picture = render_frame(reference, 0);
  reference.start_address = g_late_start;
  const Frame new_picture = render_frame(reference, 0);

  std::vector<bool> shows_new;
  for (const auto& f : host.frames) {
    if (f.at < written_at) continue;
    const Frame shown = render_frame(f.display, 0);
    ASSERT_TRUE(shown == old_picture || shown == new_picture);
    shows_new.push_back(shown == new_picture);
  }
  ASSERT_GE(shows_new.size(), 3u);
  EXPECT_FALSE(shows_new[0]) << "the frame right after the write still shows the old start";
  EXPECT_TRUE(shows_new[1]);
  EXPECT_TRUE(shows_new[2]);
}

}  // namespace
