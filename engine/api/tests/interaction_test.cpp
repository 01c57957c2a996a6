// Pointer gestures on the canvas: scripts of presses, moves and releases
// with the document and history they must leave behind.
#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"

namespace tavro {
namespace {

using namespace tavro::testing;

constexpr double kPi = 3.141592653589793;

// An 800 x 600 canvas whose screen pixels equal document units: the camera
// centre is the canvas centre.
class Gesture : public ::testing::Test {
 protected:
  void SetUp() override {
    e->editor().viewport.camera.x = 400;
    e->editor().viewport.camera.y = 300;
    e->set_editor_view_options(false, 16, false, false, true);  // no snapping unless a test asks
  }
  // A new document, with the camera centred as above.
  void fresh() {
    e->new_document("Doc");
    e->editor().viewport.camera.x = 400;
    e->editor().viewport.camera.y = 300;
  }
  void drag(double x0, double y0, double x1, double y1, bool shift = false, bool alt = false) {
    e->on_pointer_down(x0, y0, 0, false, shift, alt);
    e->on_pointer_move(x1, y1, shift, alt);
    e->on_pointer_up();
  }
  const NodeSnapshotData& node(StableId id) { return e->editor().doc().node(e->editor().doc().find(id)).data; }
  bool exists(StableId id) { return e->editor().doc().find(id) != kNoSlot; }
  std::vector<StableId> selection() { return e->editor().session.selection(); }
  std::size_t steps() { return e->editor().session.undo_count(); }
  std::string last_label() { return e->editor().session.undo_entries().back().label; }
  // The node a gesture left selected (the one it created or copied).
  const NodeSnapshotData& newest() { return node(selection().back()); }
  std::size_t top_level_count() {
    const Document& doc = e->editor().doc();
    return doc.node(doc.active_page().root).children.size();
  }
  DocumentSnapshot snap() { return e->editor().doc().snapshot(); }
  StableId rect_at(double x, double y, double w = 100, double h = 100, StableId parent = 0) {
    node_kind::Rectangle r;
    r.fill.color = Color{0.5f, 0.5f, 0.5f, 1};
    return add_node(*e, node_record(r, "R", x, y, w, h), parent);
  }
  std::unique_ptr<TavroEngine> e = TavroEngine::create(800, 600, 1);
};

// ---------------------------------------------------------------- creation

TEST_F(Gesture, CreationToolsMakeTheirNodeInOneStep) {
  struct Case {
    Tool tool;
    double dx, dy;  // drag in screen pixels from (200, 150)
    bool shift, alt;
    double x, y, w, h;  // expected box
    const char* label;
  };
  const std::vector<Case> cases{
      {Tool::Rectangle, 2, 2, false, false, 200, 150, 100, 100, "Create Shape"},  // a click
      {Tool::Rectangle, 7, 7, false, false, 200, 150, 100, 100, "Create Shape"},  // still a click
      {Tool::Rectangle, 8, 3, false, false, 200, 150, 8, 3, "Create Shape"},      // a drag
      {Tool::Rectangle, 50, 30, false, false, 200, 150, 50, 30, "Create Shape"},
      {Tool::Rectangle, -50, -30, false, false, 150, 120, 50, 30, "Create Shape"},  // up and left
      {Tool::Rectangle, 50, 30, true, false, 200, 150, 50, 50, "Create Shape"},     // square
      {Tool::Rectangle, -20, 60, true, false, 140, 150, 60, 60, "Create Shape"},    // square keeps signs
      {Tool::Rectangle, 50, 30, false, true, 150, 120, 100, 60, "Create Shape"},    // from the centre
      {Tool::Ellipse, 1, 0, false, false, 200, 150, 100, 100, "Create Shape"},
      {Tool::Polygon, 0, 0, false, false, 200, 150, 100, 100, "Create Shape"},
      {Tool::Star, 0, 0, false, false, 200, 150, 100, 100, "Create Shape"},
      {Tool::Frame, 2, 2, false, false, 200, 150, 375, 812, "Create Shape"},
      {Tool::Section, 2, 2, false, false, 200, 150, 320, 240, "Create Shape"},
      {Tool::Frame, 300, 200, false, false, 200, 150, 300, 200, "Create Shape"},
      {Tool::Text, 2, 2, false, false, 200, 150, 140, 24, "Create Text"},
      {Tool::Text, 23, 100, false, false, 200, 150, 140, 24, "Create Text"},  // narrow: a click
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.tool));
    SCOPED_TRACE(c.dx);
    fresh();
    e->set_tool(static_cast<std::uint32_t>(c.tool));
    drag(200, 150, 200 + c.dx, 150 + c.dy, c.shift, c.alt);
    ASSERT_EQ(top_level_count(), 1u);
    const NodeSnapshotData& n = newest();
    EXPECT_DOUBLE_EQ(n.transform.x, c.x);
    EXPECT_DOUBLE_EQ(n.transform.y, c.y);
    EXPECT_DOUBLE_EQ(n.width, c.w);
    EXPECT_DOUBLE_EQ(n.height, c.h);
    EXPECT_EQ(steps(), 1u);
    EXPECT_EQ(last_label(), c.label);
    EXPECT_EQ(selection(), std::vector<StableId>{n.stable_id});
    EXPECT_FALSE(e->is_dragging());
    // One undo removes it, redo brings the same node back.
    const StableId id = n.stable_id;
    ASSERT_TRUE(e->undo());
    EXPECT_FALSE(exists(id));
    ASSERT_TRUE(e->redo());
    EXPECT_TRUE(exists(id));
    EXPECT_EQ(e->get_tool(), static_cast<std::uint32_t>(c.tool));  // the tool stays
  }
}

