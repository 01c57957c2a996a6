// Outline primitives: flattening within the tolerance, corner rounding,
// winding and fill rules, distances.
#include <gtest/gtest.h>

#include <cmath>

#include "tavro/geometry/outline.h"

namespace tavro::geometry {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Bernstein form of the cubic, evaluated directly to compare against the flattened points.
Pt cubic_at(Pt p0, Pt p1, Pt p2, Pt p3, double t) {
  const double u = 1 - t;
  return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

// Distance from q to the segment ab.
double to_segment(Pt q, Pt a, Pt b) { return distance_to(std::vector<Pt>{a, b}, false, q.x, q.y); }

TEST(Outline, CubicsFlattenWithinTheTolerance) {
  struct Case {
    Pt p0, p1, p2, p3;
    double tolerance;
  };
  // The arch's control polygon is 300 long: tolerance 0.5 gives 25 chords and 0.03 gives 100.
  const Case cases[] = {
      {{0, 0}, {0, 100}, {100, 100}, {100, 0}, 0.5},
      {{0, 0}, {0, 100}, {100, 100}, {100, 0}, 0.03},
      {{0, 0}, {200, 0}, {-100, 50}, {100, 50}, 0.1},  // an S with a tight turn
      {{5, 5}, {5, 5}, {40, 40}, {40, 40}, 1.0},       // straight
  };
  for (const Case& c : cases) {
    std::vector<Pt> pts{c.p0};
    append_cubic(c.p0, c.p1, c.p2, c.p3, c.tolerance, pts);
    ASSERT_GE(pts.size(), 2u);
    EXPECT_DOUBLE_EQ(pts.back().x, c.p3.x);
    EXPECT_DOUBLE_EQ(pts.back().y, c.p3.y);
    // Every curve point lies within the tolerance of the chord that stands
    // for its stretch of the curve (chords are at equal steps of t).
    const std::size_t chords = pts.size() - 1;
    for (int k = 0; k <= 400; ++k) {
      const double t = k / 400.0;
      // Chords follow equal steps of t, so t falls in chord floor(t·chords), clamped so that t = 1
      // lands on the last; the check allows 5% over the tolerance.
      const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(t * chords), chords - 1);
      const Pt q = cubic_at(c.p0, c.p1, c.p2, c.p3, t);
      EXPECT_LE(to_segment(q, pts[i], pts[i + 1]), c.tolerance * 1.05) << "t " << t << " tol " << c.tolerance;
    }
  }
  std::vector<Pt> straight;
  append_cubic({0, 0}, {0, 0}, {9, 9}, {9, 9}, 0.01, straight);
  // A straight cubic appends only its end point, so an empty list ends up with one point.
  EXPECT_EQ(straight.size(), 1u);
}

TEST(Outline, EllipsesAndArcsStayWithinTheTolerance) {
  for (const double tol : {1.0, 0.3, 0.03}) {
    std::vector<Pt> pts;
    ellipse_outline(50, 50, 40, 40, tol, pts);
    ASSERT_GE(pts.size(), 8u);
    // Every vertex lies on the circle, and each chord's midpoint sinks below radius 40 by no more
    // than the tolerance.
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const Pt a = pts[i], b = pts[(i + 1) % pts.size()];
      EXPECT_NEAR(length(a - Pt{50, 50}), 40, 1e-9);
      EXPECT_LE(40 - length((a + b) * 0.5 - Pt{50, 50}), tol + 1e-9);
    }
    EXPECT_NEAR(pts[0].y, 10, 1e-9) << "starts at the top";
    EXPECT_GT(signed_area(pts), 0) << "clockwise on screen";
  }
  std::vector<Pt> arc;
  // A quarter arc of radius 10 from angle 0 ends at (0, 10); with skip_first its start (10, 0) is
  // left out, so the first point is already above the x axis.
  append_arc({0, 0}, 10, 0, kPi / 2, 0.1, true, arc);
  EXPECT_NEAR(arc.back().y, 10, 1e-9);
  EXPECT_GT(arc.front().x, 0) << "the first point is left out";
  EXPECT_NE(arc.front().y, 0);
}

