// Vector paths through the engine: the Pen and Pencil driven by pointer
// scripts, vector-edit mode's points and handles, the parametric setters,
// stroke, corner and fill-rule setters, conversion to vectors and stroke
// outlines, and the vector read-out, with the history steps they make.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "tavro/app/vector.h"
#include "tavro/geometry/outline.h"
#include "tavro/vector/path.h"
#include "test_support.h"

namespace tavro {
namespace {

using namespace tavro::testing;

// Fixture holding one 800×600 engine. Its helpers drive pointer events, resolve stable ids to node
// data and read the undo history, so each test can check a drawing action and the history step it
// leaves.
class Vector : public ::testing::Test {
 protected:
  // The camera sits at the centre of the 800×600 viewport, so pointer coordinates passed to the
  // engine land at the same numbers on the page.
  void SetUp() override {
    // Screen and document coordinates coincide.
    e->editor().viewport.camera.x = 400;
    e->editor().viewport.camera.y = 300;
    e->set_editor_view_options(false, 16, false, false, true);
  }

  // `set_tool` takes the tool as a plain unsigned number, so the enum is cast.
  void tool(Tool t) { e->set_tool(static_cast<std::uint32_t>(t)); }
  // A press and release at one point with no move between. Shift and Alt are sent with the press
  // only.
  void click(double x, double y, bool shift = false, bool alt = false) {
    e->on_pointer_down(x, y, 0, false, shift, alt);
    e->on_pointer_up();
  }
  // A press at `from`, moves in steps of at most 2 pixels through `path`,
  // and a release.
  void drag(std::initializer_list<std::array<double, 2>> path, bool shift = false, bool alt = false) {
    // The first point is the press; each later point is reached through evenly spaced moves.
    auto it = path.begin();
    double x = (*it)[0], y = (*it)[1];
    e->on_pointer_down(x, y, 0, false, shift, alt);
    for (++it; it != path.end(); ++it) {
      const double tx = (*it)[0], ty = (*it)[1];
      // Moves per leg are the leg's length over 2, rounded up, but at least 1. From (300,300) to
      // (360,300) that is 30 moves of 2 pixels; a zero-length leg still sends one move.
      const int steps = std::max(1, static_cast<int>(std::ceil(std::hypot(tx - x, ty - y) / 2)));
      for (int i = 1; i <= steps; ++i)
        e->on_pointer_move(x + (tx - x) * i / steps, y + (ty - y) * i / steps, shift, alt);
      // Carry the leg's end forward so the next leg starts where this one stopped.
      x = tx, y = ty;
    }
    e->on_pointer_up();
  }
  // Goes from stable id to slot with `find`, then to that slot's snapshot data.
  const NodeSnapshotData& node(StableId id) { return e->editor().doc().node(e->editor().doc().find(id)).data; }
  // `std::get` throws `std::bad_variant_access` if the node is not a vector, so a wrong kind fails
  // loudly instead of reading garbage.
  const VectorData& network(StableId id) { return *std::get<node_kind::Vector>(node(id).kind).data; }
  // The first selected id, or 0 when nothing is selected; tests compare against 0 to check for an
  // empty selection.
  StableId selected() { return e->editor().session.selection().empty() ? 0 : e->editor().session.selection()[0]; }
  // The label of the newest undo entry, or an empty string when the history is empty.
  std::string last_step() {
    const auto& undo = e->editor().session.undo_entries();
    return undo.empty() ? "" : undo.back().label;
  }
  std::size_t steps() { return e->editor().session.undo_count(); }
  // Counts only the direct children of the active page's root, not nested nodes.
  std::size_t page_nodes() { return e->editor().doc().node(e->editor().doc().active_page().root).children.size(); }
  // A vertex's position in document units.
  std::array<double, 2> at(StableId id, const VectorVertex& v) {
    double x, y;
    // Maps the vertex's local coordinates through the node's world matrix.
    e->editor().doc().world_matrix(e->editor().doc().find(id)).apply(v.x, v.y, x, y);
    return {x, y};
  }
  // Places the network in a 100×100 box at (x, y), so local vertex coordinates are offset by (x,
  // y) on the page.
  StableId add_vector(VectorData v, double x = 100, double y = 100) {
    node_kind::Vector k;
    *k.data = std::move(v);
    return add_node(*e, node_record(k, "V", x, y, 100, 100));
  }
  // A closed triangle with a smooth-handled top vertex.
  static VectorData triangle() {
    VectorData v;
    // Local vertices (50,0), (100,100) and (0,100). At the default position these land at
    // (150,100), (200,200) and (100,200) on the page, which is where the edit-mode drags aim.
    v.vertices = {{0, 50, 0, HandleType::Symmetric}, {1, 100, 100}, {2, 0, 100}};
    // Segment 0 leaves the top vertex with handle (20,0) and segment 2 arrives there with (-20,0):
    // equal and opposite, as the vertex's Symmetric type requires.
    v.segments = {{0, 0, 1, {20, 0}, {0, 0}}, {1, 1, 2}, {2, 2, 0, {0, 0}, {-20, 0}}};
    // One NonZero region whose single loop runs through segments 0, 1 and 2.
    v.regions = {VectorRegion{FillRule::NonZero, {{0, 1, 2}}}};
    // The next ids start past the three vertices and three segments already used.
    v.next_vertex_id = 3;
    v.next_segment_id = 3;
    return v;
  }

