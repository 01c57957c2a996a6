// Every delta operation undoes exactly: apply, apply the inverse, and the
// document is back as it was.
#include <gtest/gtest.h>

#include "tavro/history/apply.h"

namespace tavro {
namespace {

// Builds a node record placed under `parent` at sibling position `index`, always sized 40 by 30,
// with every other field left at its default. Parents are named by stable id, so a record can
// refer to a node created earlier in the same batch, as the frame's children do below.
NodeSnapshotData rec(StableId id, StableId parent, std::uint32_t index, NodeKind kind, std::string name) {
  NodeSnapshotData d;
  d.stable_id = id;
  d.parent_stable_id = parent;
  d.index = index;
  d.name = std::move(name);
  d.kind = std::move(kind);
  d.width = 40;
  d.height = 30;
  return d;
}

// Shared starting document: a frame 10 holding rectangles 11 ("A") and 12 ("B"), then text 13,
// vector 14 and instance 15 under the root, a guide 70, a second page 80 with one rectangle, and
// registered definitions 500, 510, 520, 530 and 540. The definition members keep the exact values
// that were registered, so Unregister and Update operations can quote them as their old values.
class InverseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `page` is read here, before the second page is inserted; every node operation in the tests
    // addresses nodes through this id.
    doc.reset_new("Doc");
    page = doc.active_page().id;
    // Records name their parent by stable id, so the root's stable id is needed to place nodes
    // directly under the page root.
    const StableId root = doc.node(doc.active_page().root).data.stable_id;
    node_kind::Rectangle rect;
    rect.fill.color = Color{1, 0, 0, 1};
    node_kind::Frame frame;
    frame.fill = SolidFill{Color{1, 1, 1, 1}};
    node_kind::Text text;
    text.data->content = "Hello";
    node_kind::Vector vec;
    vec.data->vertices.push_back(VectorVertex{1, 0, 0, HandleType::Corner, 0});
    node_kind::Instance inst;
    inst.data->component_id = 500;
    // The frame's record comes before its two children, and the indices 0 to 3 order the root's
    // children: frame, text, vector, instance. The Reparent sample relies on this when it moves
    // node 11 to root index 4, after these four.
    doc.insert_subtree(doc.active_page(), {rec(10, root, 0, frame, "Frame"), rec(11, 10, 0, rect, "A"),
                                           rec(12, 10, 1, rect, "B"), rec(13, root, 1, text, "Text"),
                                           rec(14, root, 2, vec, "Vector"), rec(15, root, 3, inst, "Instance")});
    // Guide 70 is vertical at position 5. MoveGuide's old position 5 and RemoveGuide's record in
    // the first test repeat these values.
    doc.active_page().guides.push_back(CustomGuide{70, GuideAxis::Vertical, 5});
    // The second page gives DeletePage a real page to remove, and gives the failure test a node id
    // (11) that exists but sits on a different page.
    PageBackup second;
    second.page_id = 80;
    second.name = "Second";
    second.index = 1;
    second.root_stable_id = 81;
    second.nodes.push_back(rec(82, 81, 0, rect, "On second"));
    doc.insert_page(second, 1);
    component.id = 500;
    component.name = "Button";
    component.source_page = page;
    component.source_node = 10;
    // The definitions are registered through `apply_op`, the same path the operations under test
    // take. Component 500 points at frame 10, and the text of variable 530 ties it to collection
    // 520.
    apply_op(doc, op::RegisterComponent{component});
    set.id = 510;
    set.name = "Buttons";
    apply_op(doc, op::RegisterComponentSet{set});
    collection.id = 520;
    collection.name = "Colors";
    apply_op(doc, op::RegisterVariableCollection{collection});
    variable.id = 530;
    variable.name = "Primary";
    variable.collection_id = 520;
    apply_op(doc, op::RegisterVariable{variable});
    style.id = 540;
    style.name = "Heading";
    apply_op(doc, op::RegisterStyle{style});
  }

  // Resolves a stable id to the node's current record. The tests take old values from it, so those
  // values match the document exactly.
  const NodeSnapshotData& data(StableId id) { return doc.node(doc.find(id)).data; }

  Document doc;
  PageId page = 0;
  ComponentDef component;
  ComponentSetDef set;
  VariableCollectionDef collection;
  VariableDef variable;
  StyleDef style;
};

