// SPDX-License-Identifier: GPL-2.0-or-later
// The window's scaled picture, kept line by line between frames, against each frame scaled
// from a fresh scan-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "platform/render/scaled_lines.h"
#include "tests/render/render_fixture.h"

namespace {

constexpr std::uint32_t CANARY = 0xDEADBEEF;

// The frame scaled whole by the sharp scaler, in the target's format.
std::vector<std::uint32_t> scaled_from_scratch(const Frame& f, int w, int h, ScaledLines::Format format) {
  Frame converted = f;
  for (std::uint32_t& p : converted.pixels)
    p = (p >> 16 & 0xFF) << format.r_shift | (p >> 8 & 0xFF) << format.g_shift | (p & 0xFF) << format.b_shift |
        format.alpha;
  std::vector<std::uint32_t> out(std::size_t(w) * std::size_t(h));
  SharpScaler(w, h).scale(converted.pixels.data(), Frame::WIDTH, out.data(), w);
  return out;
}

// Scrolls (one line a frame, three a frame up, a jump), pel panning, the cursor and blinking
// text changing phase, a DAC change and a palette register change each in the middle of a
// scroll, new text and a shorter display.
std::vector<std::pair<DisplayState, std::uint64_t>> frame_sequence() {
  TextScreen s;
  for (int r = 0; r < 60; ++r)
    for (int c = 0; c < 80; ++c)
      s.put(c, r, static_cast<std::uint8_t>(0x21 + (r * 7 + c * 3) % 200),
            static_cast<std::uint8_t>(0x10 * (r % 7) | (c % 15 + 1)));
  // Below the first screen, lines that repeat in part: blocks on the left (the same on every
  // scan line of a row), text on the right, so that a scroll changes only some columns.
  for (int r = 26; r < 44; ++r)
    for (int c = 0; c < 50; ++c) s.put(c, r, r % 3 == 0 ? 0xDC : 0xDB, static_cast<std::uint8_t>(1 + (r / 3) % 6));
  s.put(3, 2, 'Z', 0x9E);  // blinking
  s.put(9, 31, 0xC4, 0x8A);
  std::vector<std::pair<DisplayState, std::uint64_t>> sequence;
  DisplayState d = s.state();
  d.attr_mode |= 0x0C;  // blink and line graphics on
  d.cursor_location = 4 * 80 + 6;
  std::uint64_t n = 0;
  auto at = [&](int origin, int pan = 8) {
    d.start_address = static_cast<std::uint16_t>(origin / 16 * 80);
    d.preset_row_scan = static_cast<std::uint8_t>(origin % 16);
    d.pel_panning = static_cast<std::uint8_t>(pan);
    sequence.push_back({d, n++});
  };
  for (int y = 0; y < 24; ++y) at(y);
  DacTable dac = *d.dac;
  dac[3 * 1 + 2] = 20;
  d.dac = std::make_shared<const DacTable>(dac);
  for (int y = 24; y < 40; ++y) at(y);
  for (int y = 40; y > 0; y -= 3) at(y);
  d.palette[2] = 0x3F;
  for (int y = 1; y < 12; ++y) at(y);
  at(11);
  at(11);
  at(5 * 16 + 3, 0);
  at(5 * 16 + 4, 0);
  at(300);
  d.cursor_start = 0x20;
  at(301);
  TextMemory changed = *d.text;
  changed[text_offset(10, 25)] = '!';
  d.text = std::make_shared<const TextMemory>(changed);
  at(301);
  for (int i = 0; i < 20; ++i) at(301 + i % 2);
  d.visible_lines = 350;
  for (int y = 301; y < 305; ++y) at(y);
  return sequence;
}

struct Window {
  int w, h;
  ScaledLines::Format format;
};

// The window's image as copy_to leaves it, with spare pixels at the end of each row that must
// stay untouched; some frames are not copied, as when the host is late.
TEST(RenderScaledLines, KeptLinesMatchEachFrameScaledFromScratch) {
  const auto sequence = frame_sequence();
  const std::vector<Window> windows = {{533, 400, {}},
                                       {960, 720, {0, 8, 16}},
                                       {200, 150, {}},
                                       {720, 400, {8, 16, 24}},
                                       {1280, 960, {0, 8, 16, 0xFF000000u}}};
  for (const Window& win : windows) {
    const std::string name = std::to_string(win.w) + "x" + std::to_string(win.h);
    const int pitch = win.w + 5;
    std::vector<std::uint32_t> image(std::size_t(pitch * win.h), CANARY);
    ScaledLines scaled;
    scaled.resize(win.w, win.h, win.format);
    FrameRenderer renderer;
    bool fresh = true;
    std::size_t written_pixels = 0, copies = 0;
    for (std::size_t i = 0; i < sequence.size(); ++i) {
      renderer.render(sequence[i].first, sequence[i].second, scaled);
      if (i % 7 == 3) continue;
      const std::vector<std::uint32_t> before = image;
      const bool fresh_before = fresh;
      const auto& written = scaled.copy_to(image.data(), pitch, fresh);
      fresh = false;
      ++copies;
      // What is reported written is what a host sends on: every changed pixel is in it.
      std::vector<bool> reported(image.size());
      for (const auto& run : written) {
        ASSERT_TRUE(run.x >= 0 && run.width > 0 && run.x + run.width <= win.w) << name << ", step " << i;
        for (int r = run.first; r < run.first + run.count; ++r)
          std::fill_n(reported.begin() + std::ptrdiff_t(r) * pitch + run.x, run.width, true);
      }
      for (std::size_t p = 0; p < image.size(); ++p)
        ASSERT_TRUE(image[p] == before[p] || reported[p])
            << name << ", step " << i << ", row " << p / std::size_t(pitch) << ", column " << p % std::size_t(pitch)
            << " changed unreported";
      if (!fresh_before)
        written_pixels +=
            std::accumulate(written.begin(), written.end(), std::size_t(0), [](std::size_t n, const auto& run) {
              return n + std::size_t(run.count) * std::size_t(run.width);
            });
      const auto want =
          scaled_from_scratch(render_frame(sequence[i].first, sequence[i].second), win.w, win.h, win.format);
      for (int r = 0; r < win.h; ++r) {
        const std::uint32_t* row = image.data() + std::size_t(r * pitch);
        ASSERT_TRUE(std::equal(row, row + win.w, want.begin() + std::ptrdiff_t(r) * win.w))
            << name << ", step " << i << ", row " << r;
        ASSERT_TRUE(std::all_of(row + win.w, row + pitch, [](std::uint32_t p) { return p == CANARY; }))
            << name << ", step " << i << ", row " << r;
      }
    }
    // Where lines repeat in part, a scroll sends only the columns that differ: in all, less
    // than the whole picture each time (a shrunk picture blends several lines into each row,
    // which then changes where any of them does).
    if (win.h >= 400) {
      EXPECT_LT(written_pixels, (copies - 1) * std::size_t(win.w) * std::size_t(win.h) * 9 / 10) << name;
    }
  }
}

// A target that moves its own rows (a display server's window): after each move and the rows
// written it shows each frame as scaled from scratch, and a one-line scroll writes one line.
TEST(RenderScaledLines, MovedRowsAndWrittenRowsMakeEachFrame) {
  const auto sequence = frame_sequence();
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{533, 400}, {1066, 800}, {960, 720}}) {
    const std::string name = std::to_string(w) + "x" + std::to_string(h);
    std::vector<std::uint32_t> image(std::size_t(w) * std::size_t(h), CANARY);
    ScaledLines scaled;
    scaled.resize(w, h, {});
    FrameRenderer renderer;
    int moves = 0;
    for (std::size_t i = 0; i < sequence.size(); ++i) {
      renderer.render(sequence[i].first, sequence[i].second, scaled);
      if (i % 7 == 3) continue;
      // The target holds the picture as last shown; what is not reported written is dropped.
      std::vector<std::uint32_t> written = image;
      ScaledLines::Move move;
      const auto& runs = i == 0 ? scaled.copy_to(written.data(), w, true) : scaled.copy_moving(written.data(), w, move);
      if (move.count > 0) {
        ++moves;
        const std::vector<std::uint32_t> before = image;
        std::copy_n(before.begin() + std::ptrdiff_t(move.from) * w, std::size_t(move.count) * std::size_t(w),
                    image.begin() + std::ptrdiff_t(move.to) * w);
      }
      int rows_written = 0;
      for (const auto& run : runs) {
        rows_written += run.count;
        for (int r = run.first; r < run.first + run.count; ++r)
          std::copy_n(written.begin() + std::ptrdiff_t(r) * w + run.x, run.width,
                      image.begin() + std::ptrdiff_t(r) * w + run.x);
      }
      // The first steps scroll by one line a frame: written are the new line and, while the
      // cursor is on, its two lines, which are drawn anew.
      if (i > 0 && i < 16 && h % 400 == 0 && i % 7 != 4) {  // (at 16 the blinking text changes phase)
        EXPECT_GE(rows_written, h / 400) << name << ", step " << i;
        EXPECT_LE(rows_written, 3 * h / 400) << name << ", step " << i;
      }
      ASSERT_EQ(image, scaled_from_scratch(render_frame(sequence[i].first, sequence[i].second), w, h, {}))
          << name << ", step " << i;
    }
    if (h % 400 == 0) EXPECT_GT(moves, 20) << name;
    else EXPECT_EQ(moves, 0) << name;
  }
}

