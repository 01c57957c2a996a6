/*
 * Answers, for one node, how far its strokes and effects reach and whether a point hits it. Closed
 * shapes are built by node_outline and tested by winding and distance; lines are a segment plus
 * arrow-head outlines. Vector networks are flattened through IdTables that turn segment and vertex
 * ids into list positions. for_each_stroke feeds every stroke test. The outline, region and path
 * buffers live in one Scratch reused by every call, so each test overwrites what the previous one
 * left there.
 */
#include "tavro/geometry/shape.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tavro/core/scratch.h"

namespace tavro::geometry {
namespace {

// A vertex or segment of a vector network by its id: (id, position in its
// list) pairs sorted by id. Of two records with one id the later counts.
class IdTable {
 public:
  template <class Records>
  void build(const Records& records) {
    pairs_.clear();
    for (std::size_t i = 0; i < records.size(); ++i) pairs_.emplace_back(records[i].id, static_cast<std::uint32_t>(i));
    std::stable_sort(pairs_.begin(), pairs_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  // Position of the record, or -1.
  std::int64_t find(std::uint32_t id) const {
    // upper_bound lands past every pair with this id, so the pair before it is the last of them;
    // the stable sort keeps input order among equal ids, so the later record wins. Ids [7, 3, 7]
    // give (3,1),(7,0),(7,2): 7 finds position 2, while 5 meets (3,1) and returns −1.
    auto it = std::upper_bound(pairs_.begin(), pairs_.end(), id,
                               [](std::uint32_t v, const auto& p) { return v < p.first; });
    if (it == pairs_.begin() || (it - 1)->first != id) return -1;
    return (it - 1)->second;
  }

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs_;
};

// Working space kept between calls, so that hit tests on every pointer
// move allocate nothing once warm.
struct Scratch {
  IdTable vertices, segments;
  std::vector<Pt> outline, tmp;
  Contours paths;
  std::vector<Contours> regions;
};

Scratch& scratch() {
  TAVRO_SCRATCH Scratch s;
  return s;
}

Pt vertex_at(const VectorData& v, std::int64_t i) { return {v.vertices[i].x, v.vertices[i].y}; }

// Appends a loop's points: its segments in loop order, each run forwards or
// backwards as it joins the one before.
void flatten_loop(const VectorData& v, const IdTable& verts, const IdTable& segs,
                  const std::vector<std::uint32_t>& loop, double tolerance, std::vector<Pt>& out) {
  // `at` is the vertex id the last placed segment ended on; `start` marks where this loop's points
  // begin in out, so that p0 is pushed only once.
  std::uint32_t at = 0;
  bool have_at = false;
  const std::size_t start = out.size();
  for (std::size_t k = 0; k < loop.size(); ++k) {
    const std::int64_t si = segs.find(loop[k]);
    if (si < 0) continue;
    const VectorSegment& s = v.segments[si];
    bool forward = true;
    if (have_at) {
      forward = s.start == at;
    } else if (k + 1 < loop.size()) {
      // The first segment runs towards the vertex it shares with the next.
      const std::int64_t ni = segs.find(loop[k + 1]);
      // With A = 1→2 and B = 3→2, A's end 2 touches B, so A runs forwards; B then does not start
      // at 2 and runs backwards, 2→3, with its tangents swapped.
      if (ni >= 0) forward = s.end == v.segments[ni].start || s.end == v.segments[ni].end;
    }
    const std::int64_t a = verts.find(forward ? s.start : s.end), b = verts.find(forward ? s.end : s.start);
    // A segment with a missing vertex is skipped without moving `at`, so the next one is matched
    // against the last placed vertex.
    if (a < 0 || b < 0) continue;
    const Pt p0 = vertex_at(v, a), p3 = vertex_at(v, b);
    const auto& t0 = forward ? s.tangent_start : s.tangent_end;
    const auto& t1 = forward ? s.tangent_end : s.tangent_start;
    const Pt p1{p0.x + t0[0], p0.y + t0[1]}, p2{p3.x + t1[0], p3.y + t1[1]};
    if (out.size() == start) out.push_back(p0);
    append_cubic(p0, p1, p2, p3, tolerance, out);
    at = forward ? s.end : s.start;
    have_at = true;
  }
}

// The offset of a closed outline's stroke beyond the outline.
double outward(const StrokeParams& p) {
  switch (p.align) {
    case StrokeAlign::Center: return p.width / 2;
    case StrokeAlign::Outside: return p.width;
    case StrokeAlign::Inside: break;
  }
  return 0;
}

// Whether a point at distance `d` from a stroked path (`inside`: within the
// path, for closed ones) lies in the stroke, grown by the tolerance.
bool in_stroke(const StrokeParams& p, bool closed, bool inside, double d, double tolerance) {
  // Anything within the tolerance of the path hits whatever the alignment. Aligned strokes on
  // closed paths span the full width on one side only: with an outside stroke of width 4 and no
  // tolerance, a point 3 out hits and a point 3 in does not.
  if (d <= tolerance) return true;
  if (!closed || p.align == StrokeAlign::Center) return d <= p.width / 2 + tolerance;
  return inside == (p.align == StrokeAlign::Inside) && d <= p.width + tolerance;
}

bool finite(double v) { return std::isfinite(v); }

// Distance from the point to the segment (0, 0)-(dx, dy); a segment shorter
// than 1e-6 squared counts as its start point.
double segment_distance(double dx, double dy, double x, double y) {
  const double len2 = dx * dx + dy * dy;
  double px = 0, py = 0;
  if (len2 >= 1e-6) {
    const double t = std::clamp((x * dx + y * dy) / len2, 0.0, 1.0);
    px = t * dx;
    py = t * dy;
  }
  return std::hypot(x - px, y - py);
}

bool line_hit(const NodeSnapshotData& node, const LineData& line, double x, double y, double tolerance,
              double flatten) {
  // Starts from the line record's width and widens to the broadest stroke drawn, so the shaft test
  // covers the thickest stroke.
  double half = line.stroke.width / 2.0;
  for_each_stroke(
      node, [&](const StrokeParams& p, const StrokeEntry*, const StrokeStyle*) { half = std::max(half, p.width / 2); });
  // Thin lines keep a reach a pointer can find.
  const double reach = std::max(half + tolerance, 5.0);
  if (segment_distance(line.dx, line.dy, x, y) <= reach) return true;
  bool hit = false;
  Scratch& s = scratch();
  // Arrow heads are tried only after the shaft misses, once per stroke, since each stroke's width
  // sizes its own heads; after a hit, later heads and strokes return at once.
  for_each_stroke(node, [&](const StrokeParams& p, const StrokeEntry*, const StrokeStyle*) {
    const struct {
      ArrowHead kind;
      Pt tip;
      double dx, dy;
    } heads[2] = {{line.end_arrow, {line.dx, line.dy}, line.dx, line.dy},
                  {line.start_arrow, {0, 0}, -line.dx, -line.dy}};
    for (const auto& h : heads) {
      if (hit) return;
      // A filled head hits inside its outline or within the tolerance of its edge; an open head is
      // stroked, so it hits within half the stroke width plus the tolerance.
      switch (arrow_head_outline(h.kind, h.tip, h.dx, h.dy, p.width, flatten, s.outline)) {
        case HeadOutline::Filled:
          hit = winding(s.outline, x, y) != 0 || distance_to(s.outline, true, x, y) <= tolerance;
          break;
        case HeadOutline::Stroked: hit = distance_to(s.outline, false, x, y) <= p.width / 2 + tolerance; break;
        case HeadOutline::None: break;
      }
    }
  });
  return hit;
}

bool vector_hit(const NodeSnapshotData& node, const VectorData& v, double x, double y, double tolerance,
                double flatten) {
  Scratch& s = scratch();
  // Regions are tested first, by their interior under each region's own fill rule or near their
  // loop edges; s.regions[i] lines up with v.regions[i] because vector_region_loops makes one
  // Contours per region.
  vector_region_loops(v, flatten, s.regions);
  for (std::size_t i = 0; i < s.regions.size(); ++i) {
    const Contours& loops = s.regions[i];
    if (encloses(loops, v.regions[i].fill_rule, x, y)) return true;
    for (std::size_t k = 0; k < loops.size(); ++k)
      if (distance_to(loops.contour(k), true, x, y) <= tolerance) return true;
  }
  bool hit = false;
  bool have_paths = false;
  for_each_stroke(node, [&](const StrokeParams& p, const StrokeEntry*, const StrokeStyle*) {
    if (hit) return;
    if (!have_paths) {
      vector_stroke_paths(v, flatten, s.paths);
      have_paths = true;
    }
    for (std::size_t k = 0; k < s.paths.size() && !hit; ++k) {
      const auto path = s.paths.contour(k);
      const bool closed = s.paths.closed[k] != 0;
      const double d = distance_to(path, closed, x, y);
      // Closed paths pass their winding as `inside`, so inside and outside strokes are tested on
      // their own side; open paths are never inside.
      hit = in_stroke(p, closed, closed && winding(path, x, y) != 0, d, tolerance);
    }
  });
  return hit;
}

}  // namespace

std::array<double, 4> outline_radii(const NodeSnapshotData& node) {
  const CornerRadii& r = node.corner_radii;
  double uniform = 0;
  // Only rectangles carry a uniform radius, so frames use their per-corner radii as they are.
  if (const auto* rect = std::get_if<node_kind::Rectangle>(&node.kind)) uniform = rect->corner_radius;
  const bool all_zero = r.top_left == 0 && r.top_right == 0 && r.bottom_right == 0 && r.bottom_left == 0;
  if (uniform > 0 && all_zero) return {uniform, uniform, uniform, uniform};
  return {r.top_left, r.top_right, r.bottom_right, r.bottom_left};
}

bool node_outline(const NodeSnapshotData& node, double tolerance, std::vector<Pt>& out, std::vector<Pt>& scratch) {
  const double w = node.width, h = node.height;
  // The raw polygon goes into `scratch` and its rounded form into `out`; ellipses below are
  // written to `out` directly and leave `scratch` alone.
  if (const auto* p = std::get_if<node_kind::Polygon>(&node.kind)) {
    polygon_outline(p->data->sides, w, h, scratch);
    const double radius = p->data->corner_radius;
    round_corners(scratch, {&radius, 1}, tolerance, out);
    return true;
  }
  if (const auto* s = std::get_if<node_kind::Star>(&node.kind)) {
    star_outline(s->data->points, s->data->inner_radius_ratio, w, h, scratch);
    const double radius = s->data->corner_radius;
    round_corners(scratch, {&radius, 1}, tolerance, out);
    return true;
  }
  if (std::holds_alternative<node_kind::Ellipse>(node.kind)) {
    ellipse_outline(w / 2, h / 2, w / 2, h / 2, tolerance, out);
    return true;
  }
  if (std::holds_alternative<node_kind::Rectangle>(node.kind) || std::holds_alternative<node_kind::Frame>(node.kind)) {
    rect_outline(w, h, scratch);
    // Radii start at top left, matching rect_outline's first vertex at the origin, and follow its
    // vertices clockwise.
    const std::array<double, 4> radii = outline_radii(node);
    round_corners(scratch, radii, tolerance, out);
    return true;
  }
  return false;
}

void vector_stroke_paths(const VectorData& v, double tolerance, Contours& out) {
  out.clear();
  IdTable& verts = scratch().vertices;
  verts.build(v.vertices);
  std::uint32_t open_from = 0;  // first point of the path being built
  // Ends the run being built: two or more points become a contour, fewer are dropped, and the next
  // run begins after them.
  const auto flush = [&] {
    const std::size_t n = out.points.size() - open_from;
    if (n >= 2) {
      // A path that ends where it began is a closed outline with a join there.
      const Pt a = out.points[open_from], b = out.points.back();
      // More than three points are needed to close. A triangle of straight segments gives p0, p1,
      // p2, p0 (four points) and closes, while out and back along one segment gives three and
      // stays open.
      out.end_contour(n > 3 && std::hypot(a.x - b.x, a.y - b.y) < 1e-9);
    } else {
      out.drop_open_points();
    }
    open_from = static_cast<std::uint32_t>(out.points.size());
  };
  const VectorSegment* prev = nullptr;
  for (const VectorSegment& s : v.segments) {
    const std::int64_t a = verts.find(s.start), b = verts.find(s.end);
    if (a < 0 || b < 0) continue;
    // A new run starts whenever a segment does not begin at the vertex id that the previous
    // resolved segment ended on; runs follow list order and never search elsewhere for a
    // continuation.
    if (!prev || prev->end != s.start) flush();
    const Pt p0 = vertex_at(v, a), p3 = vertex_at(v, b);
    const Pt p1{p0.x + s.tangent_start[0], p0.y + s.tangent_start[1]};
    const Pt p2{p3.x + s.tangent_end[0], p3.y + s.tangent_end[1]};
    if (out.points.size() == open_from) out.points.push_back(p0);
    append_cubic(p0, p1, p2, p3, tolerance, out.points);
    prev = &s;
  }
  flush();
}

void vector_region_loops(const VectorData& v, double tolerance, std::vector<Contours>& out) {
  // One Contours per region, reusing their storage; the vertex and segment tables are built once
  // for all regions.
  out.resize(v.regions.size());
  if (v.regions.empty()) return;
  Scratch& s = scratch();
  s.vertices.build(v.vertices);
  s.segments.build(v.segments);
  for (std::size_t r = 0; r < v.regions.size(); ++r) {
    Contours& loops = out[r];
    loops.clear();
    for (const auto& loop : v.regions[r].loops) {
      flatten_loop(v, s.vertices, s.segments, loop, tolerance, loops.points);
      // loops.first(loops.size()) is where the loop being flattened begins. A loop of fewer than
      // three points, as when its segments are missing, encloses no area and is dropped.
      if (loops.points.size() - loops.first(loops.size()) < 3) loops.drop_open_points();
      else loops.end_contour(true);
    }
  }
}

void line_shaft(const LineData& line, double stroke_width, Pt& a, Pt& b) {
  a = {0, 0};
  b = {line.dx, line.dy};
  const double len = std::hypot(line.dx, line.dy);
  // With stroke width 2 the head is 8 long, so each triangle end moves 6.4 along the line; a
  // zero-length line keeps both ends at the origin.
  const double head = arrow_head_size(stroke_width);
  // A filled triangle covers its end: the line stops inside it.
  if (len > 0 && line.end_arrow == ArrowHead::Triangle)
    b = {line.dx - line.dx / len * head * 0.8, line.dy - line.dy / len * head * 0.8};
  if (len > 0 && line.start_arrow == ArrowHead::Triangle) a = {line.dx / len * head * 0.8, line.dy / len * head * 0.8};
}

HeadOutline arrow_head_outline(ArrowHead kind, Pt tip, double dx, double dy, double stroke_width, double tolerance,
                               std::vector<Pt>& out) {
  out.clear();
  if (kind == ArrowHead::None) return HeadOutline::None;
  const Pt d = normalized({dx, dy});
  if (d.x == 0 && d.y == 0) return HeadOutline::None;
  const Pt n = left_normal(d);
  const double size = arrow_head_size(stroke_width);
  switch (kind) {
    case ArrowHead::Triangle: {
      // A triangle as long as it is wide: for stroke width 1 the size is 6, and its base sits 6
      // behind the tip and 3 to each side.
      const Pt base = tip - d * size;
      const Pt l = base + n * (size * 0.5), r = base - n * (size * 0.5);
      out.assign({tip, l, r});
      return HeadOutline::Filled;
    }
    case ArrowHead::OpenArrow: {
      const Pt l = tip - d * size + n * (size * 0.5), r = tip - d * size - n * (size * 0.5);
      out.assign({l, tip, r});
      return HeadOutline::Stroked;
    }
    case ArrowHead::Circle:
      ellipse_outline(tip.x, tip.y, size * 0.4, size * 0.4, tolerance, out);
      return HeadOutline::Filled;
    case ArrowHead::Diamond: {
      const double h = size * 0.5;
      out.assign({tip + d * h, tip + n * h, tip - d * h, tip - n * h});
      return HeadOutline::Filled;
    }
    case ArrowHead::None: break;
  }
  return HeadOutline::None;
}

double stroke_reach(const StrokeParams& p, bool closed) {
  // A zero, negative, NaN or infinite width reaches nothing.
  if (!(p.width > 0) || !finite(p.width)) return 0;
  const double half = p.width / 2;
  const double offset = closed ? outward(p) : half;
  // A mitred join's point lies at most the miter limit times the offset
  // from its vertex (longer miters are bevelled).
  double r = offset * (p.join == StrokeJoin::Miter ? std::max(1.0, p.miter_limit) : 1.0);
  // A square cap's outer corner is half a width along and half across, √2 half-widths from the
  // end. For comparison, a centred closed stroke of width 2 with miter limit 4 reaches 1·4 = 4.
  if (!closed && p.cap == StrokeCap::Square) r = std::max(r, half * std::sqrt(2.0));
  return r;
}

double arrow_head_reach(ArrowHead kind, double stroke_width) {
  const double size = arrow_head_size(stroke_width);
  switch (kind) {
    case ArrowHead::None: return 0;
    // The triangle's base corners are its farthest points: size 6 gives hypot(6, 3) ≈ 6.71.
    case ArrowHead::Triangle: return std::hypot(size, size * 0.5);
    case ArrowHead::OpenArrow: return std::hypot(size, size * 0.5) + stroke_width / 2;  // round caps at its ends
    case ArrowHead::Circle: return size * 0.4;
    case ArrowHead::Diamond: return size * 0.5;
  }
  return 0;
}

double paint_reach(const NodeSnapshotData& node) {
  double r = 0;
  const auto* line = std::get_if<node_kind::Line>(&node.kind);
  const bool vector = std::holds_alternative<node_kind::Vector>(node.kind);
  for_each_stroke(node, [&](const StrokeParams& p, const StrokeEntry*, const StrokeStyle*) {
    // A vector network's paths may be open or closed.
    const double s = vector ? std::max(stroke_reach(p, true), stroke_reach(p, false)) : stroke_reach(p, !line);
    r = std::max(r, s);
    if (line) {
      r = std::max(r, arrow_head_reach(line->data->start_arrow, p.width));
      r = std::max(r, arrow_head_reach(line->data->end_arrow, p.width));
    }
  });
  // Effects are read only from the appearance; a node without one adds no shadow or blur reach.
  if (node.appearance) {
    for (const EffectEntry& e : node.appearance->effects) {
      if (!e.visible) continue;
      if (const auto* ds = std::get_if<effect_kind::DropShadow>(&e.kind)) {
        // The widest rectangle grows by spread + radius and is then blurred
        // by the radius again.
        const double extent = std::fmax(std::fabs(ds->offset_x), std::fabs(ds->offset_y)) + std::fmax(0.0, ds->spread) +
                              2 * std::fmax(0.0, ds->blur_radius);
        // Offset (3, −5), spread 2 and blur 4 give 5 + 2 + 8 = 15; a negative spread or blur adds
        // nothing.
        if (finite(extent)) r = std::max(r, extent);
      } else if (const auto* lb = std::get_if<effect_kind::LayerBlur>(&e.kind)) {
        if (finite(lb->radius)) r = std::max(r, 2.0 * lb->radius);  // halo, then blur
      }
    }
  }
  return finite(r) ? r : 0;
}

bool shape_hit(const NodeSnapshotData& node, double x, double y, double tolerance) {
  if (!finite(x) || !finite(y) || !finite(node.width) || !finite(node.height)) return false;
  const double tol = finite(tolerance) && tolerance > 0 ? tolerance : 0.0;
  // Curves are flattened no coarser than the tolerance: what the polyline
  // cuts off a curve lies within the tolerance of it.
  const double flatten = std::clamp(tol, 0.01, 1.0);
  // Lines and vector networks have their own tests and skip the box check below.
  if (const auto* line = std::get_if<node_kind::Line>(&node.kind)) {
    if (!finite(line->data->dx) || !finite(line->data->dy)) return false;
    return line_hit(node, *line->data, x, y, tol, flatten);
  }
  if (const auto* vec = std::get_if<node_kind::Vector>(&node.kind))
    return vector_hit(node, *vec->data, x, y, tol, flatten);
  const bool outlined = std::holds_alternative<node_kind::Rectangle>(node.kind) ||
                        std::holds_alternative<node_kind::Frame>(node.kind) ||
                        std::holds_alternative<node_kind::Ellipse>(node.kind) ||
                        std::holds_alternative<node_kind::Polygon>(node.kind) ||
                        std::holds_alternative<node_kind::Star>(node.kind);
  // Nothing a closed shape draws lies further out than its widest outward
  // stroke (joins aside): points beyond are turned away before any outline
  // is built. Other kinds are their box.
  double out_reach = 0;
  if (outlined)
    for_each_stroke(node, [&](const StrokeParams& p, const StrokeEntry*, const StrokeStyle*) {
      out_reach = std::max(out_reach, outward(p));
    });
  const double grow = out_reach + tol;
  // A 100×50 rectangle with an outside stroke of width 4 and tolerance 1 lets points up to 5
  // beyond the box through; (103, 20) is then 3 from the outline, within 4 + 1, and hits.
  if (x < -grow || y < -grow || x > node.width + grow || y > node.height + grow) return false;
  if (!outlined) return true;
  Scratch& s = scratch();
  node_outline(node, flatten, s.outline, s.tmp);
  const bool inside = winding(s.outline, x, y) != 0;
  // Interior points hit whatever paints the shape, so the stroke checks below see only outside
  // points and pass inside = false; inside-aligned strokes then add nothing beyond the tolerance.
  if (inside) return true;
  const double d = distance_to(s.outline, true, x, y);
  bool hit = d <= tol;
  for_each_stroke(node, [&](const StrokeParams& p, const StrokeEntry*, const StrokeStyle*) {
    hit = hit || in_stroke(p, true, false, d, tol);
  });
  return hit;
}

}  // namespace tavro::geometry