  // The area a node fills (its fill paths flattened finely).
  double fill_area(StableId id) {
    geometry::Contours c;
    // A 0.01 tolerance keeps the flattened area within the 0.2% bounds that the conversion checks
    // use on curved shapes.
    vector::flatten(vector::node_fill_paths(node(id)), 0.01, c);
    double area = 0;
    // Signed areas are summed before taking the absolute value, so an oppositely wound hole
    // subtracts. A 110-wide ring around a 90-wide hole gives 12100 − 8100.
    for (std::size_t i = 0; i < c.size(); ++i) area += geometry::signed_area(c.contour(i));
    return std::fabs(area);
  }
  // The node's box corners on the page: left, top, right, bottom.
  std::array<double, 4> page_box(StableId id) {
    const NodeSnapshotData& d = node(id);
    const Affine m = e->editor().doc().world_matrix(e->editor().doc().find(id));
    double x0, y0, x1, y1;
    // Maps the box's two opposite corners. With no rotation or flip these are the left-top and
    // right-bottom on the page.
    m.apply(0, 0, x0, y0);
    m.apply(d.width, d.height, x1, y1);
    return {x0, y0, x1, y1};
  }
  void expect_refused(const std::function<void()>& call, const char* message) {
    // The undo count is taken first, so a refused call must also leave no history step.
    const std::size_t before = steps();
    try {
      call();
      // Reached only if the call returned without throwing.
      ADD_FAILURE() << "accepted: " << message;
    } catch (const EngineError& err) {
      EXPECT_STREQ(err.what(), message);
    }
    EXPECT_EQ(steps(), before) << message;
  }