// A target that holds the picture twice over as a ring of rows (the window's picture in shared
// memory): after each copy the rows from the origin on show the frame as scaled from scratch,
// rows the copy did not report stay as they were, and a one-line scroll moves the origin and
// writes only the rows that come into view, at both their places.
TEST(RenderScaledLines, RingShowsEachFrameFromItsOrigin) {
  const auto sequence = frame_sequence();
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{533, 400}, {1066, 800}, {960, 720}}) {
    const std::string name = std::to_string(w) + "x" + std::to_string(h);
    const int pitch = w + 3;
    std::vector<std::uint32_t> ring(std::size_t(pitch) * std::size_t(2 * h), CANARY);
    ScaledLines scaled;
    scaled.resize(w, h, {});
    FrameRenderer renderer;
    int origin = -1, moves = 0;
    for (std::size_t i = 0; i < sequence.size(); ++i) {
      renderer.render(sequence[i].first, sequence[i].second, scaled);
      if (i % 7 == 3) continue;
      const std::vector<std::uint32_t> before = ring;
      const int origin_before = origin;
      bool moved = false;
      const auto& runs = scaled.copy_to_ring(ring.data(), pitch, i == 0, origin, moved);
      ASSERT_TRUE(origin >= 0 && origin < h) << name << ", step " << i;
      EXPECT_EQ(moved, i > 0 && origin != origin_before) << name << ", step " << i;
      moves += moved;
      std::vector<bool> reported(static_cast<std::size_t>(h));
      int rows_written = 0;
      for (const auto& run : runs) {
        rows_written += run.count;
        for (int r = run.first; r < run.first + run.count; ++r) reported[std::size_t(r)] = true;
      }
      for (int row = 0; row < 2 * h; ++row) {
        const auto at = std::ptrdiff_t(row) * pitch;
        const int r = ((row - origin) % h + h) % h;
        if (!reported[std::size_t(r)]) {
          ASSERT_TRUE(std::equal(ring.begin() + at, ring.begin() + at + pitch, before.begin() + at))
              << name << ", step " << i << ", ring row " << row << " changed unreported";
        }
        ASSERT_TRUE(
            std::all_of(ring.begin() + at + w, ring.begin() + at + pitch, [](std::uint32_t p) { return p == CANARY; }))
            << name << ", step " << i << ", ring row " << row;
      }
      if (i > 0 && i < 16 && h % 400 == 0 && i % 7 != 4) {  // one line a frame, as above
        EXPECT_TRUE(moved) << name << ", step " << i;
        EXPECT_GE(rows_written, h / 400) << name << ", step " << i;
        EXPECT_LE(rows_written, 3 * h / 400) << name << ", step " << i;
      }
      const auto want = scaled_from_scratch(render_frame(sequence[i].first, sequence[i].second), w, h, {});
      for (int r = 0; r < h; ++r) {
        const auto at = std::ptrdiff_t(origin + r) * pitch;
        ASSERT_TRUE(std::equal(ring.begin() + at, ring.begin() + at + w, want.begin() + std::ptrdiff_t(r) * w))
            << name << ", step " << i << ", row " << r;
      }
    }
    if (h % 400 == 0) EXPECT_GT(moves, 20) << name;
    else EXPECT_EQ(moves, 0) << name;
  }
}

// A resized window forgets its lines: the renderer draws them all again, and the first copy
// fills the new image whole.
TEST(RenderScaledLines, ResizingDrawsEveryLineAgain) {
  const auto sequence = frame_sequence();
  ScaledLines scaled;
  scaled.resize(533, 400, {});
  FrameRenderer renderer;
  for (std::size_t i = 0; i < 10; ++i) renderer.render(sequence[i].first, sequence[i].second, scaled);
  EXPECT_TRUE(scaled.holds_picture());
  scaled.resize(400, 300, {});
  EXPECT_FALSE(scaled.holds_picture());
  for (std::size_t i = 10; i < 14; ++i) {
    renderer.render(sequence[i].first, sequence[i].second, scaled);
    std::vector<std::uint32_t> image(400 * 300, CANARY);
    scaled.copy_to(image.data(), 400, true);
    EXPECT_EQ(image, scaled_from_scratch(render_frame(sequence[i].first, sequence[i].second), 400, 300, {}))
        << "step " << i;
  }
}

}  // namespace