TEST_F(Gesture, CreatedNodesTakeTheirDefaults) {
  // Each text box starts on empty canvas: the Text tool pressed on a text
  // node edits it.
  double text_y = 100;
  const auto create = [&](Tool t, double dx = 2, double dy = 2) -> const NodeSnapshotData& {
    e->set_tool(static_cast<std::uint32_t>(t));
    const double y = t == Tool::Text ? (text_y += 150) : 100;
    drag(100, y, 100 + dx, y + dy);
    return newest();
  };
  const NodeSnapshotData& section = create(Tool::Section);
  EXPECT_EQ(section.name, "Section");
  const auto& sf = std::get<node_kind::Frame>(section.kind);
  EXPECT_FALSE(sf.clip_content);
  EXPECT_EQ(sf.fill->color, (Color{0.94f, 0.95f, 0.97f, 1}));
  const auto& frame = std::get<node_kind::Frame>(create(Tool::Frame).kind);
  EXPECT_TRUE(frame.clip_content);
  EXPECT_EQ(frame.fill->color, (Color{0.95f, 0.95f, 0.97f, 1}));

  const auto& text = *std::get<node_kind::Text>(create(Tool::Text).kind).data;
  EXPECT_EQ(text.content, "Type something");
  EXPECT_EQ(text.sizing_mode, TextSizingMode::AutoWidth);
  EXPECT_EQ(std::get<node_kind::Text>(create(Tool::Text, 200, 30).kind).data->sizing_mode, TextSizingMode::AutoHeight);
  const NodeSnapshotData& fixed = create(Tool::Text, 200, 100);
  EXPECT_EQ(std::get<node_kind::Text>(fixed.kind).data->sizing_mode, TextSizingMode::FixedSize);
  EXPECT_DOUBLE_EQ(fixed.width, 200);
  EXPECT_DOUBLE_EQ(fixed.height, 100);

  const auto& line = *std::get<node_kind::Line>(create(Tool::Line).kind).data;
  EXPECT_EQ(line.dx, 100);
  EXPECT_EQ(line.dy, 0);
  EXPECT_EQ(line.stroke.width, 2.0f);
  EXPECT_EQ(line.stroke.color, (Color{0.11f, 0.13f, 0.17f, 1}));
  EXPECT_EQ(line.end_arrow, ArrowHead::None);
  EXPECT_NE(std::get<node_kind::Line>(create(Tool::Arrow).kind).data->end_arrow, ArrowHead::None);
  // A dragged line runs from the press to the pointer; Shift turns it to 45 degrees.
  const auto& dragged = *std::get<node_kind::Line>(create(Tool::Line, 60, -80).kind).data;
  EXPECT_DOUBLE_EQ(dragged.dx, 60);
  EXPECT_DOUBLE_EQ(dragged.dy, -80);
  e->set_tool(static_cast<std::uint32_t>(Tool::Line));
  drag(100, 100, 200, 110, true);
  const auto& level = *std::get<node_kind::Line>(newest().kind).data;
  EXPECT_NEAR(level.dx, std::hypot(100, 10), 1e-9);
  EXPECT_NEAR(level.dy, 0, 1e-9);

  const auto& poly = *std::get<node_kind::Polygon>(create(Tool::Polygon).kind).data;
  EXPECT_EQ(poly.sides, 3u);
  const auto& star = *std::get<node_kind::Star>(create(Tool::Star).kind).data;
  EXPECT_EQ(star.points, 5u);
  EXPECT_FLOAT_EQ(star.inner_radius_ratio, 0.382f);
}

TEST_F(Gesture, ShapeColoursRotateThroughThePalette) {
  const std::vector<Color> palette{{0.23f, 0.51f, 0.96f, 1}, {0.93f, 0.28f, 0.60f, 1}, {0.06f, 0.72f, 0.50f, 1},
                                   {0.96f, 0.62f, 0.04f, 1}, {0.54f, 0.36f, 0.96f, 1}, {0.94f, 0.27f, 0.27f, 1}};
  const std::vector<Tool> tools{Tool::Rectangle, Tool::Line,      Tool::Ellipse,   Tool::Frame,  Tool::Polygon,
                                Tool::Star,      Tool::Rectangle, Tool::Rectangle, Tool::Ellipse};
  std::size_t used = 0;
  for (Tool t : tools) {
    e->set_tool(static_cast<std::uint32_t>(t));
    drag(10, 10, 10, 10);
    const auto fill = kind_fill_color(newest().kind);
    if (t == Tool::Line || t == Tool::Frame) continue;
    ASSERT_TRUE(fill.has_value());
    EXPECT_EQ(*fill, palette[used % 6]) << used;
    ++used;
  }
  // A cancelled creation does not use a colour up.
  e->set_tool(static_cast<std::uint32_t>(Tool::Rectangle));
  e->on_pointer_down(10, 10, 0, false, false, false);
  EXPECT_TRUE(e->cancel_interaction());
  drag(10, 10, 10, 10);
  EXPECT_EQ(*kind_fill_color(newest().kind), palette[used % 6]);
}

TEST_F(Gesture, NewNodesGoIntoTheFrameUnderThePointer) {
  const StableId frame = add_frame(*e, "F", 0, true, 100, 100);  // 100 x 100
  e->set_tool(static_cast<std::uint32_t>(Tool::Rectangle));
  drag(120, 130, 150, 170);
  const Document& doc = e->editor().doc();
  const Node& f = doc.node(doc.find(frame));
  ASSERT_EQ(f.children.size(), 1u);
  const NodeSnapshotData& r = doc.node(f.children[0]).data;
  EXPECT_DOUBLE_EQ(r.transform.x, 20);  // in the frame's coordinates
  EXPECT_DOUBLE_EQ(r.transform.y, 30);
  EXPECT_DOUBLE_EQ(r.width, 30);
  EXPECT_DOUBLE_EQ(r.height, 40);
}

// ---------------------------------------------------------------- select and move