// Each operation is undone before the next one runs, so every sample starts from the fixture's
// state. This is why the old values can be written against the fixture, for example SetName's "A"
// for node 11 or SetFrameClip's `true` for frame 10.
TEST_F(InverseTest, EveryOperationIsUndoneByItsInverse) {
  Transform2D moved;
  moved.x = 9;
  moved.rotation = 0.5;
  // Current text, vector and instance payloads are copied as old values. Each copy is then
  // changed, so the new value really differs and the "changed nothing" check can pass.
  TextData text = *std::get<node_kind::Text>(data(13).kind).data;
  TextData text2 = text;
  text2.content = "Bye";
  VectorData vec = *std::get<node_kind::Vector>(data(14).kind).data;
  VectorData vec2 = vec;
  vec2.vertices.push_back(VectorVertex{2, 5, 5, HandleType::Smooth, 1});
  vec2.geometry_revision = 3;
  InstanceData inst = *std::get<node_kind::Instance>(data(15).kind).data;
  InstanceData inst2 = inst;
  inst2.override_revision = 4;
  StrokeStyle stroke;
  stroke.width = 3;
  NodeAppearance appearance;
  appearance.fills.push_back(FillPaint{});
  LayoutContainerConfig layout;
  ChildLayoutConfig child;
  NodeConstraints constraints;
  PageBackup third;
  third.page_id = 90;
  third.name = "Third";
  third.index = 2;
  third.root_stable_id = 91;
  // `component2` moves the component's source to node 11. `new_component` takes the unused id 600
  // so that registering it does not collide with 500.
  ComponentDef component2 = component;
  component2.name = "Button 2";
  component2.source_node = 11;
  ComponentDef new_component = component;
  new_component.id = 600;
  new_component.source_node = 12;
  ComponentSetDef set2 = set;
  set2.name = "Renamed";
  VariableCollectionDef collection2 = collection;
  collection2.name = "Palette";
  VariableDef variable2 = variable;
  variable2.name = "Secondary";
  StyleDef style2 = style;
  style2.name = "Body";
  // One mode assignment, collection 520 to mode 521. The same value is reused for the node, page
  // and document scopes.
  ModeAssignments modes{{520, 521}};

  // The list is built once, before the loop. `flatten_subtree`, `flatten_page` and `data(11)`
  // therefore capture the fixture's state. That state stays valid for every element only because
  // each operation is reverted before the next.
  const std::vector<DeltaOp> ops{
      op::CreateSubtree{page, SubtreeBackup{{rec(20, 10, 1, node_kind::Ellipse{}, "New")}}},
      op::DeleteSubtree{page, SubtreeBackup{doc.flatten_subtree(doc.find(10))}},
      op::SetTransform{page, 11, data(11).transform, moved},
      op::SetGeometry{page, 11, 40, 30, 50, 60},
      op::SetName{page, 11, "A", "Renamed"},
      op::SetVisible{page, 11, true, false},
      op::SetLocked{page, 11, false, true},
      op::SetOpacity{page, 11, 1.0f, 0.25f},
      op::SetFillColor{page, 11, Color{1, 0, 0, 1}, Color{0, 0, 1, 1}},
      op::SetFillColor{page, 10, Color{1, 1, 1, 1}, std::nullopt},
      op::SetFrameClip{page, 10, true, false},
      op::Reparent{page, 11, 10, 0, doc.node(doc.active_page().root).data.stable_id, 4, data(11).transform, moved},
      op::Reorder{page, 11, 0, 1},
      op::CreatePage{third},
      op::DeletePage{doc.flatten_page(*doc.find_page(80))},
      op::RenamePage{page, "Page 1", "Cover"},
      op::ReorderPage{page, 0, 1},
      op::AddGuide{page, CustomGuide{71, GuideAxis::Horizontal, 3}},
      op::MoveGuide{page, 70, 5, 50},
      op::RemoveGuide{page, CustomGuide{70, GuideAxis::Vertical, 5}},
      op::SetTextData{page, 13, text, text2},
      op::SetVectorData{page, 14, vec, vec2},
      op::SetStroke{page, 11, {}, stroke},
      op::SetCornerRadii{page, 11, CornerRadii{}, CornerRadii{1, 2, 3, 4}},
      op::SetNodeKind{page, 11, data(11).kind, node_kind::Ellipse{}},
      op::SetAppearance{page, 11, {}, appearance},
      op::SetMask{page, 11, false, MaskKind::Alpha, true, MaskKind::Vector},
      op::SetLayout{page, 10, {}, layout},
      op::SetChildLayout{page, 11, {}, child},
      op::SetConstraints{page, 11, {}, constraints},
      op::SetLayoutGrids{page, 10, {}, {VisualLayoutGrid{}}},
      op::SetNodeComponentMeta{page, 10, {}, {}, 600, 510},
      op::RegisterComponent{new_component},
      op::UnregisterComponent{500, component},
      op::UpdateComponentDef{500, component, component2},
      op::RegisterComponentSet{ComponentSetDef{.id = 611, .name = "Other"}},
      op::UnregisterComponentSet{510, set},
      op::UpdateComponentSetDef{510, set, set2},
      op::SetInstanceData{page, 15, inst, inst2},
      op::RegisterVariableCollection{VariableCollectionDef{.id = 621, .name = "More"}},
      op::UnregisterVariableCollection{520, collection},
      op::UpdateVariableCollection{520, collection, collection2},
      op::RegisterVariable{VariableDef{.id = 631, .name = "Other", .collection_id = 520}},
      op::UnregisterVariable{530, variable},
      op::UpdateVariable{530, variable, variable2},
      op::SetNodeVariableBindings{page, 11, {}, {VariableBinding{variable_binding_target::Opacity{}, 530}}},
      op::SetNodeModeAssignments{page, 11, {}, modes},
      op::SetPageModeAssignments{page, {}, modes},
      op::SetDocumentModeAssignments{{}, modes},
      op::RegisterStyle{StyleDef{.id = 641, .name = "Caption"}},
      op::UnregisterStyle{540, style},
      op::UpdateStyle{540, style, style2},
      op::SetNodeStyleRefs{page, 11, {}, NodeStyleRefs{.paint_style = 540}},
  };
  // Indexed by variant position. Together with the final loop, it turns a DeltaOp alternative with
  // no sample into a failure, so every new operation type needs an entry in `ops`.
  std::vector<bool> seen(std::variant_size_v<DeltaOp>, false);
  for (const DeltaOp& op : ops) {
    seen[op.index()] = true;
    const DocumentSnapshot before = doc.snapshot();
    apply_op(doc, op);
    // An operation whose new value equals its old value would fail here. The sample values are
    // chosen to differ from the fixture.
    EXPECT_FALSE(doc.snapshot() == before) << delta_op_name(op) << " changed nothing";
    apply_op(doc, invert_op(op));
    // The whole snapshot is compared, so an inverse must also restore side data such as sibling
    // order and registries, not only the field it names.
    EXPECT_TRUE(doc.snapshot() == before) << delta_op_name(op) << " was not undone exactly";
    // Inverting twice must give back the original exactly, which means inversion swaps old and new
    // without losing or normalising anything.
    EXPECT_TRUE(invert_op(invert_op(op)) == op) << delta_op_name(op);
  }
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "variant " << i << " not covered";
}