  // Each test gets a fresh engine, so history and names such as "Vector 1" start over.
  std::unique_ptr<TavroEngine> e = TavroEngine::create(800, 600, 1);
};

// Two clicks and a drag with the Pen place three points. A click near the first point closes the
// loop into one filled region and one "Create Vector Path" step.
TEST_F(Vector, PenClicksAndDragsBuildAClosedPath) {
  tool(Tool::Pen);
  click(100, 100);
  click(300, 100);
  // A drag from the third point pulls out mirrored handles.
  drag({{300, 300}, {360, 300}});
  EXPECT_TRUE(e->editor().vector.pen.has_value());
  EXPECT_EQ(page_nodes(), 0u) << "nothing is in the document while drawing";
  // (102,99) is about 2.2 pixels from the first point, inside the 10-pixel closing distance.
  click(102, 99);  // within 10 pixels of the first point: closes
  ASSERT_EQ(page_nodes(), 1u);
  EXPECT_FALSE(e->editor().vector.pen.has_value());
  EXPECT_EQ(last_step(), "Create Vector Path");
  EXPECT_EQ(steps(), 1u);
  const StableId id = selected();
  EXPECT_EQ(node(id).name, "Vector 1");
  const VectorData& v = network(id);
  ASSERT_EQ(v.vertices.size(), 3u);
  // Three points make three segments only because the loop was closed; segment 2 runs from the
  // third point back to the first.
  ASSERT_EQ(v.segments.size(), 3u) << "a closing segment";
  ASSERT_EQ(v.regions.size(), 1u);
  EXPECT_EQ(v.regions[0].loops[0], (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(v.vertices[2].handle_type, HandleType::Symmetric);
  // Segment 2 starts at the third point, so its start tangent is the dragged handle; segment 1
  // ends there and carries the mirrored one.
  EXPECT_NEAR(v.segments[2].tangent_start[0], 60, 1e-9) << "outgoing handle";
  EXPECT_NEAR(v.segments[1].tangent_end[0], -60, 1e-9) << "incoming handle mirrored";
  for (std::size_t i = 0; i < 3; ++i) {
    const auto p = at(id, v.vertices[i]);
    const double want[3][2] = {{100, 100}, {300, 100}, {300, 300}};
    EXPECT_NEAR(p[0], want[i][0], 1e-9);
    EXPECT_NEAR(p[1], want[i][1], 1e-9);
  }
  // The box holds the curve bulging right of the third point.
  EXPECT_GT(node(id).transform.x + node(id).width, 300.5);
  // A new Pen path gets a default fill and a 2-unit stroke.
  ASSERT_TRUE(v.fill);
  EXPECT_FLOAT_EQ(v.fill->color.b, 0.96f);
  ASSERT_TRUE(node(id).stroke);
  EXPECT_FLOAT_EQ(node(id).stroke->width, 2.0f);
  // A double click with the Pen over the path adds points; it does not
  // open the path's points for editing.
  click(250, 150);
  e->on_double_click(250, 150);
  EXPECT_FALSE(e->is_vector_editing());
  EXPECT_TRUE(e->editor().vector.pen.has_value());
  e->complete_pen_path(false);
  // One undo empties the page, so completing the new single-point path added neither a node nor a
  // step.
  e->undo();
  EXPECT_EQ(page_nodes(), 0u);
}

// Open paths finish through Escape or a tool change. Shift snaps direction, Alt breaks a handle
// pair, and a one-point path is dropped.
TEST_F(Vector, PenOpenPathsShiftAndAltAndTooFewPoints) {
  tool(Tool::Pen);
  click(100, 100);
  // Completing a one-point path creates nothing and records nothing.
  e->complete_pen_path(false);
  EXPECT_EQ(page_nodes(), 0u) << "one point makes nothing";
  EXPECT_EQ(steps(), 0u);

  click(100, 100);
  // The offset (100,30) is about 16.7° off level, so it snaps to 0° and keeps its length of about
  // 104.4, putting the point at (204.4,100).
  e->on_pointer_move(200, 130, true, false);  // Shift: 45-degree steps, the length kept
  click(200, 130, true);
  // Alt drags only the outgoing handle, and the point stays a corner.
  drag({{300, 100}, {340, 140}}, false, true);
  EXPECT_TRUE(e->cancel_interaction()) << "Escape completes an open path";
  ASSERT_EQ(page_nodes(), 1u);
  const VectorData& v = network(selected());
  ASSERT_EQ(v.vertices.size(), 3u);
  EXPECT_EQ(v.segments.size(), 2u);
  EXPECT_TRUE(v.regions.empty()) << "an open path has no filled region";
  const auto second = at(selected(), v.vertices[1]);
  EXPECT_NEAR(second[1], 100, 1e-9) << "snapped level with the first point";
  EXPECT_NEAR(second[0], 100 + std::hypot(100, 30), 1e-9);
  EXPECT_EQ(v.vertices[2].handle_type, HandleType::Corner);
  // Segment 1 ends at the third point, and its end tangent stays zero because Alt left the
  // incoming side alone.
  EXPECT_EQ(v.segments[1].tangent_end, (std::array<double, 2>{0, 0})) << "Alt leaves the incoming handle";

  // Changing the tool keeps a path in progress.
  click(500, 500);
  click(550, 500);
  tool(Tool::Select);
  EXPECT_EQ(page_nodes(), 2u);
  EXPECT_EQ(node(selected()).name, "Vector 2");
}

// Pencil strokes are simplified to their key points. Each kept point becomes a corner or a smooth
// point depending on how sharply the stroke turns there.
TEST_F(Vector, PencilSimplifiesAndPicksSmoothOrCornerPoints) {
  tool(Tool::Pencil);
  // A straight drag sends about 100 moves of 2 pixels, yet only the two ends survive
  // simplification.
  drag({{100, 100}, {300, 100}});
  ASSERT_EQ(page_nodes(), 1u);
  EXPECT_EQ(last_step(), "Freehand Draw");
  {
    const VectorData& v = network(selected());
    ASSERT_EQ(v.vertices.size(), 2u) << "a straight drag keeps its ends";
    EXPECT_EQ(v.vertices[0].handle_type, HandleType::Corner);
    EXPECT_EQ(v.vertices[1].handle_type, HandleType::Corner);
  }
  drag({{100, 200}, {300, 200}, {300, 400}});
  {
    const VectorData& v = network(selected());
    ASSERT_EQ(v.vertices.size(), 3u);
    EXPECT_EQ(v.vertices[1].handle_type, HandleType::Corner) << "a right angle stays a corner";
  }
  // A wide arc: gentle turns at the kept points make them smooth.
  std::vector<std::array<double, 2>> arc;
  // 61 samples along a half circle of radius 150 about (400,400), going over the top on screen.
  // Neighbours are about 7.9 pixels apart.
  for (int i = 0; i <= 60; ++i) {
    const double a = 3.14159 * i / 60;
    arc.push_back({400 + 150 * std::cos(a), 400 - 150 * std::sin(a)});
  }
  // Raw events feed the samples directly instead of going through `drag`, which would add 2-pixel
  // moves between them.
  e->on_pointer_down(arc[0][0], arc[0][1], 0, false, false, false);
  for (const auto& p : arc) e->on_pointer_move(p[0], p[1], false, false);
  e->on_pointer_up();
  const VectorData& v = network(selected());
  ASSERT_GT(v.vertices.size(), 3u);
  // Interior points only; the two ends have a handle on one side only.
  for (std::size_t i = 1; i + 1 < v.vertices.size(); ++i) {
    EXPECT_EQ(v.vertices[i].handle_type, HandleType::Smooth) << i;
    const VectorSegment& in = v.segments[i - 1];
    const VectorSegment& out = v.segments[i];
    // The cross product of a point's incoming and outgoing handle is zero only when the two lie on
    // one line.
    EXPECT_NEAR(in.tangent_end[0] * out.tangent_start[1] - in.tangent_end[1] * out.tangent_start[0], 0, 1e-6)
        << "handles on one line";
  }
  // One history step per finished stroke: the straight line, the L and the arc.
  EXPECT_EQ(steps(), 3u);
  // Escape drops a stroke in progress.
  e->on_pointer_down(10, 10, 0, false, false, false);
  e->on_pointer_move(60, 10, false, false);
  EXPECT_TRUE(e->cancel_interaction());
  e->on_pointer_up();
  EXPECT_EQ(page_nodes(), 3u);
}

// Table cases for `simplify_polyline` with a tolerance of 2.0.
TEST(Simplify, RamerDouglasPeucker) {
  using Pts = std::vector<std::array<double, 2>>;
  struct Case {
    const char* name;
    Pts in, out;
  };
  // Corner case: (20,0) lies about 14.1 from the chord (0,0)–(20,20), so it is kept. Zero-span
  // case: the ends coincide, so the middle point is measured to the start, 5 away. Beyond-end
  // case: (13,0) is 3 past the end of (0,0)–(10,0), so it is kept, though it lies on the chord's
  // line.
  const Case cases[] = {
      {"two points stay", {{0, 0}, {5, 5}}, {{0, 0}, {5, 5}}},
      {"a near-line collapses", {{0, 0}, {10, 1}, {20, -1}, {30, 0}}, {{0, 0}, {30, 0}}},
      {"a corner stays", {{0, 0}, {10, 0}, {20, 0}, {20, 10}, {20, 20}}, {{0, 0}, {20, 0}, {20, 20}}},
      {"a zero-length span measures to its start", {{0, 0}, {0, 5}, {0, 0}}, {{0, 0}, {0, 5}, {0, 0}}},
      {"points beyond a segment's end measure to the end", {{0, 0}, {13, 0}, {10, 0}}, {{0, 0}, {13, 0}, {10, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(app::simplify_polyline(c.in, 2.0), c.out) << c.name;
}

// Vector-edit mode: entering on a double click, dragging points and handles, changing the anchor
// type, nudging, deleting, and undoing each step.
TEST_F(Vector, EditModePicksDragsAndChangesPoints) {
  const StableId id = add_vector(triangle());
  const std::size_t base = steps();
  e->editor().session.set_selection({});
  // With nothing selected there is no vector to edit.
  EXPECT_FALSE(e->enter_vector_edit_mode()) << "nothing selected";
  // A double click on the vector enters the mode.
  e->on_double_click(150, 190);
  ASSERT_TRUE(e->is_vector_editing());
  EXPECT_EQ(selected(), id);

  // Pressing the bottom-right vertex and dragging it moves it: one step.
  drag({{200, 200}, {220, 230}});
  EXPECT_EQ(last_step(), "Edit Vector Points");
  EXPECT_EQ(steps(), base + 1);
  auto p = at(id, network(id).vertices[1]);
  EXPECT_NEAR(p[0], 220, 1e-9);
  EXPECT_NEAR(p[1], 230, 1e-9);
  EXPECT_NEAR(node(id).height, 130, 1e-6) << "the box grows with the point";
  EXPECT_TRUE(e->is_vector_editing());

  // The top vertex's handle: dragging it turns the other one opposite with
  // the same length (Symmetric).
  click(150, 100);
  // Dragging the handle to (150,70) makes it (0,-30), and the Symmetric partner becomes (0,30).
  drag({{170, 100}, {150, 70}});
  const VectorData& v = network(id);
  EXPECT_NEAR(v.segments[0].tangent_start[0], 0, 1e-9);
  EXPECT_NEAR(v.segments[0].tangent_start[1], -30, 1e-9);
  EXPECT_NEAR(v.segments[2].tangent_end[1], 30, 1e-9) << "mirrored";

  // Corner type drops the handles; nudging and deleting points.
  EXPECT_TRUE(e->vector_set_selected_handle_type(0));
  EXPECT_EQ(last_step(), "Set Anchor Type");
  EXPECT_EQ(network(id).segments[0].tangent_start, (std::array<double, 2>{0, 0}));
  // The top vertex is still selected; moving it up 10 lifts the box top from 100 to 90.
  EXPECT_TRUE(e->vector_nudge_selected_vertices(0, -10));
  EXPECT_EQ(last_step(), "Nudge Vector Points");
  p = at(id, network(id).vertices[0]);
  EXPECT_NEAR(p[1], 90, 1e-9);
  EXPECT_NEAR(node(id).transform.y, 90, 1e-9) << "the box follows the top point";
  // Removing the top vertex takes segments 0 and 2, which touch it, and leaves segment 1 between
  // the other two points.
  EXPECT_TRUE(e->vector_delete_selected_vertices());
  EXPECT_EQ(last_step(), "Delete Vector Points");
  EXPECT_EQ(network(id).vertices.size(), 2u);
  EXPECT_EQ(network(id).segments.size(), 1u);
  EXPECT_TRUE(network(id).regions.empty()) << "the broken loop leaves its region";
  // Deleting also clears the point selection, so a second delete finds nothing.
  EXPECT_FALSE(e->vector_delete_selected_vertices()) << "nothing selected any more";
  EXPECT_TRUE(e->vector_select_all_vertices());
  EXPECT_EQ(parse_json(e->get_selected_vector_props_json())["selectedVertexCount"].GetInt(), 2);

  // Undo walks back through each step to the original triangle.
  while (steps() > base) e->undo();
  EXPECT_EQ(network(id).vertices.size(), 3u);
  EXPECT_EQ(network(id).segments[0].tangent_start, (std::array<double, 2>{20, 0}));
  // Escape with no drag in progress leaves the mode.
  EXPECT_TRUE(e->cancel_interaction()) << "Escape leaves the mode";
  EXPECT_FALSE(e->is_vector_editing());
}

// Escape mid-drag puts the point back, keeps the box size and records no step, while the mode
// stays on.
TEST_F(Vector, EscapeDuringAPointDragRollsItBack) {
  const StableId id = add_vector(triangle());
  e->editor().session.set_selection({id});
  ASSERT_TRUE(e->enter_vector_edit_mode());
  const std::size_t base = steps();
  e->on_pointer_down(200, 200, 0, false, false, false);
  e->on_pointer_move(260, 260, false, false);
  // The point follows the pointer live during the drag, before any release.
  EXPECT_NEAR(at(id, network(id).vertices[1])[0], 260, 1e-9);
  EXPECT_TRUE(e->cancel_interaction());
  e->on_pointer_up();
  EXPECT_NEAR(at(id, network(id).vertices[1])[0], 200, 1e-9);
  EXPECT_NEAR(node(id).width, 100, 1e-9);
  EXPECT_EQ(steps(), base);
  EXPECT_TRUE(e->is_vector_editing()) << "the first Escape ends the drag only";
}

// Boolean grouping takes operands in selection order and keeps them in place as children.
// Hit-testing follows the computed result, and flattening then undo restore the state step by
// step.
TEST_F(Vector, BooleanSelectedGroupsInSelectionOrderAndFlattens) {
  node_kind::Rectangle r1, r2;
  r1.fill.color = Color{1, 0, 0, 1};
  r2.fill.color = Color{0, 0, 1, 1};
  NodeSnapshotData d1 = node_record(r1, "A", 100, 100, 100, 100);
  StrokeStyle stroke;
  stroke.width = 3;
  d1.stroke = stroke;
  const StableId a = add_node(*e, d1);
  const StableId b = add_node(*e, node_record(r2, "B", 150, 150, 100, 100));
  const std::size_t base = steps();
  e->editor().session.set_selection({b});
  // A boolean needs at least two nodes; one is refused without a step.
  EXPECT_FALSE(e->boolean_selected(0)) << "one node is not enough";
  EXPECT_EQ(steps(), base);
  // Selected top first: the operands go in selection order, the first one
  // giving the fill and stroke.
  e->editor().session.set_selection({b, a});
  ASSERT_TRUE(e->boolean_selected(1));
  EXPECT_EQ(last_step(), "Boolean Operation");
  const StableId id = selected();
  const Document& doc = e->editor().doc();
  const std::uint32_t slot = doc.find(id);
  EXPECT_EQ(node(id).name, "Subtract");
  const auto& children = doc.node(slot).children;
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(doc.node(children[0]).data.stable_id, b);
  EXPECT_EQ(doc.node(children[1]).data.stable_id, a);
  EXPECT_NEAR(node(id).transform.x, 100, 1e-9);
  // The group box spans a's left edge at 100 to b's right edge at 250, a width of 150.
  EXPECT_NEAR(node(id).width, 150, 1e-9);
  const auto& op = *std::get<node_kind::BooleanOp>(node(id).kind).data;
  EXPECT_EQ(op.operation, BooleanOperation::Subtract);
  EXPECT_FLOAT_EQ(op.fill->color.b, 1.0f) << "the first selected node's fill";
  EXPECT_FALSE(node(id).stroke) << "b had no stroke";
  // A vertex at b's local origin still maps to x = 150, so grouping left b's page position
  // unchanged.
  EXPECT_NEAR(at(b, {0, 0, 0}).front(), 150, 1e-9) << "the operands stay where they were";

  // The result: b less a, 10000 - 2500.
  const auto& result = e->editor().vector.booleans.get(doc, slot);
  ASSERT_TRUE(result.error.empty()) << result.error;
  double area = 0;
  for (std::size_t i = 0; i < result.outline.size(); ++i) area += geometry::signed_area(result.outline.contour(i));
  // b's 100×100 area less the 50×50 overlap with a: 10000 − 2500 = 7500.
  EXPECT_NEAR(std::fabs(area), 7500, 1);
  // A click on what an operand covers selects the boolean node.
  e->editor().session.set_selection({});
  // (240,240) lies in b only, outside a.
  click(240, 240);
  EXPECT_EQ(selected(), id);
  // Where a is cut away there is nothing to click, though both operands
  // cover the point.
  e->editor().session.set_selection({});
  // (175,175) lies in the overlap that Subtract removes.
  click(175, 175);
  EXPECT_EQ(selected(), 0u);
  e->editor().session.set_selection({id});

  EXPECT_TRUE(e->flatten_selected());
  EXPECT_EQ(last_step(), "Flatten Boolean");
  EXPECT_EQ(selected(), id);
  const VectorData& v = network(id);
  ASSERT_EQ(v.regions.size(), 1u);
  // Six vertices: b's square with its top-left 50×50 corner cut out.
  EXPECT_EQ(v.vertices.size(), 6u) << "an L-shaped outline";
  EXPECT_TRUE(doc.node(doc.find(id)).children.empty());
  EXPECT_FALSE(e->flatten_selected()) << "a vector is not a boolean node";
  // The first undo brings back the boolean node and its two operands; the second brings a back to
  // the page root.
  e->undo();
  EXPECT_EQ(doc.node(doc.find(id)).children.size(), 2u);
  e->undo();
  EXPECT_EQ(steps(), base);
  EXPECT_EQ(doc.node(doc.find(a)).parent, doc.active_page().root);
}

// Star, polygon and line setters reject bad values without a step and clamp others. A repeated
// value records no step. The JSON read-out reports per-kind keys, with null where a key does not
// apply.
TEST_F(Vector, ParametricSettersAndTheReadOut) {
  node_kind::Star star;
  node_kind::Polygon poly;
  node_kind::Line line;
  const StableId s = add_node(*e, node_record(star, "S"));
  const StableId p = add_node(*e, node_record(poly, "P"));
  const StableId l = add_node(*e, node_record(line, "L"));
  const std::size_t base = steps();
  struct Bad {
    std::function<void()> call;
    const char* message;
  };
  // With all three kinds selected, each setter reaches the node of its own kind.
  e->editor().session.set_selection({s, p, l});
  const Bad bad[] = {
      {[&] { e->set_selected_polygon_sides(2); }, "validation failed: invalid polygon parameters"},
      {[&] { e->set_selected_polygon_sides(257); }, "validation failed: invalid polygon parameters"},
      {[&] { e->set_selected_star_params(2, 0.5f); }, "validation failed: invalid star parameters"},
      {[&] { e->set_selected_star_params(5, NAN); }, "validation failed: invalid star parameters"},
      {[&] { e->set_selected_line_arrows(0, 5); }, "validation failed: invalid line geometry or stroke"},
  };
  for (const Bad& b : bad) {
    try {
      b.call();
      ADD_FAILURE() << "accepted: " << b.message;
    } catch (const EngineError& err) {
      EXPECT_STREQ(err.what(), b.message);
    }
  }
  EXPECT_EQ(steps(), base);
  // An inner ratio of 0.99 is clamped down to 0.95 instead of being refused.
  e->set_selected_star_params(7, 0.99f);
  EXPECT_EQ(last_step(), "Set Star Parameters");
  const auto& sd = *std::get<node_kind::Star>(node(s).kind).data;
  EXPECT_EQ(sd.points, 7u);
  EXPECT_FLOAT_EQ(sd.inner_radius_ratio, 0.95f) << "clamped";
  e->set_selected_polygon_sides(8);
  EXPECT_EQ(std::get<node_kind::Polygon>(node(p).kind).data->sides, 8u);
  // Arrow code 2 is stored as OpenArrow at the line's start and reads back as 2.
  e->set_selected_line_arrows(2, 1);
  EXPECT_EQ(std::get<node_kind::Line>(node(l).kind).data->start_arrow, ArrowHead::OpenArrow);
  // Exactly one step per setter call that changed something.
  EXPECT_EQ(steps(), base + 3);
  e->set_selected_polygon_sides(8);
  EXPECT_EQ(steps(), base + 3) << "no change, no step";

  e->editor().session.set_selection({s});
  auto props = parse_json(e->get_selected_vector_props_json());
  EXPECT_EQ(props["starPoints"].GetInt(), 7);
  // A star's read-out has `polySides` null but still carries the common keys listed below.
  EXPECT_TRUE(props["polySides"].IsNull());
  EXPECT_FALSE(props["isVector"].GetBool());
  for (const char* key : {"strokeEnabled", "strokeR", "strokeAlpha", "strokeWidth", "miterLimit", "dashPattern",
                          "cornerTL", "fillRule", "boolOp", "isEditingVector", "selectedHandleType"})
    EXPECT_TRUE(props.HasMember(key)) << key;
  e->editor().session.set_selection({l});
  props = parse_json(e->get_selected_vector_props_json());
  EXPECT_EQ(props["startArrow"].GetInt(), 2);
  EXPECT_EQ(props["strokeR"].GetInt(), 0);
  e->editor().session.set_selection({});
  // With nothing selected the read-out is the JSON literal null.
  EXPECT_EQ(e->get_selected_vector_props_json(), "null");
}

// Each shape kind converts to a vector with the same fill area and the expected number of curved
// segments. The box shrinks only where a shape does not fill it, and undo restores the kind.
TEST_F(Vector, ConvertToVectorKeepsEveryShapesLook) {
  const double pi = std::numbers::pi;
  struct Case {
    const char* name;
    NodeKind kind;
    // -1 marks a case whose area before conversion is not checked; 0 marks a line.
    double area;         // of the fill, before and after
    std::size_t curves;  // segments with handles after
  };
  node_kind::Rectangle rounded;
  rounded.corner_radius = 10;
  node_kind::Star star;
  star.data->points = 5;
  star.data->fill = SolidFill{Color{1, 0, 0, 1}};
  node_kind::Polygon polygon;
  polygon.data->fill = SolidFill{Color{0, 1, 0, 1}};
  node_kind::Line line;
  line.data->dx = 100, line.data->dy = 50;
  line.data->stroke.width = 4;
  const Case cases[] = {
      {"rectangle", node_kind::Rectangle{}, 100 * 80, 0},
      {"rounded rectangle", rounded, 100 * 80 - (4 - pi) * 100, 4},
      {"ellipse", node_kind::Ellipse{}, pi * 50 * 40, 4},
      {"polygon", polygon, -1, 0},
      {"star", star, -1, 0},
      {"line", line, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StableId id = add_node(*e, node_record(c.kind, c.name, 30, 40, 100, 80));
    const double before = fill_area(id);
    // Tolerance is 0.2% of the area plus 0.01, allowing for curve flattening.
    if (c.area >= 0) EXPECT_NEAR(before, c.area, c.area * 0.002 + 0.01);
    const std::array<double, 4> box = page_box(id);
    const std::size_t base = steps();
    e->editor().session.set_selection({id});
    e->convert_selected_to_vector();
    EXPECT_EQ(last_step(), "Convert to Vector");
    EXPECT_EQ(steps(), base + 1);
    ASSERT_TRUE(std::holds_alternative<node_kind::Vector>(node(id).kind));
    EXPECT_EQ(node(id).name, c.name);
    EXPECT_EQ(selected(), id);
    EXPECT_NEAR(fill_area(id), before, before * 0.002 + 0.01) << "the same filled area";
    const VectorData& v = network(id);
    std::size_t curves = 0;
    // Counts only segments with a non-zero start tangent.
    for (const VectorSegment& seg : v.segments) curves += seg.tangent_start != std::array<double, 2>{0, 0};
    EXPECT_EQ(curves, c.curves);
    if (c.area != 0) {
      // Closed shapes keep their colour; the box fits the curves (a polygon
      // or star does not reach every side of its box).
      const std::array<double, 4> after = page_box(id);
      for (int i = 0; i < 4; ++i) {
        // Left and top may not move out past the old box nor beyond the new right and bottom;
        // right and bottom may not move past the old box nor before the new left and top. So the
        // new box lies inside the old one.
        EXPECT_GE(after[i], i < 2 ? box[i] - 1e-6 : after[i - 2]);
        EXPECT_LE(after[i], i < 2 ? after[i + 2] : box[i] + 1e-6);
        if (c.area > 0) EXPECT_NEAR(after[i], box[i], 1e-6) << "a rectangle or ellipse fills its box";
      }
      EXPECT_TRUE(v.fill.has_value());
    } else {
      EXPECT_FALSE(v.fill.has_value()) << "a line fills nothing";
      ASSERT_TRUE(node(id).stroke);
      EXPECT_FLOAT_EQ(node(id).stroke->width, 4) << "the line's stroke is the vector's";
      EXPECT_NEAR(node(id).width, 100, 1e-9);
      EXPECT_NEAR(node(id).height, 50, 1e-9);
    }
    e->undo();
    // Undo restores the original kind; the variant index is the check.
    EXPECT_EQ(node(id).kind.index(), c.kind.index());
  }
  // A boolean group converts to its result, operands gone.
  const StableId a = add_rect(*e, "A", 0, 300, 300);
  const StableId b = add_rect(*e, "B", 0, 305, 300);
  e->editor().session.set_selection({a, b});
  ASSERT_TRUE(e->boolean_selected(0));
  const StableId group = selected();
  e->convert_selected_to_vector();
  // Converting a boolean group yields its computed result as one vector and drops the operand
  // children.
  EXPECT_NEAR(fill_area(group), 150, 1e-6);
  EXPECT_TRUE(e->editor().doc().node(e->editor().doc().find(group)).children.empty());

  // Nothing to convert: frames, text, vectors.
  const StableId frame = add_frame(*e, "F");
  // Neither a frame nor the vector the group has just become is convertible, so the whole call is
  // refused without a step.
  e->editor().session.set_selection({frame, group});
  expect_refused([&] { e->convert_selected_to_vector(); }, "select a shape to convert to a vector");
}

// Outlining turns a stroke into filled vector geometry. A filled shape keeps its body under a new
// outline node; a line is replaced in place, one loop per dash. A layer without a stroke is
// refused.
TEST_F(Vector, OutlineStrokeReplacesBareStrokesAndKeepsFilledBodies) {
  StrokeStyle stroke;
  stroke.width = 10;
  stroke.color = Color{0, 0.5f, 0, 1};
  node_kind::Rectangle rect;
  NodeSnapshotData filled = node_record(rect, "Filled", 100, 100, 100, 100);
  filled.stroke = stroke;
  const StableId body = add_node(*e, filled);
  e->editor().session.set_selection({body});
  e->outline_selected_stroke();
  EXPECT_EQ(last_step(), "Outline Stroke");
  const StableId outline = selected();
  ASSERT_NE(outline, body) << "a filled rectangle keeps its body";
  EXPECT_FALSE(node(body).stroke) << "its stroke became the outline";
  EXPECT_EQ(node(outline).index, node(body).index + 1) << "just above it";
  // A 10-wide centred stroke on a 100 square is a ring from 110 down to 90: 12100 − 8100 = 4000.
  EXPECT_NEAR(fill_area(outline), 110 * 110 - 90 * 90, 1);
  const VectorData& ring = network(outline);
  ASSERT_TRUE(ring.fill.has_value());
  EXPECT_FLOAT_EQ(ring.fill->color.g, 0.5f) << "filled with the stroke colour";
  EXPECT_FALSE(node(outline).stroke);
  // Half the stroke width lies outside the body, so the left edge moves from 100 to 95.
  EXPECT_NEAR(page_box(outline)[0], 95, 1e-6) << "the box takes the stroke's outer edge";
  e->undo();
  EXPECT_TRUE(node(body).stroke);
  // Undo removes the outline node entirely, so `find` no longer knows its id.
  EXPECT_EQ(e->editor().doc().find(outline), kNoSlot);

  // A line is nothing but its stroke: the outline takes its place. A dashed
  // one gives one piece per dash.
  struct LineCase {
    const char* dashes;
    double area;
    std::size_t loops;
  };
  // Solid: 100 long by 4 wide is 400 in one loop. Dashes of 10 on, 10 off over 100 give 5 dashes
  // of 10×4, which is 200 in 5 loops.
  const LineCase lines[] = {{"", 100 * 4, 1}, {"10 10", 5 * 10 * 4, 5}};
  for (const LineCase& c : lines) {
    SCOPED_TRACE(c.dashes);
    node_kind::Line line;
    line.data->stroke.width = 4;
    const StableId id = add_node(*e, node_record(line, "L", 100, 300, 100, 0));
    e->editor().session.set_selection({id});
    // Sets the stroke with the case's dash text before outlining.
    e->set_selected_stroke(true, 0, 0, 0, 1, 4, 0, 0, 0, 4, c.dashes, 0);
    e->outline_selected_stroke();
    EXPECT_EQ(selected(), id) << "the outline keeps the line's id";
    ASSERT_TRUE(std::holds_alternative<node_kind::Vector>(node(id).kind));
    EXPECT_NEAR(fill_area(id), c.area, 0.5);
    EXPECT_EQ(network(id).regions.at(0).loops.size(), c.loops);
  }

  // Two filled siblings at once: each outline lands just above its own node.
  const StableId lower = add_node(*e, filled);
  const StableId upper = add_node(*e, filled);
  e->editor().session.set_selection({lower, upper});
  e->outline_selected_stroke();
  const Document& doc = e->editor().doc();
  const auto& siblings = doc.node(doc.active_page().root).children;
  std::vector<bool> is_outline;
  for (std::uint32_t c : siblings)
    is_outline.push_back(doc.node(c).data.stable_id != lower && doc.node(c).data.stable_id != upper &&
                         std::holds_alternative<node_kind::Vector>(doc.node(c).data.kind));
  // Indexes are read after outlining, so the outline inserted above the lower node already counts
  // in the upper's index.
  const std::size_t at_lower = node(lower).index, at_upper = node(upper).index;
  // Guards the `is_outline` lookup above the upper node.
  ASSERT_LT(at_upper + 1, siblings.size());
  EXPECT_TRUE(is_outline[at_lower + 1]) << "an outline right above the lower node";
  EXPECT_TRUE(is_outline[at_upper + 1]) << "and above the upper one";

  node_kind::Ellipse plain;
  const StableId bare = add_node(*e, node_record(plain, "No stroke"));
  e->editor().session.set_selection({bare});
  // An ellipse with no stroke is refused, message checked, no step added.
  expect_refused([&] { e->outline_selected_stroke(); }, "select a layer with a stroke to outline");
}

// Stroke, corner-radius and fill-rule setters across mixed kinds: validation, clamping, dash
// parsing, what each kind takes, the read-out, and undo.
TEST_F(Vector, StrokeCornerAndFillRuleSetters) {
  node_kind::Rectangle rect;
  rect.corner_radius = 12;
  const StableId r = add_node(*e, node_record(rect, "R", 0, 0, 100, 100));
  node_kind::Line line;
  const StableId l = add_node(*e, node_record(line, "L"));
  node_kind::Star star;
  const StableId s = add_node(*e, node_record(star, "S"));
  const StableId v = add_vector(triangle());
  const StableId t = add_node(*e, node_record(node_kind::Text{}, "T"));
  e->editor().session.set_selection({r, l, s, v, t});
  const std::size_t base = steps();

  // A NaN colour channel or an infinite width is refused outright, not clamped.
  expect_refused([&] { e->set_selected_stroke(true, NAN, 0, 0, 1, 2, 0, 0, 0, 4, "", 0); },
                 "validation failed: invalid node stroke");
  expect_refused([&] { e->set_selected_stroke(true, 0, 0, 0, 1, INFINITY, 0, 0, 0, 4, "", 0); },
                 "validation failed: invalid node stroke");

  // Dash text: commas and any white space separate; what is not a length
  // of at least 0 is skipped; long patterns are cut to 32 entries.
  std::string many;
  for (int i = 1; i <= 40; ++i) many += std::to_string(i) + " ";
  struct Dash {
    std::string text;
    std::vector<float> pattern;
  };
  std::vector<float> first32;
  for (int i = 1; i <= 32; ++i) first32.push_back(static_cast<float>(i));
  // Dash cases: "dash" and -1 are skipped. An all-zero pattern comes out empty. 20000 is dropped,
  // so an upper bound applies as well. NaN and inf are skipped while 1e3 parses as 1000. Forty
  // entries are cut to the first 32.
  const Dash dashes[] = {
      {"4, 2 dash -1", {4, 2}},
      {"0 0", {}},
      {"4\u00a02\u30003", {4, 2, 3}},  // no-break and ideographic spaces
      {"3,,1\t20000 5", {3, 1, 5}},
      {"nan inf 1e3", {1000}},
      {many, first32},
  };
  for (const Dash& d : dashes) {
    SCOPED_TRACE(d.text);
    // Colour 2, -1, 0.5 clamps to 1, 0, 0.5. A miter limit of 500 comes out as 100, and a NaN dash
    // offset becomes 0.
    e->set_selected_stroke(true, 2, -1, 0.5f, 1, 3, 1, 2, 2, 500, d.text, NAN);
    const StrokeStyle& line_stroke = std::get<node_kind::Line>(node(l).kind).data->stroke;
    EXPECT_EQ(line_stroke.dash_pattern, d.pattern) << "a line's stroke is its kind's";
    ASSERT_TRUE(node(r).stroke);
    EXPECT_EQ(node(r).stroke->dash_pattern, d.pattern);
  }
  EXPECT_EQ(last_step(), "Set Stroke");
  const StrokeStyle& st = *node(s).stroke;
  EXPECT_EQ(st.color, (Color{1, 0, 0.5f, 1})) << "channels clamped";
  EXPECT_EQ(st.align, StrokeAlign::Inside);
  EXPECT_EQ(st.cap, StrokeCap::Square);
  EXPECT_EQ(st.join, StrokeJoin::Bevel);
  EXPECT_FLOAT_EQ(st.miter_limit, 100);
  EXPECT_FLOAT_EQ(st.dash_offset, 0) << "a non-finite offset is 0";
  // Text ignores the stroke even though it was selected with the others.
  EXPECT_FALSE(node(t).stroke) << "text takes no stroke";
  e->editor().session.set_selection({r});
  auto props = parse_json(e->get_selected_vector_props_json());
  EXPECT_EQ(props["strokeR"].GetInt(), 255);
  // A blue of 0.5 reads as 0.5 × 255 = 127.5, shown as 128.
  EXPECT_EQ(props["strokeB"].GetInt(), 128);
  EXPECT_EQ(std::string(props["dashPattern"].GetString()).substr(0, 9), "1, 2, 3, ");

  // Corner radii: negative and NaN count as 0; the rectangle's single radius
  // gives way to the four; a star takes the first.
  EXPECT_EQ(props["cornerTL"].GetDouble(), 12) << "a rectangle's own radius reads on every corner";
  e->editor().session.set_selection({r, s, v});
  // Negative and NaN corners count as 0, giving {4, 0, 0, 8}. The star takes only the first value,
  // 4.
  e->set_selected_corner_radii(4, -3, NAN, 8);
  EXPECT_EQ(last_step(), "Set Corner Radius");
  EXPECT_EQ(node(r).corner_radii, (CornerRadii{4, 0, 0, 8}));
  EXPECT_FLOAT_EQ(std::get<node_kind::Rectangle>(node(r).kind).corner_radius, 0);
  EXPECT_FLOAT_EQ(std::get<node_kind::Star>(node(s).kind).data->corner_radius, 4);
  EXPECT_EQ(node(v).corner_radii, CornerRadii{}) << "vectors round their vertices, not box corners";
  e->editor().session.set_selection({s});
  props = parse_json(e->get_selected_vector_props_json());
  EXPECT_EQ(props["cornerBR"].GetDouble(), 4);

  // Fill rule: the network and its regions, with a new geometry revision.
  const std::uint64_t revision = network(v).geometry_revision;
  e->editor().session.set_selection({v, r});
  e->set_selected_fill_rule(1);
  EXPECT_EQ(last_step(), "Set Fill Rule");
  EXPECT_EQ(network(v).fill_rule, FillRule::EvenOdd);
  EXPECT_EQ(network(v).regions[0].fill_rule, FillRule::EvenOdd);
  EXPECT_GT(network(v).geometry_revision, revision);
  const std::size_t now = steps();
  e->set_selected_fill_rule(1);
  EXPECT_EQ(steps(), now) << "no change, no step";
  // Any code other than 1, here 7, sets NonZero.
  e->set_selected_fill_rule(7);
  EXPECT_EQ(network(v).fill_rule, FillRule::NonZero) << "anything but 1 is NonZero";

  while (steps() > base) e->undo();
  EXPECT_FALSE(node(r).stroke);
  EXPECT_FLOAT_EQ(std::get<node_kind::Rectangle>(node(r).kind).corner_radius, 12);
}

}  // namespace
}  // namespace tavro
