// Picking under a point: kinds, visibility, shapes, clipping, paint order
// and group promotion.
#include "tavro/app/hit_test.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace tavro {
namespace {

using namespace tavro::testing;

// Checks hit_test_point on the active page through a fixture that owns a fresh 800 x 600 engine.
// Its hit helper returns the picked node's stable id, or 0 when the result is kNoSlot. Cases cover
// which kinds are pickable, outlines rather than boxes, hidden, locked, transparent and clipped
// nodes, paint order, group promotion that descends one level per selection, and the spatial index
// following moves and undo. The current selection is passed on every call, so selecting a node
// changes later results.
class HitTest : public ::testing::Test {
 protected:
  StableId hit(double x, double y, bool direct = false) {
    const Document& doc = e->editor().doc();
    const std::uint32_t s = hit_test_point(doc, doc.active_page(), x, y, direct, e->editor().session.selection());
    return s == kNoSlot ? 0 : doc.node(s).data.stable_id;
  }
  std::unique_ptr<TavroEngine> e = TavroEngine::create(800, 600, 1);
};

TEST_F(HitTest, PicksTheTopmostPickableNode) {
  const StableId empty_frame = add_frame(*e, "Empty", 0, false, 0, 0);  // 100 x 100, no fill
  const StableId below = add_rect(*e, "Below", 0, 5, 5);                // 10 x 10
  const StableId above = add_rect(*e, "Above", 0, 8, 8);
  const StableId filled = add_frame(*e, "Filled", 0, true, 200, 0);
  node_kind::Ellipse ellipse;
  const StableId round = add_node(*e, node_record(ellipse, "Round", 400, 0, 100, 100));
  node_kind::Line line;
  line.data->dx = 100;
  line.data->dy = 0;
  const StableId stroke = add_node(*e, node_record(line, "Line", 0, 300, 0, 0));
  struct Case {
    double x, y;
    StableId want;
    const char* why;
  };
  // Points are in world units, and each case states why it should or should not hit.
  const std::vector<Case> cases{
      {50, 50, 0, "a frame without fill is not picked on its empty area"},
      {6, 6, below, "only the lower rectangle covers this point"},
      {9, 9, above, "the later sibling is on top"},
      {250, 50, filled, "a frame with a fill is picked"},
      {450, 50, round, "inside the ellipse"},
      {402, 2, 0, "inside the ellipse's box but outside the ellipse"},
      {50, 304, stroke, "within 5 units of a thin line"},
      {50, 306, 0, "too far from the line"},
  };
  for (const Case& c : cases) EXPECT_EQ(hit(c.x, c.y), c.want) << c.why;
  (void)empty_frame;
}

TEST_F(HitTest, ShapesArePickedByTheirOutlineNotTheirBox) {
  // Each shape sits in its own 100 x 100 box.
  node_kind::Star star;
  star.data->fill = SolidFill{Color{1, 0, 0, 1}};
  const StableId star_id = add_node(*e, node_record(star, "Star", 0, 0, 100, 100));
  node_kind::Polygon triangle;
  // Three sides in a 100 x 100 box make a triangle.
  triangle.data->sides = 3;
  triangle.data->fill = SolidFill{Color{0, 1, 0, 1}};
  const StableId triangle_id = add_node(*e, node_record(triangle, "Triangle", 200, 0, 100, 100));
  NodeSnapshotData rounded = node_record(node_kind::Rectangle{}, "Rounded", 400, 0, 100, 100);
  // Radius 40 on every corner puts (402, 2) outside the curve, while (450, 1) on the straight top
  // edge stays inside.
  rounded.corner_radii = CornerRadii{40, 40, 40, 40};
  const StableId rounded_id = add_node(*e, rounded);
  // A vector whose one region is the triangle (0,0) (100,0) (0,100).
  node_kind::Vector vector;
  VectorData& v = *vector.data;
  // Each vertex lists its id and then its coordinates.
  v.vertices = {{0, 0, 0}, {1, 100, 0}, {2, 0, 100}};
  v.segments = {{0, 0, 1}, {1, 1, 2}, {2, 2, 0}};
  v.regions = {VectorRegion{FillRule::NonZero, {{0, 1, 2}}}};
  v.fill = SolidFill{Color{0, 0, 1, 1}};
  // The next-id counters start past the three ids already in use.
  v.next_vertex_id = 3;
  v.next_segment_id = 3;
  const StableId vector_id = add_node(*e, node_record(vector, "Vector", 0, 200, 100, 100));
  struct Case {
    double x, y;
    StableId want;
    const char* why;
  };
  const std::vector<Case> cases{
      {50, 50, star_id, "the star's centre"},
      {50, 3, star_id, "just inside the star's top point"},
      {20, 20, 0, "between two points of the star, inside its box"},
      {90, 90, 0, "the star's box corner"},
      {250, 60, triangle_id, "inside the triangle"},
      {205, 5, 0, "the triangle's box corner, outside its outline"},
      {450, 50, rounded_id, "inside the rounded rectangle"},
      {402, 2, 0, "cut away by the rounded corner"},
      {450, 1, rounded_id, "on the straight top edge between the corners"},
      {20, 220, vector_id, "inside the vector's region"},
      {80, 280, 0, "in the vector's box, outside its region"},
  };
  for (const Case& c : cases) EXPECT_EQ(hit(c.x, c.y), c.want) << c.why;
  // A click on the canvas uses the same rule: beside the star's point
  // selects nothing, on it selects the star.
  const Camera& cam = e->editor().viewport.camera;
  // The camera converts world points to screen coordinates, so these clicks land on the same world
  // points as the cases above.
  e->on_pointer_down(cam.screen_x(20), cam.screen_y(20), 0, false, false, false);
  e->on_pointer_up();
  EXPECT_TRUE(e->editor().session.selection().empty());
  e->on_pointer_down(cam.screen_x(50), cam.screen_y(50), 0, false, false, false);
  e->on_pointer_up();
  EXPECT_EQ(e->editor().session.selection(), std::vector<StableId>{star_id});
}

TEST_F(HitTest, HiddenLockedTransparentAndClippedNodesAreNotHit) {
  const StableId hidden = add_rect(*e, "Hidden", 0, 0, 0);
  e->set_node_visible(sid(hidden), false);
  const StableId locked = add_rect(*e, "Locked", 0, 20, 0);
  e->set_node_locked(sid(locked), true);
  const StableId clear = add_rect(*e, "Clear", 0, 40, 0);
  // Opacity 0 keeps the rectangle visible but makes it unpickable.
  e->set_node_opacity_by_id(sid(clear), 0);
  const StableId clip = add_frame(*e, "Clip", 0, true, 100, 100);
  const StableId inner = add_rect(*e, "Sticking out", clip, 95, 0);  // world 195..205
  EXPECT_EQ(hit(5, 5), 0u);
  EXPECT_EQ(hit(25, 5), 0u);
  EXPECT_EQ(hit(45, 5), 0u);
  // The point lies inside the clip frame's box, which runs from 100 to 200.
  EXPECT_EQ(hit(197, 105), inner);
  EXPECT_EQ(hit(203, 105), 0u) << "cut away by the clipping frame";
  e->set_frame_clip_by_id(sid(clip), false);
  EXPECT_EQ(hit(203, 105), inner);
}

TEST_F(HitTest, GroupsArePromotedAndClicksDescendOneLevelAtATime) {
  const StableId outer = add_group(*e, "Outer");
  const StableId inner = add_group(*e, "Inner", outer);
  const StableId leaf = add_rect(*e, "Leaf", inner, 0, 0);
  // With nothing selected, the click is promoted to the outermost group.
  EXPECT_EQ(hit(5, 5), outer);
  EXPECT_EQ(hit(5, 5, true), leaf) << "direct selection takes the leaf";
  e->select_node_by_id(sid(outer), false);
  // With outer selected, the same point picks the next level down.
  EXPECT_EQ(hit(5, 5), inner);
  e->select_node_by_id(sid(inner), false);
  EXPECT_EQ(hit(5, 5), leaf);
  e->select_node_by_id(sid(leaf), false);
  // Once the leaf is selected, the click stays on it.
  EXPECT_EQ(hit(5, 5), leaf);
}

TEST_F(HitTest, TheIndexFollowsMovesAndUndo) {
  const StableId r = add_rect(*e, "R", 0, 0, 0);
  EXPECT_EQ(hit(5, 5), r);
  e->set_node_position_by_id(sid(r), 300, 300);
  // The old location must now be empty, so the index entry moved rather than a second one being
  // added.
  EXPECT_EQ(hit(5, 5), 0u);
  EXPECT_EQ(hit(305, 305), r);
  e->undo();
  EXPECT_EQ(hit(5, 5), r);
  // The parent frame starts at (500, 500); after it moves to (600, 600), the child at local (0, 0)
  // covers 600 to 610.
  const StableId g = add_frame(*e, "Moved parent", 0, true, 500, 500);
  const StableId child = add_rect(*e, "Child", g, 0, 0);
  e->set_node_position_by_id(sid(g), 600, 600);
  EXPECT_EQ(hit(605, 605), child) << "moving a parent moves its children's bounds";
}

}  // namespace
}  // namespace tavro
