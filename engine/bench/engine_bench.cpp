// Engine benchmarks: document creation and read-outs at scale.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>

#include <memory>

#include "bench_support.h"
#include "tavro/api/engine.h"

namespace {

using tavro::TavroEngine;
using tavro::bench::fill_rectangles;

// Resident memory of the process, in bytes.
std::size_t resident_bytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Creating rectangles one command each, as the UI would; reports the
// resident bytes per node (document, indexes and the bounded history).
void BM_CreateRectangles(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  double bytes_per_node = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = TavroEngine::create(1440, 900, 1);
    const std::size_t before = resident_bytes();
    state.ResumeTiming();
    fill_rectangles(*engine, n);
    state.PauseTiming();
    bytes_per_node = static_cast<double>(resident_bytes() - before) / static_cast<double>(n);
    engine.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_per_node"] = bytes_per_node;
  state.counters["nodes_per_s"] = benchmark::Counter(static_cast<double>(n),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CreateRectangles)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A 50-row window of the layer tree: its cost must not grow with the page.
void BM_LayerRange(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  auto engine = TavroEngine::create(1440, 900, 1);
  fill_rectangles(*engine, n);
  std::uint32_t first = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine->get_layer_range_json(first, 50));
    first = (first + 7919) % static_cast<std::uint32_t>(n - 50);
  }
}
BENCHMARK(BM_LayerRange)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
