// Boolean operations: areas over random shape pairs, the curves the result
// keeps, exact corners, several operands, fill rules and hostile input.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "shapes.h"
#include "tavro/vector/boolean.h"
#include "tavro/vector/stroke.h"

namespace tavro::vector {
namespace {

using namespace test;

constexpr double kPi = 3.14159265358979323846;

BooleanResult apply(const PathSet& a, const PathSet& b, BooleanOperation op, double tolerance = 0.05) {
  const PathSet operands[] = {a, b};
  return boolean_paths(operands, op, tolerance);
}

// The paths flattened as the boolean operations flatten them, as straight
// segments: the same operation on them gives Clipper's own result.
PathSet as_polylines(const PathSet& s, double tolerance = 0.05) {
  geometry::Contours flat;
  flatten(s, tolerance, flat);
  PathSet out;
  out.rule = s.rule;
  for (std::size_t i = 0; i < flat.size(); ++i) {
    const auto c = flat.contour(i);
    Path p;
    for (std::size_t k = 0; k < c.size(); ++k) p.segs.push_back(line_segment(c[k], c[(k + 1) % c.size()]));
    out.paths.push_back(std::move(p));
  }
  return out;
}

// The largest distance from points sampled along the re-fitted result to
// Clipper's result.
double farthest_from_clipped(const PathSet& result, const PathSet& a, const PathSet& b, BooleanOperation op) {
  const PathSet operands[] = {as_polylines(a), as_polylines(b)};
  const BooleanResult clipped = boolean_paths(operands, op);
  geometry::Contours reference;
  flatten(clipped.paths, 0.05, reference);
  double worst = 0;
  for (const Path& p : result.paths)
    for (const Cubic& c : p.segs)
      for (int k = 0; k <= 8; ++k) worst = std::max(worst, distance(reference, cubic_at(c, k / 8.0)));
  return worst;
}

// A random shape of one of four kinds somewhere in a 300-unit square.
PathSet random_shape(std::mt19937& rng) {
  std::uniform_real_distribution<double> pos(0, 150), size(20, 150), unit(0, 1);
  const double x = pos(rng), y = pos(rng), w = size(rng), h = size(rng);
  switch (rng() % 4) {
    case 0: {
      NodeSnapshotData r = node_of(node_kind::Rectangle{}, w, h);
      if (rng() % 2) r.corner_radii = {float(unit(rng) * 30), float(unit(rng) * 30), 0, float(unit(rng) * 30)};
      return placed(r, x, y);
    }
    case 1: return placed(node_of(node_kind::Ellipse{}, w, h), x, y);
    case 2: return placed(star_node(3 + rng() % 8, float(0.2 + 0.6 * unit(rng)), float(unit(rng) * 8), w, h), x, y);
    default: {
      // A simple polygon: vertices at increasing angles about a centre.
      Path p;
      const int n = 3 + rng() % 12;
      std::vector<Pt> pts;
      for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * (i + 0.8 * unit(rng)) / n, r = 0.5 + 0.5 * unit(rng);
        pts.push_back({x + w / 2 * (1 + r * std::cos(a)), y + h / 2 * (1 + r * std::sin(a))});
      }
      for (int i = 0; i < n; ++i) p.segs.push_back(line_segment(pts[i], pts[(i + 1) % n]));
      return set_of(std::move(p));
    }
  }
}

TEST(Boolean, AreasOfRandomPairsAgree) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 120; ++round) {
    const PathSet a = random_shape(rng), b = random_shape(rng);
    const double area_a = area(a), area_b = area(b);
    double got[4];
    const BooleanOperation ops[] = {BooleanOperation::Union, BooleanOperation::Subtract, BooleanOperation::Intersect,
                                    BooleanOperation::Exclude};
    for (int k = 0; k < 4; ++k) {
      const BooleanResult r = apply(a, b, ops[k]);
      ASSERT_TRUE(r.ok()) << r.error;
      got[k] = signed_area(r.paths);
      EXPECT_GE(got[k], -1e-6) << "round " << round << " op " << k;
      EXPECT_LE(farthest_from_clipped(r.paths, a, b, ops[k]), 0.05) << "round " << round << " op " << k;
    }
    const double uni = got[0], sub = got[1], inter = got[2], x = got[3];
    // Re-fitted curves are the operands' own, so the areas agree far inside
    // the flattening tolerance times the perimeters.
    const double slack = 0.002 * (area_a + area_b) + 1.0;
    EXPECT_NEAR(uni, area_a + area_b - inter, slack) << "round " << round;
    EXPECT_NEAR(sub, area_a - inter, slack) << "round " << round;
    EXPECT_NEAR(x, uni - inter, slack) << "round " << round;
    EXPECT_LE(inter, std::min(area_a, area_b) + slack);
  }
}

