#include "tessellate.h"

#include <algorithm>
#include <cmath>

namespace tavro::render {
namespace {

constexpr double kPi = 3.14159265358979323846;

Pt operator+(Pt a, Pt b) { return {a.x + b.x, a.y + b.y}; }
Pt operator-(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
Pt operator*(Pt a, double s) { return {a.x * s, a.y * s}; }
double dot(Pt a, Pt b) { return a.x * b.x + a.y * b.y; }
double cross(Pt a, Pt b) { return a.x * b.y - a.y * b.x; }
double length(Pt a) { return std::hypot(a.x, a.y); }
Pt normalized(Pt a) {
  const double l = length(a);
  return l > 0 ? Pt{a.x / l, a.y / l} : Pt{0, 0};
}
// The left normal of a direction (rotated a quarter turn counter-clockwise in
// the usual mathematical orientation).
Pt left_normal(Pt d) { return {-d.y, d.x}; }

// Segments for an arc of `sweep` radians at `radius` within the tolerance.
int arc_segments(double radius, double sweep, double tolerance) {
  const double r = std::fabs(radius);
  if (!(r > 0) || !(std::fabs(sweep) > 0)) return 1;
  const double tol = std::clamp(tolerance, 1e-4, r);
  const double step = 2.0 * std::acos(std::clamp(1.0 - tol / r, -1.0, 1.0));
  const double n = step > 0 ? std::ceil(std::fabs(sweep) / step) : 1.0;
  return static_cast<int>(std::clamp(n, 1.0, 1024.0));
}

// Appends the points of an arc about `c` from angle a0 over `sweep` radians,
// the first point excluded when `skip_first`.
void append_arc(Pt c, double r, double a0, double sweep, double tolerance, bool skip_first, std::vector<Pt>& out) {
  const int n = arc_segments(r, sweep, tolerance);
  for (int i = skip_first ? 1 : 0; i <= n; ++i) {
    const double a = a0 + sweep * i / n;
    out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
}

// Drops consecutive points closer than a hair (and, for a closed outline, a
// last point equal to the first).
void clean_points(const std::vector<Pt>& in, bool closed, std::vector<Pt>& out) {
  out.clear();
  for (const Pt& p : in) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    if (!out.empty() && length(p - out.back()) < 1e-9) continue;
    out.push_back(p);
  }
  if (closed)
    while (out.size() > 1 && length(out.front() - out.back()) < 1e-9) out.pop_back();
}

double signed_area(const std::vector<Pt>& pts) {
  double a = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) a += cross(pts[i], pts[(i + 1) % pts.size()]);
  return a * 0.5;
}

// The points one side of a stroke takes at a vertex, in path order.
void side_points(Pt p, Pt d0, Pt d1, double o, double len0, double len1, const StrokeParams& sp, double tolerance,
                 std::vector<Pt>& out) {
  out.clear();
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
  if (1.0 + nd < 1e-6) {  // the path turns back on itself
    out.push_back(p + n0 * o);
    out.push_back(p + n1 * o);
    return;
  }
  const Pt m = (n0 + n1) * (1.0 / (1.0 + nd));  // miter vector: offset lines meet at p + m * o
  const bool outer = o * c < 0;
  if (!outer) {
    // Inner side: where the offset lines cross, kept within the reach of the
    // neighbouring segments.
    Pt v = m * o;
    const double reach = std::hypot(o, std::min(len0, len1));
    const double l = length(v);
    if (l > reach) v = v * (reach / l);
    out.push_back(p + v);
    return;
  }
  switch (sp.join) {
    case StrokeJoin::Miter:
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
    const Pt d0 = has_prev ? normalized(p - prev) : normalized(next - p);
    const Pt d1 = has_next ? normalized(next - p) : d0;
    const double len0 = has_prev ? length(p - prev) : 1e30;
    const double len1 = has_next ? length(next - p) : 1e30;
    side_points(p, d0, d1, o_a, len0, len1, sp, tolerance, side);
    append_indexed(side, color, mesh, a_ids);
    side_points(p, d0, d1, o_b, len0, len1, sp, tolerance, side);
    append_indexed(side, color, mesh, b_ids);
    // Fans inside the vertex, from the other side's point.
    for (std::size_t k = 0; k + 1 < a_ids.size(); ++k) mesh.tri(b_ids.front(), a_ids[k], a_ids[k + 1]);
    for (std::size_t k = 0; k + 1 < b_ids.size(); ++k) mesh.tri(a_ids.back(), b_ids[k], b_ids[k + 1]);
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
  if (pts.size() == 1) {  // a dot: only caps draw it
    if (sp.cap == StrokeCap::Butt) return;
    cap(pts[0], {1, 0}, half, sp.cap, tolerance, color, mesh);
    cap(pts[0], {-1, 0}, half, sp.cap, tolerance, color, mesh);
    return;
  }
  ribbon(pts, false, half, -half, sp, tolerance, color, mesh);
  cap(pts.front(), normalized(pts[0] - pts[1]), half, sp.cap, tolerance, color, mesh);
  cap(pts.back(), normalized(pts[pts.size() - 1] - pts[pts.size() - 2]), half, sp.cap, tolerance, color, mesh);
}

// Splits a polyline into its dashes (open pieces).
void dash_pieces(const std::vector<Pt>& pts, bool closed, const std::vector<float>& pattern_in, double offset,
                 std::vector<std::vector<Pt>>& pieces) {
  std::vector<double> pattern(pattern_in.begin(), pattern_in.end());
  if (pattern.size() % 2 == 1) pattern.insert(pattern.end(), pattern_in.begin(), pattern_in.end());
  double total = 0;
  for (double v : pattern) total += v;
  std::vector<Pt> path = pts;
  if (closed && !pts.empty()) path.push_back(pts.front());
  if (!(total > 1e-4) || path.size() < 2) {
    pieces.push_back(pts);
    return;
  }
  // Where the pattern stands at the start of the path.
  double phase = std::fmod(offset, total);
  if (phase < 0) phase += total;
  std::size_t k = 0;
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
    left -= seg;
    if (on) cur.push_back(b);
  }
  if (on && !cur.empty()) pieces.push_back(std::move(cur));
}

}  // namespace

void ellipse_outline(double cx, double cy, double rx, double ry, double tolerance, std::vector<Pt>& out) {
  out.clear();
  const int n = std::max(8, arc_segments(std::max(std::fabs(rx), std::fabs(ry)), 2 * kPi, tolerance));
  for (int i = 0; i < n; ++i) {
    const double a = -kPi / 2 + 2 * kPi * i / n;
    out.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
}

void rect_outline(double w, double h, std::vector<Pt>& out) { out = {{0, 0}, {w, 0}, {w, h}, {0, h}}; }

void polygon_outline(std::uint32_t sides, double w, double h, std::vector<Pt>& out) {
  out.clear();
  const std::uint32_t n = std::clamp<std::uint32_t>(sides, 3, 256);
  for (std::uint32_t i = 0; i < n; ++i) {
    const double a = -kPi / 2 + 2 * kPi * i / n;
    out.push_back({w * 0.5 * (1 + std::cos(a)), h * 0.5 * (1 + std::sin(a))});
  }
}

void star_outline(std::uint32_t points, double inner_ratio, double w, double h, std::vector<Pt>& out) {
  out.clear();
  const std::uint32_t n = std::clamp<std::uint32_t>(points, 3, 256);
  const double r = std::clamp(inner_ratio, 0.01, 0.99);
  for (std::uint32_t i = 0; i < 2 * n; ++i) {
    const double a = -kPi / 2 + kPi * i / n;
    const double k = i % 2 == 0 ? 1.0 : r;
    out.push_back({w * 0.5 * (1 + k * std::cos(a)), h * 0.5 * (1 + k * std::sin(a))});
  }
}

void round_corners(const std::vector<Pt>& in, const std::vector<double>& radii, double tolerance,
                   std::vector<Pt>& out) {
  out.clear();
  const std::size_t n = in.size();
  if (n < 3 || radii.empty()) {
    out = in;
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Pt p = in[i], prev = in[(i + n - 1) % n], next = in[(i + 1) % n];
    const double want = radii.size() == 1 ? radii[0] : radii[std::min(i, radii.size() - 1)];
    const Pt v0 = normalized(prev - p), v1 = normalized(next - p);
    const double cos_t = std::clamp(dot(v0, v1), -1.0, 1.0);
    const double theta = std::acos(cos_t);
    if (!(want > 0) || theta < 1e-6 || theta > kPi - 1e-6) {
      out.push_back(p);
      continue;
    }
    const double tan_half = std::tan(theta / 2);
    // Each neighbouring edge gives half its length to each of its corners.
    const double t = std::min(want / tan_half, 0.5 * std::min(length(prev - p), length(next - p)));
    const double r = t * tan_half;
    const Pt bis = normalized(v0 + v1);
    const Pt c = p + bis * (r / std::sin(theta / 2));
    const Pt a = p + v0 * t, b = p + v1 * t;
    const double a0 = std::atan2(a.y - c.y, a.x - c.x);
    double sweep = std::atan2(b.y - c.y, b.x - c.x) - a0;
    while (sweep > kPi) sweep -= 2 * kPi;
    while (sweep < -kPi) sweep += 2 * kPi;
    append_arc(c, r, a0, sweep, tolerance, false, out);
  }
}

void fill_fan(const std::vector<Pt>& outline, Pt centre, const Color& color, LocalMesh& mesh) {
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

void stroke_polyline(const std::vector<Pt>& points, bool closed, const StrokeParams& p, double tolerance,
                     const Color& color, LocalMesh& mesh) {
  if (!(p.width > 0) || !std::isfinite(p.width)) return;
  std::vector<Pt> pts;
  clean_points(points, closed, pts);
  if (pts.empty()) return;
  if (closed && pts.size() < 3) closed = false;
  if (p.dashes && !p.dashes->empty()) {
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
    case StrokeAlign::Center:
      ribbon(pts, true, w / 2, -w / 2, p, tolerance, color, mesh);
      break;
    case StrokeAlign::Inside:
      ribbon(pts, true, in > 0 ? w : 0, in > 0 ? 0 : -w, p, tolerance, color, mesh);
      break;
    case StrokeAlign::Outside:
      ribbon(pts, true, in > 0 ? 0 : w, in > 0 ? -w : 0, p, tolerance, color, mesh);
      break;
  }
}

void arrow_head(ArrowHead kind, Pt tip, double dx, double dy, double stroke_width, double tolerance,
                const Color& color, LocalMesh& mesh) {
  if (kind == ArrowHead::None) return;
  const Pt d = normalized({dx, dy});
  if (d.x == 0 && d.y == 0) return;
  const Pt n = left_normal(d);
  const double size = std::max(6.0, 4.0 * stroke_width);
  switch (kind) {
    case ArrowHead::Triangle: {
      const Pt base = tip - d * size;
      const std::uint32_t a = mesh.add(tip.x, tip.y, color);
      const Pt l = base + n * (size * 0.5), r = base - n * (size * 0.5);
      mesh.tri(a, mesh.add(l.x, l.y, color), mesh.add(r.x, r.y, color));
      break;
    }
    case ArrowHead::OpenArrow: {
      const Pt l = tip - d * size + n * (size * 0.5), r = tip - d * size - n * (size * 0.5);
      StrokeParams sp;
      sp.width = stroke_width;
      sp.cap = StrokeCap::Round;
      sp.join = StrokeJoin::Round;
      stroke_polyline({l, tip, r}, false, sp, tolerance, color, mesh);
      break;
    }
    case ArrowHead::Circle: {
      std::vector<Pt> outline;
      ellipse_outline(tip.x, tip.y, size * 0.4, size * 0.4, tolerance, outline);
      fill_fan(outline, tip, color, mesh);
      break;
    }
    case ArrowHead::Diamond: {
      const double h = size * 0.5;
      fill_fan({tip + d * h, tip + n * h, tip - d * h, tip - n * h}, tip, color, mesh);
      break;
    }
    case ArrowHead::None:
      break;
  }
}

}  // namespace tavro::render
