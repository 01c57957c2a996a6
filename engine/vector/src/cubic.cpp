/*
 * Implements the cubic helpers: evaluation and derivative, exact sub-pieces by de Casteljau
 * splitting, reversal, moving ends, arcs as quarter-turn cubics, filling gaps between consecutive
 * segments, and a bounds check. Straight segments take a linear path in point_at, derivative_at
 * and piece, so they agree with their one-chord flattening.
 */
#include "cubic.h"

#include <algorithm>
#include <cmath>

namespace tavro::vector::detail {

Pt point_at(const Cubic& c, double t) {
  if (c.straight()) return lerp(c.p0, c.p3, t);
  const double u = 1 - t;
  return c.p0 * (u * u * u) + c.c1 * (3 * u * u * t) + c.c2 * (3 * u * t * t) + c.p3 * (t * t * t);
}

Pt derivative_at(const Cubic& c, double t) {
  if (c.straight()) return c.p3 - c.p0;
  const double u = 1 - t;
  return (c.c1 - c.p0) * (3 * u * u) + (c.c2 - c.c1) * (6 * u * t) + (c.p3 - c.c2) * (3 * t * t);
}

namespace {

// de Casteljau at t: the part before t and the part after it.
void split(const Cubic& c, double t, Cubic* before, Cubic* after) {
  const Pt a = lerp(c.p0, c.c1, t), b = lerp(c.c1, c.c2, t), d = lerp(c.c2, c.p3, t);
  const Pt ab = lerp(a, b, t), bd = lerp(b, d, t);
  const Pt m = lerp(ab, bd, t);
  if (before) *before = {c.p0, a, ab, m};
  if (after) *after = {m, bd, d, c.p3};
}

}  // namespace

Cubic piece(const Cubic& c, double t0, double t1) {
  // The whole range returns the segment unchanged; a straight segment is cut by interpolating its
  // ends.
  if (t0 <= 0 && t1 >= 1) return c;
  if (c.straight()) return line_segment(t0 <= 0 ? c.p0 : lerp(c.p0, c.p3, t0), t1 >= 1 ? c.p3 : lerp(c.p0, c.p3, t1));
  Cubic head = c;
  if (t1 < 1) split(c, t1, &head, nullptr);
  if (t0 <= 0) return head;
  Cubic out;
  // head covers [0, t1], so t0 maps to t0 / t1 within it: for t0 = 0.25 and t1 = 0.5, head is
  // split at 0.5. Given t0 <= t1, t1 is positive whenever t0 is, so the 0 branch only guards the
  // division.
  split(head, t1 > 0 ? t0 / t1 : 0.0, nullptr, &out);
  return out;
}

Cubic reversed(const Cubic& c) { return {c.p3, c.c2, c.c1, c.p0}; }

void move_ends(Cubic& c, Pt p0, Pt p3) {
  // Each control point moves by its own end's offset, so both tangent vectors keep their direction
  // and length.
  c.c1 = c.c1 + (p0 - c.p0);
  c.c2 = c.c2 + (p3 - c.p3);
  c.p0 = p0;
  c.p3 = p3;
}

void append_arc(Pt center, Pt from, Pt to, double sweep, std::vector<Cubic>& out) {
  constexpr double kQuarter = 1.57079632679489661923;
  const double r = length(from - center);
  // One cubic for each started quarter turn; the 1e-9 keeps a sweep of exactly π/2 from counting
  // as two. Example: a sweep of π gives n = 2 and a step of π/2.
  const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / kQuarter - 1e-9)));
  const double step = sweep / n;
  // The control arm that makes a cubic follow an arc of `step` radians.
  const double k = 4.0 / 3.0 * std::tan(step / 4) * r;
  double a = std::atan2(from.y - center.y, from.x - center.x);
  Pt p = from;
  for (int i = 0; i < n; ++i) {
    const double b = a + step;
    // ta and tb are unit tangents at angles a and b, and a negative step makes k negative, which
    // turns the arms the other way. The last point is set to `to` so that rounding in cos and sin
    // leaves no gap.
    const Pt q = i + 1 == n ? to : Pt{center.x + r * std::cos(b), center.y + r * std::sin(b)};
    const Pt ta{-std::sin(a), std::cos(a)}, tb{-std::sin(b), std::cos(b)};
    out.push_back({p, p + ta * k, q - tb * k, q});
    p = q;
    a = b;
  }
}

void joined_segments(const Path& path, bool close, std::vector<Cubic>& out) {
  out.clear();
  for (const Cubic& c : path.segs) {
    if (!out.empty() && !same(out.back().p3, c.p0)) out.push_back(line_segment(out.back().p3, c.p0));
    out.push_back(c);
  }
  if (close && !out.empty() && !same(out.back().p3, out.front().p0))
    out.push_back(line_segment(out.back().p3, out.front().p0));
}

bool within(const Cubic& c, double limit) {
  for (const Pt& p : {c.p0, c.c1, c.c2, c.p3})
    if (!(std::fabs(p.x) <= limit) || !(std::fabs(p.y) <= limit)) return false;
  return true;
}

}  // namespace tavro::vector::detail
