// Stroke outlines by their areas: caps, joins, alignment, dashes, curves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "shapes.h"
#include "tavro/vector/stroke.h"

namespace tavro::vector {
namespace {

using namespace test;

constexpr double kPi = 3.14159265358979323846;

geometry::StrokeParams stroke_of(double width, StrokeCap cap = StrokeCap::Butt, StrokeJoin join = StrokeJoin::Miter,
                                 StrokeAlign align = StrokeAlign::Center) {
  geometry::StrokeParams s;
  s.width = width;
  s.cap = cap;
  s.join = join;
  s.align = align;
  return s;
}

const PathSet kLine = set_of(polyline({{0, 0}, {100, 0}}, false));
// An open right angle: 100 along, 100 down.
const PathSet kCorner = set_of(polyline({{0, 0}, {100, 0}, {100, 100}}, false));
const PathSet kSquare = set_of(polyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}));

TEST(Stroke, AreasOfCapsJoinsAndAlignment) {
  const double h = 5;  // half of a 10-wide stroke
  struct Case {
    const char* name;
    const PathSet& paths;
    geometry::StrokeParams stroke;
    double area, within;
    double tolerance = 0.05;
  };
  // Round parts are flattened to chords inside the arcs: a round case is
  // run at a tolerance of 0.01 and may lose up to 2/3 of it times the arcs'
  // length.
  geometry::StrokeParams blunt = stroke_of(10, StrokeCap::Butt, StrokeJoin::Miter);
  blunt.miter_limit = 1.2;  // a right angle's miter is √2 long
  const Case cases[] = {
      {"butt", kLine, stroke_of(10), 1000, 1e-6},
      {"square caps", kLine, stroke_of(10, StrokeCap::Square), 1000 + 2 * 5 * 10, 1e-6},
      {"round caps", kLine, stroke_of(10, StrokeCap::Round), 1000 + kPi * h * h, 0.21, 0.01},
      {"miter join", kCorner, stroke_of(10), 2000, 1e-6},
      {"miter beyond its limit bevels", kCorner, blunt, 2000 - h * h / 2, 1e-6},
      {"bevel join", kCorner, stroke_of(10, StrokeCap::Butt, StrokeJoin::Bevel), 2000 - h * h / 2, 1e-6},
      {"round join", kCorner, stroke_of(10, StrokeCap::Butt, StrokeJoin::Round), 2000 - h * h + kPi * h * h / 4, 0.06,
       0.01},
      {"centred on a closed square", kSquare, stroke_of(10), 110 * 110 - 90 * 90, 1e-6},
      {"inside a closed square", kSquare, stroke_of(10, StrokeCap::Butt, StrokeJoin::Miter, StrokeAlign::Inside),
       100 * 100 - 80 * 80, 1e-6},
      {"outside a closed square", kSquare, stroke_of(10, StrokeCap::Butt, StrokeJoin::Miter, StrokeAlign::Outside),
       120 * 120 - 100 * 100, 1e-6},
      {"outside with round joins", kSquare, stroke_of(10, StrokeCap::Butt, StrokeJoin::Round, StrokeAlign::Outside),
       4 * 100 * 10 + kPi * 100, 0.42, 0.01},
      {"inside applies to closed paths only", kLine,
       stroke_of(10, StrokeCap::Butt, StrokeJoin::Miter, StrokeAlign::Inside), 1000, 1e-6},
      {"a circle", circle(0, 0, 50), stroke_of(10), kPi * (55 * 55 - 45 * 45), 2.5},
      {"no width", kLine, stroke_of(0), 0, 0},
  };
  for (const Case& c : cases) {
    const BooleanResult r = outline_stroke(c.paths, c.stroke, c.tolerance);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error;
    EXPECT_NEAR(signed_area(r.paths), c.area, c.within) << c.name;
  }
}

TEST(Stroke, StraightRunsStayStraight) {
  const BooleanResult r = outline_stroke(kSquare, stroke_of(10));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.paths.paths.size(), 2u);  // the outer edge and the hole
  for (const Path& p : r.paths.paths) {
    EXPECT_EQ(p.segs.size(), 4u);
    for (const Cubic& c : p.segs) EXPECT_TRUE(c.straight());
  }
}

