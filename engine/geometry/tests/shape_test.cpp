// Node shapes: hits by true shape, strokes' and effects' reach, the paths of
// vector networks and lines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tavro/geometry/shape.h"

namespace tavro::geometry {
namespace {

NodeSnapshotData node(NodeKind kind, double w, double h) {
  NodeSnapshotData d;
  d.kind = std::move(kind);
  d.width = w;
  d.height = h;
  return d;
}

// Sets the node's own stroke. Centre alignment splits the width evenly about the edge, so a stroke
// 10 wide reaches 5 outside it.
NodeSnapshotData with_stroke(NodeSnapshotData d, float width, StrokeAlign align = StrokeAlign::Center) {
  StrokeStyle s;
  s.width = width;
  s.align = align;
  d.stroke = s;
  return d;
}

// A 5-point star filling a 100 x 100 box. Its points are narrow, so a probe near a tip can lie
// inside the box and still outside the star.
NodeSnapshotData star() {
  node_kind::Star s;
  s.data->points = 5;
  return node(s, 100, 100);
}

// A rectangle with its own radius. Per-corner radii in `corners` take over from it when they are
// given; RectangleRadii shows this. Passing radius 0 with per-corner radii therefore rounds only
// the named corners.
NodeSnapshotData rounded(float radius, CornerRadii corners = {}, double w = 100, double h = 100) {
  node_kind::Rectangle r;
  r.corner_radius = radius;
  NodeSnapshotData d = node(r, w, h);
  d.corner_radii = corners;
  return d;
}

// A 3-sided polygon in a 100 x 100 box. It does not fill the box: (5,5) and (50,80) are in the box
// but miss, while (50,50) hits.
NodeSnapshotData triangle() {
  node_kind::Polygon p;
  p.data->sides = 3;
  return node(p, 100, 100);
}

// A horizontal line from (0,0) to (100,0). Its width lives in the line's own stroke, not in
// NodeSnapshotData::stroke, and the node's box is 100 x 0.
NodeSnapshotData line(ArrowHead start, ArrowHead end, float width) {
  node_kind::Line l;
  l.data->dx = 100;
  l.data->dy = 0;
  l.data->stroke.width = width;
  l.data->start_arrow = start;
  l.data->end_arrow = end;
  return node(l, 100, 0);
}

// A vector network of square loops (x, y, side), corners clockwise, all in
// one region with the rule; the second loop lists its segments backwards
// (and so winds the other way) when `reverse_second`.
NodeSnapshotData squares(std::vector<std::array<double, 3>> loops, FillRule rule, bool reverse_second = false) {
  node_kind::Vector v;
  VectorData& data = *v.data;
  VectorRegion region;
  region.fill_rule = rule;
  for (std::size_t n = 0; n < loops.size(); ++n) {
    const auto [sx, sy, side] = loops[n];
    const double xs[4] = {sx, sx + side, sx + side, sx}, ys[4] = {sy, sy, sy + side, sy + side};
    // Vertex and segment ids come from counters shared by all loops, so no two loops ever share a
    // vertex or a segment id.
    const std::uint32_t first = data.next_vertex_id;
    for (int i = 0; i < 4; ++i) data.vertices.push_back({data.next_vertex_id++, xs[i], ys[i]});
    std::vector<std::uint32_t> loop;
    for (std::uint32_t i = 0; i < 4; ++i) {
      // Segment i joins corner i to corner (i+1) mod 4. The fourth segment therefore runs from the
      // last corner back to the first and closes the loop.
      data.segments.push_back({data.next_segment_id, first + i, first + (i + 1) % 4});
      loop.push_back(data.next_segment_id++);
    }
    if (n == 1 && reverse_second) std::reverse(loop.begin(), loop.end());
    region.loops.push_back(loop);
  }
  data.regions.push_back(region);
  // The 80 x 80 box just holds the ring used below, whose outer loop is 80 on a side.
  return node(v, 80, 80);
}

// An open vector path through the points, stroked.
NodeSnapshotData open_path(std::vector<Pt> pts, float width) {
  node_kind::Vector v;
  VectorData& data = *v.data;
  for (const Pt& p : pts) data.vertices.push_back({data.next_vertex_id++, p.x, p.y});
  // The `i + 1 < size` test makes no segment for an empty or one-point list. Writing `i < size() -
  // 1` instead would wrap around for an empty list.
  for (std::uint32_t i = 0; i + 1 < pts.size(); ++i) data.segments.push_back({data.next_segment_id++, i, i + 1});
  // The stroke is centred. With no region the path has no fill, so only the stroke band can be
  // hit.
  return with_stroke(node(v, 100, 100), width);
}

// Star cases: (53,5) misses the narrow top point. A centred stroke 10 wide reaches 5 past the
// star's edges and catches it, and a tolerance of 1.5 catches (52,5).
TEST(ShapeHit, ByTrueShape) {
  struct Case {
    const char* name;
    std::function<NodeSnapshotData()> make;
    double x, y, tolerance;
    bool hit;
  };
  // With radius 30 the corner arc's centre is (30,30). (3,3) lies about 38.2 from it and misses,
  // while (15,15) lies about 21.2 from it and hits. The stadium's ends are half circles of radius
  // 20, half its 40 height, despite the radius of 500: (4,20) lies 16 from the end's centre
  // (20,20), and (2,2) lies about 25.5 from it.
  const Case cases[] = {
      {"star: centre", star, 50, 50, 0, true},
      {"star: inside its top point", star, 50, 5, 0, true},
      {"star: beside its top point", star, 53, 5, 0, false},
      {"star: the gap between two points", star, 85, 12, 0, false},
      {"star: beside its point, within its stroke", [] { return with_stroke(star(), 10); }, 53, 5, 0, true},
      {"star: beside its point, within the tolerance", star, 52, 5, 1.5, true},
      {"rounded corner: outside the arc", [] { return rounded(30); }, 3, 3, 0, false},
      {"rounded corner: inside the arc", [] { return rounded(30); }, 15, 15, 0, true},
      {"rounded corner: along the edge", [] { return rounded(30); }, 50, 1, 0, true},
      {"per-corner radii: square corner",
       [] {
         // Only the second per-corner radius is set. The hits show that it rounds the corner at
         // (100,0), that (0,0) stays square, and that the own radius 0 plays no part.
         return rounded(0, {0, 40, 0, 0});
       },
       1, 1, 0, true},
      {"per-corner radii: rounded corner",
       [] {
         // With radius 40 at that corner the arc's centre is (60,40). (97,3) lies about 52.3 from
         // it, beyond 40, so it misses.
         return rounded(0, {0, 40, 0, 0});
       },
       97, 3, 0, false},
      {"stadium: outside the end", [] { return rounded(500, {}, 100, 40); }, 2, 2, 0, false},
      {"stadium: inside the end", [] { return rounded(500, {}, 100, 40); }, 4, 20, 0, true},
      {"triangle: beside the apex", triangle, 5, 5, 0, false},
      {"triangle: centre", triangle, 50, 50, 0, true},
      {"triangle: below its base", triangle, 50, 80, 0, false},
      {"triangle: inside its right edge", triangle, 88, 70, 0, true},
      {"ellipse: centre", [] { return node(node_kind::Ellipse{}, 100, 50); }, 50, 25, 0, true},
      {"ellipse: box corner", [] { return node(node_kind::Ellipse{}, 100, 50); }, 90, 45, 0, false},
      {"ellipse: box corner, outside stroke",
       [] { return with_stroke(node(node_kind::Ellipse{}, 100, 50), 10, StrokeAlign::Outside); }, 90, 45, 0, true},
      {"ellipse: beyond its outside stroke",
       [] { return with_stroke(node(node_kind::Ellipse{}, 100, 50), 10, StrokeAlign::Outside); }, 112, 25, 0, false},
      {"text: in its box", [] { return node(node_kind::Text{}, 40, 20); }, 5, 5, 0, true},
      {"text: out of its box", [] { return node(node_kind::Text{}, 40, 20); }, -1, 5, 0, false},
      {"text: out of its box, within the tolerance", [] { return node(node_kind::Text{}, 40, 20); }, -1, 5, 2, true},
  };
  // Ellipse 100 x 50: for (90,45), (40/50) squared plus (20/25) squared gives 1.28, which is above
  // 1, so the point is outside. A stroke 10 wide aligned outside covers it, but (112,25) lies 12
  // past the right edge, beyond that 10. Text is hit by its box alone.
  for (const Case& c : cases) EXPECT_EQ(shape_hit(c.make(), c.x, c.y, c.tolerance), c.hit) << c.name;
}

TEST(ShapeHit, StrokesByAlignment) {
  // A 100 x 100 rectangle with a 10-unit stroke; points left of its left
  // edge.
  struct Case {
    double x;
    bool center, inside, outside;
  };
  // Each x is tried against all three alignments of the same stroke 10 wide. The stroke reaches 5
  // outside the edge when centred, 0 when inside and 10 when outside.
  const Case cases[] = {
      {50, true, true, true},    // the fill
      {-4, true, false, true},   // within half the width
      {-7, false, false, true},  // within the width
      {-11, false, false, false},
  };
  for (const Case& c : cases) {
    const struct {
      StrokeAlign align;
      bool want;
    } aligns[] = {{StrokeAlign::Center, c.center}, {StrokeAlign::Inside, c.inside}, {StrokeAlign::Outside, c.outside}};
    for (const auto& a : aligns)
      EXPECT_EQ(shape_hit(with_stroke(rounded(0), 10, a.align), c.x, 50, 0), a.want)
          << "x " << c.x << " align " << static_cast<int>(a.align);
  }
  // Appearance strokes count as the node's own do; hidden ones do not.
  NodeSnapshotData d = rounded(0);
  d.appearance = NodeAppearance{};
  StrokeEntry s;
  s.width = 10;
  s.align = StrokeAlign::Outside;
  d.appearance->strokes.push_back(s);
  // The appearance stroke alone, 10 wide and aligned outside, reaches x = -7 even though the
  // node's own stroke is unset.
  EXPECT_TRUE(shape_hit(d, -7, 50, 0));
  d.appearance->strokes[0].visible = false;
  EXPECT_FALSE(shape_hit(d, -7, 50, 0));
}

TEST(ShapeHit, LinesAndTheirArrowHeads) {
  struct Case {
    const char* name;
    ArrowHead start, end;
    float width;
    double x, y;
    bool hit;
  };
  const Case cases[] = {
      {"thin: within the 5-unit reach", ArrowHead::None, ArrowHead::None, 2, 50, 4.9, true},
      {"thin: past it", ArrowHead::None, ArrowHead::None, 2, 50, 5.5, false},
      {"thin: past the end", ArrowHead::None, ArrowHead::None, 2, 106, 0, false},
      {"wide: within half the width", ArrowHead::None, ArrowHead::None, 20, 50, 9.5, true},
      {"wide: past it", ArrowHead::None, ArrowHead::None, 20, 50, 10.5, false},
      {"beside the end, no head", ArrowHead::None, ArrowHead::None, 4, 86, 6.5, false},
      {"beside the end, triangle head", ArrowHead::None, ArrowHead::Triangle, 4, 86, 6.5, true},
      {"beside the end, open head", ArrowHead::None, ArrowHead::OpenArrow, 4, 86, 7.5, true},
      {"beyond the end, circle head", ArrowHead::None, ArrowHead::Circle, 4, 104, 4, true},
      {"beyond the end, no circle", ArrowHead::None, ArrowHead::None, 4, 104, 4, false},
      {"beside the end, diamond head", ArrowHead::None, ArrowHead::Diamond, 4, 100, 7, true},
      {"before the start, circle head", ArrowHead::Circle, ArrowHead::None, 4, -4, -4, true},
      {"before the start, circle at the end only", ArrowHead::None, ArrowHead::Circle, 4, -4, -4, false},
  };
  // A head widens the hit area only at its own end. A circle at the end catches (104,4), about 5.7
  // from (100,0). It does not catch (-4,-4) by the start; only a circle at the start does.
  for (const Case& c : cases) EXPECT_EQ(shape_hit(line(c.start, c.end, c.width), c.x, c.y, 0), c.hit) << c.name;
}

TEST(ShapeHit, VectorRegionsAndPaths) {
  struct Case {
    const char* name;
    std::function<NodeSnapshotData()> make;
    double x, y;
    bool hit;
  };
  // The outer square spans 0 to 80 and the inner one 20 to 60, so (40,40) lies in both. Loops
  // wound alike give it winding 2: filled under non-zero, empty under even-odd, which counts two
  // crossings. Loops wound opposite ways cancel to winding 0. (10,40) lies only in the outer loop.
  const std::vector<std::array<double, 3>> ring{{0, 0, 80}, {20, 20, 40}};
  // An open zigzag with a stroke 4 wide, half-width 2. On the leg y = x, (26,24) lies about 1.41
  // off the path and hits, and (27,23) lies about 2.83 off and misses. Vector paths thus get no
  // 5-unit minimum, unlike lines.
  const auto zigzag = [] { return open_path({{0, 0}, {50, 50}, {100, 0}}, 4); };
  // (79.9,85) lies below the outer loop, whose bottom edge is at y 80.
  const Case cases[] = {
      {"non-zero: the hole wound alike is filled", [&] { return squares(ring, FillRule::NonZero); }, 40, 40, true},
      {"even-odd: the hole is empty", [&] { return squares(ring, FillRule::EvenOdd); }, 40, 40, false},
      {"even-odd: the ring is filled", [&] { return squares(ring, FillRule::EvenOdd); }, 10, 40, true},
      {"non-zero: a hole wound the other way is empty", [&] { return squares(ring, FillRule::NonZero, true); }, 40, 40,
       false},
      {"outside every loop", [&] { return squares(ring, FillRule::NonZero); }, 79.9, 85, false},
      {"open path: on it", zigzag, 25, 25, true},
      {"open path: within half its width", zigzag, 26, 24, true},
      {"open path: past it", zigzag, 27, 23, false},
      {"open path: no fill between its ends", zigzag, 50, 10, false},
  };
  for (const Case& c : cases) EXPECT_EQ(shape_hit(c.make(), c.x, c.y, 0), c.hit) << c.name;
}

TEST(ShapeHit, DegenerateAndNonFiniteInput) {
  struct Case {
    const char* name;
    std::function<NodeSnapshotData()> make;
    double x, y, tolerance;
    bool hit;
  };
  // A rectangle 0 wide has no area, so (0.5,50) misses unless a tolerance of 1 or a centred stroke
  // 4 wide (reach 2) covers it. NaN or infinite input is a miss. A NaN tolerance is read as none,
  // so the star's centre still hits.
  const Case cases[] = {
      {"zero-width rectangle: beside it", [] { return rounded(0, {}, 0, 100); }, 0.5, 50, 0, false},
      {"zero-width rectangle: within the tolerance", [] { return rounded(0, {}, 0, 100); }, 0.5, 50, 1, true},
      {"zero-width rectangle: within its stroke", [] { return with_stroke(rounded(0, {}, 0, 100), 4); }, 1.5, 50, 0,
       true},
      {"zero-height ellipse", [] { return node(node_kind::Ellipse{}, 100, 0); }, 50, 0.5, 0, false},
      {"zero-size star",
       [] {
         NodeSnapshotData d = star();
         d.width = d.height = 0;
         return d;
       },
       1, 1, 0, false},
      {"zero-length line: its reach",
       [] {
         // Setting dx to 0, with dy already 0, leaves a line of zero length. (3,3) lies about 4.24
         // from its single point and still hits.
         NodeSnapshotData d = line(ArrowHead::None, ArrowHead::Triangle, 2);
         std::get<node_kind::Line>(d.kind).data->dx = 0;
         return d;
       },
       3, 3, 0, true},
      {"not a number", star, NAN, 50, 0, false},
      {"infinite", star, 50, INFINITY, 0, false},
      {"infinite width",
       [] {
         NodeSnapshotData d = star();
         d.width = INFINITY;
         return d;
       },
       50, 50, 0, false},
      {"line end not a number",
       [] {
         NodeSnapshotData d = line(ArrowHead::None, ArrowHead::None, 2);
         std::get<node_kind::Line>(d.kind).data->dy = NAN;
         return d;
       },
       0, 0, 0, false},
      {"tolerance not a number counts as none", star, 50, 50, NAN, true},
  };
  for (const Case& c : cases) EXPECT_EQ(shape_hit(c.make(), c.x, c.y, c.tolerance), c.hit) << c.name;
}

TEST(Reach, StrokesByAlignmentJoinsAndCaps) {
  struct Case {
    const char* name;
    double width;
    StrokeAlign align;
    StrokeJoin join;
    StrokeCap cap;
    bool closed;
    double want;
  };
  const double root2 = std::sqrt(2.0);
  // Mitred joins take four times the side's reach: a centred 5 becomes 20 and an outside 10
  // becomes 40. Round and bevelled joins keep the plain reach, 5 centred or 10 outside, and inside
  // strokes reach 0. Open paths count as centred even when aligned outside. Square caps reach 5√2,
  // the diagonal of a 5 x 5 square. Zero or NaN width gives 0.
  const Case cases[] = {
      {"centre, mitred", 10, StrokeAlign::Center, StrokeJoin::Miter, StrokeCap::Butt, true, 20},
      {"centre, round", 10, StrokeAlign::Center, StrokeJoin::Round, StrokeCap::Butt, true, 5},
      {"outside, bevelled", 10, StrokeAlign::Outside, StrokeJoin::Bevel, StrokeCap::Butt, true, 10},
      {"outside, mitred", 10, StrokeAlign::Outside, StrokeJoin::Miter, StrokeCap::Butt, true, 40},
      {"inside", 10, StrokeAlign::Inside, StrokeJoin::Miter, StrokeCap::Butt, true, 0},
      {"open paths are centred", 10, StrokeAlign::Outside, StrokeJoin::Round, StrokeCap::Butt, false, 5},
      {"square caps", 10, StrokeAlign::Center, StrokeJoin::Bevel, StrokeCap::Square, false, 5 * root2},
      {"round caps", 10, StrokeAlign::Center, StrokeJoin::Bevel, StrokeCap::Round, false, 5},
      {"no width", 0, StrokeAlign::Center, StrokeJoin::Miter, StrokeCap::Square, false, 0},
      {"width not a number", NAN, StrokeAlign::Center, StrokeJoin::Miter, StrokeCap::Square, false, 0},
  };
  for (const Case& c : cases) {
    StrokeParams p;
    p.width = c.width;
    p.align = c.align;
    p.join = c.join;
    p.cap = c.cap;
    EXPECT_DOUBLE_EQ(stroke_reach(p, c.closed), c.want) << c.name;
  }
}

TEST(Reach, ArrowHeadsShadowsAndBlurs) {
  struct Head {
    ArrowHead kind;
    double want;  // for a stroke 2 wide: heads 8 long
  };
  // With a stroke 2 wide a head is 8 long and 8 wide. A triangle's farthest point is hypot(8,4)
  // from the tip, and an open arrow adds half the stroke, 1. A circle reaches 3.2, and a diamond
  // reaches 4, half its length.
  for (const Head h : {Head{ArrowHead::None, 0}, Head{ArrowHead::Triangle, std::hypot(8.0, 4.0)},
                       Head{ArrowHead::OpenArrow, std::hypot(8.0, 4.0) + 1}, Head{ArrowHead::Circle, 3.2},
                       Head{ArrowHead::Diamond, 4}})
    EXPECT_DOUBLE_EQ(arrow_head_reach(h.kind, 2), h.want) << static_cast<int>(h.kind);
  // A stroke 0.1 wide would make a tiny head. The length has a floor of 6, so the diamond still
  // reaches 3.
  EXPECT_DOUBLE_EQ(arrow_head_reach(ArrowHead::Diamond, 0.1), 3) << "at least 6 long";

  struct Case {
    const char* name;
    std::function<NodeSnapshotData()> make;
    double want;
  };
  // An outside stroke 4 wide reaches 16, four times its width, like the mitred outside case above.
  // Shadow: the larger offset component 5, plus spread 2, plus twice the blur of 4 gives 15. The
  // hidden shadow with offset 300 is left out. A layer blur of 3 reaches 6.
  const Case cases[] = {
      {"plain rectangle", [] { return rounded(0); }, 0},
      {"outside stroke", [] { return with_stroke(rounded(0), 4, StrokeAlign::Outside); }, 16},
      {"line with a triangle head", [] { return line(ArrowHead::None, ArrowHead::Triangle, 2); }, std::hypot(8.0, 4.0)},
      {"drop shadow: offset, spread, twice the blur",
       [] {
         NodeSnapshotData d = rounded(0);
         d.appearance = NodeAppearance{};
         d.appearance->effects.push_back({true, effect_kind::DropShadow{Color{}, 3, -5, 4, 2}});
         d.appearance->effects.push_back({false, effect_kind::DropShadow{Color{}, 300, 0, 0, 0}});
         return d;
       },
       15},
      {"layer blur: twice its radius",
       [] {
         NodeSnapshotData d = rounded(0);
         d.appearance = NodeAppearance{};
         d.appearance->effects.push_back({true, effect_kind::LayerBlur{3}});
         return d;
       },
       6},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(paint_reach(c.make()), c.want) << c.name;
}

TEST(Outlines, OfEachKindStayInTheBox) {
  struct Case {
    const char* name;
    NodeSnapshotData node;
    std::size_t min_points, max_points;
  };
  // A 7-point star is expected to give exactly 14 outline points, twice its point count.
  node_kind::Star seven;
  seven.data->points = 7;
  node_kind::Polygon many;
  many.data->sides = 1000;  // past the limit of 256
  node_kind::Polygon rounded_hexagon;
  rounded_hexagon.data->sides = 6;
  rounded_hexagon.data->corner_radius = 8;
  const Case cases[] = {
      {"rectangle", rounded(0), 4, 4},
      {"rounded rectangle", rounded(12), 8, 100},
      {"frame", node(node_kind::Frame{}, 100, 100), 4, 4},
      {"ellipse", node(node_kind::Ellipse{}, 100, 60), 8, 100},
      {"star of 7", node(seven, 100, 100), 14, 14},
      {"polygon of 1000 sides", node(many, 100, 100), 256, 256},
      {"rounded hexagon", node(rounded_hexagon, 100, 100), 12, 100},
  };
  // `out` and `scratch` are reused across cases. The size checks rely on node_outline replacing
  // what `out` holds rather than adding to it.
  std::vector<Pt> out, scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(node_outline(c.node, 0.1, out, scratch));
    EXPECT_GE(out.size(), c.min_points);
    EXPECT_LE(out.size(), c.max_points);
    for (const Pt& p : out) {
      EXPECT_GE(p.x, -1e-9);
      EXPECT_LE(p.x, 100 + 1e-9);
      EXPECT_GE(p.y, -1e-9);
      EXPECT_LE(p.y, 100 + 1e-9);
    }
    // A positive signed area holds every kind to the same winding direction.
    EXPECT_GT(signed_area(out), 0);
  }
  // Text has no outline, so node_outline reports false.
  EXPECT_FALSE(node_outline(node(node_kind::Text{}, 10, 10), 0.1, out, scratch));
}

TEST(Outlines, RectangleRadii) {
  struct Case {
    const char* name;
    float own;
    CornerRadii corners;
    std::array<double, 4> want;
  };
  const Case cases[] = {
      {"own radius", 6, {}, {6, 6, 6, 6}},
      {"per-corner radii win", 6, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"none", 0, {}, {0, 0, 0, 0}},
  };
  // Per-corner radii, when given, replace the own radius at all four corners. With neither set,
  // each corner is 0.
  for (const Case& c : cases) EXPECT_EQ(outline_radii(rounded(c.own, c.corners)), c.want) << c.name;
}

TEST(VectorNetworks, StrokePathsFollowJoinedSegments) {
  node_kind::Vector v;
  VectorData& d = *v.data;
  const double pts[6][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {50, 50}, {60, 60}};
  for (std::uint32_t i = 0; i < 6; ++i) d.vertices.push_back({i, pts[i][0], pts[i][1]});
  // A closed square, then a separate open segment, then one naming a
  // missing vertex.
  for (std::uint32_t i = 0; i < 4; ++i) d.segments.push_back({i, i, (i + 1) % 4});
  // Segment 4 shares no vertex with the square, so it forms its own open contour.
  d.segments.push_back({4, 4, 5});
  // Vertex 99 does not exist, so this segment is dropped and adds no third path.
  d.segments.push_back({5, 5, 99});
  Contours paths;
  vector_stroke_paths(d, 0.1, paths);
  ASSERT_EQ(paths.size(), 2u);
  // A closed contour repeats its first point, so four corners give 5 points.
  EXPECT_EQ(paths.contour(0).size(), 5u);
  EXPECT_TRUE(paths.closed[0]);
  EXPECT_EQ(paths.contour(1).size(), 2u);
  EXPECT_FALSE(paths.closed[1]);

  // A curved segment is flattened on the way.
  d.segments[4].tangent_start = {0, 20};
  vector_stroke_paths(d, 0.1, paths);
  EXPECT_GT(paths.contour(1).size(), 2u);
}

TEST(VectorNetworks, RegionLoopsRunSegmentsEitherWay) {
  node_kind::Vector v;
  VectorData& d = *v.data;
  const double pts[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // Ids start at 10, so a vertex's id differs from its position and segments must name vertices by
  // id.
  for (std::uint32_t i = 0; i < 4; ++i) d.vertices.push_back({i + 10, pts[i][0], pts[i][1]});
  // Segments given in mixed directions and out of id order.
  d.segments.push_back({7, 10, 11});
  d.segments.push_back({3, 12, 11});  // backwards
  d.segments.push_back({5, 12, 13});
  d.segments.push_back({1, 10, 13});  // backwards
  d.regions.push_back({FillRule::NonZero, {{7, 3, 5, 1}}});
  d.regions.push_back({FillRule::NonZero, {{7}}});  // too short to enclose anything
  std::vector<Contours> regions;
  vector_region_loops(d, 0.1, regions);
  ASSERT_EQ(regions.size(), 2u);
  ASSERT_EQ(regions[0].size(), 1u);
  // Loop 7, 3, 5, 1 runs 10 to 11, then 11 to 12 against segment 3's direction, then 12 to 13,
  // then 13 to 10 against segment 1's. This closes a 10 x 10 square of 5 points.
  EXPECT_EQ(regions[0].contour(0).size(), 5u);
  EXPECT_TRUE(encloses(regions[0], FillRule::NonZero, 5, 5));
  EXPECT_FALSE(encloses(regions[0], FillRule::NonZero, 15, 5));
  // The one-segment region keeps its slot in `regions` but holds no contour.
  EXPECT_EQ(regions[1].size(), 0u);
}

TEST(Lines, ShaftsStopInsideTriangleHeads) {
  struct Case {
    ArrowHead start, end;
    double want_start, want_end;
  };
  // Heads 8 long for a stroke 2 wide: the shaft stops 0.8 of the way in.
  for (const Case c :
       {Case{ArrowHead::None, ArrowHead::None, 0, 100}, Case{ArrowHead::Triangle, ArrowHead::None, 6.4, 100},
        Case{ArrowHead::Circle, ArrowHead::Triangle, 0, 93.6}}) {
    // Only triangle heads pull the shaft in. A circle at the start leaves it at 0, while a
    // triangle at the end moves it to 100 − 6.4 = 93.6.
    Pt a, b;
    line_shaft(*std::get<node_kind::Line>(line(c.start, c.end, 2).kind).data, 2, a, b);
    EXPECT_NEAR(a.x, c.want_start, 1e-9);
    EXPECT_NEAR(b.x, c.want_end, 1e-9);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(b.y, 0);
  }
}

TEST(Lines, ArrowHeadOutlines) {
  struct Case {
    ArrowHead kind;
    HeadOutline want;
    std::size_t points;
  };
  std::vector<Pt> out;
  for (const Case c :
       {Case{ArrowHead::None, HeadOutline::None, 0}, Case{ArrowHead::Triangle, HeadOutline::Filled, 3},
        Case{ArrowHead::OpenArrow, HeadOutline::Stroked, 3}, Case{ArrowHead::Diamond, HeadOutline::Filled, 4},
        Case{ArrowHead::Circle, HeadOutline::Filled, 8}}) {
    // The tip is at (100,0) and points along (1,0), with a stroke 2 wide and a flattening
    // tolerance of 0.1. An open arrow comes back as at least 3 points to be stroked; the other
    // heads come back as filled shapes.
    EXPECT_EQ(arrow_head_outline(c.kind, {100, 0}, 1, 0, 2, 0.1, out), c.want) << static_cast<int>(c.kind);
    EXPECT_GE(out.size(), c.points);
    // Every outline point lies within arrow_head_reach of the tip, so the outline never exceeds
    // the reach used for bounds.
    for (const Pt& p : out) EXPECT_LE(length(p - Pt{100, 0}), arrow_head_reach(c.kind, 2) + 1e-9);
  }
  // A zero direction vector yields no head at all.
  EXPECT_EQ(arrow_head_outline(ArrowHead::Triangle, {0, 0}, 0, 0, 2, 0.1, out), HeadOutline::None) << "no direction";
}

}  // namespace
}  // namespace tavro::geometry
