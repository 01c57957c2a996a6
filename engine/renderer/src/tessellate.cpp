/*
 * Turns polylines into triangle meshes in local coordinates: strokes with joins, caps and dashes,
 * aligned to the centre, inside or outside, plus fan fills and arrow heads. stroke_polyline cleans
 * the points. It then either cuts them into dash pieces, each stroked as an open line, or builds
 * one ribbon between two offsets of the whole line. ribbon asks side_points for each side's points
 * at every vertex and stitches consecutive vertices with two triangles. Every vertex goes through
 * LocalMesh::add, and each helper's triangles use only indices returned by its own add calls.
 */
#include "tessellate.h"

#include <algorithm>
#include <cmath>

namespace tavro::render {

using namespace geometry;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Drops consecutive points closer than a hair (and, for a closed outline, a
// last point equal to the first).
void clean_points(std::span<const Pt> in, bool closed, std::vector<Pt>& out) {
  out.clear();
  for (const Pt& p : in) {
    // Non-finite points are skipped one by one rather than rejecting the line, and the points on
    // either side of a skipped one are joined directly.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    if (!out.empty() && length(p - out.back()) < 1e-9) continue;
    out.push_back(p);
  }
  // A closed outline must not repeat its start at the end, or the closing segment would have zero
  // length.
  if (closed)
    while (out.size() > 1 && length(out.front() - out.back()) < 1e-9) out.pop_back();
}

// The points one side of a stroke takes at a vertex, in path order.
void side_points(Pt p, Pt d0, Pt d1, double o, double len0, double len1, const StrokeParams& sp, double tolerance,
                 std::vector<Pt>& out) {
  out.clear();
  // A zero offset is the line itself at any turn, so the centre side of an inside or outside
  // stroke gets exactly one point per vertex.
  if (std::fabs(o) < 1e-12) {
    out.push_back(p);
    return;
  }
  const Pt n0 = left_normal(d0), n1 = left_normal(d1);
  const double c = cross(d0, d1);
  const double nd = dot(n0, n1);
  if (std::fabs(c) < 1e-9 && nd > 0) {  // straight on
    out.push_back(p + n0 * o);
    return;
  }
  // nd near -1 means the two directions are opposite. The miter formula below would divide by
  // almost zero, so the two normal points form a flat bevel instead.
  if (1.0 + nd < 1e-6) {  // the path turns back on itself
    out.push_back(p + n0 * o);
    out.push_back(p + n1 * o);
    return;
  }
  // Its length is 1 / cos of half the turn: for a 90° turn nd is 0 and m = n0 + n1, of length √2,
  // so a miter juts √2 offsets from p.
  const Pt m = (n0 + n1) * (1.0 / (1.0 + nd));  // miter vector: offset lines meet at p + m * o
  // The outer side is the one the path turns away from. The sign of offset times cross product
  // decides this for either side and either turn direction.
  const bool outer = o * c < 0;
  if (!outer) {
    // Inner side: where the offset lines cross, kept within the reach of the
    // neighbouring segments.
    Pt v = m * o;
    // On a sharp turn the offset lines can cross far beyond short segments. Capping the distance
    // at hypot(o, shorter segment) keeps the inner corner within their reach.
    const double reach = std::hypot(o, std::min(len0, len1));
    const double l = length(v);
    if (l > reach) v = v * (reach / l);
    out.push_back(p + v);
    return;
  }
  switch (sp.join) {
    case StrokeJoin::Miter:
      // The limit is measured in offsets, and a limit below 1 acts as 1. Past it, the join falls
      // through to a bevel.
      if (length(m) <= std::max(1.0, sp.miter_limit)) {
        out.push_back(p + m * o);
        return;
      }
      [[fallthrough]];
    case StrokeJoin::Bevel:
      out.push_back(p + n0 * o);
      out.push_back(p + n1 * o);
      return;
    case StrokeJoin::Round: {
      const Pt a = n0 * o, b = n1 * o;
      const double a0 = std::atan2(a.y, a.x);
      // Wrapped into -π..π so the arc takes the short way round the outer corner.
      double sweep = std::atan2(b.y, b.x) - a0;
      while (sweep > kPi) sweep -= 2 * kPi;
      while (sweep < -kPi) sweep += 2 * kPi;
      append_arc(p, std::fabs(o), a0, sweep, tolerance, false, out);
      return;
    }
  }
}

void append_indexed(const std::vector<Pt>& pts, const Color& color, LocalMesh& mesh, std::vector<std::uint32_t>& ids) {
  ids.clear();
  for (const Pt& q : pts) ids.push_back(mesh.add(q.x, q.y, color));
}

// A ribbon between two offsets (o_a along the left normal, o_b likewise) of
// a clean polyline.
void ribbon(const std::vector<Pt>& pts, bool closed, double o_a, double o_b, const StrokeParams& sp, double tolerance,
            const Color& color, LocalMesh& mesh) {
  const std::size_t n = pts.size();
  if (n < 2) return;
  std::vector<Pt> side;
  std::vector<std::uint32_t> a_ids, b_ids;
  std::uint32_t prev_a_last = 0, prev_b_last = 0, first_a = 0, first_b = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const bool has_prev = closed || i > 0;
    const bool has_next = closed || i + 1 < n;
    const Pt p = pts[i];
    const Pt prev = pts[(i + n - 1) % n], next = pts[(i + 1) % n];
    // An open end borrows its only segment's direction for both d0 and d1, so side_points takes
    // the straight branch and gives one square-on point per side.
    const Pt d0 = has_prev ? normalized(p - prev) : normalized(next - p);
    const Pt d1 = has_next ? normalized(next - p) : d0;
    // 1e30 stands for a missing segment, so at an end only the existing segment bounds the inner
    // reach.
    const double len0 = has_prev ? length(p - prev) : 1e30;
    const double len1 = has_next ? length(next - p) : 1e30;
    side_points(p, d0, d1, o_a, len0, len1, sp, tolerance, side);
    append_indexed(side, color, mesh, a_ids);
    side_points(p, d0, d1, o_b, len0, len1, sp, tolerance, side);
    append_indexed(side, color, mesh, b_ids);
    // Fans inside the vertex, from the other side's point.
    for (std::size_t k = 0; k + 1 < a_ids.size(); ++k) mesh.tri(b_ids.front(), a_ids[k], a_ids[k + 1]);
    for (std::size_t k = 0; k + 1 < b_ids.size(); ++k) mesh.tri(a_ids.back(), b_ids[k], b_ids[k + 1]);
    // Two triangles bridge the previous vertex's last points to this vertex's first ones.
    if (i > 0) {
      mesh.tri(prev_a_last, prev_b_last, a_ids.front());
      mesh.tri(a_ids.front(), prev_b_last, b_ids.front());
    } else {
      first_a = a_ids.front();
      first_b = b_ids.front();
    }
    prev_a_last = a_ids.back();
    prev_b_last = b_ids.back();
  }
  if (closed) {
    mesh.tri(prev_a_last, prev_b_last, first_a);
    mesh.tri(first_a, prev_b_last, first_b);
  }
}

// A cap at an open end: `p` the end point, `d` pointing out of the path.
void cap(Pt p, Pt d, double half, StrokeCap kind, double tolerance, const Color& color, LocalMesh& mesh) {
  if (kind == StrokeCap::Butt || half <= 0) return;
  const Pt n = left_normal(d);
  if (kind == StrokeCap::Square) {
    const std::uint32_t a = mesh.add(p.x + n.x * half, p.y + n.y * half, color);
    const std::uint32_t b = mesh.add(p.x - n.x * half, p.y - n.y * half, color);
    const Pt e = p + d * half;
    const std::uint32_t c = mesh.add(e.x + n.x * half, e.y + n.y * half, color);
    const std::uint32_t f = mesh.add(e.x - n.x * half, e.y - n.y * half, color);
    mesh.tri(a, b, c);
    mesh.tri(c, b, f);
    return;
  }
  std::vector<Pt> arc;
  // The arc is fanned from the end point itself, giving a half disc.
  append_arc(p, half, std::atan2(n.y, n.x), -kPi, tolerance, false, arc);  // from the left side round the end
  const std::uint32_t c = mesh.add(p.x, p.y, color);
  std::uint32_t prev = mesh.add(arc[0].x, arc[0].y, color);
  for (std::size_t i = 1; i < arc.size(); ++i) {
    const std::uint32_t cur = mesh.add(arc[i].x, arc[i].y, color);
    mesh.tri(c, prev, cur);
    prev = cur;
  }
}

void stroke_open(const std::vector<Pt>& pts, const StrokeParams& sp, double tolerance, const Color& color,
                 LocalMesh& mesh) {
  const double half = sp.width * 0.5;
  // A single point gets two opposite caps: round caps make a full disc, and square caps a square
  // one stroke width across.
  if (pts.size() == 1) {  // a dot: only caps draw it
    if (sp.cap == StrokeCap::Butt) return;
    cap(pts[0], {1, 0}, half, sp.cap, tolerance, color, mesh);
    cap(pts[0], {-1, 0}, half, sp.cap, tolerance, color, mesh);
    return;
  }
  ribbon(pts, false, half, -half, sp, tolerance, color, mesh);
  // Each cap direction points away from the line: back past the first point, and on past the last.
  cap(pts.front(), normalized(pts[0] - pts[1]), half, sp.cap, tolerance, color, mesh);
  cap(pts.back(), normalized(pts[pts.size() - 1] - pts[pts.size() - 2]), half, sp.cap, tolerance, color, mesh);
}

// Splits a polyline into its dashes (open pieces).
void dash_pieces(const std::vector<Pt>& pts, bool closed, const std::vector<float>& pattern_in, double offset,
                 std::vector<std::vector<Pt>>& pieces) {
  std::vector<double> pattern(pattern_in.begin(), pattern_in.end());
  // An odd pattern is doubled so that even entries are always dashes. For example, [5, 2, 1]
  // becomes [5, 2, 1, 5, 2, 1], where the second 5 is a gap.
  if (pattern.size() % 2 == 1) pattern.insert(pattern.end(), pattern_in.begin(), pattern_in.end());
  double total = 0;
  for (double v : pattern) total += v;
  std::vector<Pt> path = pts;
  if (closed && !pts.empty()) path.push_back(pts.front());
  // A pattern with no positive length could never advance, so the line is kept whole. A single
  // point is kept whole too.
  if (!(total > 1e-4) || path.size() < 2) {
    pieces.push_back(pts);
    return;
  }
  // Where the pattern stands at the start of the path.
  double phase = std::fmod(offset, total);
  // fmod keeps a negative offset's sign; adding total turns -3 with total 10 into 7.
  if (phase < 0) phase += total;
  std::size_t k = 0;
  // Walks to the entry holding the phase, and total > 1e-4 ensures it stops. With [4, 2] and phase
  // 5, it passes the 4-dash and stops in the gap with left = 1.
  while (phase >= pattern[k]) {
    phase -= pattern[k];
    k = (k + 1) % pattern.size();
  }
  double left = pattern[k] - phase;  // of the current dash or gap
  bool on = k % 2 == 0;
  std::vector<Pt> cur;
  if (on) cur.push_back(path[0]);
  std::size_t guard = 0;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    Pt a = path[i];
    const Pt b = path[i + 1];
    double seg = length(b - a);
    const Pt d = normalized(b - a);
    // Each pass ends the current dash or gap inside this segment. A finished dash is closed at
    // that point, and a finished gap starts a new dash there. The guard bounds the work for tiny
    // patterns on long paths.
    while (seg > left && guard++ < 1000000) {
      a = a + d * left;
      seg -= left;
      if (on) {
        cur.push_back(a);
        pieces.push_back(std::move(cur));
        cur.clear();
      } else {
        cur.assign(1, a);
      }
      on = !on;
      k = (k + 1) % pattern.size();
      left = pattern[k];
    }
    // What remains of the segment is taken from the current entry, and the remainder carries into
    // the next segment.
    left -= seg;
    if (on) cur.push_back(b);
  }
  if (on && !cur.empty()) pieces.push_back(std::move(cur));
}

}  // namespace

