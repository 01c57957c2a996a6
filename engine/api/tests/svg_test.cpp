// SVG through the engine: an imported drawing becomes selected Vector and
// Group layers in one undoable step (or nothing, with the reader's
// message), gradients become gradient fills in the layer's box, and layers
// export as SVG text that imports again to the same geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_support.h"

namespace tavro {
namespace {

using namespace tavro::testing;

// Each test gets its own engine. The helpers read the editor's document and session at call time,
// so every check sees the state after the latest command.
class Svg : public ::testing::Test {
 protected:
  const Document& doc() { return e->editor().doc(); }
  // Resolves the StableId to its slot with find, then returns that node's snapshot data.
  const NodeSnapshotData& node(StableId id) { return doc().node(doc().find(id)).data; }
  std::vector<StableId> selection() { return e->editor().session.selection(); }
  std::size_t steps() { return e->editor().session.undo_count(); }
  // Counts the direct children of the active page's root. That is the number of top-level layers,
  // used to check undo, deletion and refused imports.
  std::size_t top_level_count() { return doc().node(doc().active_page().root).children.size(); }

  std::unique_ptr<TavroEngine> e = TavroEngine::create(800, 600, 1);
};

// A group with opacity holds a circle and a check-mark path. A red rect sits outside the viewBox
// at x = 30, and a script element is reported as unsupported instead of imported.
constexpr const char* kIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
    "<g id=\"badge\" opacity=\"0.5\"><circle cx=\"12\" cy=\"12\" r=\"10\" fill=\"#3366ff\"/>"
    "<path d=\"M7 12 L11 16 L17 8\" fill=\"none\" stroke=\"white\" stroke-width=\"2\"/></g>"
    "<rect x=\"30\" y=\"2\" width=\"8\" height=\"4\" fill=\"red\"/><script>x()</script></svg>";

TEST_F(Svg, ImportMakesSelectedLayersInOneStep) {
  const std::size_t before = steps();
  const auto out = parse_json(e->import_svg(kIcon));
  // Four nodes: the group, its circle and path, and the rect. The script adds none.
  EXPECT_EQ(out["importedNodes"].GetInt(), 4);
  ASSERT_EQ(out["unsupported"].Size(), 1u);
  EXPECT_STREQ(out["unsupported"][0].GetString(), "<script> blocked for security");
  EXPECT_EQ(steps(), before + 1);
  EXPECT_EQ(e->editor().session.undo_entries().back().label, "Import SVG");
  // Only the top-level layers are selected, in document order: the group first, then the rect.
  ASSERT_EQ(selection().size(), 2u);
  const NodeSnapshotData& group = node(selection()[0]);
  EXPECT_EQ(group.name, "badge");
  EXPECT_TRUE(std::holds_alternative<node_kind::Group>(group.kind));
  EXPECT_FLOAT_EQ(group.opacity, 0.5f);
  // The group's box is its children's union. The circle at 12 with r = 10 spans 2..22 and contains
  // the path's 7..17 by 8..16, so x is 2 and width is 20.
  EXPECT_NEAR(group.transform.x, 2, 1e-9);
  EXPECT_NEAR(group.width, 20, 1e-9);
  // Children sit in the group's coordinates; the stroke keeps its colour.
  const Node& g = doc().node(doc().find(group.stable_id));
  ASSERT_EQ(g.children.size(), 2u);
  const NodeSnapshotData& check = doc().node(g.children[1]).data;
  // The path's minimum point (7, 8), less the group origin (2, 2), gives (5, 6).
  EXPECT_NEAR(check.transform.x, 5, 1e-9);
  EXPECT_NEAR(check.transform.y, 6, 1e-9);
  ASSERT_TRUE(check.stroke);
  // A "white" stroke has a red channel of 1.0.
  EXPECT_EQ(check.stroke->color.r, 1.0f);
  // fill="none" leaves the Vector data with no fill at all.
  EXPECT_FALSE(std::get<node_kind::Vector>(check.kind).data->fill);
  // World bounds add the group offset back, giving the drawing's own numbers: x from 7 and y up to
  // 16.
  const Rect world = doc().world_bounds(g.children[1]);
  EXPECT_NEAR(world.min_x, 7, 1e-9);
  EXPECT_NEAR(world.max_y, 16, 1e-9);
  const NodeSnapshotData& rect = node(selection()[1]);
  EXPECT_EQ(std::get<node_kind::Vector>(rect.kind).data->fill->color.r, 1.0f);
  EXPECT_NEAR(rect.transform.x, 30, 1e-9);

  // One undo takes back the single step, so every imported layer goes at once.
  ASSERT_TRUE(e->undo());
  EXPECT_EQ(top_level_count(), 0u);
}

TEST_F(Svg, RefusedDocumentsChangeNothing) {
  // This layer is its own step, so `before` is read after it. The count of 1 later shows that
  // refused imports neither add nor remove layers.
  add_rect(*e, "kept");
  const std::size_t before = steps();
  const std::pair<const char*, const char*> cases[] = {
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 0 Q\"/></svg>",
       "Invalid SVG path syntax: missing arguments of 'Q' at offset 6"},
      {"<html/>", "Root element is not <svg>"},
      {"<svg", "Invalid SVG XML: unclosed token at line 1, column 1"},
  };
  for (const auto& [text, message] : cases) {
    try {
      e->import_svg(text);
      // Reached only if import_svg returned instead of throwing.
      ADD_FAILURE() << text;
    } catch (const std::exception& err) {
      EXPECT_EQ(std::string(err.what()), message);
    }
  }
  EXPECT_EQ(steps(), before);
  EXPECT_EQ(top_level_count(), 1u);
  // A drawing of nothing records nothing.
  EXPECT_EQ(
      parse_json(e->import_svg("<svg xmlns=\"http://www.w3.org/2000/svg\"><title>x</title></svg>"))["importedNodes"]
          .GetInt(),
      0);
  EXPECT_EQ(steps(), before);
}

TEST_F(Svg, GradientsBecomeFillsInTheLayersBox) {
  // x1 = 0, x2 = 1 with SVG's default y1 = y2 = 0 gives a horizontal gradient in the shape's own
  // box.
  e->import_svg(
      "<svg xmlns=\"http://www.w3.org/2000/svg\"><linearGradient id=\"g\" x1=\"0\" x2=\"1\">"
      "<stop offset=\"0\" stop-color=\"red\"/><stop offset=\"1\" stop-color=\"blue\"/></linearGradient>"
      "<rect x=\"100\" y=\"100\" width=\"50\" height=\"20\" fill=\"url(#g)\" stroke=\"black\"/></svg>");
  // The rect is the only imported layer, so it is the first selected.
  const NodeSnapshotData& d = node(selection().at(0));
  ASSERT_TRUE(d.appearance);
  ASSERT_EQ(d.appearance->fills.size(), 1u);
  const GradientData& g = std::get<fill_kind::Gradient>(d.appearance->fills[0].kind).gradient;
  // The ends are stored relative to the layer's box (0..1), not in page units (100..150).
  EXPECT_NEAR(g.start[0], 0, 1e-6);
  EXPECT_NEAR(g.start[1], 0, 1e-6);
  EXPECT_NEAR(g.end[0], 1, 1e-6);
  ASSERT_EQ(d.appearance->strokes.size(), 1u);  // the solid stroke joins the list
  // "black" has a red channel of 0.
  EXPECT_EQ(std::get<stroke_paint::Solid>(d.appearance->strokes[0].paint).color.r, 0.0f);
}

TEST_F(Svg, ExportWritesRectsPathsAndTheTextWarning) {
  node_kind::Text text;
  text.data->content = "hi";
  // A 40 x 20 text node at the origin. Export skips it, but it still counts toward the viewBox.
  add_node(*e, node_record(text, "Label", 0, 0, 40, 20));
  // Parent 0 means the page root. The rect is placed at (10, 20) with node_record's default 10 x
  // 10 size.
  const StableId rect = add_rect(*e, "Box", 0, 10, 20);
  e->select_all();
  const auto out = parse_json(e->export_selected_svg());
  const std::string svg = out["svg"].GetString();
  // Numbers are written with three decimals, and placement is a matrix transform. The 0.5 grey of
  // add_rect comes out as #808080.
  EXPECT_NE(svg.find("<rect width=\"10.000\" height=\"10.000\" fill=\"#808080\" opacity=\"1.000\" "
                     "transform=\"matrix(1.000,0.000,0.000,1.000,10.000,20.000)\"/>"),
            std::string::npos)
      << svg;
  // A Rectangle is written as a rect, not a path.
  EXPECT_EQ(svg.find("<path"), std::string::npos);
  ASSERT_EQ(out["warnings"].Size(), 1u);
  EXPECT_STREQ(out["warnings"][0].GetString(), "Text nodes were skipped (text-to-SVG deferred)");
  // The viewBox is the union of the whole selection, text included: 0..40 by 0..20 and 10..20 by
  // 20..30 give 0 0 40 30.
  EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0.000 0.000 40.000 30.000\""));
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  // Exporting only the rect has no text to skip, so there are no warnings.
  EXPECT_EQ(parse_json(e->export_node_svg(sid(rect)))["warnings"].Size(), 0u);

  // A malformed id and a well-formed id that names no node fail with different messages.
  const std::pair<std::string, std::string> failures[] = {
      {"nonsense", "invalid stable id: nonsense"},
      {sid(rect + 12345), "node not found on active page"},
  };
  for (const auto& [id, message] : failures) {
    try {
      e->export_node_svg(id);
      ADD_FAILURE() << id;
    } catch (const std::exception& err) {
      EXPECT_EQ(std::string(err.what()), message);
    }
  }
  // With an empty selection, export throws instead of returning an empty drawing.
  e->clear_selection();
  try {
    e->export_selected_svg();
    ADD_FAILURE();
  } catch (const std::exception& err) {
    EXPECT_STREQ(err.what(), "Nothing to export");
  }
}

