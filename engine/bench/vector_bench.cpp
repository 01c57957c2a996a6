// Vector paths: the union of two wavy closed curves of 10,000 cubic segments
// each (flattened, clipped and re-fitted onto the curves), the union of two
// circles (with the segment count of the re-fitted result as a counter), and
// the outline of a dashed stroke with round joins along a curve of 1,000
// segments.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tavro/vector/boolean.h"
#include "tavro/vector/stroke.h"

namespace {

using tavro::BooleanOperation;
using namespace tavro::vector;

constexpr double kPi = 3.14159265358979323846;

std::size_t segment_count(const PathSet& set) {
  std::size_t n = 0;
  for (const Path& p : set.paths) n += p.segs.size();
  return n;
}

// A closed curve about (cx, cy) whose radius R swings by 2% `waves` times a
// turn, as `n` cubics with the curve's own tangents at their ends.
PathSet wavy(double cx, double cy, double r, int waves, int n) {
  const auto at = [&](double a) {
    const double rr = r * (1 + 0.02 * std::sin(waves * a));
    return Pt{cx + rr * std::cos(a), cy + rr * std::sin(a)};
  };
  const auto tangent = [&](double a) {
    const double rr = r * (1 + 0.02 * std::sin(waves * a)), dr = r * 0.02 * waves * std::cos(waves * a);
    return Pt{dr * std::cos(a) - rr * std::sin(a), dr * std::sin(a) + rr * std::cos(a)};
  };
  Path path;
  const double step = 2 * kPi / n;
  for (int i = 0; i < n; ++i) {
    const double a0 = i * step, a1 = i + 1 == n ? 0 : (i + 1) * step;
    const Pt p0 = i == 0 ? at(0) : path.segs.back().p3, p3 = at(a1);
    path.segs.push_back({p0, p0 + tangent(a0) * (step / 3), p3 - tangent(a1) * (step / 3), p3});
  }
  PathSet set;
  set.paths.push_back(std::move(path));
  return set;
}

PathSet circle(double cx, double cy, double r) {
  const double k = 0.5522847498 * r;
  Path p;
  p.segs = {{{cx, cy - r}, {cx + k, cy - r}, {cx + r, cy - k}, {cx + r, cy}},
            {{cx + r, cy}, {cx + r, cy + k}, {cx + k, cy + r}, {cx, cy + r}},
            {{cx, cy + r}, {cx - k, cy + r}, {cx - r, cy + k}, {cx - r, cy}},
            {{cx - r, cy}, {cx - r, cy - k}, {cx - k, cy - r}, {cx, cy - r}}};
  PathSet set;
  set.paths.push_back(std::move(p));
  return set;
}

void BM_VectorUnionWavy10k(benchmark::State& state) {
  const PathSet operands[] = {wavy(0, 0, 1000, 37, 10'000), wavy(300, 100, 1000, 41, 10'000)};
  BooleanResult r;
  for (auto _ : state) {
    r = boolean_paths(operands, BooleanOperation::Union);
    benchmark::DoNotOptimize(r);
  }
  state.counters["segments"] = static_cast<double>(segment_count(r.paths));
  state.counters["loops"] = static_cast<double>(r.paths.paths.size());
}
BENCHMARK(BM_VectorUnionWavy10k)->Unit(benchmark::kMillisecond);

void BM_VectorUnionTwoCircles(benchmark::State& state) {
  const PathSet operands[] = {circle(0, 0, 50), circle(50, 0, 50)};
  BooleanResult r;
  for (auto _ : state) {
    r = boolean_paths(operands, BooleanOperation::Union);
    benchmark::DoNotOptimize(r);
  }
  state.counters["segments"] = static_cast<double>(segment_count(r.paths));
}
BENCHMARK(BM_VectorUnionTwoCircles)->Unit(benchmark::kMicrosecond);

void BM_VectorStrokeDashedCurve1k(benchmark::State& state) {
  PathSet curve = wavy(0, 0, 500, 9, 1'000);
  const std::vector<float> dashes = {12, 6};
  tavro::geometry::StrokeParams stroke;
  stroke.width = 4;
  stroke.join = tavro::StrokeJoin::Round;
  stroke.cap = tavro::StrokeCap::Round;
  stroke.dashes = &dashes;
  BooleanResult r;
  for (auto _ : state) {
    r = outline_stroke(curve, stroke);
    benchmark::DoNotOptimize(r);
  }
  state.counters["loops"] = static_cast<double>(r.paths.paths.size());
}
BENCHMARK(BM_VectorStrokeDashedCurve1k)->Unit(benchmark::kMillisecond);

}  // namespace
