// SPDX-License-Identifier: GPL-2.0-or-later
// The viewer's bounce on the headless host: the cost of one emulated frame of the loop
// (retrace polls, register writes, the key test) without any host work.
#include <benchmark/benchmark.h>

#include "platform/hosts/headless/headless_host.h"
#include "rosterview/rosterview.h"

static void BM_BounceOnePeriod(benchmark::State& state) {
  constexpr int FRAMES = 680;
  for (auto _ : state) {
    HeadlessHost host({}, {.record_frames = false, .record_ports = false});
    host.key(FRAMES * TICKS_PER_FRAME, keys::ch(' '));
    benchmark::DoNotOptimize(host.run(run_roster_viewer));
  }
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * FRAMES, benchmark::Counter::kIsRate);
  state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * FRAMES,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BounceOnePeriod)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