TEST_F(Gesture, MovingStartsAtThreeScreenPixels) {
  const StableId r = rect_at(100, 100);
  struct Case {
    double dx, dy;
    bool moves;
  };
  for (const Case& c :
       std::vector<Case>{{2.9, 0, false}, {0, -2.9, false}, {2, 2, false}, {3, 0, true}, {2.2, 2.2, true}}) {
    SCOPED_TRACE(c.dx);
    e->clear_selection();
    const std::size_t before = steps();
    drag(150, 150, 150 + c.dx, 150 + c.dy);
    EXPECT_EQ(selection(), std::vector<StableId>{r});  // the press selects either way
    EXPECT_EQ(steps(), before + (c.moves ? 1 : 0));
    EXPECT_DOUBLE_EQ(node(r).transform.x, c.moves ? 100 + c.dx : 100);
    EXPECT_DOUBLE_EQ(node(r).transform.y, c.moves ? 100 + c.dy : 100);
    if (c.moves) {
      EXPECT_EQ(last_label(), "Move");
      e->undo();
      EXPECT_DOUBLE_EQ(node(r).transform.x, 100);
    }
  }
}

TEST_F(Gesture, ShiftKeepsMovesOnMultiplesOf45Degrees) {
  const StableId r = rect_at(100, 100);
  struct Case {
    double dx, dy, want_x, want_y;
  };
  const double diag = std::hypot(60, 50) / std::sqrt(2.0);
  for (const Case& c : std::vector<Case>{{100, 10, 100 + std::hypot(100, 10), 100},
                                         {60, 50, 100 + diag, 100 + diag},
                                         {-5, -80, 100, 100 - std::hypot(5, 80)}}) {
    // Shift held after the press (with it, the press would toggle the selection).
    e->on_pointer_down(150, 150, 0, false, false, false);
    e->on_pointer_move(150 + c.dx, 150 + c.dy, true, false);
    e->on_pointer_up();
    EXPECT_NEAR(node(r).transform.x, c.want_x, 1e-9);
    EXPECT_NEAR(node(r).transform.y, c.want_y, 1e-9);
    e->undo();
  }
}

TEST_F(Gesture, ClicksSelectToggleAndClear) {
  const StableId a = rect_at(0, 0);
  const StableId b = rect_at(200, 0);
  drag(50, 50, 50, 50);
  EXPECT_EQ(selection(), std::vector<StableId>{a});
  drag(250, 50, 250, 50, true);  // Shift adds
  EXPECT_EQ(selection(), (std::vector<StableId>{a, b}));
  drag(50, 50, 50, 50);  // a selected hit keeps the selection
  EXPECT_EQ(selection(), (std::vector<StableId>{a, b}));
  drag(50, 50, 50, 50, true);  // Shift removes
  EXPECT_EQ(selection(), std::vector<StableId>{b});
  drag(500, 500, 500, 500);  // empty canvas clears
  EXPECT_TRUE(selection().empty());
  // Dragging one of several selected nodes moves them all as one step.
  e->select_node_by_id(sid(a), false);
  e->select_node_by_id(sid(b), true);
  const std::size_t before = steps();
  drag(50, 50, 60, 70);
  EXPECT_EQ(steps(), before + 1);
  EXPECT_DOUBLE_EQ(node(a).transform.x, 10);
  EXPECT_DOUBLE_EQ(node(b).transform.x, 210);
  EXPECT_DOUBLE_EQ(node(b).transform.y, 20);
  // The right button selects without a gesture.
  e->on_pointer_down(250, 50, 2, false, false, false);
  EXPECT_FALSE(e->is_dragging());
  e->clear_selection();
  e->on_pointer_down(250, 50, 2, false, false, false);
  EXPECT_EQ(selection(), std::vector<StableId>{b});
}

TEST_F(Gesture, AChildOfAMovedSelectedParentMovesOnce) {
  const StableId frame = add_frame(*e, "F", 0, true, 0, 0);
  const StableId child = rect_at(10, 10, 20, 20, frame);
  e->select_node_by_id(sid(frame), false);
  e->select_node_by_id(sid(child), true);
  drag(80, 80, 90, 80);
  EXPECT_DOUBLE_EQ(node(frame).transform.x, 10);
  EXPECT_DOUBLE_EQ(node(child).transform.x, 10);  // carried by the frame
}

TEST_F(Gesture, MovesInsideRotatedParentsFollowThePointer) {
  const StableId frame = add_frame(*e, "F", 0, true, 200, 200);
  e->set_node_rotation_by_id(sid(frame), 90);
  const StableId child = rect_at(10, 10, 20, 20, frame);
  e->select_node_by_id(sid(child), false);
  const Rect before = e->editor().doc().world_bounds(e->editor().doc().find(child));
  e->on_pointer_down((before.min_x + before.max_x) / 2, (before.min_y + before.max_y) / 2, 0, false, false, false);
  e->on_pointer_move((before.min_x + before.max_x) / 2 + 30, (before.min_y + before.max_y) / 2 + 5, false, false);
  e->on_pointer_up();
  const Rect after = e->editor().doc().world_bounds(e->editor().doc().find(child));
  EXPECT_NEAR(after.min_x - before.min_x, 30, 1e-9);
  EXPECT_NEAR(after.min_y - before.min_y, 5, 1e-9);
}

TEST_F(Gesture, AltDragMovesACopy) {
  const StableId group = add_frame(*e, "F", 0, true, 0, 0);
  const StableId inner = rect_at(10, 10, 20, 20, group);
  const std::size_t before = steps();
  drag(80, 80, 80, 80, false, true);  // a click with Alt copies nothing
  EXPECT_EQ(top_level_count(), 1u);
  drag(80, 80, 110, 120, false, true);
  ASSERT_EQ(top_level_count(), 2u);
  EXPECT_EQ(steps(), before + 1);
  EXPECT_EQ(last_label(), "Duplicate");
  // The original stays; the copy (above it, with its own content) moved and is selected.
  EXPECT_DOUBLE_EQ(node(group).transform.x, 0);
  const NodeSnapshotData& copy = newest();
  EXPECT_NE(copy.stable_id, group);
  EXPECT_DOUBLE_EQ(copy.transform.x, 30);
  EXPECT_DOUBLE_EQ(copy.transform.y, 40);
  EXPECT_EQ(selection(), std::vector<StableId>{copy.stable_id});
  const Document& doc = e->editor().doc();
  const Node& copy_node = doc.node(doc.find(copy.stable_id));
  ASSERT_EQ(copy_node.children.size(), 1u);
  EXPECT_NE(doc.node(copy_node.children[0]).data.stable_id, inner);
  e->undo();
  EXPECT_EQ(top_level_count(), 1u);
  EXPECT_EQ(selection(), std::vector<StableId>{group});
}

