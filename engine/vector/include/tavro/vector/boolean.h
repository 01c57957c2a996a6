// Boolean operations on filled paths, with the curves of the operands kept.
//
// The operands are flattened within a tolerance and combined by polygon
// clipping on a fixed grid (1/1024 of a unit); every stretch of the result
// that follows one operand's curve is then replaced by the exact piece of
// that curve, so arcs stay arcs and straight edges stay single segments.
#pragma once

#include <span>
#include <string>

#include "tavro/vector/path.h"

namespace tavro::vector {

// The paths of a boolean operation or a stroke outline, or the reason there
// are none. On error the paths are empty.
struct BooleanResult {
  PathSet paths;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// Combines the operands in order: the first (under its own fill rule)
// starts the result, each following one is combined with the result so far:
// Union adds it, Subtract cuts it away, Intersect keeps what both cover,
// Exclude keeps what exactly one of them covers. Open paths are filled as if
// closed by a straight edge.
//
// The result's loops are closed, outer loops clockwise on screen and holes
// counter-clockwise, under the NonZero rule. Every point of the result lies
// within `tolerance` (document units; 0.002 at the least) of the clipped
// polygons.
//
// Errors: "coordinates out of range" (a coordinate that is not finite or
// lies beyond ±2^36 units), "paths too complex" (more than a million points
// once flattened), "polygon clipping failed".
BooleanResult boolean_paths(std::span<const PathSet> operands, BooleanOperation op, double tolerance = 0.05);

}  // namespace tavro::vector
