// SPDX-License-Identifier: GPL-2.0-or-later
// A whole appform run on the headless host: seven fields typed, about 14 emulated seconds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "appform/appform.h"
#include "platform/hosts/headless/headless_host.h"

namespace {

// Times whole runs of the form; the argument, 0 or 1, turns the recording of frames and ports off
// or on.
void BM_AppformRun(benchmark::State& state) {
  // The form writes its file to the current directory, so the runs take place in a temporary one.
  const auto previous = std::filesystem::current_path();
  std::string dir = (std::filesystem::temp_directory_path() / "appform-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    state.SkipWithError("no temporary directory");
    return;
  }
  std::filesystem::current_path(dir);
  const bool record_frames = state.range(0) != 0;
  Ticks emulated = 0;
  for (auto _ : state) {
    HeadlessHost host({}, HeadlessHost::Options{.record_frames = record_frames, .record_ports = record_frames});
    // Four fades of at most 63 steps of 15 ms and the 100 ms hold take about 3.9 s; a key waiting
    // earlier would cut a fade-in short.
    Ticks at = ms_to_ticks(5000);
    for (int field = 0; field < 7; ++field) {
      // The last mask has ten digit cells; the editor adds the brackets, blank and dash itself.
      at = host.type(at, field < 6 ? "Someone Somewhere" : "5551234567", ms_to_ticks(50));
      host.key(at += ms_to_ticks(50), keys::ENTER);
    }
    host.key(at + ms_to_ticks(3000), keys::ENTER);
    if (host.run(appform_main) != 0) state.SkipWithError("run failed");
    emulated = host.ended_at;
    benchmark::DoNotOptimize(host.dac_writes.size());
  }
  state.counters["emulated_s"] = static_cast<double>(ticks_to_ns(emulated)) / 1e9;
  // Step out of the temporary directory before it is removed.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AppformRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
