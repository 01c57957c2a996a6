// Small helpers of the vector tests: nodes of each kind, areas and distances
// of path sets through their flattening.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "tavro/core/geometry.h"
#include "tavro/vector/path.h"

namespace tavro::vector::test {

inline NodeSnapshotData node_of(NodeKind kind, double w, double h) {
  NodeSnapshotData n;
  n.kind = std::move(kind);
  n.width = w;
  n.height = h;
  return n;
}

inline NodeSnapshotData star_node(std::uint32_t points, float ratio, float radius, double w, double h) {
  node_kind::Star star;
  star.data->points = points;
  star.data->inner_radius_ratio = ratio;
  star.data->corner_radius = radius;
  return node_of(std::move(star), w, h);
}

inline NodeSnapshotData polygon_node(std::uint32_t sides, float radius, double w, double h) {
  node_kind::Polygon polygon;
  polygon.data->sides = sides;
  polygon.data->corner_radius = radius;
  return node_of(std::move(polygon), w, h);
}

// A node's fill moved by (x, y).
inline PathSet placed(const NodeSnapshotData& node, double x, double y) {
  PathSet set = node_fill_paths(node);
  transform(set, Affine::translate(x, y));
  return set;
}

inline PathSet circle(double cx, double cy, double r) {
  return placed(node_of(node_kind::Ellipse{}, 2 * r, 2 * r), cx - r, cy - r);
}

// A closed path of straight segments through the points.
inline Path polyline(std::initializer_list<Pt> pts, bool closed = true) {
  Path p;
  p.closed = closed;
  const std::vector<Pt> v(pts);
  for (std::size_t i = 0; i + 1 < v.size(); ++i) p.segs.push_back(line_segment(v[i], v[i + 1]));
  if (closed && v.size() > 1) p.segs.push_back(line_segment(v.back(), v.front()));
  return p;
}

inline PathSet set_of(Path p, FillRule rule = FillRule::NonZero) {
  PathSet s;
  s.paths.push_back(std::move(p));
  s.rule = rule;
  return s;
}

// The sum of the signed areas of the flattened closed paths: the area a
// boolean result covers (holes run the other way), or the area of one simple
// loop up to its sign.
inline double signed_area(const PathSet& set, double tolerance = 0.005) {
  geometry::Contours flat;
  flatten(set, tolerance, flat);
  double a = 0;
  for (std::size_t i = 0; i < flat.size(); ++i) a += geometry::signed_area(flat.contour(i));
  return a;
}
inline double area(const PathSet& set) { return std::fabs(signed_area(set)); }

inline std::size_t segment_count(const PathSet& set) {
  std::size_t n = 0;
  for (const Path& p : set.paths) n += p.segs.size();
  return n;
}

// Distance from a point to the nearest edge of the flattened paths.
inline double distance(const geometry::Contours& flat, Pt p) {
  double d = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < flat.size(); ++i)
    d = std::min(d, geometry::distance_to(flat.contour(i), flat.closed[i] != 0, p.x, p.y));
  return d;
}

inline Pt cubic_at(const Cubic& c, double t) {
  const double u = 1 - t;
  return c.p0 * (u * u * u) + c.c1 * (3 * u * u * t) + c.c2 * (3 * u * t * t) + c.p3 * (t * t * t);
}

// Whether every control point of the set is finite.
inline bool all_finite(const PathSet& set) {
  for (const Path& p : set.paths)
    for (const Cubic& c : p.segs)
      for (const Pt& q : {c.p0, c.c1, c.c2, c.p3})
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
  return true;
}

}  // namespace tavro::vector::test