// ---------------------------------------------------------------- resize and rotate

TEST_F(Gesture, HandlesResizeFromTheirEdges) {
  struct Case {
    double px, py;  // handle position
    double dx, dy;
    bool shift, alt;
    double x, y, w, h;
  };
  // The rectangle spans 100..200 on both axes.
  const std::vector<Case> cases{
      {200, 200, 50, 30, false, false, 100, 100, 150, 130},  // bottom-right
      {100, 100, 20, 10, false, false, 120, 110, 80, 90},    // top-left
      {150, 100, 40, -30, false, false, 100, 70, 100, 130},  // top: only y
      {200, 150, -30, 99, false, false, 100, 100, 70, 100},  // right: only x
      {100, 200, -10, 20, false, false, 90, 100, 110, 120},  // bottom-left
      {200, 200, 50, 10, true, false, 100, 100, 150, 150},   // Shift keeps the aspect
      {200, 150, 50, 0, true, false, 100, 75, 150, 150},     // ... about the middle of the other axis
      {200, 200, 20, 10, false, true, 80, 90, 140, 120},     // Alt: about the centre
      {200, 150, -150, 0, false, false, 50, 100, 50, 100},   // past the opposite edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.px * 1000 + c.py);
    fresh();
    const StableId r = rect_at(100, 100);
    e->select_node_by_id(sid(r), false);
    drag(c.px, c.py, c.px + c.dx, c.py + c.dy, c.shift, c.alt);
    EXPECT_NEAR(node(r).transform.x, c.x, 1e-9);
    EXPECT_NEAR(node(r).transform.y, c.y, 1e-9);
    EXPECT_NEAR(node(r).width, c.w, 1e-9);
    EXPECT_NEAR(node(r).height, c.h, 1e-9);
    EXPECT_EQ(steps(), 2u);
    EXPECT_EQ(last_label(), "Resize");
  }
}

TEST_F(Gesture, RotatedNodesResizeAlongTheirOwnAxes) {
  const StableId r = rect_at(100, 100);
  e->set_node_rotation_by_id(sid(r), 90);  // box now spans x 0..100, y 100..200 on the page
  e->select_node_by_id(sid(r), false);
  // Local bottom-right (100, 100) sits at page (0, 200); local x runs down the page.
  drag(0, 200, 0, 230);
  EXPECT_NEAR(node(r).width, 130, 1e-9);
  EXPECT_NEAR(node(r).height, 100, 1e-9);
  EXPECT_NEAR(node(r).transform.x, 100, 1e-9);  // the opposite corner stays
  EXPECT_NEAR(node(r).transform.y, 100, 1e-9);
}

TEST_F(Gesture, SeveralNodesResizeWithTheirBounds) {
  const StableId a = rect_at(0, 0, 50, 50);
  const StableId b = rect_at(150, 50, 50, 50);
  e->select_node_by_id(sid(a), false);
  e->select_node_by_id(sid(b), true);
  // Bounds 0..200 x 0..100; the bottom-right handle doubles them.
  drag(200, 100, 400, 200);
  EXPECT_NEAR(node(a).width, 100, 1e-9);
  EXPECT_NEAR(node(b).transform.x, 300, 1e-9);
  EXPECT_NEAR(node(b).transform.y, 100, 1e-9);
  EXPECT_NEAR(node(b).height, 100, 1e-9);
  EXPECT_EQ(e->editor().session.undo_count(), 3u);
}

TEST_F(Gesture, ResizedTextStopsGrowingWithItsContent) {
  struct Case {
    TextSizingMode from;
    double px, py;  // handle of a 100 x 20 box at (100, 100)
    TextSizingMode to;
  };
  const std::vector<Case> cases{
      {TextSizingMode::AutoWidth, 200, 110, TextSizingMode::AutoHeight},   // right
      {TextSizingMode::AutoWidth, 100, 110, TextSizingMode::AutoHeight},   // left
      {TextSizingMode::AutoWidth, 200, 120, TextSizingMode::FixedSize},    // corner
      {TextSizingMode::AutoHeight, 200, 110, TextSizingMode::AutoHeight},  // sideways keeps it
      {TextSizingMode::AutoHeight, 150, 120, TextSizingMode::FixedSize},   // bottom
  };
  for (const Case& c : cases) {
    fresh();
    node_kind::Text t;
    t.data->content = "Hello";
    t.data->sizing_mode = c.from;
    const StableId id = add_node(*e, node_record(t, "T", 100, 100, 100, 20));
    e->select_node_by_id(sid(id), false);
    drag(c.px, c.py, c.px + 10, c.py + 10);
    EXPECT_EQ(std::get<node_kind::Text>(node(id).kind).data->sizing_mode, c.to);
    e->undo();
    EXPECT_EQ(std::get<node_kind::Text>(node(id).kind).data->sizing_mode, c.from);
    EXPECT_DOUBLE_EQ(node(id).width, 100);
  }
}

