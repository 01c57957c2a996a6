// Vector paths as cubic Bézier segments: the shapes nodes fill and the paths
// their strokes follow, in the node's local box coordinates (y down), and the
// conversions between paths, polylines and vector networks.
//
// A closed path's last segment is expected to end where its first begins;
// when it does not, a straight edge closes it (as it does between
// consecutive segments that do not meet).
#pragma once

#include <vector>

#include "tavro/core/geometry.h"
#include "tavro/core/records.h"
#include "tavro/geometry/outline.h"

namespace tavro::vector {

using geometry::Pt;

// Absolute control points; a straight segment has c1 == p0 and c2 == p3.
struct Cubic {
  Pt p0, c1, c2, p3;
  bool straight() const { return c1.x == p0.x && c1.y == p0.y && c2.x == p3.x && c2.y == p3.y; }
};

// A straight segment from a to b.
inline Cubic line_segment(Pt a, Pt b) { return {a, a, b, b}; }

struct Path {
  std::vector<Cubic> segs;
  bool closed = true;
};

struct PathSet {
  std::vector<Path> paths;
  FillRule rule = FillRule::NonZero;
};

// The filled shape of a node as cubic loops, clockwise on screen for the
// shapes built here:
// - rectangle and frame: the box with per-corner radii (quarter circles,
//   each radius limited to half of the shorter side it touches);
// - ellipse: four cubics (the circle constant 0.5522847498);
// - polygon and star: straight edges, the corner radius rounding them with
//   circular arcs (radii limited as for the rectangle);
// - vector: the region loops with the regions' fill rule (regions of
//   different rules are united), or without regions its paths that close,
//   with the network's fill rule;
// - text and instance: their box; line, group, boolean and root: empty (a
//   line encloses nothing; groups and boolean results are their children's).
// A node whose box is not finite gives an empty set.
PathSet node_fill_paths(const NodeSnapshotData& node);

// The paths a node's stroke follows, open ones included: the closed outline
// of a shape (as node_fill_paths), a vector network's runs of consecutive
// segments (closed when a run ends where it began), a line's segment
// (0, 0)-(dx, dy).
PathSet node_stroke_paths(const NodeSnapshotData& node);

// Maps every control point through the matrix (exact for cubics).
void transform(PathSet& set, const Affine& m);

// Flattens the paths into `out` (replaced) within `tolerance`, one contour a
// path, closed as the path is.
void flatten(const PathSet& set, double tolerance, geometry::Contours& out);

// The paths as a vector network: consecutive segments of a path share their
// vertex, a closed path's last segment ends at its first vertex, tangents
// are offsets from their vertex (zero for straight segments). One region
// holds every closed path as a loop, with the set's fill rule; open paths
// give segments without a region. Ids count from 0. A vertex whose incoming
// and outgoing tangents are both non-zero and point the same way is Smooth,
// every other one a Corner.
VectorData to_vector_data(const PathSet& set);

}  // namespace tavro::vector
