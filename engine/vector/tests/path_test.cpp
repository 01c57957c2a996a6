// Node paths (fill and stroke) of every kind, transforms, flattening, and
// vector networks made from paths.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "shapes.h"
#include "tavro/geometry/shape.h"
#include "tavro/vector/path.h"

namespace tavro::vector {
namespace {

using namespace test;

constexpr double kPi = 3.14159265358979323846;

NodeSnapshotData rect_node(double w, double h, float radius) {
  node_kind::Rectangle r;
  r.corner_radius = radius;
  return node_of(r, w, h);
}

NodeSnapshotData frame_node(double w, double h, CornerRadii radii) {
  NodeSnapshotData n = node_of(node_kind::Frame{}, w, h);
  n.corner_radii = radii;
  return n;
}

NodeSnapshotData vector_node(VectorData data) {
  node_kind::Vector v;
  *v.data = std::move(data);
  return node_of(std::move(v), 100, 100);
}

// The area of geometry's flattened outline of the node.
double outline_area(const NodeSnapshotData& node) {
  std::vector<Pt> out, scratch;
  EXPECT_TRUE(geometry::node_outline(node, 0.001, out, scratch));
  return geometry::signed_area(out);
}

TEST(NodePaths, ShapesMatchTheirFlattenedOutlines) {
  struct Case {
    const char* name;
    NodeSnapshotData node;
    std::size_t segments, curved;
  };
  const Case cases[] = {
      {"rectangle", rect_node(100, 50, 0), 4, 0},
      {"rounded rectangle", rect_node(100, 50, 10), 8, 4},
      {"radius limited to half the short side", rect_node(100, 50, 100), 6, 4},
      {"frame with two radii", frame_node(100, 50, {10, 0, 20, 0}), 6, 2},
      {"ellipse", node_of(node_kind::Ellipse{}, 100, 50), 4, 4},
      {"hexagon", polygon_node(6, 0, 100, 100), 6, 0},
      {"rounded triangle", polygon_node(3, 12, 120, 90), 9, 6},  // arcs over a quarter turn take two cubics
      {"star", star_node(5, 0.382f, 0, 100, 100), 10, 0},
      {"rounded star", star_node(7, 0.5f, 4, 100, 80), 37, 23},
  };
  for (const Case& c : cases) {
    const PathSet set = node_fill_paths(c.node);
    ASSERT_EQ(set.paths.size(), 1u) << c.name;
    const Path& p = set.paths[0];
    EXPECT_TRUE(p.closed);
    EXPECT_EQ(p.segs.size(), c.segments) << c.name;
    std::size_t curved = 0;
    for (std::size_t i = 0; i < p.segs.size(); ++i) {
      curved += !p.segs[i].straight();
      const Pt end = p.segs[i].p3, next = p.segs[(i + 1) % p.segs.size()].p0;
      EXPECT_EQ(end.x, next.x) << c.name;
      EXPECT_EQ(end.y, next.y) << c.name;
    }
    EXPECT_EQ(curved, c.segments == 0 ? 0 : c.curved) << c.name;
    // Clockwise on screen, and the area of geometry's outline (its arcs are
    // polylines, the cubics' fit of a circle is within 0.03%).
    const double a = outline_area(c.node);
    EXPECT_NEAR(signed_area(set), a, 1e-3 * a) << c.name;
    // The stroke follows the same outline.
    const PathSet stroke = node_stroke_paths(c.node);
    ASSERT_EQ(stroke.paths.size(), 1u);
    EXPECT_EQ(stroke.paths[0].segs.size(), c.segments);
  }
  EXPECT_NEAR(signed_area(node_fill_paths(node_of(node_kind::Ellipse{}, 100, 50))), kPi * 50 * 25, 1.5);
}

TEST(NodePaths, OtherKinds) {
  node_kind::Line line;
  line.data->dx = 30;
  line.data->dy = -40;
  struct Case {
    const char* name;
    NodeSnapshotData node;
    std::size_t fill_paths;
    double fill_area;
    std::size_t stroke_paths;
  };
  NodeSnapshotData bad = rect_node(NAN, 10, 0);
  const Case cases[] = {
      {"text is its box", node_of(node_kind::Text{}, 30, 20), 1, 600, 1},
      {"an instance is its box", node_of(node_kind::Instance{}, 10, 20), 1, 200, 1},
      {"a line encloses nothing", node_of(line, 0, 0), 0, 0, 1},
      {"a group draws nothing itself", node_of(node_kind::Group{}, 10, 10), 0, 0, 0},
      {"a boolean result is computed from its children", node_of(node_kind::BooleanOp{}, 10, 10), 0, 0, 0},
      {"a box that is not finite", bad, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const PathSet fill = node_fill_paths(c.node);
    EXPECT_EQ(fill.paths.size(), c.fill_paths) << c.name;
    EXPECT_DOUBLE_EQ(signed_area(fill), c.fill_area) << c.name;
    EXPECT_EQ(node_stroke_paths(c.node).paths.size(), c.stroke_paths) << c.name;
  }
  const PathSet stroke = node_stroke_paths(node_of(line, 0, 0));
  ASSERT_EQ(stroke.paths[0].segs.size(), 1u);
  EXPECT_FALSE(stroke.paths[0].closed);
  EXPECT_EQ(stroke.paths[0].segs[0].p3.x, 30);
  EXPECT_EQ(stroke.paths[0].segs[0].p3.y, -40);
}

// A network: a square loop 0-1-2-3 (segment 2 drawn backwards, segment 1
// curved), and an open tail 4-5.
VectorData sample_network() {
  VectorData v;
  const Pt pts[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {200, 0}, {250, 50}};
  for (std::uint32_t i = 0; i < 6; ++i) v.vertices.push_back({.id = i * 10, .x = pts[i].x, .y = pts[i].y});
  v.segments = {{.id = 1, .start = 0, .end = 10},
                {.id = 2, .start = 10, .end = 20, .tangent_start = {30, 0}, .tangent_end = {30, 0}},
                {.id = 3, .start = 30, .end = 20},
                {.id = 4, .start = 30, .end = 0},
                {.id = 5, .start = 40, .end = 50}};
  return v;
}

TEST(NodePaths, VectorNetworks) {
  VectorData v = sample_network();
  // Without regions: the runs that close (none here: 3 is drawn backwards).
  EXPECT_TRUE(node_fill_paths(vector_node(v)).paths.empty());
  const PathSet runs = node_stroke_paths(vector_node(v));
  ASSERT_EQ(runs.paths.size(), 4u);  // 0-10-20, 30-20, 30-0, 40-50
  for (const Path& p : runs.paths) EXPECT_FALSE(p.closed);
  EXPECT_EQ(runs.paths[0].segs.size(), 2u);

  // A region follows segment 3 backwards.
  v.regions.push_back({.fill_rule = FillRule::EvenOdd, .loops = {{1, 2, 3, 4}}});
  PathSet fill = node_fill_paths(vector_node(v));
  EXPECT_EQ(fill.rule, FillRule::EvenOdd);
  ASSERT_EQ(fill.paths.size(), 1u);
  EXPECT_EQ(fill.paths[0].segs.size(), 4u);
  // The curved side bulges out: the square plus 0.6 * 30 * 100 (the hump of
  // a cubic whose arms both reach 30 out from a chord of 100).
  EXPECT_NEAR(signed_area(fill), 10000 + 0.6 * 30 * 100, 0.2);

  // Regions of different rules are united.
  v.regions.push_back({.fill_rule = FillRule::NonZero, .loops = {{1, 2, 3, 4}}});
  fill = node_fill_paths(vector_node(v));
  EXPECT_EQ(fill.rule, FillRule::NonZero);
  EXPECT_NEAR(signed_area(fill), 11800, 0.2);

  // A run that ends where it began is closed.
  VectorData ring;
  for (std::uint32_t i = 0; i < 3; ++i)
    ring.vertices.push_back({.id = i, .x = i == 1 ? 10.0 : 0.0, .y = i == 2 ? 10.0 : 0.0});
  ring.segments = {{.id = 0, .start = 0, .end = 1}, {.id = 1, .start = 1, .end = 2}, {.id = 2, .start = 2, .end = 0}};
  ring.fill_rule = FillRule::EvenOdd;
  const PathSet closed = node_fill_paths(vector_node(ring));
  ASSERT_EQ(closed.paths.size(), 1u);
  EXPECT_EQ(closed.rule, FillRule::EvenOdd);
  EXPECT_DOUBLE_EQ(std::fabs(signed_area(closed)), 50);
}

TEST(NodePaths, TransformAndFlatten) {
  PathSet set = node_fill_paths(node_of(node_kind::Ellipse{}, 20, 20));
  set.paths.push_back(polyline({{0, 0}, {5, 5}}, false));
  const double before = signed_area(set);
  transform(set, Affine{2, 0, 0, 3, 7, -1});
  EXPECT_NEAR(signed_area(set), before * 6, 1e-3 * before * 6);
  EXPECT_EQ(set.paths[1].segs[0].p3.x, 17);
  EXPECT_EQ(set.paths[1].segs[0].p3.y, 14);
  geometry::Contours flat;
  flatten(set, 0.01, flat);
  ASSERT_EQ(flat.size(), 2u);
  EXPECT_TRUE(flat.closed[0]);
  EXPECT_FALSE(flat.closed[1]);
  EXPECT_GT(flat.contour(0).size(), 16u);
  EXPECT_EQ(flat.contour(1).size(), 2u);
  // A closed contour does not repeat its first point.
  const auto c = flat.contour(0);
  EXPECT_FALSE(c.front().x == c.back().x && c.front().y == c.back().y);
}

void expect_same_paths(const PathSet& a, const PathSet& b, const char* name) {
  ASSERT_EQ(a.paths.size(), b.paths.size()) << name;
  EXPECT_EQ(a.rule, b.rule) << name;
  for (std::size_t i = 0; i < a.paths.size(); ++i) {
    ASSERT_EQ(a.paths[i].segs.size(), b.paths[i].segs.size()) << name;
    for (std::size_t k = 0; k < a.paths[i].segs.size(); ++k) {
      const Cubic &x = a.paths[i].segs[k], &y = b.paths[i].segs[k];
      for (const auto& [p, q] : {std::pair{x.p0, y.p0}, {x.c1, y.c1}, {x.c2, y.c2}, {x.p3, y.p3}}) {
        EXPECT_NEAR(p.x, q.x, 1e-9) << name << " path " << i << " segment " << k;
        EXPECT_NEAR(p.y, q.y, 1e-9) << name << " path " << i << " segment " << k;
      }
    }
  }
}

TEST(ToVectorData, RoundTripsThroughTheNetwork) {
  PathSet ring;
  ring.paths = {polyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}), polyline({{25, 25}, {25, 75}, {75, 75}})};
  ring.rule = FillRule::EvenOdd;
  const std::pair<const char*, PathSet> cases[] = {
      {"rectangle", node_fill_paths(rect_node(40, 30, 0))},
      {"rounded rectangle", node_fill_paths(rect_node(40, 30, 8))},
      {"ellipse", node_fill_paths(node_of(node_kind::Ellipse{}, 40, 30))},
      {"rounded star", node_fill_paths(star_node(6, 0.4f, 3, 50, 50))},
      {"two loops, even-odd", ring},
  };
  for (const auto& [name, set] : cases) {
    const VectorData v = to_vector_data(set);
    EXPECT_EQ(v.next_vertex_id, v.vertices.size()) << name;
    EXPECT_EQ(v.next_segment_id, v.segments.size()) << name;
    ASSERT_EQ(v.regions.size(), 1u) << name;
    EXPECT_EQ(v.regions[0].loops.size(), set.paths.size()) << name;
    // Closed paths: as many vertices as segments.
    EXPECT_EQ(v.vertices.size(), v.segments.size()) << name;
    expect_same_paths(node_fill_paths(vector_node(v)), set, name);
  }
}

TEST(ToVectorData, HandlesAndOpenPaths) {
  const auto handles = [](const VectorData& v) {
    std::vector<HandleType> out;
    for (const VectorVertex& x : v.vertices) out.push_back(x.handle_type);
    return out;
  };
  using H = HandleType;
  // An ellipse is smooth all round; a rectangle has corners.
  EXPECT_EQ(handles(to_vector_data(node_fill_paths(node_of(node_kind::Ellipse{}, 40, 30)))),
            (std::vector<H>{H::Smooth, H::Smooth, H::Smooth, H::Smooth}));
  EXPECT_EQ(handles(to_vector_data(node_fill_paths(rect_node(40, 30, 0)))),
            (std::vector<H>{H::Corner, H::Corner, H::Corner, H::Corner}));
  // Straight sides have no handles: where a rounded rectangle's arcs meet
  // them are corners.
  for (H h : handles(to_vector_data(node_fill_paths(rect_node(40, 30, 5))))) EXPECT_EQ(h, H::Corner);

  // An open path: a segment per cubic, a vertex more, no region; a zero
  // handle makes a corner, a cusp too.
  PathSet open;
  open.paths.push_back({{{{0, 0}, {10, 0}, {20, 0}, {30, 0}},     // into vertex 1 along +x
                         {{30, 0}, {40, 0}, {50, 10}, {60, 10}},  // out of it along +x: smooth
                         {{60, 10}, {60, 10}, {70, 0}, {80, 0}},  // out of vertex 2 with no handle
                         {{80, 0}, {70, 0}, {90, 5}, {100, 0}}},  // out of vertex 3 backwards: a cusp
                        false});
  const VectorData v = to_vector_data(open);
  EXPECT_TRUE(v.regions.empty());
  ASSERT_EQ(v.vertices.size(), 5u);
  EXPECT_EQ(handles(v), (std::vector<H>{H::Corner, H::Smooth, H::Corner, H::Corner, H::Corner}));
  EXPECT_EQ(v.segments[1].tangent_start[0], 10);
  EXPECT_EQ(v.segments[1].tangent_end[0], -10);
  EXPECT_EQ(v.segments[2].tangent_start[0], 0);
  const PathSet back = node_stroke_paths(vector_node(v));
  ASSERT_EQ(back.paths.size(), 1u);
  EXPECT_FALSE(back.paths[0].closed);
  open.rule = back.rule;
  expect_same_paths(back, open, "open path");

  // A closed path whose last segment stops short is closed by a straight
  // segment; gaps between segments are bridged the same way.
  PathSet gappy;
  gappy.paths.push_back({{line_segment({0, 0}, {10, 0}), line_segment({10, 5}, {10, 10})}, true});
  const VectorData g = to_vector_data(gappy);
  EXPECT_EQ(g.segments.size(), 4u);
  EXPECT_EQ(g.segments.back().end, g.segments.front().start);
}

}  // namespace
}  // namespace tavro::vector
