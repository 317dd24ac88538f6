// SPDX-License-Identifier: GPL-2.0-or-later
// Time to scan out one 720x400 frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/pc/vga.h"
#include "platform/render/render.h"
#include "platform/render/scaled_lines.h"
#include "platform/render/sharp_scaler.h"

namespace {

DisplayState busy_screen() {
  VgaAdapter vga;
  for (std::size_t i = 0; i < TEXT_MEMORY_CELLS; ++i) {
    vga.memory()[2 * i] = static_cast<std::uint8_t>(i * 7 + 0xB0);
    vga.memory()[2 * i + 1] = static_cast<std::uint8_t>(i * 13);
  }
  return vga.snapshot_frame();
}

void BM_ScanOut(benchmark::State& state) {
  DisplayState d = busy_screen();
  d.pel_panning = static_cast<std::uint8_t>(state.range(0));
  d.preset_row_scan = 5;
  d.start_address = 1680;
  Frame f;
  std::uint64_t frame = 0;
  for (auto _ : state) {
    render_frame(d, frame++, f);
    benchmark::DoNotOptimize(f.pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScanOut)->Arg(8)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_ScanOut50Rows(benchmark::State& state) {
  DisplayState d = busy_screen();
  d.max_scan_line = 0x47;
  Frame f;
  for (auto _ : state) {
    render_frame(d, 0, f);
    benchmark::DoNotOptimize(f.pixels.data());
  }
}
BENCHMARK(BM_ScanOut50Rows)->Unit(benchmark::kMicrosecond);

// What the window host pays per frame of a one-line-a-frame scroll: lines are moved, not drawn.
void BM_ScrollFrame(benchmark::State& state) {
  DisplayState d = busy_screen();
  FrameRenderer renderer;
  Frame f;
  int origin = 0;
  for (auto _ : state) {
    d.start_address = static_cast<std::uint16_t>(origin / 16 * 80);
    d.preset_row_scan = static_cast<std::uint8_t>(origin % 16);
    origin = (origin + 1) % 340;
    benchmark::DoNotOptimize(renderer.render(d, 0, f));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMicrosecond);

// The same scroll as the window host draws it into its own image when there is no GPU: the kept
// lines stay scaled across, the rows that take a moved line are blended into the picture
// (533x400 in a 720x400 window, 960x720 by default, 1280x960 in a 1280x1024 window, 1440x1080
// at full screen on a 1920x1080 monitor).
void BM_ScaledScrollFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  DisplayState d = busy_screen();
  FrameRenderer renderer;
  ScaledLines scaled;
  scaled.resize(w, h, {});
  std::vector<std::uint32_t> image(std::size_t(w) * std::size_t(h));
  int origin = 0;
  for (auto _ : state) {
    d.start_address = static_cast<std::uint16_t>(origin / 16 * 80);
    d.preset_row_scan = static_cast<std::uint8_t>(origin % 16);
    origin = (origin + 1) % 340;
    benchmark::DoNotOptimize(renderer.render(d, 0, scaled));
    benchmark::DoNotOptimize(scaled.copy_to(image.data(), w, false).size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScaledScrollFrame)
    ->Args({533, 400})
    ->Args({960, 720})
    ->Args({1280, 960})
    ->Args({1440, 1080})
    ->Unit(benchmark::kMicrosecond);

// Scaling one whole frame from scratch, as after a resize or a change of palette.
void BM_SharpScaleFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  SharpScaler scaler(w, h);
  Frame f;
  render_frame(busy_screen(), 0, f);
  std::vector<std::uint32_t> image(std::size_t(w) * std::size_t(h));
  for (auto _ : state) {
    scaler.scale(f.pixels.data(), Frame::WIDTH, image.data(), w);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SharpScaleFrame)->Args({960, 720})->Args({1280, 960})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
