// SPDX-License-Identifier: GPL-2.0-or-later
// How fast the headless host runs emulated time: ten emulated seconds of a retrace poll.
#include <benchmark/benchmark.h>

#include "platform/services/video_services.h"
#include "platform/hosts/headless/headless_host.h"

namespace {
void poll_ten_seconds() {
  Machine& m = Machine::current();
  while (m.now() < ms_to_ticks(10'000)) port_read(0x3DA);
}
void wait_retraces_ten_seconds() {
  // The shape of a real program: wait for retrace to begin, then to end, 701 times.
  Machine& m = Machine::current();
  while (m.now() < ms_to_ticks(10'000)) {
    while (!(port_read(0x3DA) & 8)) {
    }
    while (port_read(0x3DA) & 8) {
    }
  }
}
void run(benchmark::State& state, void (*entry)()) {
  for (auto _ : state) {
    HeadlessHost host({}, {.record_frames = false, .record_ports = false});
    benchmark::DoNotOptimize(host.run(entry));
  }
  state.SetLabel("per 10 emulated seconds");
}
}  // namespace

BENCHMARK_CAPTURE(run, retrace_poll_loop, poll_ten_seconds)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK_CAPTURE(run, wait_retrace_edges, wait_retraces_ten_seconds)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK_MAIN();