TEST_F(Gesture, TheScaleToolKeepsTheAspect) {
  const StableId r = rect_at(100, 100, 100, 50);
  e->set_tool(static_cast<std::uint32_t>(Tool::Scale));
  e->select_node_by_id(sid(r), false);
  drag(200, 150, 300, 160);
  EXPECT_NEAR(node(r).width, 200, 1e-9);
  EXPECT_NEAR(node(r).height, 100, 1e-9);
  EXPECT_EQ(last_label(), "Scale");
  // Content scales along with the Scale tool, and only with it.
  const StableId frame = add_frame(*e, "F", 0, true, 400, 0);  // 100 x 100
  const StableId child = rect_at(10, 20, 30, 40, frame);
  e->select_node_by_id(sid(frame), false);
  drag(500, 100, 600, 200);  // the bottom-right corner doubles the frame
  EXPECT_NEAR(node(frame).width, 200, 1e-9);
  EXPECT_NEAR(node(child).transform.x, 20, 1e-9);
  EXPECT_NEAR(node(child).transform.y, 40, 1e-9);
  EXPECT_NEAR(node(child).width, 60, 1e-9);
  EXPECT_NEAR(node(child).height, 80, 1e-9);
  const std::size_t scaled = steps();
  EXPECT_TRUE(e->undo());  // one step for the frame and its content
  EXPECT_NEAR(node(child).width, 30, 1e-9);
  EXPECT_EQ(steps(), scaled - 1);
  e->set_tool(static_cast<std::uint32_t>(Tool::Select));
  drag(500, 100, 600, 200);
  EXPECT_NEAR(node(frame).width, 200, 1e-9);
  EXPECT_NEAR(node(child).width, 30, 1e-9);
  // Cancelling restores the content too.
  e->undo();
  e->set_tool(static_cast<std::uint32_t>(Tool::Scale));
  e->on_pointer_down(500, 100, 0, false, false, false);
  e->on_pointer_move(600, 200, false, false);
  EXPECT_TRUE(e->cancel_interaction());
  EXPECT_NEAR(node(child).transform.x, 10, 1e-9);
  EXPECT_NEAR(node(child).width, 30, 1e-9);
}

TEST_F(Gesture, RotationTurnsAboutTheCentre) {
  const StableId r = rect_at(100, 100);
  e->select_node_by_id(sid(r), false);
  // 10 pixels out from the top-right corner, then a quarter turn clockwise
  // about the centre (150, 150).
  drag(210, 90, 210, 210);
  const double angle = node(r).transform.rotation;
  EXPECT_NEAR(angle, kPi / 2, 1e-9);
  EXPECT_EQ(last_label(), "Transform");
  // The centre stays where it was.
  const Rect b = e->editor().doc().world_bounds(e->editor().doc().find(r));
  EXPECT_NEAR((b.min_x + b.max_x) / 2, 150, 1e-9);
  EXPECT_NEAR((b.min_y + b.max_y) / 2, 150, 1e-9);
  e->undo();
  // With Shift the angle lands on 15-degree steps.
  e->on_pointer_down(210, 90, 0, false, false, false);
  const double a = std::atan2(90 - 150.0, 210 - 150.0) + 0.3;  // about 17 degrees on
  e->on_pointer_move(150 + 100 * std::cos(a), 150 + 100 * std::sin(a), true, false);
  e->on_pointer_up();
  EXPECT_NEAR(node(r).transform.rotation, kPi / 12, 1e-9);
  // A press inside the box near a corner moves instead of rotating.
  e->clear_selection();
  e->select_node_by_id(sid(r), false);
  const Transform2D before = node(r).transform;
  drag(150, 150, 160, 150);
  EXPECT_NEAR(node(r).transform.rotation, before.rotation, 1e-12);
  EXPECT_NEAR(node(r).transform.x, before.x + 10, 1e-9);
}

TEST_F(Gesture, RotationWrapsPastHalfATurn) {
  const StableId r = rect_at(100, 100);
  e->select_node_by_id(sid(r), false);
  e->on_pointer_down(210, 90, 0, false, false, false);
  // Three-quarters of a turn clockwise in small steps crosses the -pi/pi seam.
  const double start = std::atan2(-60.0, 60.0);
  for (int i = 1; i <= 27; ++i) {
    const double a = start + i * (kPi / 18);
    e->on_pointer_move(150 + 80 * std::cos(a), 150 + 80 * std::sin(a), false, false);
  }
  e->on_pointer_up();
  EXPECT_NEAR(node(r).transform.rotation, 27 * kPi / 18, 1e-9);
}

// ---------------------------------------------------------------- marquee and zoom

TEST_F(Gesture, MarqueePicksWhatItTouches) {
  const StableId a = rect_at(0, 0, 50, 50);
  const StableId b = rect_at(100, 0, 50, 50);
  const StableId empty = add_frame(*e, "Empty", 0, false, 300, 0);   // 100 x 100, no fill
  const StableId filled = add_frame(*e, "Filled", 0, true, 500, 0);  // 100 x 100
  const StableId hidden = rect_at(0, 100, 50, 50);
  e->set_node_visible(sid(hidden), false);
  const StableId clipped_frame = add_frame(*e, "Clip", 0, true, 0, 300);
  const StableId cut = rect_at(150, 0, 20, 20, clipped_frame);  // entirely cut away
  (void)cut;
  const std::size_t steps_before = steps();
  struct Case {
    double x0, y0, x1, y1;
    bool shift;
    std::vector<StableId> want;
  };
  const std::vector<Case> cases{
      {-10, -10, 120, 20, false, {a, b}},    {-10, 120, 60, 200, false, {}},  // hidden
      {250, -10, 450, 200, false, {}},                                        // a frame without fill never
      {450, -10, 590, 200, false, {}},                                        // a filled frame only when whole
      {450, -10, 610, 200, false, {filled}}, {700, 20, 120, 10, false, {b}},  // partial frames are left out
      {140, 290, 400, 400, false, {}},                                        // content cut away by its frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x1);
    e->clear_selection();
    drag(c.x0, c.y0, c.x1, c.y1, c.shift);
    EXPECT_EQ(selection(), c.want);
  }
  // Shift adds to the selection held at the press.
  e->select_node_by_id(sid(filled), false);
  drag(-10, -10, 20, 20, true);
  EXPECT_EQ(selection(), (std::vector<StableId>{filled, a}));
  (void)empty;
  // Selecting never makes a history step.
  EXPECT_EQ(steps(), steps_before);
}

