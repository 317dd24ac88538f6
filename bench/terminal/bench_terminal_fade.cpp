// SPDX-License-Identifier: GPL-2.0-or-later
// Bytes the terminal host sends per fade step of appform's form screen, against a naive
// repaint that sends every cell with its own colours; and the time to compose a step.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "appform/appform.h"
#include "platform/text/cp437.h"
#include "platform/text/utf8.h"
#include "platform/pc/palette.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/hosts/terminal/screen_writer.h"

namespace {

// The frames of the filled-in form fading out: the palette changing frame by frame.
std::vector<DisplayState> form_fade_frames() {
  HeadlessHost host;
  host.type(ms_to_ticks(8000), "Jane Doe\rJD\r12 Main Street\rANS\rFive years\rLots\r5551234567\r");
  host.run(appform_main);  // stops at the notice's final key read
  std::vector<DisplayState> steps;
  for (const auto& f : host.frames) {
    const auto& t = *f.display.text;
    if (!(t[0] == 'R' && t[2] == 'e' && t[4] == 'a')) continue;  // "Real Name:" on the top row
    if (steps.empty() || steps.back().dac != f.display.dac) steps.push_back(f.display);
  }
  return steps;
}

std::size_t naive_repaint(const DisplayState& d) {
  std::string out;
  char buf[64];
  for (int r = 0; r < 25; ++r) {
    std::snprintf(buf, sizeof buf, "\x1b[%d;1H", r + 1);
    out += buf;
    for (int c = 0; c < 80; ++c) {
      const std::size_t i = static_cast<std::size_t>(r * 80 + c);
      const CellColors cc = cell_colors(d, (*d.text)[2 * i + 1]);
      std::snprintf(buf, sizeof buf, "\x1b[38;2;%d;%d;%d;48;2;%d;%d;%dm", cc.fg.r, cc.fg.g, cc.fg.b, cc.bg.r, cc.bg.g,
                    cc.bg.b);
      out += buf;
      char g[4];
      out.append(g, utf8_encode(cp437_glyph((*d.text)[2 * i]), g));
    }
  }
  return out.size();
}

void BM_FadeStep(benchmark::State& state, ColorDepth depth) {
  static const std::vector<DisplayState> steps = form_fade_frames();
  if (steps.size() < 2) {
    state.SkipWithError("no fade found");
    return;
  }
  std::size_t bytes = 0, naive = 0, count = 0;
  std::string out;
  for (auto _ : state) {
    ScreenWriter w(depth);
    w.set_terminal_size(80, 25);
    out.clear();
    w.compose(steps[0], out);
    for (std::size_t i = 1; i < steps.size(); ++i) {
      out.clear();
      w.compose(steps[i], out);
      bytes += out.size();
      naive += naive_repaint(steps[i]);
      ++count;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["steps"] = static_cast<double>(steps.size() - 1);
  state.counters["bytes_per_step"] = static_cast<double>(bytes) / static_cast<double>(count);
  state.counters["naive_per_step"] = static_cast<double>(naive) / static_cast<double>(count);
  state.counters["ratio"] = static_cast<double>(bytes) / static_cast<double>(naive);
}

BENCHMARK_CAPTURE(BM_FadeStep, truecolor, ColorDepth::truecolor)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FadeStep, indexed256, ColorDepth::indexed256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
