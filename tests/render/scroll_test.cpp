// The latches and the scan-out together: register writes made by a program on the headless
// host, frames rendered as the monitor shows them.
#include <gtest/gtest.h>

#include <vector>

#include "platform/hosts/headless/headless_host.h"
#include "platform/render/render.h"
#include "platform/services/video_services.h"

namespace {

enum class WriteOrder { Rosterview, AllDuringRetrace };

WriteOrder g_order;
int g_first_origin, g_last_origin;

void wait_retrace(std::uint16_t status, bool in_retrace) {
  while (((port_read(status) & 0x08) != 0) != in_retrace) {
  }
}

void write_crtc(std::uint16_t base, std::uint8_t index, std::uint8_t value) {
  port_write(base, index);
  port_write(static_cast<std::uint16_t>(base + 1), value);
}

// One origin a frame, in the order the roster viewer writes it (start address in the display
// period, preset row scan and panning at the following retrace) or all at once in the retrace.
void set_origin(std::uint16_t y, std::uint16_t x) {
  const std::uint16_t height = read_bios_word(0x85), columns = read_bios_word(0x4A), base = read_bios_word(0x63);
  const std::uint16_t start = static_cast<std::uint16_t>(y / height * columns + x / 8);
  const std::uint8_t scan = static_cast<std::uint8_t>(y % height);
  const std::uint16_t status = static_cast<std::uint16_t>(base + 6);
  if (g_order == WriteOrder::Rosterview) {
    wait_retrace(status, true);
    wait_retrace(status, false);
    write_crtc(base, 0x0D, static_cast<std::uint8_t>(start));
    write_crtc(base, 0x0C, static_cast<std::uint8_t>(start >> 8));
    wait_retrace(status, true);
  } else {
    wait_retrace(status, false);
    wait_retrace(status, true);
    write_crtc(base, 0x0D, static_cast<std::uint8_t>(start));
    write_crtc(base, 0x0C, static_cast<std::uint8_t>(start >> 8));
  }
  write_crtc(base, 0x08, scan);
  port_read(status);
  port_write(0x3C0, 0x33);
  port_write(0x3C0, static_cast<std::uint8_t>(x & 7));
}

void fill_picture() {
  std::uint8_t* mem = text_video_memory();
  for (int r = 0; r < 100; ++r) {
    for (int c = 0; c < 80; ++c) {
      mem[2 * (r * 80 + c)] = static_cast<std::uint8_t>(c == 0 ? 0xDB : 'A' + (r + c) % 26);
      mem[2 * (r * 80 + c) + 1] = static_cast<std::uint8_t>((r % 7 + 1) << 4 | ((c + r) % 15 + 1));
    }
  }
}

void scrolling_program() {
  fill_picture();
  for (int y = g_first_origin; y <= g_last_origin; ++y) set_origin(static_cast<std::uint16_t>(y), 0);
  const std::uint16_t status = static_cast<std::uint16_t>(read_bios_word(0x63) + 6);
  for (int i = 0; i < 3; ++i) {  // let the last origins reach the screen
    wait_retrace(status, false);
    wait_retrace(status, true);
  }
}

std::vector<Frame> run_scroll(WriteOrder order, int first, int last) {
  g_order = order;
  g_first_origin = first;
  g_last_origin = last;
  HeadlessHost host;
  EXPECT_EQ(host.run(scrolling_program), 0);
  std::vector<Frame> frames;
  for (const auto& f : host.frames) frames.push_back(render_frame(f.display, f.number));
  return frames;
}

bool moved_up_one_line(const Frame& before, const Frame& after) {
  for (int y = 0; y + 1 < Frame::HEIGHT; ++y)
    if (!std::equal(after.line(y), after.line(y) + Frame::WIDTH, before.line(y + 1))) return false;
  return true;
}

int count_moves(const std::vector<Frame>& frames) {
  int moves = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) moves += moved_up_one_line(frames[i - 1], frames[i]);
  return moves;
}

TEST(RenderScroll, RosterviewOrderMovesThePictureOneScanLineAFrame) {
  // 8 to 40 crosses the row boundaries at 16 and 32.
  const std::vector<Frame> frames = run_scroll(WriteOrder::Rosterview, 8, 40);
  std::size_t first = 0;
  while (first + 1 < frames.size() && !moved_up_one_line(frames[first], frames[first + 1])) ++first;
  ASSERT_LT(first + 32, frames.size());
  for (std::size_t i = first + 1; i <= first + 32; ++i)
    EXPECT_TRUE(moved_up_one_line(frames[i - 1], frames[i])) << "frame " << i << " did not move by one line";
  EXPECT_EQ(count_moves(frames), 32);
}

TEST(RenderScroll, WritingTheStartAddressDuringRetraceJumpsAtRowBoundaries) {
  // The preset row scan takes effect a frame before the start address: at each row boundary
  // the picture jumps back most of a row and then forward again.
  const std::vector<Frame> frames = run_scroll(WriteOrder::AllDuringRetrace, 8, 40);
  EXPECT_LE(count_moves(frames), 32 - 2 * 2);
  EXPECT_GE(count_moves(frames), 20);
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