TEST(Outline, RoundedCornersAreLimitedByTheirEdges) {
  struct Case {
    const char* name;
    double w, h;
    std::vector<double> radii;
    Pt inside, outside;
  };
  // Arc centres sit one radius in from each corner. (3, 3) is 24 from (20, 20) with radius 20. (2,
  // 2) is 25.5 from the stadium's (20, 20) once its radius is capped at 20. (97, 3) is 52 from
  // (60, 40) with radius 40. All three lie outside their arcs.
  const Case cases[] = {
      {"one radius", 100, 100, {20}, {10, 10}, {3, 3}},
      {"stadium: radius past half the short side", 100, 40, {500}, {20, 20}, {2, 2}},
      {"per corner: top right only", 100, 100, {0, 40, 0, 0}, {1, 1}, {97, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Pt> rect, pts;
    rect_outline(c.w, c.h, rect);
    round_corners(rect, c.radii, 0.05, pts);
    Contours loop;
    loop.points = pts;
    loop.end_contour(true);
    EXPECT_TRUE(encloses(loop, FillRule::NonZero, c.inside.x, c.inside.y));
    EXPECT_FALSE(encloses(loop, FillRule::NonZero, c.outside.x, c.outside.y));
    for (const Pt& p : pts) {
      EXPECT_GE(p.x, -1e-9);
      EXPECT_LE(p.x, c.w + 1e-9);
      EXPECT_GE(p.y, -1e-9);
      EXPECT_LE(p.y, c.h + 1e-9);
    }
  }
  // No radius: the corners stay as they are.
  std::vector<Pt> rect, same;
  rect_outline(10, 10, rect);
  round_corners(rect, std::vector<double>{0.0}, 0.05, same);
  EXPECT_EQ(same.size(), 4u);
}

// Two squares, the inner one wound `inner_clockwise`.
Contours nested_squares(bool inner_clockwise) {
  // The outer square runs clockwise on screen, with positive signed area; the inner one runs the
  // same way or the opposite way.
  Contours c;
  c.points = {{0, 0}, {80, 0}, {80, 80}, {0, 80}};
  c.end_contour(true);
  if (inner_clockwise) c.points.insert(c.points.end(), {{20, 20}, {60, 20}, {60, 60}, {20, 60}});
  else c.points.insert(c.points.end(), {{20, 20}, {20, 60}, {60, 60}, {60, 20}});
  c.end_contour(true);
  return c;
}

TEST(Outline, HolesByFillRule) {
  struct Case {
    const char* name;
    bool inner_clockwise;
    FillRule rule;
    bool hole_filled;
  };
  const Case cases[] = {
      {"same winding, non-zero", true, FillRule::NonZero, true},
      {"same winding, even-odd", true, FillRule::EvenOdd, false},
      {"opposite winding, non-zero", false, FillRule::NonZero, false},
      {"opposite winding, even-odd", false, FillRule::EvenOdd, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Contours loops = nested_squares(c.inner_clockwise);
    // In the hole, loops wound the same way reach ±2 and opposite loops cancel to 0; the ring
    // winds to ±1 under either rule.
    EXPECT_EQ(encloses(loops, c.rule, 40, 40), c.hole_filled);
    EXPECT_TRUE(encloses(loops, c.rule, 10, 40)) << "the ring";
    EXPECT_FALSE(encloses(loops, c.rule, 90, 40)) << "outside";
    // NaN coordinates are never enclosed.
    EXPECT_FALSE(encloses(loops, c.rule, NAN, 40));
  }
}

TEST(Outline, WindingCountsAVertexOnTheRayOnce) {
  // A diamond whose left and right vertices lie on the ray from its centre.
  const std::vector<Pt> diamond{{50, 0}, {100, 50}, {50, 100}, {0, 50}};
  // The ray from (50, 50) passes through vertex (100, 50); under the half-open rule only one of
  // the two edges meeting there counts it.
  EXPECT_EQ(std::abs(winding(diamond, 50, 50)), 1);
  // From (−10, 50) the ray runs through both side vertices, and their crossings cancel to 0.
  EXPECT_EQ(winding(diamond, -10, 50), 0);
  EXPECT_EQ(winding(diamond, 110, 50), 0);
}

TEST(Outline, Distances) {
  const std::vector<Pt> l{{0, 0}, {10, 0}, {10, 10}};
  struct Case {
    bool closed;
    double x, y, want;
  };
  // The closing edge from (10, 10) to (0, 0) lies |2 − 8|/√2 = √18 ≈ 4.24 from (2, 8), nearer than
  // the 8 of the other edges.
  const Case cases[] = {
      {false, 5, 3, 3},               // beside the first edge
      {false, -3, -4, 5},             // beyond the start
      {false, 13, 5, 3},              // beside the second edge
      {false, 2, 8, 8},               // open: both edges are 8 away
      {true, 2, 8, std::sqrt(18.0)},  // closed: the closing edge passes nearer
  };
  for (const Case& c : cases)
    EXPECT_NEAR(distance_to(l, c.closed, c.x, c.y), c.want, 1e-9) << c.x << ", " << c.y << " closed " << c.closed;
  // An empty line or a non-finite coordinate has no distance, and the result is infinity.
  EXPECT_TRUE(std::isinf(distance_to({}, false, 0, 0)));
  EXPECT_TRUE(std::isinf(distance_to(l, false, INFINITY, 0)));
}

}  // namespace
}  // namespace tavro::geometry
