// Polygon clipping on a fixed integer grid (Clipper 6), shared by the boolean
// operations and the stroke outlines (private to the module).
#pragma once

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tavro/vector/boolean.h"

namespace tavro::vector::detail {

// Clipper works on 64-bit integers. Document units are scaled by 1024: a
// power of two, so scaling is exact in binary floating point, and a grid of
// about a thousandth of a unit, well below any flattening tolerance.
inline constexpr double kScale = 1024.0;
// Coordinates are accepted up to ±2^36 units (2^46 once scaled): far inside
// Clipper's 62-bit range, and small enough that the products and the
// intersection points Clipper computes in doubles stay exact to the grid.
inline constexpr double kMaxCoord = 68719476736.0;
// Points handed to Clipper at most (its edges take about 100 bytes each).
inline constexpr std::size_t kMaxPoints = 1'000'000;

inline constexpr const char* kOutOfRange = "coordinates out of range";
inline constexpr const char* kTooComplex = "paths too complex";
inline constexpr const char* kClipFailed = "polygon clipping failed";

inline bool in_range(Pt p) { return std::fabs(p.x) <= kMaxCoord && std::fabs(p.y) <= kMaxCoord; }

// The grid point of a document point (in range).
inline ClipperLib::IntPoint to_grid(Pt p) {
  return {static_cast<ClipperLib::cInt>(std::llround(p.x * kScale)),
          static_cast<ClipperLib::cInt>(std::llround(p.y * kScale))};
}
inline Pt from_grid(const ClipperLib::IntPoint& p) {
  return {static_cast<double>(p.X) / kScale, static_cast<double>(p.Y) / kScale};
}

inline ClipperLib::PolyFillType fill_type(FillRule rule) {
  return rule == FillRule::EvenOdd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
}

// A flattening tolerance: the default for nonsense, and no finer than a few
// grid steps (a finer polyline would only be rounded back onto the grid).
inline double usable_tolerance(double tolerance) {
  if (!std::isfinite(tolerance) || !(tolerance > 0)) return 0.05;
  return std::max(tolerance, 2.0 / kScale);
}

// Clipper's polygons as closed paths of straight segments.
PathSet polygons_to_paths(const ClipperLib::Paths& polygons);

// Clips `subject` by `clip` (Clipper 6 with its fill rules), collinear
// points kept when asked. Clipper sweeps a scan line down the y axis and its
// work grows with the edges the line crosses at once, so drawings wider
// than tall (a long row of dashes, a comb) are clipped transposed, x for y,
// and transposed back: exact on the grid, the loops' orientation kept.
// False when Clipper fails.
bool clip(ClipperLib::ClipType op, const ClipperLib::Paths& subject, const ClipperLib::Paths& clip,
          ClipperLib::PolyFillType subject_rule, ClipperLib::PolyFillType clip_rule, bool preserve_collinear,
          ClipperLib::Paths& out);

// A hash of a grid point.
inline std::uint64_t grid_hash(const ClipperLib::IntPoint& p) {
  std::uint64_t h = static_cast<std::uint64_t>(p.X) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<std::uint64_t>(p.Y) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 29);
}

// Drops repeated copies of a loop from polygons filled under `rule`: copies
// laid over one another cross at the same points, and Clipper's work grows
// with the fourth power of the edges crossing at one point. Copies running
// one way and the other cancel in pairs; under EvenOdd so do copies running
// the same way; under NonZero the copies left over count as one (exact
// unless other loops wind against them).
void drop_repeats(ClipperLib::Paths& polygons, FillRule rule);

}  // namespace tavro::vector::detail