TEST_F(Svg, ImportExportImportKeepsTheGeometry) {
  e->import_svg(
      "<svg xmlns=\"http://www.w3.org/2000/svg\"><g transform=\"rotate(20 50 50)\">"
      "<path d=\"M10 10 C 40 0 60 40 30 55 L 12.5 40 Z\" fill=\"#204080\"/>"
      "<ellipse cx=\"80\" cy=\"30\" rx=\"12\" ry=\"6\" stroke=\"#000\" stroke-width=\"1.5\" fill=\"none\"/></g>"
      "<polyline points=\"0 90 20 70 40 90\" fill=\"none\" stroke=\"red\"/></svg>");
  // Collects the world bounds of each Vector layer in visit order and skips Group layers. The
  // comparison below pairs layers by that order.
  const auto bounds_of_page = [&] {
    std::vector<Rect> out;
    doc().visit_records(doc().active_page(), [&](const NodeSnapshotData& d) {
      if (std::holds_alternative<node_kind::Vector>(d.kind)) out.push_back(doc().world_bounds(doc().find(d.stable_id)));
    });
    return out;
  };
  const std::vector<Rect> first = bounds_of_page();
  // The path, the ellipse and the polyline.
  ASSERT_EQ(first.size(), 3u);
  // The import selected its top-level layers: the group and the polyline.
  ASSERT_EQ(selection().size(), 2u);
  const std::string svg = parse_json(e->export_selected_svg())["svg"].GetString();
  // Emptying the page first means the second collection sees only the re-imported layers.
  e->delete_selected();
  EXPECT_EQ(top_level_count(), 0u);
  EXPECT_EQ(parse_json(e->import_svg(svg))["importedNodes"].GetInt(), 3);
  const std::vector<Rect> second = bounds_of_page();
  ASSERT_EQ(second.size(), 3u);
  // Export writes three decimals, so bounds are compared to within 0.001.
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_NEAR(first[i].min_x, second[i].min_x, 0.001);
    EXPECT_NEAR(first[i].min_y, second[i].min_y, 0.001);
    EXPECT_NEAR(first[i].max_x, second[i].max_x, 0.001);
    EXPECT_NEAR(first[i].max_y, second[i].max_y, 0.001);
  }
}

}  // namespace
}  // namespace tavro
