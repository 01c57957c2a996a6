// The page spatial index at the sizes of large documents: bulk build, point
// and rectangle queries, and the per-event cost of dragging 1,000 nodes.
//
// The page: n boxes of 5..150 units scattered over a square holding one box
// per 100 x 100 units on average, plus 1% of larger frames of 200..2000.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>

#include "tavro/core/spatial_index.h"

namespace {

using tavro::Rect;
using tavro::SpatialIndex;

struct Page {
  double side = 0;
  std::vector<SpatialIndex::Entry> entries;
  SpatialIndex index;
};

std::vector<SpatialIndex::Entry> make_entries(std::size_t n, double side, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> pos(0, side), small(5, 150), large(200, 2000), unit(0, 1);
  std::vector<SpatialIndex::Entry> entries;
  entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const bool frame = unit(rng) < 0.01;
    const double x = pos(rng), y = pos(rng);
    const double w = frame ? large(rng) : small(rng), h = frame ? large(rng) : small(rng);
    entries.push_back({static_cast<std::uint32_t>(i), {x, y, x + w, y + h}});
  }
  return entries;
}

// One built page per size, shared by the query benchmarks.
Page& page(std::size_t n) {
  static std::map<std::size_t, std::unique_ptr<Page>> pages;
  auto& p = pages[n];
  if (!p) {
    p = std::make_unique<Page>();
    p->side = std::sqrt(static_cast<double>(n)) * 100.0;
    p->entries = make_entries(n, p->side, 1);
    p->index.build(p->entries);
  }
  return *p;
}

void BM_SpatialBuild(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto entries = make_entries(n, std::sqrt(static_cast<double>(n)) * 100.0, 1);
  SpatialIndex index;
  for (auto _ : state) {
    index.build(entries);
    benchmark::DoNotOptimize(index.size());
  }
  state.counters["bytes_per_entry"] = static_cast<double>(index.memory_bytes()) / static_cast<double>(n);
  state.counters["depth"] = static_cast<double>(index.depth());
}
BENCHMARK(BM_SpatialBuild)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Inserting one entry at a time, for comparison with the bulk build.
void BM_SpatialInsertOneByOne(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto entries = make_entries(n, std::sqrt(static_cast<double>(n)) * 100.0, 1);
  std::unique_ptr<SpatialIndex> index;
  for (auto _ : state) {
    index = std::make_unique<SpatialIndex>();
    for (const auto& [slot, r] : entries) index->insert(slot, r);
    benchmark::DoNotOptimize(index->size());
  }
  state.counters["bytes_per_entry"] = static_cast<double>(index->memory_bytes()) / static_cast<double>(n);
  state.counters["depth"] = static_cast<double>(index->depth());
}
BENCHMARK(BM_SpatialInsertOneByOne)->Arg(1000000)->Unit(benchmark::kMillisecond);

std::vector<std::pair<double, double>> random_points(double side, std::size_t count) {
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> pos(0, side);
  std::vector<std::pair<double, double>> pts(count);
  for (auto& p : pts) p = {pos(rng), pos(rng)};
  return pts;
}

// Per-query latency figures, each query timed on its own.
void report_point_latency(benchmark::State& state, const SpatialIndex& index, double side) {
  const auto pts = random_points(side, 20001);
  std::vector<double> ns;
  ns.reserve(pts.size());
  std::vector<std::uint32_t> out;
  for (const auto& [x, y] : pts) {
    out.clear();
    const auto t0 = std::chrono::steady_clock::now();
    index.query_point(x, y, out);
    const auto t1 = std::chrono::steady_clock::now();
    ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  std::sort(ns.begin(), ns.end());
  state.counters["p50_ns"] = ns[ns.size() / 2];
  state.counters["p99_ns"] = ns[ns.size() * 99 / 100];
}

void BM_SpatialPointQuery(benchmark::State& state) {
  Page& p = page(static_cast<std::size_t>(state.range(0)));
  const auto pts = random_points(p.side, 4096);
  std::vector<std::uint32_t> out;
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    out.clear();
    const auto& [x, y] = pts[i++ & 4095];
    p.index.query_point(x, y, out);
    hits += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["hits_per_query"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
  report_point_latency(state, p.index, p.side);
}
BENCHMARK(BM_SpatialPointQuery)->Arg(1000000);

// A marquee of about 10,000 results (the square's side is chosen from the
// page's density), placed at random.
void BM_SpatialRectQuery(benchmark::State& state) {
  Page& p = page(static_cast<std::size_t>(state.range(0)));
  const double q = 9800;
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> pos(0, p.side - q);
  std::vector<Rect> rects(256);
  for (auto& r : rects) {
    const double x = pos(rng), y = pos(rng);
    r = {x, y, x + q, y + q};
  }
  std::vector<std::uint32_t> out;
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    out.clear();
    p.index.query_rect(rects[i++ & 255], out);
    hits += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["results_per_query"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SpatialRectQuery)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// One pointer event of a drag: 1,000 nodes move by (2, 1) units. Coherent:
// the nodes of one area (a marquee selection); scattered: nodes picked at
// random over the whole page. The page is rebuilt between benchmarks.
void drag(benchmark::State& state, bool coherent) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const double side = std::sqrt(static_cast<double>(n)) * 100.0;
  auto entries = make_entries(n, side, 1);
  SpatialIndex index;
  index.build(entries);
  std::vector<std::uint32_t> moved;
  if (coherent) {
    std::vector<std::uint32_t> found;
    const double c = side / 2;
    for (double half = 100; found.size() < 1000; half *= 1.2) {
      found.clear();
      index.query_rect({c - half, c - half, c + half, c + half}, found);
    }
    found.resize(1000);
    moved = found;
  } else {
    std::mt19937_64 rng(4);
    for (int i = 0; i < 1000; ++i) moved.push_back(static_cast<std::uint32_t>(rng() % n));
  }
  for (auto _ : state) {
    for (const std::uint32_t s : moved) {
      Rect& r = entries[s].second;
      r = {r.min_x + 2, r.min_y + 1, r.max_x + 2, r.max_y + 1};
      index.update(s, r);
    }
  }
  state.counters["moved_per_event"] = static_cast<double>(moved.size());
  state.counters["travel_units"] = 2.0 * static_cast<double>(state.iterations());
  report_point_latency(state, index, side);
}
void BM_SpatialDragCoherent1000(benchmark::State& state) { drag(state, true); }
void BM_SpatialDragScattered1000(benchmark::State& state) { drag(state, false); }
BENCHMARK(BM_SpatialDragCoherent1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpatialDragScattered1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// 1,000 nodes each jump to a random place (paste, align, scripted edits):
// every update takes the remove-and-reinsert path.
void BM_SpatialTeleport1000(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const double side = std::sqrt(static_cast<double>(n)) * 100.0;
  const auto entries = make_entries(n, side, 1);
  SpatialIndex index;
  index.build(entries);
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> pos(0, side);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      const auto s = static_cast<std::uint32_t>(rng() % n);
      const double x = pos(rng), y = pos(rng);
      const Rect& old = entries[s].second;
      index.update(s, {x, y, x + old.width(), y + old.height()});
    }
  }
  state.counters["bytes_per_entry"] = static_cast<double>(index.memory_bytes()) / static_cast<double>(n);
  report_point_latency(state, index, side);
}
BENCHMARK(BM_SpatialTeleport1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
