/*
 * Turns node snapshots into paths of cubics and back. Shape kinds become closed outlines: rounded
 * boxes and polygons, and four-cubic ellipses. Vector networks become fill loops from their
 * regions, or closed runs of segments when there are no regions, while stroke paths keep open runs
 * too. Network records are looked up by id through IdIndex, and each segment is rebuilt as a cubic
 * whose tangents are relative to its own ends. Path sets are also transformed in place, flattened
 * into contours, and rebuilt as a network with closed paths forming a single region.
 */
#include "tavro/vector/path.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "cubic.h"
#include "tavro/geometry/shape.h"
#include "tavro/vector/boolean.h"

namespace tavro::vector {
namespace {

using detail::same;

constexpr double kPi = 3.14159265358979323846;
// A cubic's control arm for a quarter of an ellipse, per unit of radius.
constexpr double kKappa = 0.5522847498;

// A vertex or segment of a network by its id; of two records with one id
// the later counts.
class IdIndex {
 public:
  template <class Records>
  explicit IdIndex(const Records& records) {
    at_.reserve(records.size());
    // A later record with the same id overwrites the earlier position.
    for (std::size_t i = 0; i < records.size(); ++i) at_[records[i].id] = static_cast<std::int64_t>(i);
  }
  // Position of the record, or -1.
  std::int64_t find(std::uint32_t id) const {
    const auto it = at_.find(id);
    return it == at_.end() ? -1 : it->second;
  }