TEST(Boolean, UnionOfTwoCirclesKeepsTheirArcs) {
  const PathSet a = circle(0, 0, 50), b = circle(50, 0, 50);
  const BooleanResult r = apply(a, b, BooleanOperation::Union);
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.paths.paths.size(), 1u);
  const std::size_t segments = segment_count(r.paths);
  EXPECT_LE(segments, 8u);
  RecordProperty("segments", std::to_string(segments));
  for (const Cubic& c : r.paths.paths[0].segs) EXPECT_FALSE(c.straight());

  // Every point of the result lies within the tolerance of Clipper's own
  // result, which the same operation on the flattened operands gives.
  EXPECT_LE(farthest_from_clipped(r.paths, a, b, BooleanOperation::Union), 0.05);
  // The pieces meet where the circles cross: (25, ±43.30).
  double best = 1e9;
  for (const Cubic& c : r.paths.paths[0].segs) best = std::min(best, length(c.p0 - Pt{25, 43.30127}));
  EXPECT_LT(best, 0.05);
  EXPECT_NEAR(area(r.paths), 2 * kPi * 2500 - (2 * kPi / 3 - std::sqrt(3.0) / 2) * 2500, 5.0);
}

TEST(Boolean, SubtractingACircleFromARectangleKeepsAnArc) {
  const PathSet rect = placed(node_of(node_kind::Rectangle{}, 100, 100), 0, 0);
  const BooleanResult r = apply(rect, circle(100, 50, 30), BooleanOperation::Subtract);
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.paths.paths.size(), 1u);
  int curved = 0, straight = 0;
  for (const Cubic& c : r.paths.paths[0].segs) {
    if (c.straight()) {
      ++straight;
      continue;
    }
    ++curved;
    // The arc is the circle's own (within the cubic's fit of a circle).
    for (int k = 0; k <= 8; ++k) EXPECT_NEAR(length(cubic_at(c, k / 8.0) - Pt{100, 50}), 30, 0.01);
  }
  EXPECT_EQ(curved, 2);    // the circle's left half, cut at its two quarter points
  EXPECT_EQ(straight, 5);  // three whole sides and the right side on either side of the bite
  EXPECT_NEAR(area(r.paths), 10000 - kPi * 900 / 2, 0.5);
}

TEST(Boolean, StraightEdgesGiveExactCorners) {
  const PathSet a = set_of(polyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
  const PathSet b = set_of(polyline({{50, 30}, {150, 30}, {150, 130}, {50, 130}}));
  struct Case {
    BooleanOperation op;
    std::size_t loops, segments;
    double area;
  };
  const Case cases[] = {
      {BooleanOperation::Union, 1, 8, 20000 - 3500},
      {BooleanOperation::Subtract, 1, 6, 10000 - 3500},
      {BooleanOperation::Intersect, 1, 4, 3500},
      {BooleanOperation::Exclude, 2, 12, 20000 - 7000},
  };
  for (const Case& c : cases) {
    const BooleanResult r = apply(a, b, c.op);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.paths.paths.size(), c.loops) << int(c.op);
    EXPECT_EQ(segment_count(r.paths), c.segments) << int(c.op);
    EXPECT_DOUBLE_EQ(signed_area(r.paths), c.area) << int(c.op);
    for (const Path& p : r.paths.paths)
      for (const Cubic& s : p.segs) {
        EXPECT_TRUE(s.straight());
        // Every corner is one of the inputs' or a crossing at (100, 30) or (50, 100).
        EXPECT_EQ(std::fmod(s.p0.x, 50.0), 0.0);
        EXPECT_EQ(std::fmod(s.p0.y, 10.0), 0.0);
      }
  }
}

