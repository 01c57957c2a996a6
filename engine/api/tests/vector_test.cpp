// Vector paths through the engine: the Pen and Pencil driven by pointer
// scripts, vector-edit mode's points and handles, the parametric setters
// and the vector read-out, with the history steps they make.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tavro/app/vector.h"
#include "tavro/geometry/outline.h"
#include "test_support.h"

namespace tavro {
namespace {

using namespace tavro::testing;

class Vector : public ::testing::Test {
 protected:
  void SetUp() override {
    // Screen and document coordinates coincide.
    e->editor().viewport.camera.x = 400;
    e->editor().viewport.camera.y = 300;
    e->set_editor_view_options(false, 16, false, false, true);
  }

  void tool(Tool t) { e->set_tool(static_cast<std::uint32_t>(t)); }
  void click(double x, double y, bool shift = false, bool alt = false) {
    e->on_pointer_down(x, y, 0, false, shift, alt);
    e->on_pointer_up();
  }
  // A press at `from`, moves in steps of at most 2 pixels through `path`,
  // and a release.
  void drag(std::initializer_list<std::array<double, 2>> path, bool shift = false, bool alt = false) {
    auto it = path.begin();
    double x = (*it)[0], y = (*it)[1];
    e->on_pointer_down(x, y, 0, false, shift, alt);
    for (++it; it != path.end(); ++it) {
      const double tx = (*it)[0], ty = (*it)[1];
      const int steps = std::max(1, static_cast<int>(std::ceil(std::hypot(tx - x, ty - y) / 2)));
      for (int i = 1; i <= steps; ++i)
        e->on_pointer_move(x + (tx - x) * i / steps, y + (ty - y) * i / steps, shift, alt);
      x = tx, y = ty;
    }
    e->on_pointer_up();
  }
  const NodeSnapshotData& node(StableId id) { return e->editor().doc().node(e->editor().doc().find(id)).data; }
  const VectorData& network(StableId id) { return *std::get<node_kind::Vector>(node(id).kind).data; }
  StableId selected() { return e->editor().session.selection().empty() ? 0 : e->editor().session.selection()[0]; }
  std::string last_step() {
    const auto& undo = e->editor().session.undo_entries();
    return undo.empty() ? "" : undo.back().label;
  }
  std::size_t steps() { return e->editor().session.undo_count(); }
  std::size_t page_nodes() { return e->editor().doc().node(e->editor().doc().active_page().root).children.size(); }
  // A vertex's position in document units.
  std::array<double, 2> at(StableId id, const VectorVertex& v) {
    double x, y;
    e->editor().doc().world_matrix(e->editor().doc().find(id)).apply(v.x, v.y, x, y);
    return {x, y};
  }
  StableId add_vector(VectorData v, double x = 100, double y = 100) {
    node_kind::Vector k;
    *k.data = std::move(v);
    return add_node(*e, node_record(k, "V", x, y, 100, 100));
  }
  // A closed triangle with a smooth-handled top vertex.
  static VectorData triangle() {
    VectorData v;
    v.vertices = {{0, 50, 0, HandleType::Symmetric}, {1, 100, 100}, {2, 0, 100}};
    v.segments = {{0, 0, 1, {20, 0}, {0, 0}}, {1, 1, 2}, {2, 2, 0, {0, 0}, {-20, 0}}};
    v.regions = {VectorRegion{FillRule::NonZero, {{0, 1, 2}}}};
    v.next_vertex_id = 3;
    v.next_segment_id = 3;
    return v;
  }

