/*
 * Flattens arcs and cubics into polylines that stay within a tolerance of the true curve. It
 * builds the closed loops of rectangles, ellipses, regular polygons and stars in a w×h box, and
 * rounds or offsets their corners. It also answers winding, fill-rule and distance queries on
 * those point lists. Loops are kept without repeating their first point: signed_area, winding and
 * closed distances join the last point back to the first.
 */
#include "tavro/geometry/outline.h"

#include <algorithm>
#include <limits>

namespace tavro::geometry {
namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// Each chord spans step = 2·acos(1 − tol/r), which keeps its sagitta within the tolerance. For r =
// 10 and tolerance 0.1, acos(0.99) ≈ 0.1415 gives a step of about 0.283, so a quarter turn (1.571)
// takes 6 chords; a zero radius or sweep gives 1, and the count is capped at 1024.
int arc_segments(double radius, double sweep, double tolerance) {
  const double r = std::fabs(radius);
  if (!(r > 0) || !(std::fabs(sweep) > 0)) return 1;
  // A tolerance of at least the radius makes the step π, so a full turn still gets 2 chords.
  const double tol = std::clamp(tolerance, 1e-4, r);
  const double step = 2.0 * std::acos(std::clamp(1.0 - tol / r, -1.0, 1.0));
  const double n = step > 0 ? std::ceil(std::fabs(sweep) / step) : 1.0;
  return static_cast<int>(std::clamp(n, 1.0, 1024.0));
}

// Emits n + 1 points ending exactly at a0 + sweep; skip_first leaves out the start point, for an
// arc that continues from one already placed.
void append_arc(Pt c, double r, double a0, double sweep, double tolerance, bool skip_first, std::vector<Pt>& out) {
  const int n = arc_segments(r, sweep, tolerance);
  for (int i = skip_first ? 1 : 0; i <= n; ++i) {
    const double a = a0 + sweep * i / n;
    out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
}

// Appends points at t = 1/n … 1 but never p0, which the caller places. The control polygon
// (0,0),(0,100),(100,100),(100,0) is 300 long, so tolerance 0.5 gives ceil(√600) = 25 chords;
// controls lying on their ends make a straight cubic that adds only p3.
void append_cubic(Pt p0, Pt p1, Pt p2, Pt p3, double tolerance, std::vector<Pt>& out) {
  const bool straight = p1.x == p0.x && p1.y == p0.y && p2.x == p3.x && p2.y == p3.y;
  const double est = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                     std::hypot(p3.x - p2.x, p3.y - p2.y);
  // A cubic's distance from its chords shrinks with the square of their
  // count; the control polygon's length bounds the curvature.
  const int n = straight ? 1 : std::clamp(static_cast<int>(std::ceil(std::sqrt(est / tolerance))), 2, 256);
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    out.push_back({u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                   u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
  }
}

void ellipse_outline(double cx, double cy, double rx, double ry, double tolerance, std::vector<Pt>& out) {
  out.clear();
  // The larger radius needs the most chords, so it sets the count; at least 8 keep small ellipses
  // round. The first point is the top, and rising angles run clockwise on screen, giving positive
  // signed area.
  const int n = std::max(8, arc_segments(std::max(std::fabs(rx), std::fabs(ry)), 2 * kPi, tolerance));
  for (int i = 0; i < n; ++i) {
    const double a = -kPi / 2 + 2 * kPi * i / n;
    out.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
}

void offset_loop(std::span<const Pt> loop, double inward, std::vector<Pt>& out) {
  out.clear();
  const std::size_t n = loop.size();
  if (n < 3) {
    out.assign(loop.begin(), loop.end());
    return;
  }
  // Along the left normal, positive is inward for a loop of positive
  // signed area in these coordinates.
  const double o = signed_area(loop) > 0 ? inward : -inward;
  for (std::size_t i = 0; i < n; ++i) {
    const Pt p = loop[i];
    const Pt n0 = left_normal(normalized(p - loop[(i + n - 1) % n]));
    const Pt n1 = left_normal(normalized(loop[(i + 1) % n] - p));
    const double nd = dot(n0, n1);
    // n0 + n1 scaled by o / (1 + n0·n1) projects onto each normal as exactly o, so both edges
    // shift by o; at a right angle that is a diagonal of o·√2. Edges folding back use n0 alone,
    // and the cap of 4·|o| bounds the spike at sharp corners.
    Pt v = 1.0 + nd < 1e-6 ? n0 * o : (n0 + n1) * (o / (1.0 + nd));
    const double l = length(v), most = 4 * std::fabs(o);
    if (l > most) v = v * (most / l);
    out.push_back(p + v);
  }
}

void rect_outline(double w, double h, std::vector<Pt>& out) { out.assign({{0, 0}, {w, 0}, {w, h}, {0, h}}); }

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

// Replaces each vertex by an arc tangent to both of its edges. With a single radius every corner
// uses it; otherwise vertex i takes radii[i], and vertices past the end take the last one. Folded
// or straight corners and non-positive radii keep the bare vertex.
void round_corners(std::span<const Pt> in, std::span<const double> radii, double tolerance, std::vector<Pt>& out) {
  out.clear();
  const std::size_t n = in.size();
  if (n < 3 || radii.empty()) {
    out.assign(in.begin(), in.end());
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
    // The tangent points sit t = r/tan(θ/2) from the corner, capped at half the shorter edge so
    // that neighbouring arcs cannot overlap; r is then recomputed from t. A 100×40 box asking for
    // 500 gets t = 20 and r = 20, which turns its short sides into semicircles.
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

double signed_area(std::span<const Pt> loop) {
  double a = 0;
  for (std::size_t i = 0; i < loop.size(); ++i) a += cross(loop[i], loop[(i + 1) % loop.size()]);
  return a * 0.5;
}

int winding(std::span<const Pt> loop, double x, double y) {
  // Crossings of the ray towards +x, each counted with the edge's direction;
  // an edge holds its lower end and not its upper one, so a vertex on the
  // ray is counted once.
  int w = 0;
  const std::size_t n = loop.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Pt a = loop[i], b = loop[(i + 1) % n];
    if (a.y <= y) {
      if (b.y > y && cross(b - a, Pt{x, y} - a) > 0) ++w;
    } else if (b.y <= y && cross(b - a, Pt{x, y} - a) < 0) {
      --w;
    }
  }
  return w;
}

// Sums the winding of every contour, so a hole wound the same way as its outer loop reaches 2:
// filled under non-zero, empty under even-odd.
bool encloses(const Contours& loops, FillRule rule, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  int w = 0;
  for (std::size_t i = 0; i < loops.size(); ++i) w += winding(loops.contour(i), x, y);
  return rule == FillRule::EvenOdd ? (w & 1) != 0 : w != 0;
}

// Starting from the first point gives a single point a distance. Each edge projects the point onto
// itself, clamped to its ends, and a zero-length edge counts as its start.
double distance_to(std::span<const Pt> line, bool closed, double x, double y) {
  if (line.empty() || !std::isfinite(x) || !std::isfinite(y)) return std::numeric_limits<double>::infinity();
  const Pt q{x, y};
  double best = length(q - line[0]);
  const std::size_t n = line.size();
  const std::size_t edges = closed ? n : n - 1;
  for (std::size_t i = 0; i < edges; ++i) {
    const Pt a = line[i], b = line[(i + 1) % n];
    const Pt ab = b - a;
    const double len2 = dot(ab, ab);
    const double t = len2 > 0 ? std::clamp(dot(q - a, ab) / len2, 0.0, 1.0) : 0.0;
    best = std::min(best, length(q - (a + ab * t)));
  }
  return best;
}

}  // namespace tavro::geometry