TEST(Boolean, OperandsCombineInOrderUnderTheirRules) {
  // Subtract takes each later operand away from the result so far.
  const PathSet big = set_of(polyline({{0, 0}, {300, 0}, {300, 100}, {0, 100}}));
  const PathSet left = set_of(polyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
  const PathSet right = set_of(polyline({{200, 0}, {300, 0}, {300, 100}, {200, 100}}));
  const PathSet three[] = {big, left, right};
  BooleanResult r = boolean_paths(three, BooleanOperation::Subtract);
  ASSERT_TRUE(r.ok());
  EXPECT_DOUBLE_EQ(signed_area(r.paths), 10000);
  r = boolean_paths(three, BooleanOperation::Intersect);
  EXPECT_DOUBLE_EQ(signed_area(r.paths), 0);
  r = boolean_paths(three, BooleanOperation::Exclude);
  EXPECT_DOUBLE_EQ(signed_area(r.paths), 10000);

  // A lone operand is normalised under its own rule: two nested squares are
  // a ring under EvenOdd, a filled square under NonZero when wound alike.
  PathSet nested;
  nested.paths = {polyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}),
                  polyline({{25, 25}, {75, 25}, {75, 75}, {25, 75}})};
  nested.rule = FillRule::EvenOdd;
  r = boolean_paths({&nested, 1}, BooleanOperation::Union);
  EXPECT_DOUBLE_EQ(signed_area(r.paths), 7500);
  EXPECT_EQ(r.paths.paths.size(), 2u);
  nested.rule = FillRule::NonZero;
  r = boolean_paths({&nested, 1}, BooleanOperation::Union);
  EXPECT_DOUBLE_EQ(signed_area(r.paths), 10000);

  // Repeated copies of a loop: pairs cancel under EvenOdd.
  PathSet copies;
  for (int i = 0; i < 3; ++i) copies.paths.push_back(polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  copies.paths.push_back(polyline({{10, 10}, {10, 0}, {0, 0}, {0, 10}}));  // the same loop, backwards
  for (const auto& [rule, expected] : {std::pair{FillRule::EvenOdd, 0.0}, {FillRule::NonZero, 100.0}}) {
    copies.rule = rule;
    EXPECT_DOUBLE_EQ(signed_area(boolean_paths({&copies, 1}, BooleanOperation::Union).paths), expected);
  }

  // Outer loops run clockwise on screen, holes the other way.
  nested.rule = FillRule::EvenOdd;
  r = boolean_paths({&nested, 1}, BooleanOperation::Union);
  double outer = 0, hole = 0;
  for (const Path& p : r.paths.paths) {
    const double a = signed_area(set_of(p));
    (a > 0 ? outer : hole) += a;
  }
  EXPECT_DOUBLE_EQ(outer, 10000);
  EXPECT_DOUBLE_EQ(hole, -2500);
  EXPECT_EQ(r.paths.rule, FillRule::NonZero);

  // Open paths are filled as if closed.
  const PathSet open = set_of(polyline({{0, 0}, {100, 0}, {100, 100}}, false));
  r = boolean_paths({&open, 1}, BooleanOperation::Union);
  EXPECT_DOUBLE_EQ(signed_area(r.paths), 5000);
}

TEST(Boolean, AWholeOperandComesBackAsItsOwnSegments) {
  const PathSet a = circle(0, 0, 40), b = circle(200, 0, 40);
  const BooleanResult r = apply(a, b, BooleanOperation::Union);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.paths.paths.size(), 2u);
  for (const Path& p : r.paths.paths) {
    ASSERT_EQ(p.segs.size(), 4u);
    const Cubic& c = p.segs[0];
    // Exactly one of the two circles' cubics.
    bool found = false;
    for (const PathSet* s : {&a, &b})
      for (const Cubic& k : s->paths[0].segs)
        found = found || (k.p0.x == c.p0.x && k.p0.y == c.p0.y && k.c1.x == c.c1.x && k.c2.y == c.c2.y);
    EXPECT_TRUE(found);
  }
}

