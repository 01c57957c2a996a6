// Polygon clipping on a fixed integer grid (Clipper 6), shared by the boolean
// operations and the stroke outlines (private to the module).
#pragma once

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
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

}  // namespace tavro::vector::detail