// Every refused operation must throw EngineError and leave no partial change behind. The
// uncommented cases are a NaN in the new transform, a move to index 9 in a frame with two
// children, an unknown style 999 and an unknown page 4242.
TEST_F(InverseTest, FailedOperationsChangeNothing) {
  const DocumentSnapshot before = doc.snapshot();
  const std::vector<DeltaOp> bad{
      op::SetName{page, 999, "x", "y"},                   // unknown node
      op::SetName{80, 11, "A", "B"},                      // node on another page
      op::SetFillColor{page, 11, Color{}, std::nullopt},  // a rectangle's fill is not optional
      op::SetFrameClip{page, 11, true, false},            // not a frame
      op::SetTextData{page, 11, TextData{}, TextData{}},  // not a text node
      op::SetTransform{page, 11, Transform2D{}, Transform2D{NAN, 0, 0, 1, 1}},
      op::Reorder{page, 11, 0, 9},
      op::RegisterComponent{component},  // already registered
      op::UnregisterStyle{999, style},
      op::DeletePage{PageBackup{.page_id = 4242}},
      op::SetNodeKind{page, 10, data(10).kind, node_kind::Ellipse{}},  // a frame with children
  };
  // One snapshot serves for all the cases: since each failure must leave the document untouched,
  // the state before every case equals the state before the first.
  for (const DeltaOp& op : bad) {
    EXPECT_THROW(apply_op(doc, op), EngineError) << delta_op_name(op);
    EXPECT_TRUE(doc.snapshot() == before) << delta_op_name(op);
  }
}

}  // namespace
}  // namespace tavro