// Triangulates around `centre`, with a last triangle closing back to the first outline point.
// Fewer than three outline points draw nothing.
void fill_fan(std::span<const Pt> outline, Pt centre, const Color& color, LocalMesh& mesh) {
  if (outline.size() < 3) return;
  const std::uint32_t c = mesh.add(centre.x, centre.y, color);
  const std::uint32_t first = mesh.add(outline[0].x, outline[0].y, color);
  std::uint32_t prev = first;
  for (std::size_t i = 1; i < outline.size(); ++i) {
    const std::uint32_t cur = mesh.add(outline[i].x, outline[i].y, color);
    mesh.tri(c, prev, cur);
    prev = cur;
  }
  mesh.tri(c, prev, first);
}

void stroke_polyline(std::span<const Pt> points, bool closed, const StrokeParams& p, double tolerance,
                     const Color& color, LocalMesh& mesh) {
  // Written negated so that NaN widths are rejected as well.
  if (!(p.width > 0) || !std::isfinite(p.width)) return;
  std::vector<Pt> pts;
  clean_points(points, closed, pts);
  if (pts.empty()) return;
  // Fewer than three distinct points enclose nothing, so they are stroked as an open line with
  // caps.
  if (closed && pts.size() < 3) closed = false;
  if (p.dashes && !p.dashes->empty()) {
    // The dashes of an inside or outside stroke of a closed path run along
    // the middle of the band the stroke covers.
    if (closed && p.align != StrokeAlign::Center) {
      std::vector<Pt> along;
      offset_loop(pts, (p.align == StrokeAlign::Inside ? 0.5 : -0.5) * p.width, along);
      pts.swap(along);
    }
    std::vector<std::vector<Pt>> pieces;
    dash_pieces(pts, closed, *p.dashes, p.dash_offset, pieces);
    std::vector<Pt> piece;
    for (const auto& raw : pieces) {
      clean_points(raw, false, piece);
      if (!piece.empty()) stroke_open(piece, p, tolerance, color, mesh);
    }
    return;
  }
  if (!closed) {
    stroke_open(pts, p, tolerance, color, mesh);
    return;
  }
  const double w = p.width;
  // Along the left normal, positive is inward for an outline with positive
  // signed area in these coordinates.
  const double in = signed_area(pts) > 0 ? 1.0 : -1.0;
  switch (p.align) {
    case StrokeAlign::Center: ribbon(pts, true, w / 2, -w / 2, p, tolerance, color, mesh); break;
    // Inside puts the whole width on the inward side: offsets w and 0 when inward is the left
    // normal, else 0 and -w. Outside mirrors this.
    case StrokeAlign::Inside: ribbon(pts, true, in > 0 ? w : 0, in > 0 ? 0 : -w, p, tolerance, color, mesh); break;
    case StrokeAlign::Outside: ribbon(pts, true, in > 0 ? 0 : w, in > 0 ? -w : 0, p, tolerance, color, mesh); break;
  }
}

void arrow_head(ArrowHead kind, Pt tip, double dx, double dy, double stroke_width, double tolerance, const Color& color,
                LocalMesh& mesh) {
  std::vector<Pt> outline;
  // The helper fills `outline` and chooses how it is drawn: not at all, stroked as an open line
  // with round caps and joins at the shaft's width, or filled.
  switch (arrow_head_outline(kind, tip, dx, dy, stroke_width, tolerance, outline)) {
    case HeadOutline::None: return;
    case HeadOutline::Stroked: {
      StrokeParams sp;
      sp.width = stroke_width;
      sp.cap = StrokeCap::Round;
      sp.join = StrokeJoin::Round;
      stroke_polyline(outline, false, sp, tolerance, color, mesh);
      return;
    }
    case HeadOutline::Filled: break;
  }
  if (kind == ArrowHead::Triangle) {  // one triangle, tip first
    const Pt l = outline[1], r = outline[2];
    const std::uint32_t a = mesh.add(tip.x, tip.y, color);
    mesh.tri(a, mesh.add(l.x, l.y, color), mesh.add(r.x, r.y, color));
    return;
  }
  fill_fan(outline, tip, color, mesh);
}

}  // namespace tavro::render