TEST(Stroke, DashesCutThePath) {
  struct Case {
    const char* name;
    std::vector<float> pattern;
    double offset;
    StrokeCap cap;
    std::size_t pieces;
    double area, within;
  };
  const Case cases[] = {
      {"10 on, 10 off", {10, 10}, 0, StrokeCap::Butt, 5, 500, 1e-6},
      {"shifted by half a dash", {10, 10}, 5, StrokeCap::Butt, 6, 500, 1e-6},
      {"shifted backwards", {10, 10}, -5, StrokeCap::Butt, 5, 500, 1e-6},
      {"an odd pattern repeats twice", {10}, 0, StrokeCap::Butt, 5, 500, 1e-6},
      {"dots from empty dashes", {0, 20}, 0, StrokeCap::Round, 5, 5 * kPi * 25, 5 * 0.21},
      {"empty dashes with butt caps draw nothing", {0, 20}, 0, StrokeCap::Butt, 0, 0, 0},
      {"a pattern of zeros is solid", {0, 0}, 0, StrokeCap::Butt, 1, 1000, 1e-6},
      {"a negative length is solid", {10, -1}, 0, StrokeCap::Butt, 1, 1000, 1e-6},
  };
  for (const Case& c : cases) {
    geometry::StrokeParams s = stroke_of(10, c.cap);
    s.dashes = &c.pattern;
    s.dash_offset = c.offset;
    const BooleanResult r = outline_stroke(kLine, s, 0.01);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error;
    EXPECT_EQ(r.paths.paths.size(), c.pieces) << c.name;
    EXPECT_NEAR(signed_area(r.paths), c.area, c.within) << c.name;
  }
  // A dash over the start of a closed path is one dash, turning the corner.
  const std::vector<float> pattern = {60, 40};
  geometry::StrokeParams s = stroke_of(10);
  s.dashes = &pattern;
  s.dash_offset = 30;  // dashes at 0-30, 70-130, 170-230, 270-330 and 370-400
  const BooleanResult r = outline_stroke(kSquare, s);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.paths.paths.size(), 4u);
  // Each dash turns a corner with a miter, which adds what the inner side
  // overlaps: 240 units of dash, 10 wide. Two butt ends meeting at the
  // start would leave out the start's miter.
  EXPECT_NEAR(signed_area(r.paths), 2400, 1e-6);
  // A dashed circle: a loop a dash, no slivers between the pieces of one
  // (the dash over the start is one, 9.6 + 12 long).
  const std::vector<float> round_dashes = {12, 6};
  s = stroke_of(4, StrokeCap::Round, StrokeJoin::Round);
  s.dashes = &round_dashes;
  const BooleanResult dashed = outline_stroke(circle(0, 0, 500), s);
  ASSERT_TRUE(dashed.ok());
  EXPECT_EQ(dashed.paths.paths.size(), 174u);
  for (const Path& p : dashed.paths.paths) EXPECT_GT(signed_area(set_of(p)), 12 * 4 + kPi * 4 - 0.5);
  // Too many dashes is an error, not a long wait.
  const std::vector<float> fine = {1e-4f, 1e-4f};
  s.dashes = &fine;
  EXPECT_EQ(outline_stroke(kSquare, s).error, "dash pattern too fine");
  // The limit counts the dashes of all the paths.
  const std::vector<float> one = {1, 1};
  s.dashes = &one;
  PathSet three;
  for (double y : {0, 10, 20}) three.paths.push_back(polyline({{0, y}, {14'000, y}}, false));
  EXPECT_EQ(outline_stroke(three, s).error, "dash pattern too fine");
  // A stroke much wider than its dashes allows fewer of them: 5,000 dashes
  // 40 times narrower than the stroke.
  s.width = 80;
  const PathSet long_line = set_of(polyline({{0, 0}, {10'000, 0}}, false));
  EXPECT_EQ(outline_stroke(long_line, s).error, "dash pattern too fine");
  s.width = 2;
  EXPECT_TRUE(outline_stroke(long_line, s).ok());
}

// Dashes of an inside or outside stroke lie in the band the stroke covers,
// with caps as wide as the stroke (nothing past the path on the other side):
// half of the band for equal dashes and gaps with butt ends.
TEST(Stroke, AlignedDashesStayOnTheirSide) {
  const std::vector<float> pattern = {10, 10};
  struct Case {
    StrokeAlign align;
    double band;       // the solid stroke's area
    double low, high;  // where the outline may reach, on each axis
  };
  const Case cases[] = {{StrokeAlign::Inside, 100 * 100 - 80 * 80, 0, 100},
                        {StrokeAlign::Outside, 120 * 120 - 100 * 100, -10, 110}};
  for (const Case& c : cases) {
    for (const StrokeCap cap : {StrokeCap::Butt, StrokeCap::Round}) {
      geometry::StrokeParams s = stroke_of(10, cap, StrokeJoin::Miter, c.align);
      s.dashes = &pattern;
      const BooleanResult r = outline_stroke(kSquare, s, 0.01);
      ASSERT_TRUE(r.ok()) << r.error;
      if (cap == StrokeCap::Butt) EXPECT_NEAR(area(r.paths), c.band / 2, c.band * 0.05) << static_cast<int>(c.align);
      for (const Path& p : r.paths.paths)
        for (const Cubic& seg : p.segs)
          for (const Pt q : {seg.p0, seg.c1, seg.c2, seg.p3}) {
            EXPECT_GE(std::min(q.x, q.y), c.low - 1e-6);
            EXPECT_LE(std::max(q.x, q.y), c.high + 1e-6);
          }
    }
  }
}

}  // namespace
}  // namespace tavro::vector