TEST_F(Gesture, ZoomToolZoomsToABoxOrAboutThePoint) {
  e->set_tool(static_cast<std::uint32_t>(Tool::Zoom));
  Camera& cam = e->editor().viewport.camera;
  drag(100, 100, 104, 104);  // a click: 1.35 about the press
  EXPECT_NEAR(cam.zoom, 1.35, 1e-12);
  EXPECT_NEAR(cam.doc_x(100), 100, 1e-9);
  e->on_pointer_down(300, 300, 0, false, false, true);  // Alt zooms out at once
  EXPECT_NEAR(cam.zoom, 1.35 * 0.75, 1e-12);
  EXPECT_FALSE(e->is_dragging());
  e->reset_camera();
  cam.x = 400;
  cam.y = 300;
  drag(100, 100, 300, 200);  // a box: fitted with a 24-pixel margin
  EXPECT_NEAR(cam.x, 200, 1e-9);
  EXPECT_NEAR(cam.y, 150, 1e-9);
  EXPECT_NEAR(cam.zoom, std::min((800 - 48) / 200.0, (600 - 48) / 100.0), 1e-9);
}

TEST_F(Gesture, PanningFollowsThePointer) {
  Camera& cam = e->editor().viewport.camera;
  struct Case {
    std::uint32_t button;
    bool space;
    Tool tool;
  };
  for (const Case& c :
       std::vector<Case>{{1, false, Tool::Select}, {0, true, Tool::Rectangle}, {0, false, Tool::Hand}}) {
    cam.x = 400;
    cam.y = 300;
    cam.zoom = 2;
    e->set_tool(static_cast<std::uint32_t>(c.tool));
    e->on_pointer_down(100, 100, c.button, c.space, false, false);
    e->on_pointer_move(140, 80, false, false);
    EXPECT_TRUE(e->is_dragging());
    e->on_pointer_up();
    EXPECT_NEAR(cam.x, 380, 1e-12);
    EXPECT_NEAR(cam.y, 310, 1e-12);
    EXPECT_EQ(top_level_count(), 0u);
  }
}

// ---------------------------------------------------------------- cancel