  std::unique_ptr<TavroEngine> e = TavroEngine::create(800, 600, 1);
};

TEST_F(Vector, PenClicksAndDragsBuildAClosedPath) {
  tool(Tool::Pen);
  click(100, 100);
  click(300, 100);
  // A drag from the third point pulls out mirrored handles.
  drag({{300, 300}, {360, 300}});
  EXPECT_TRUE(e->editor().vector.pen.has_value());
  EXPECT_EQ(page_nodes(), 0u) << "nothing is in the document while drawing";
  click(102, 99);  // within 10 pixels of the first point: closes
  ASSERT_EQ(page_nodes(), 1u);
  EXPECT_FALSE(e->editor().vector.pen.has_value());
  EXPECT_EQ(last_step(), "Create Vector Path");
  EXPECT_EQ(steps(), 1u);
  const StableId id = selected();
  EXPECT_EQ(node(id).name, "Vector 1");
  const VectorData& v = network(id);
  ASSERT_EQ(v.vertices.size(), 3u);
  ASSERT_EQ(v.segments.size(), 3u) << "a closing segment";
  ASSERT_EQ(v.regions.size(), 1u);
  EXPECT_EQ(v.regions[0].loops[0], (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(v.vertices[2].handle_type, HandleType::Symmetric);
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
  e->undo();
  EXPECT_EQ(page_nodes(), 0u);
}

TEST_F(Vector, PenOpenPathsShiftAndAltAndTooFewPoints) {
  tool(Tool::Pen);
  click(100, 100);
  e->complete_pen_path(false);
  EXPECT_EQ(page_nodes(), 0u) << "one point makes nothing";
  EXPECT_EQ(steps(), 0u);

  click(100, 100);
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
  EXPECT_EQ(v.segments[1].tangent_end, (std::array<double, 2>{0, 0})) << "Alt leaves the incoming handle";

  // Changing the tool keeps a path in progress.
  click(500, 500);
  click(550, 500);
  tool(Tool::Select);
  EXPECT_EQ(page_nodes(), 2u);
  EXPECT_EQ(node(selected()).name, "Vector 2");
}

TEST_F(Vector, PencilSimplifiesAndPicksSmoothOrCornerPoints) {
  tool(Tool::Pencil);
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
  for (int i = 0; i <= 60; ++i) {
    const double a = 3.14159 * i / 60;
    arc.push_back({400 + 150 * std::cos(a), 400 - 150 * std::sin(a)});
  }
  e->on_pointer_down(arc[0][0], arc[0][1], 0, false, false, false);
  for (const auto& p : arc) e->on_pointer_move(p[0], p[1], false, false);
  e->on_pointer_up();
  const VectorData& v = network(selected());
  ASSERT_GT(v.vertices.size(), 3u);
  for (std::size_t i = 1; i + 1 < v.vertices.size(); ++i) {
    EXPECT_EQ(v.vertices[i].handle_type, HandleType::Smooth) << i;
    const VectorSegment& in = v.segments[i - 1];
    const VectorSegment& out = v.segments[i];
    EXPECT_NEAR(in.tangent_end[0] * out.tangent_start[1] - in.tangent_end[1] * out.tangent_start[0], 0, 1e-6)
        << "handles on one line";
  }
  EXPECT_EQ(steps(), 3u);
  // Escape drops a stroke in progress.
  e->on_pointer_down(10, 10, 0, false, false, false);
  e->on_pointer_move(60, 10, false, false);
  EXPECT_TRUE(e->cancel_interaction());
  e->on_pointer_up();
  EXPECT_EQ(page_nodes(), 3u);
}

TEST(Simplify, RamerDouglasPeucker) {
  using Pts = std::vector<std::array<double, 2>>;
  struct Case {
    const char* name;
    Pts in, out;
  };
  const Case cases[] = {
      {"two points stay", {{0, 0}, {5, 5}}, {{0, 0}, {5, 5}}},
      {"a near-line collapses", {{0, 0}, {10, 1}, {20, -1}, {30, 0}}, {{0, 0}, {30, 0}}},
      {"a corner stays", {{0, 0}, {10, 0}, {20, 0}, {20, 10}, {20, 20}}, {{0, 0}, {20, 0}, {20, 20}}},
      {"a zero-length span measures to its start", {{0, 0}, {0, 5}, {0, 0}}, {{0, 0}, {0, 5}, {0, 0}}},
      {"points beyond a segment's end measure to the end", {{0, 0}, {13, 0}, {10, 0}}, {{0, 0}, {13, 0}, {10, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(app::simplify_polyline(c.in, 2.0), c.out) << c.name;
}

TEST_F(Vector, EditModePicksDragsAndChangesPoints) {
  const StableId id = add_vector(triangle());
  const std::size_t base = steps();
  e->editor().session.set_selection({});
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
  drag({{170, 100}, {150, 70}});
  const VectorData& v = network(id);
  EXPECT_NEAR(v.segments[0].tangent_start[0], 0, 1e-9);
  EXPECT_NEAR(v.segments[0].tangent_start[1], -30, 1e-9);
  EXPECT_NEAR(v.segments[2].tangent_end[1], 30, 1e-9) << "mirrored";

  // Corner type drops the handles; nudging and deleting points.
  EXPECT_TRUE(e->vector_set_selected_handle_type(0));
  EXPECT_EQ(last_step(), "Set Anchor Type");
  EXPECT_EQ(network(id).segments[0].tangent_start, (std::array<double, 2>{0, 0}));
  EXPECT_TRUE(e->vector_nudge_selected_vertices(0, -10));
  EXPECT_EQ(last_step(), "Nudge Vector Points");
  p = at(id, network(id).vertices[0]);
  EXPECT_NEAR(p[1], 90, 1e-9);
  EXPECT_NEAR(node(id).transform.y, 90, 1e-9) << "the box follows the top point";
  EXPECT_TRUE(e->vector_delete_selected_vertices());
  EXPECT_EQ(last_step(), "Delete Vector Points");
  EXPECT_EQ(network(id).vertices.size(), 2u);
  EXPECT_EQ(network(id).segments.size(), 1u);
  EXPECT_TRUE(network(id).regions.empty()) << "the broken loop leaves its region";
  EXPECT_FALSE(e->vector_delete_selected_vertices()) << "nothing selected any more";
  EXPECT_TRUE(e->vector_select_all_vertices());
  EXPECT_EQ(parse_json(e->get_selected_vector_props_json())["selectedVertexCount"].GetInt(), 2);

  // Undo walks back through each step to the original triangle.
  while (steps() > base) e->undo();
  EXPECT_EQ(network(id).vertices.size(), 3u);
  EXPECT_EQ(network(id).segments[0].tangent_start, (std::array<double, 2>{20, 0}));
  EXPECT_TRUE(e->cancel_interaction()) << "Escape leaves the mode";
  EXPECT_FALSE(e->is_vector_editing());
}

TEST_F(Vector, EscapeDuringAPointDragRollsItBack) {
  const StableId id = add_vector(triangle());
  e->editor().session.set_selection({id});
  ASSERT_TRUE(e->enter_vector_edit_mode());
  const std::size_t base = steps();
  e->on_pointer_down(200, 200, 0, false, false, false);
  e->on_pointer_move(260, 260, false, false);
  EXPECT_NEAR(at(id, network(id).vertices[1])[0], 260, 1e-9);
  EXPECT_TRUE(e->cancel_interaction());
  e->on_pointer_up();
  EXPECT_NEAR(at(id, network(id).vertices[1])[0], 200, 1e-9);
  EXPECT_NEAR(node(id).width, 100, 1e-9);
  EXPECT_EQ(steps(), base);
  EXPECT_TRUE(e->is_vector_editing()) << "the first Escape ends the drag only";
}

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
  EXPECT_NEAR(node(id).width, 150, 1e-9);
  const auto& op = *std::get<node_kind::BooleanOp>(node(id).kind).data;
  EXPECT_EQ(op.operation, BooleanOperation::Subtract);
  EXPECT_FLOAT_EQ(op.fill->color.b, 1.0f) << "the first selected node's fill";
  EXPECT_FALSE(node(id).stroke) << "b had no stroke";
  EXPECT_NEAR(at(b, {0, 0, 0}).front(), 150, 1e-9) << "the operands stay where they were";

  // The result: b less a, 10000 - 2500.
  const auto& result = e->editor().vector.booleans.get(doc, slot);
  ASSERT_TRUE(result.error.empty()) << result.error;
  double area = 0;
  for (std::size_t i = 0; i < result.outline.size(); ++i) area += geometry::signed_area(result.outline.contour(i));
  EXPECT_NEAR(std::fabs(area), 7500, 1);
  // A click on what an operand covers selects the boolean node.
  e->editor().session.set_selection({});
  click(240, 240);
  EXPECT_EQ(selected(), id);

  EXPECT_TRUE(e->flatten_selected());
  EXPECT_EQ(last_step(), "Flatten Boolean");
  EXPECT_EQ(selected(), id);
  const VectorData& v = network(id);
  ASSERT_EQ(v.regions.size(), 1u);
  EXPECT_EQ(v.vertices.size(), 6u) << "an L-shaped outline";
  EXPECT_TRUE(doc.node(doc.find(id)).children.empty());
  EXPECT_FALSE(e->flatten_selected()) << "a vector is not a boolean node";
  e->undo();
  EXPECT_EQ(doc.node(doc.find(id)).children.size(), 2u);
  e->undo();
  EXPECT_EQ(steps(), base);
  EXPECT_EQ(doc.node(doc.find(a)).parent, doc.active_page().root);
}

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
  e->set_selected_star_params(7, 0.99f);
  EXPECT_EQ(last_step(), "Set Star Parameters");
  const auto& sd = *std::get<node_kind::Star>(node(s).kind).data;
  EXPECT_EQ(sd.points, 7u);
  EXPECT_FLOAT_EQ(sd.inner_radius_ratio, 0.95f) << "clamped";
  e->set_selected_polygon_sides(8);
  EXPECT_EQ(std::get<node_kind::Polygon>(node(p).kind).data->sides, 8u);
  e->set_selected_line_arrows(2, 1);
  EXPECT_EQ(std::get<node_kind::Line>(node(l).kind).data->start_arrow, ArrowHead::OpenArrow);
  EXPECT_EQ(steps(), base + 3);
  e->set_selected_polygon_sides(8);
  EXPECT_EQ(steps(), base + 3) << "no change, no step";

  e->editor().session.set_selection({s});
  auto props = parse_json(e->get_selected_vector_props_json());
  EXPECT_EQ(props["starPoints"].GetInt(), 7);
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
  EXPECT_EQ(e->get_selected_vector_props_json(), "null");
}

}  // namespace
}  // namespace tavro