TEST(Boolean, HostileInputGivesAnErrorOrASoundResult) {
  const double nan = std::nan(""), inf = INFINITY;
  const PathSet square = set_of(polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  PathSet tiny_loops;
  for (int i = 0; i < 3000; ++i) {
    const double x = (i % 60) * 0.7, y = (i / 60) * 0.7;
    tiny_loops.paths.push_back(polyline({{x, y}, {x + 0.01, y}, {x + 0.01, y + 0.004}}));
  }
  PathSet same_loops, same_bows;
  for (int i = 0; i < 1000; ++i) {
    same_loops.paths.push_back(polyline({{0, 0}, {5, 0}, {5, 5}}));
    same_bows.paths.push_back(polyline({{0, 0}, {10, 10}, {10, 0}, {0, 10}}));
  }
  Path zero_handles;
  zero_handles.segs = {{{0, 0}, {0, 0}, {20, 0}, {20, 0}},
                       {{20, 0}, {20, 0}, {20, 20}, {20, 20}},
                       {{20, 20}, {20, 20}, {20, 20}, {20, 20}},
                       {{20, 20}, {0, 20}, {0, 20}, {0, 0}}};
  struct Case {
    const char* name;
    PathSet set;
    const char* error;  // expected error, or null for a sound result
  };
  const Case cases[] = {
      {"NaN coordinate", set_of(polyline({{0, 0}, {nan, 0}, {5, 5}})), "coordinates out of range"},
      {"infinite control point", set_of({{{{0, 0}, {inf, 0}, {5, 5}, {5, 5}}, {{5, 5}, {5, 5}, {0, 0}, {0, 0}}}}),
       "coordinates out of range"},
      {"huge coordinates", set_of(polyline({{0, 0}, {1e15, 0}, {1e15, 1e15}})), "coordinates out of range"},
      {"empty set", PathSet{}, nullptr},
      {"a path without segments", set_of(Path{}), nullptr},
      {"zero-length segments and handles", set_of(zero_handles), nullptr},
      {"a point", set_of(polyline({{3, 3}, {3, 3}, {3, 3}})), nullptr},
      {"a self-intersecting loop", set_of(polyline({{0, 0}, {10, 10}, {10, 0}, {0, 10}})), nullptr},
      {"a loop crossing itself on a curve",
       set_of({{{{0, 0}, {30, 40}, {-20, 40}, {10, 0}}, {{10, 0}, {10, 0}, {0, 0}, {0, 0}}}}), nullptr},
      {"thousands of tiny loops", tiny_loops, nullptr},
      {"a thousand equal loops", same_loops, nullptr},
      {"a thousand equal loops crossing themselves", same_bows, nullptr},
      {"coordinates near the limit", set_of(polyline({{-6e10, -6e10}, {6e10, -6e10}, {6e10, 6e10}})), nullptr},
  };
  const BooleanOperation ops[] = {BooleanOperation::Union, BooleanOperation::Subtract, BooleanOperation::Intersect,
                                  BooleanOperation::Exclude};
  std::vector<float> dashes = {3, 2};
  geometry::StrokeParams stroke;
  stroke.width = 2;
  stroke.dashes = &dashes;
  for (const Case& c : cases) {
    for (BooleanOperation op : ops)
      for (const bool first : {true, false}) {
        const BooleanResult r = first ? apply(c.set, square, op) : apply(square, c.set, op);
        if (c.error) {
          EXPECT_EQ(r.error, c.error) << c.name;
          EXPECT_TRUE(r.paths.paths.empty()) << c.name;
        } else {
          EXPECT_TRUE(r.ok()) << c.name << ": " << r.error;
          EXPECT_TRUE(all_finite(r.paths)) << c.name;
        }
      }
    const BooleanResult s = outline_stroke(c.set, stroke);
    if (c.error) {
      EXPECT_EQ(s.error, c.error) << c.name;
    } else {
      EXPECT_TRUE(s.ok() || s.error == "dash pattern too fine") << c.name << ": " << s.error;
      EXPECT_TRUE(all_finite(s.paths)) << c.name;
    }
  }
  // Nonsense tolerances fall back to workable ones.
  for (double tol : {0.0, -1.0, nan, inf, 1e-12, 1e9}) {
    const BooleanResult r = apply(circle(0, 0, 10), square, BooleanOperation::Union, tol);
    EXPECT_TRUE(r.ok()) << tol;
    EXPECT_GT(area(r.paths), 300) << tol;
  }
  EXPECT_TRUE(boolean_paths({}, BooleanOperation::Union).ok());
}

}  // namespace
}  // namespace tavro::vector