TEST_F(Gesture, CancelRestoresTheStartOfEveryGesture) {
  struct Case {
    const char* name;
    Tool tool;
    double x0, y0, x1, y1;
    bool alt;
  };
  const std::vector<Case> cases{
      {"move", Tool::Select, 150, 150, 190, 170, false},      {"duplicate", Tool::Select, 150, 150, 190, 170, true},
      {"resize", Tool::Select, 200, 200, 260, 230, false},    {"rotate", Tool::Select, 210, 90, 210, 210, false},
      {"create", Tool::Rectangle, 400, 400, 450, 480, false}, {"marquee", Tool::Select, 300, 10, 350, 60, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    const StableId r = rect_at(100, 100);
    e->select_node_by_id(sid(r), false);
    e->set_tool(static_cast<std::uint32_t>(c.tool));
    const DocumentSnapshot before = snap();
    const std::size_t steps_before = steps();
    e->on_pointer_down(c.x0, c.y0, 0, false, false, c.alt);
    e->on_pointer_move(c.x1, c.y1, false, c.alt);
    EXPECT_TRUE(e->is_dragging());
    EXPECT_TRUE(e->cancel_interaction());
    EXPECT_FALSE(e->is_dragging());
    e->on_pointer_up();  // the release after Escape does nothing
    DocumentSnapshot after = snap();
    after.document_revision = before.document_revision;
    EXPECT_TRUE(after == before);
    EXPECT_EQ(steps(), steps_before);
    if (std::string(c.name) != "marquee") EXPECT_EQ(selection(), std::vector<StableId>{r});
    // The spatial index agrees with the restored document.
    const Document& doc = e->editor().doc();
    std::vector<std::uint32_t> found;
    doc.spatial_index(doc.active_page()).query_point(150, 150, found);
    EXPECT_EQ(found.size(), 1u);
  }
  EXPECT_FALSE(e->cancel_interaction());
}

// ---------------------------------------------------------------- snapping

TEST_F(Gesture, MovesSnapToNearbyEdgesAndCentres) {
  const StableId fixed = rect_at(300, 100);  // edges 300 / 350 / 400
  const StableId moving = rect_at(100, 100);
  e->set_editor_view_options(false, 16, false, true, true);
  struct Case {
    double dx;
    double want_x;  // where the moving box's left edge lands
  };
  const std::vector<Case> cases{
      {96, 200},   // right edge 296 snaps to 300
      {105, 200},  // right edge 305: 5 past 300
      {93, 193},   // 7 away: out of reach
      {250, 350},  // left edge 350 to the centre line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx);
    e->select_node_by_id(sid(moving), false);
    drag(150, 150, 150 + c.dx, 150);
    EXPECT_NEAR(node(moving).transform.x, c.want_x, 1e-9);
    e->undo();
  }
  // The snapped line is reported for the overlay while dragging.
  e->select_node_by_id(sid(moving), false);
  e->on_pointer_down(150, 150, 0, false, false, false);
  e->on_pointer_move(246, 150, false, false);
  ASSERT_FALSE(e->editor().pointer.snap.lines.empty());
  EXPECT_EQ(e->editor().pointer.snap.lines[0].axis, 0);
  EXPECT_NEAR(e->editor().pointer.snap.lines[0].position, 300, 1e-9);
  // Held within 1.65 times the distance: 8 pixels off still holds.
  e->on_pointer_move(258, 150, false, false);
  EXPECT_NEAR(node(moving).transform.x, 200, 1e-9);
  e->on_pointer_move(262, 150, false, false);  // 12 off: released
  EXPECT_NEAR(node(moving).transform.x, 212, 1e-9);
  e->on_pointer_up();
  EXPECT_TRUE(e->editor().pointer.snap.lines.empty());
  (void)fixed;
}

TEST_F(Gesture, SnappingFollowsTheViewOptions) {
  rect_at(300, 100);
  const StableId moving = rect_at(100, 100);
  struct Case {
    bool grid, objects;
    double dx, want_x;
  };
  const std::vector<Case> cases{
      {false, false, 96, 196},  // off
      {false, true, 96, 200},   // objects
      {true, false, 96, 192},   // grid of 16: 196 -> 192
      {true, false, 4, 108},    // right edge 204 -> 208 beats the centre 154 -> 160
  };
  for (const Case& c : cases) {
    e->set_editor_view_options(false, 16, c.grid, c.objects, true);
    e->select_node_by_id(sid(moving), false);
    drag(150, 150, 150 + c.dx, 150);
    EXPECT_NEAR(node(moving).transform.x, c.want_x, 1e-9) << c.grid << c.objects << c.dx;
    e->undo();
  }
  // The snap distance is six screen pixels: at zoom 2 it is three units.
  e->set_editor_view_options(false, 16, false, true, true);
  e->editor().viewport.camera.zoom = 2;
  e->editor().viewport.camera.x = 200;
  e->editor().viewport.camera.y = 150;  // screen = 2 * doc
  e->select_node_by_id(sid(moving), false);
  drag(300, 300, 300 + 2 * 96, 300);  // 4 units short of 300: out of reach
  EXPECT_NEAR(node(moving).transform.x, 196, 1e-9);
}

TEST_F(Gesture, MovesSnapToGuidesAndLayoutGrids) {
  e->set_editor_view_options(false, 16, false, true, true);
  e->add_custom_guide(1, 250);  // vertical line at x = 250
  const StableId moving = rect_at(100, 100, 50, 50);
  e->select_node_by_id(sid(moving), false);
  drag(120, 120, 217, 120);  // right edge 247 -> 250
  EXPECT_NEAR(node(moving).transform.x, 200, 1e-9);
  e->undo();
  // Column lines of a frame around the moving node.
  const StableId frame = add_frame(*e, "Grid", 0, true, 0, 0);
  Document& doc = e->editor().doc();
  NodeSnapshotData& fd = doc.node(doc.find(frame)).data;
  fd.width = 1000;
  fd.height = 1000;
  doc.bounds_changed(doc.find(frame));
  VisualLayoutGrid g;
  visual_grid_kind::Columns columns;  // stretched: a line every 250 units
  columns.count = 4;
  columns.gutter = 0;
  g.kind = columns;
  fd.layout_grids = {g};
  const StableId inner = rect_at(510, 100, 40, 40, frame);
  e->select_node_by_id(sid(inner), false);
  drag(520, 120, 516, 120);  // left edge 506 -> 500
  EXPECT_NEAR(node(inner).transform.x, 500, 1e-9);
}

TEST_F(Gesture, ResizedEdgesSnap) {
  rect_at(300, 100);
  const StableId r = rect_at(100, 100);
  e->set_editor_view_options(false, 16, false, true, true);
  e->select_node_by_id(sid(r), false);
  drag(200, 150, 296, 150);  // right edge to 300
  EXPECT_NEAR(node(r).width, 200, 1e-9);
  e->undo();
  drag(200, 150, 296, 150, true);  // Shift: aspect kept, no snapping
  EXPECT_NEAR(node(r).width, 196, 1e-9);
}

// ---------------------------------------------------------------- edge pan

TEST_F(Gesture, EdgePanScrollsWhileDragging) {
  Camera& cam = e->editor().viewport.camera;
  EXPECT_FALSE(e->tick_edge_pan(0, 300, 0.016, false, false));  // idle
  e->on_pointer_down(500, 500, 0, false, false, false);         // marquee
  struct Case {
    double x, y, seconds;
    bool moves;
    double dx, dy;
  };
  const std::vector<Case> cases{
      {0, 300, 0.05, true, -26, 0},   // full speed: 520 px/s towards the edge
      {36, 300, 0.05, false, 0, 0},   // 36 pixels in: nothing
      {18, 300, 0.05, true, -13, 0},  // half way
      {800, 600, 0.1, true, 26, 26},  // capped at 0.05 s
      {799, 300, 0, false, 0, 0},     // no time
      {0, 0, NAN, true, -26, -26},    // unknown time counts as 0.05 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    const double x0 = cam.x, y0 = cam.y;
    EXPECT_EQ(e->tick_edge_pan(c.x, c.y, c.seconds, false, false), c.moves);
    EXPECT_NEAR(cam.x - x0, c.dx, 1e-9);
    EXPECT_NEAR(cam.y - y0, c.dy, 1e-9);
  }
  e->on_pointer_up();
  // A move below the threshold does not scroll.
  cam.x = 400;
  cam.y = 300;
  rect_at(100, 100);
  e->on_pointer_down(150, 150, 0, false, false, false);
  EXPECT_FALSE(e->tick_edge_pan(0, 150, 0.05, false, false));
  // Once moving, the dragged node follows the scrolled view.
  e->on_pointer_move(10, 150, false, false);
  const double before = newest().transform.x;
  EXPECT_TRUE(e->tick_edge_pan(10, 150, 0.05, false, false));
  EXPECT_LT(newest().transform.x, before);
  e->on_pointer_up();
  // Views too small for the margins never scroll.
  e->resize(72, 600, 1);
  e->on_pointer_down(500, 500, 0, false, false, false);
  EXPECT_FALSE(e->tick_edge_pan(0, 300, 0.05, false, false));
}

// ---------------------------------------------------------------- tools and clicks

TEST_F(Gesture, ToolsOutsideTheRangeSelectTheSelectTool) {
  for (std::uint32_t t : {0u, 7u, 15u}) {
    e->set_tool(t);
    EXPECT_EQ(e->get_tool(), t);
  }
  for (std::uint32_t t : {16u, 255u, 1000u}) {
    e->set_tool(t);
    EXPECT_EQ(e->get_tool(), 0u);
  }
}

TEST_F(Gesture, HoverAndDoubleClick) {
  const StableId group = add_group(*e, "G");
  const StableId inner = rect_at(0, 0, 100, 100, group);
  e->on_pointer_move(50, 50, false, false);
  EXPECT_EQ(e->editor().pointer.hovered, e->editor().doc().handle(e->editor().doc().find(group)));
  e->on_pointer_move(500, 500, false, false);
  EXPECT_EQ(e->editor().pointer.hovered, 0u);
  // A double click reaches inside the group.
  e->on_double_click(50, 50);
  EXPECT_EQ(selection(), std::vector<StableId>{inner});
  // The direct-select tool picks the leaf at once.
  e->clear_selection();
  e->set_tool(static_cast<std::uint32_t>(Tool::DirectSelect));
  drag(50, 50, 50, 50);
  EXPECT_EQ(selection(), std::vector<StableId>{inner});
}

TEST_F(Gesture, FrameTitlesSelectTheirFrame) {
  const StableId frame = add_frame(*e, "Board", 0, false, 100, 100);  // no fill: its body is not picked
  drag(150, 150, 150, 150);
  EXPECT_TRUE(selection().empty());
  drag(110, 84, 110, 84);  // on the label, 16 pixels above the frame
  EXPECT_EQ(selection(), std::vector<StableId>{frame});
  // Dragging the label moves the frame.
  drag(110, 84, 150, 94);
  EXPECT_DOUBLE_EQ(node(frame).transform.x, 140);
  EXPECT_DOUBLE_EQ(node(frame).transform.y, 110);
}

TEST_F(Gesture, InstanceLayerNames) {
  // A main component (a frame with a label) on the page, and an instance
  // of it elsewhere, showing the component's layers in its own box.
  const StableId main = add_frame(*e, "Button", 0, true, 500, 300);
  node_kind::Text label;
  label.data->content = "OK";
  add_node(*e, node_record(label, "Label", 10, 10, 50, 20), main);
  Document& doc = e->editor().doc();
  ComponentDef def;
  def.id = doc.fresh_id();
  def.name = "Button";
  def.source_page = doc.active_page().id;
  def.source_node = main;
  e->editor().session.execute("Create Component", {op::RegisterComponent{def}});
  node_kind::Instance inst;
  inst.data->component_id = def.id;
  add_node(*e, node_record(inst, "Button", 0, 0, 100, 100));
  rect_at(300, 0);
  EXPECT_EQ(e->hit_test_instance_layer_name(20, 20), "Label");
  EXPECT_EQ(e->hit_test_instance_layer_name(90, 90), "");    // the instance's own background
  EXPECT_EQ(e->hit_test_instance_layer_name(520, 320), "");  // the main component is no instance
  EXPECT_EQ(e->hit_test_instance_layer_name(350, 50), "");   // not in an instance
  EXPECT_EQ(e->hit_test_instance_layer_name(NAN, 0), "");
}

// ---------------------------------------------------------------- measurements

TEST_F(Gesture, MeasurementsBetweenSelectionAndTarget) {
  const StableId frame = add_frame(*e, "Frame", 0, true, 0, 0);  // 100 x 100
  Document& doc = e->editor().doc();
  doc.node(doc.find(frame)).data.width = 300;
  doc.node(doc.find(frame)).data.height = 300;
  doc.bounds_changed(doc.find(frame));
  const StableId a = rect_at(20, 40, 50, 50, frame);               // 20..70 x 40..90
  const StableId b = rect_at(120, 60, 50, 50, frame);              // 120..170 x 60..110
  EXPECT_EQ(e->get_selection_measurements_json(130, 70), "null");  // nothing selected
  e->select_node_by_id(sid(a), false);
  EXPECT_EQ(e->get_selection_measurements_json(700, 500), "null");  // nothing under the point

  // Side by side: the gap on x at the middle of the shared y range; the
  // nearer like edges on y.
  auto m = parse_json(e->get_selection_measurements_json(130, 70));
  ASSERT_TRUE(m.IsObject());
  EXPECT_EQ(keys_of(m), "targetName,source,target,lines");
  EXPECT_STREQ(m["targetName"].GetString(), "R");
  EXPECT_EQ(m["source"]["x"].GetDouble(), 20);
  EXPECT_EQ(m["target"]["width"].GetDouble(), 50);
  ASSERT_EQ(m["lines"].Size(), 2u);
  const auto& gap = m["lines"][0];
  EXPECT_EQ(keys_of(gap), "x1,y1,x2,y2,distance,axis");
  EXPECT_EQ(gap["x1"].GetDouble(), 70);
  EXPECT_EQ(gap["x2"].GetDouble(), 120);
  EXPECT_EQ(gap["y1"].GetDouble(), 75);
  EXPECT_EQ(gap["distance"].GetDouble(), 50);
  EXPECT_STREQ(gap["axis"].GetString(), "horizontal");
  const auto& tops = m["lines"][1];
  EXPECT_EQ(tops["y1"].GetDouble(), 40);
  EXPECT_EQ(tops["y2"].GetDouble(), 60);
  EXPECT_EQ(tops["x1"].GetDouble(), 95);  // halfway between 70 and 120
  EXPECT_STREQ(tops["axis"].GetString(), "vertical");

  // Over the enclosing frame: distances to its four sides.
  m = parse_json(e->get_selection_measurements_json(250, 250));
  EXPECT_STREQ(m["targetName"].GetString(), "Frame");
  ASSERT_EQ(m["lines"].Size(), 4u);
  const double want[4] = {20, 230, 40, 210};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(m["lines"][i]["distance"].GetDouble(), want[i], 1e-9) << i;

  // Measured in screen pixels, distances in document units.
  e->editor().viewport.camera.zoom = 2;
  m = parse_json(e->get_selection_measurements_json(e->editor().viewport.camera.screen_x(130),
                                                    e->editor().viewport.camera.screen_y(70)));
  EXPECT_EQ(m["lines"][0]["distance"].GetDouble(), 50);
  EXPECT_NEAR(m["lines"][0]["x2"].GetDouble() - m["lines"][0]["x1"].GetDouble(), 100, 1e-9);
  (void)b;
}

TEST_F(Gesture, MeasurementsOfNestedBoxes) {
  const StableId big = rect_at(0, 0, 200, 200);
  const StableId small = rect_at(50, 20, 20, 20);
  e->select_node_by_id(sid(small), false);
  const auto m = parse_json(e->get_selection_measurements_json(150, 150));
  EXPECT_STREQ(m["targetName"].GetString(), "R");
  ASSERT_EQ(m["lines"].Size(), 4u);
  const double want[4] = {50, 130, 20, 160};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(m["lines"][i]["distance"].GetDouble(), want[i], 1e-9) << i;
  (void)big;
}

}  // namespace
}  // namespace tavro