 private:
  std::unordered_map<std::uint32_t, std::int64_t> at_;
};

Pt vertex_pt(const VectorData& v, std::int64_t i) { return {v.vertices[i].x, v.vertices[i].y}; }

// The segment as a cubic from its start (forward) or from its end.
Cubic network_cubic(const VectorData& v, const VectorSegment& s, std::int64_t a, std::int64_t b, bool forward) {
  // Tangents are stored relative to their own vertex; run backwards, the end tangent becomes the
  // start arm and the start tangent the end arm.
  const Pt p0 = vertex_pt(v, forward ? a : b), p3 = vertex_pt(v, forward ? b : a);
  const auto& t0 = forward ? s.tangent_start : s.tangent_end;
  const auto& t1 = forward ? s.tangent_end : s.tangent_start;
  return {p0, {p0.x + t0[0], p0.y + t0[1]}, {p3.x + t1[0], p3.y + t1[1]}, p3};
}

// A closed outline through the points, each corner rounded by a circular
// arc: one radius per point, or one for all when `radii` has one entry. As
// geometry::round_corners, a radius is limited so that each edge lends at
// most half its length to each of its corners.
Path rounded_polygon(const std::vector<Pt>& in, std::span<const double> radii) {
  Path path;
  const std::size_t n = in.size();
  // With two points every corner stays sharp (n < 3 below), giving a segment there and back.
  if (n < 2) return path;
  struct Corner {
    Pt a, b, center;
    double sweep = 0;  // 0: a sharp corner at a == b
  };
  std::vector<Corner> corners(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Pt p = in[i], prev = in[(i + n - 1) % n], next = in[(i + 1) % n];
    corners[i] = {p, p, p, 0};
    // With several radii, points past the last radius use the last one.
    const double want = radii.empty() ? 0.0 : radii.size() == 1 ? radii[0] : radii[std::min(i, radii.size() - 1)];
    if (!(want > 0) || n < 3) continue;
    const Pt v0 = geometry::normalized(prev - p), v1 = geometry::normalized(next - p);
    const double theta = std::acos(std::clamp(dot(v0, v1), -1.0, 1.0));
    // An angle near 0, a spike, or near π, a straight run, gets no arc.
    if (theta < 1e-6 || theta > kPi - 1e-6) continue;
    const double tan_half = std::tan(theta / 2);
    // t is the distance from the corner to each tangent point, r / tan(θ/2), capped at half the
    // shorter edge, and r is then recomputed from the capped t. Example: a right angle (tan 1)
    // with radius 10 and edges of 12 gives t = min(10, 6) = 6 and r = 6.
    const double t = std::min(want / tan_half, 0.5 * std::min(length(prev - p), length(next - p)));
    const double r = t * tan_half;
    if (!(r > 0)) continue;
    // The center lies on the bisector at r / sin(θ/2) from the corner.
    const Pt center = p + geometry::normalized(v0 + v1) * (r / std::sin(theta / 2));
    const Pt a = p + v0 * t, b = p + v1 * t;
    // The sweep is brought within ±π so the arc takes the short way across the corner.
    double sweep = std::atan2(b.y - center.y, b.x - center.x) - std::atan2(a.y - center.y, a.x - center.x);
    while (sweep > kPi) sweep -= 2 * kPi;
    while (sweep < -kPi) sweep += 2 * kPi;
    corners[i] = {a, b, center, sweep};
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Corner& c = corners[i];
    if (c.sweep != 0) detail::append_arc(c.center, c.a, c.b, c.sweep, path.segs);
    const Pt next = corners[(i + 1) % n].a;
    // Each corner contributes its arc, then a straight edge to the next corner's start unless the
    // two meet.
    if (!same(c.b, next)) path.segs.push_back(line_segment(c.b, next));
  }
  return path;
}

Path box_path(double w, double h, const std::array<double, 4>& radii) {
  std::vector<Pt> corners;
  geometry::rect_outline(w, h, corners);
  return rounded_polygon(corners, radii);
}

Path ellipse_path(double w, double h) {
  // Four quarter arcs starting from the top middle, each arm kKappa times its radius.
  const double rx = w / 2, ry = h / 2, kx = rx * kKappa, ky = ry * kKappa;
  const Pt top{rx, 0}, right{w, ry}, bottom{rx, h}, left{0, ry};
  Path path;
  path.segs = {{top, {rx + kx, 0}, {w, ry - ky}, right},
               {right, {w, ry + ky}, {rx + kx, h}, bottom},
               {bottom, {rx - kx, h}, {0, ry + ky}, left},
               {left, {0, ry - ky}, {rx - kx, 0}, top}};
  return path;
}

// A region loop: its segments in loop order, each run forwards or backwards
// as it joins the one before (as geometry::vector_region_loops follows it).
Path loop_path(const VectorData& v, const IdIndex& verts, const IdIndex& segs, const std::vector<std::uint32_t>& loop) {
  Path path;
  const auto segment = [&](std::size_t k) -> const VectorSegment* {
    const std::int64_t i = k < loop.size() ? segs.find(loop[k]) : -1;
    return i < 0 ? nullptr : &v.segments[i];
  };
  std::optional<std::uint32_t> at;  // the vertex the loop has reached
  for (std::size_t k = 0; k < loop.size(); ++k) {
    const VectorSegment* s = segment(k);
    if (!s) continue;
    // The first segment runs towards the vertex it shares with the next.
    const VectorSegment* next = at ? nullptr : segment(k + 1);
    // Once the loop has reached a vertex, a segment runs forward if it starts there. The first
    // segment runs forward when its end meets either end of the next segment, or when there is no
    // next segment.
    const bool forward = at ? s->start == *at : !next || s->end == next->start || s->end == next->end;
    const std::int64_t a = verts.find(s->start), b = verts.find(s->end);
    // Skipped segments leave `at` unchanged, so the next kept segment is oriented from the last
    // vertex reached.
    if (a < 0 || b < 0) continue;
    path.segs.push_back(network_cubic(v, *s, a, b, forward));
    at = forward ? s->end : s->start;
  }
  // A loop that flattens to fewer than three points encloses nothing.
  if (path.segs.size() == 1 && path.segs[0].straight()) path.segs.clear();
  // A gap between the last end and the first start is closed by a straight segment.
  if (!path.segs.empty() && !same(path.segs.back().p3, path.segs.front().p0))
    path.segs.push_back(line_segment(path.segs.back().p3, path.segs.front().p0));
  return path;
}

// Runs of consecutive segments that join end to start (segments naming a
// missing vertex left out), each closed when it ends where it began and is
// more than a segment there and back.
std::vector<Path> network_runs(const VectorData& v) {
  std::vector<Path> runs;
  const IdIndex verts(v.vertices);
  const VectorSegment* prev = nullptr;
  for (const VectorSegment& s : v.segments) {
    const std::int64_t a = verts.find(s.start), b = verts.find(s.end);
    if (a < 0 || b < 0) continue;
    // A run breaks wherever the previous kept segment does not end where this one starts.
    if (!prev || prev->end != s.start) runs.emplace_back();
    runs.back().segs.push_back(network_cubic(v, s, a, b, true));
    prev = &s;
  }
  for (Path& run : runs) {
    const Pt a = run.segs.front().p0, b = run.segs.back().p3;
    const bool all_straight = std::all_of(run.segs.begin(), run.segs.end(),
                                          [](const Cubic& c) { return c.straight(); });
    // Ends within 1e-9 close the run, except one or two straight segments, such as a line out and
    // back, which bound nothing.
    run.closed = std::hypot(a.x - b.x, a.y - b.y) < 1e-9 && !(all_straight && run.segs.size() <= 2);
  }
  return runs;
}

PathSet vector_fill(const VectorData& v) {
  PathSet set;
  // Without regions, only closed runs fill, under the network's rule.
  if (v.regions.empty()) {
    set.rule = v.fill_rule;
    for (Path& run : network_runs(v))
      if (run.closed) set.paths.push_back(std::move(run));
    return set;
  }
  const IdIndex verts(v.vertices), segs(v.segments);
  std::vector<PathSet> regions;
  for (const VectorRegion& region : v.regions) {
    PathSet& r = regions.emplace_back();
    r.rule = region.fill_rule;
    for (const auto& loop : region.loops) {
      Path p = loop_path(v, verts, segs, loop);
      if (!p.segs.empty()) r.paths.push_back(std::move(p));
    }
  }
  const bool one_rule = std::all_of(regions.begin(), regions.end(),
                                    [&](const PathSet& r) { return r.rule == regions.front().rule; });
  // Regions with differing rules are merged by a union; when all regions share one rule, their
  // loops are simply concatenated under it.
  if (!one_rule) return boolean_paths(regions, BooleanOperation::Union).paths;
  set.rule = regions.front().rule;
  for (PathSet& r : regions)
    for (Path& p : r.paths) set.paths.push_back(std::move(p));
  return set;
}

// The closed outline of a shape kind, or nothing for kinds without one.
std::optional<Path> shape_outline(const NodeSnapshotData& node) {
  const double w = node.width, h = node.height;
  // Rectangles and frames use per-corner radii, polygons and stars one radius for every corner,
  // text and instances a plain box of their size; other kinds get no outline.
  if (std::holds_alternative<node_kind::Rectangle>(node.kind) || std::holds_alternative<node_kind::Frame>(node.kind))
    return box_path(w, h, geometry::outline_radii(node));
  if (std::holds_alternative<node_kind::Ellipse>(node.kind)) return ellipse_path(w, h);
  std::vector<Pt> points;
  if (const auto* p = std::get_if<node_kind::Polygon>(&node.kind)) {
    geometry::polygon_outline(p->data->sides, w, h, points);
    const double radius = p->data->corner_radius;
    return rounded_polygon(points, {&radius, 1});
  }
  if (const auto* s = std::get_if<node_kind::Star>(&node.kind)) {
    geometry::star_outline(s->data->points, s->data->inner_radius_ratio, w, h, points);
    const double radius = s->data->corner_radius;
    return rounded_polygon(points, {&radius, 1});
  }
  if (std::holds_alternative<node_kind::Text>(node.kind) || std::holds_alternative<node_kind::Instance>(node.kind))
    return box_path(w, h, {0, 0, 0, 0});
  return std::nullopt;
}

}  // namespace

PathSet node_fill_paths(const NodeSnapshotData& node) {
  PathSet set;
  // A non-finite size gives an empty set, for vector nodes too.
  if (!std::isfinite(node.width) || !std::isfinite(node.height)) return set;
  if (const auto* v = std::get_if<node_kind::Vector>(&node.kind)) return vector_fill(*v->data);
  if (auto outline = shape_outline(node); outline && !outline->segs.empty()) set.paths.push_back(std::move(*outline));
  return set;
}

PathSet node_stroke_paths(const NodeSnapshotData& node) {
  PathSet set;
  // Lines and vector networks are handled before the size check, so width and height do not affect
  // them; a vector's open runs are kept as stroke paths.
  if (const auto* line = std::get_if<node_kind::Line>(&node.kind)) {
    const double dx = line->data->dx, dy = line->data->dy;
    if (std::isfinite(dx) && std::isfinite(dy)) set.paths.push_back({{line_segment({0, 0}, {dx, dy})}, false});
    return set;
  }
  if (const auto* v = std::get_if<node_kind::Vector>(&node.kind)) {
    set.rule = v->data->fill_rule;
    set.paths = network_runs(*v->data);
    return set;
  }
  if (!std::isfinite(node.width) || !std::isfinite(node.height)) return set;
  if (auto outline = shape_outline(node); outline && !outline->segs.empty()) set.paths.push_back(std::move(*outline));
  return set;
}

void transform(PathSet& set, const Affine& m) {
  // Each point is mapped in place through m.
  const auto map = [&m](Pt& p) { m.apply(p.x, p.y, p.x, p.y); };
  for (Path& path : set.paths)
    for (Cubic& c : path.segs) {
      map(c.p0);
      map(c.c1);
      map(c.c2);
      map(c.p3);
    }
}

void flatten(const PathSet& set, double tolerance, geometry::Contours& out) {
  out.clear();
  // A non-finite or non-positive tolerance falls back to 0.05.
  const double tol = std::isfinite(tolerance) && tolerance > 0 ? tolerance : 0.05;
  for (const Path& path : set.paths) {
    if (path.segs.empty()) continue;
    const std::size_t start = out.points.size();
    out.points.push_back(path.segs.front().p0);
    for (const Cubic& c : path.segs) {
      // Where a segment does not start at the last point, its start is added, so the gap becomes a
      // straight line.
      if (!same(out.points.back(), c.p0)) out.points.push_back(c.p0);
      geometry::append_cubic(c.p0, c.c1, c.c2, c.p3, tol, out.points);
    }
    // A closed contour that returns to its first point drops the repeated point, and the contour
    // is ended as closed instead.
    if (path.closed && out.points.size() - start > 1 && same(out.points.back(), out.points[start]))
      out.points.pop_back();
    out.end_contour(path.closed);
  }
}

VectorData to_vector_data(const PathSet& set) {
  VectorData v;
  VectorRegion region;
  region.fill_rule = set.rule;
  std::vector<Cubic> segs;
  const auto add_vertex = [&v](Pt p) {
    // Vertex ids equal their positions, and the next ids are set to the counts at the end.
    v.vertices.push_back({.id = static_cast<std::uint32_t>(v.vertices.size()), .x = p.x, .y = p.y});
    return v.vertices.back().id;
  };
  // Smooth where the tangent into the vertex and the one out of it are both
  // non-zero and point the same way.
  const auto handle = [](const Cubic& in, const Cubic& out) {
    const Pt a = in.p3 - in.c2, b = out.c1 - out.p0;
    const double la = length(a), lb = length(b);
    // A zero-length arm gives a corner. Otherwise tangents parallel within a relative 1e-9 and
    // pointing the same way give a smooth vertex.
    if (!(la > 0) || !(lb > 0)) return HandleType::Corner;
    return std::fabs(cross(a, b)) <= 1e-9 * la * lb && dot(a, b) > 0 ? HandleType::Smooth : HandleType::Corner;
  };
  for (const Path& path : set.paths) {
    detail::joined_segments(path, path.closed, segs);
    if (segs.empty()) continue;
    const std::uint32_t first_vertex = add_vertex(segs.front().p0);
    std::vector<std::uint32_t> loop;
    for (std::size_t i = 0; i < segs.size(); ++i) {
      const Cubic& c = segs[i];
      const bool last = i + 1 == segs.size();
      // The last vertex added is this segment's start: the path's first vertex, or the previous
      // segment's end.
      const std::uint32_t start = static_cast<std::uint32_t>(v.vertices.size() - 1);
      // A closed path's last segment ends at first_vertex, so its loop shares that vertex rather
      // than adding a duplicate.
      const std::uint32_t end = last && path.closed ? first_vertex : add_vertex(c.p3);
      const std::uint32_t id = static_cast<std::uint32_t>(v.segments.size());
      v.segments.push_back({.id = id,
                            .start = start,
                            .end = end,
                            .tangent_start = {c.c1.x - c.p0.x, c.c1.y - c.p0.y},
                            .tangent_end = {c.c2.x - c.p3.x, c.c2.y - c.p3.y}});
      loop.push_back(id);
      // Handle types are set at interior vertices and, for closed paths, at the first vertex; an
      // open path's end vertices keep their default.
      if (i > 0) v.vertices[start].handle_type = handle(segs[i - 1], c);
    }
    if (path.closed) {
      v.vertices[first_vertex].handle_type = handle(segs.back(), segs.front());
      // Only closed paths become region loops; an open path's segments stay outside any region.
      region.loops.push_back(std::move(loop));
    }
  }
  if (!region.loops.empty()) v.regions.push_back(std::move(region));
  v.next_vertex_id = static_cast<std::uint32_t>(v.vertices.size());
  v.next_segment_id = static_cast<std::uint32_t>(v.segments.size());
  return v;
}

}  // namespace tavro::vector
