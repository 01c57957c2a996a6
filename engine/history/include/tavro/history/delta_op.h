// Delta operations: the unit of every document change.
//
// Each operation carries both the old and the new value of what it changes,
// so that it can be inverted. Large records are held through Heap<> so that
// an operation stays small in the history. The edit history records them, the recovery
// journal and collaboration send them; the variant order below is the order
// of their indices in the compact encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tavro/core/box.h"
#include "tavro/core/records.h"

namespace tavro {
namespace op {

// Holds the same fields as DeleteSubtree, the page and a backup of the whole subtree, so the two
// differ only in which way they run.
struct CreateSubtree {
  PageId page_id = 0;
  SubtreeBackup subtree;
  TAVRO_RECORD(CreateSubtree, page_id, subtree)
};
struct DeleteSubtree {
  PageId page_id = 0;
  SubtreeBackup subtree;
  TAVRO_RECORD(DeleteSubtree, page_id, subtree)
};
// `new_` has a trailing underscore because `new` is a C++ keyword. The ops below use the same old
// and `new_` pair wherever a single value changes.
struct SetTransform {
  PageId page_id = 0;
  StableId node_id = 0;
  Transform2D old;
  Transform2D new_;
  TAVRO_RECORD(SetTransform, page_id, node_id, old, new_)
};
// Width and height change together, as two separate old/new pairs rather than one size record.
struct SetGeometry {
  PageId page_id = 0;
  StableId node_id = 0;
  double old_w = 0;
  double old_h = 0;
  double new_w = 0;
  double new_h = 0;
  TAVRO_RECORD(SetGeometry, page_id, node_id, old_w, old_h, new_w, new_h)
};
struct SetName {
  PageId page_id = 0;
  StableId node_id = 0;
  std::string old;
  std::string new_;
  TAVRO_RECORD(SetName, page_id, node_id, old, new_)
};
// Visibility, lock, opacity and frame clipping each carry a single scalar pair for one node.
struct SetVisible {
  PageId page_id = 0;
  StableId node_id = 0;
  bool old = false;
  bool new_ = false;
  TAVRO_RECORD(SetVisible, page_id, node_id, old, new_)
};
struct SetLocked {
  PageId page_id = 0;
  StableId node_id = 0;
  bool old = false;
  bool new_ = false;
  TAVRO_RECORD(SetLocked, page_id, node_id, old, new_)
};
struct SetOpacity {
  PageId page_id = 0;
  StableId node_id = 0;
  float old = 0;
  float new_ = 0;
  TAVRO_RECORD(SetOpacity, page_id, node_id, old, new_)
};
// Both sides are optional, so one op can add a fill colour, clear it or replace it. An empty side
// stands for no colour, as kind_fill_color returns for a kind without one.
struct SetFillColor {
  PageId page_id = 0;
  StableId node_id = 0;
  std::optional<Color> old;
  std::optional<Color> new_;
  TAVRO_RECORD(SetFillColor, page_id, node_id, old, new_)
};
struct SetFrameClip {
  PageId page_id = 0;
  StableId node_id = 0;
  bool old = false;
  bool new_ = false;
  TAVRO_RECORD(SetFrameClip, page_id, node_id, old, new_)
};
// Records where the node was and where it goes, parent and child index, together with the
// transform on each side. A move and its change of transform therefore form one op.
struct Reparent {
  PageId page_id = 0;
  StableId node_id = 0;
  StableId old_parent = 0;
  std::uint32_t old_index = 0;
  StableId new_parent = 0;
  std::uint32_t new_index = 0;
  Transform2D old_transform;
  Transform2D new_transform;
  TAVRO_RECORD(Reparent, page_id, node_id, old_parent, old_index, new_parent, new_index, old_transform, new_transform)
};
// No parent field is held, so this op moves a node only among its current siblings; just the index
// changes.
struct Reorder {
  PageId page_id = 0;
  StableId node_id = 0;
  std::uint32_t old_index = 0;
  std::uint32_t new_index = 0;
  TAVRO_RECORD(Reorder, page_id, node_id, old_index, new_index)
};
// Carries no page id of its own; the whole page travels in the Heap<PageBackup>, the same field
// DeletePage holds.
struct CreatePage {
  Heap<PageBackup> page;
  TAVRO_RECORD(CreatePage, page)
};
struct DeletePage {
  Heap<PageBackup> page;
  TAVRO_RECORD(DeletePage, page)
};
// Renaming a page needs only its id and the two names.
struct RenamePage {
  PageId page_id = 0;
  std::string old;
  std::string new_;
  TAVRO_RECORD(RenamePage, page_id, old, new_)
};
// The page's position in the document's page list, before and after.
struct ReorderPage {
  PageId page_id = 0;
  std::uint32_t old_index = 0;
  std::uint32_t new_index = 0;
  TAVRO_RECORD(ReorderPage, page_id, old_index, new_index)
};
// AddGuide and RemoveGuide carry the whole guide, so each holds what the other needs to run the
// other way. MoveGuide names the guide by its Id128 and changes only its position.
struct AddGuide {
  PageId page_id = 0;
  CustomGuide guide;
  TAVRO_RECORD(AddGuide, page_id, guide)
};
struct MoveGuide {
  PageId page_id = 0;
  Id128 guide_id = 0;
  double old_position = 0;
  double new_position = 0;
  TAVRO_RECORD(MoveGuide, page_id, guide_id, old_position, new_position)
};
struct RemoveGuide {
  PageId page_id = 0;
  CustomGuide guide;
  TAVRO_RECORD(RemoveGuide, page_id, guide)
};
// Text and vector contents are replaced whole, old and new, rather than by edits within them.
struct SetTextData {
  PageId page_id = 0;
  StableId node_id = 0;
  Heap<TextData> old;
  Heap<TextData> new_;
  TAVRO_RECORD(SetTextData, page_id, node_id, old, new_)
};
struct SetVectorData {
  PageId page_id = 0;
  StableId node_id = 0;
  Heap<VectorData> old;
  Heap<VectorData> new_;
  TAVRO_RECORD(SetVectorData, page_id, node_id, old, new_)
};
// The stroke, appearance, layout, constraint, node mode and style-ref ops hold each side in a
// Box<>. Text, vector, instance, component, variable and style records use Heap<> instead.
struct SetStroke {
  PageId page_id = 0;
  StableId node_id = 0;
  Box<StrokeStyle> old;
  Box<StrokeStyle> new_;
  TAVRO_RECORD(SetStroke, page_id, node_id, old, new_)
};
struct SetCornerRadii {
  PageId page_id = 0;
  StableId node_id = 0;
  CornerRadii old;
  CornerRadii new_;
  TAVRO_RECORD(SetCornerRadii, page_id, node_id, old, new_)
};
// Swaps the whole NodeKind variant, so the kind's own data changes along with it.
struct SetNodeKind {
  PageId page_id = 0;
  StableId node_id = 0;
  NodeKind old;
  NodeKind new_;
  TAVRO_RECORD(SetNodeKind, page_id, node_id, old, new_)
};
struct SetAppearance {
  PageId page_id = 0;
  StableId node_id = 0;
  Box<NodeAppearance> old;
  Box<NodeAppearance> new_;
  TAVRO_RECORD(SetAppearance, page_id, node_id, old, new_)
};
// The mask flag and the mask kind change as two pairs; MaskKind::Alpha is only the default value.
struct SetMask {
  PageId page_id = 0;
  StableId node_id = 0;
  bool old_is_mask = false;
  MaskKind old_kind = MaskKind::Alpha;
  bool new_is_mask = false;
  MaskKind new_kind = MaskKind::Alpha;
  TAVRO_RECORD(SetMask, page_id, node_id, old_is_mask, old_kind, new_is_mask, new_kind)
};
struct SetLayout {
  PageId page_id = 0;
  StableId node_id = 0;
  Box<LayoutContainerConfig> old;
  Box<LayoutContainerConfig> new_;
  TAVRO_RECORD(SetLayout, page_id, node_id, old, new_)
};
struct SetChildLayout {
  PageId page_id = 0;
  StableId node_id = 0;
  Box<ChildLayoutConfig> old;
  Box<ChildLayoutConfig> new_;
  TAVRO_RECORD(SetChildLayout, page_id, node_id, old, new_)
};
// Layout, child layout and constraints each swap one boxed config on one node.
struct SetConstraints {
  PageId page_id = 0;
  StableId node_id = 0;
  Box<NodeConstraints> old;
  Box<NodeConstraints> new_;
  TAVRO_RECORD(SetConstraints, page_id, node_id, old, new_)
};
// The node's layout grids are replaced as a whole list.
struct SetLayoutGrids {
  PageId page_id = 0;
  StableId node_id = 0;
  std::vector<VisualLayoutGrid> old;
  std::vector<VisualLayoutGrid> new_;
  TAVRO_RECORD(SetLayoutGrids, page_id, node_id, old, new_)
};
// The component link and the component-set link change together, each held as an OptId on both
// sides.
struct SetNodeComponentMeta {
  PageId page_id = 0;
  StableId node_id = 0;
  OptId old_comp;
  OptId old_set;
  OptId new_comp;
  OptId new_set;
  TAVRO_RECORD(SetNodeComponentMeta, page_id, node_id, old_comp, old_set, new_comp, new_set)
};
// Register holds only the new definition. Unregister holds the id plus the definition it removes,
// so each carries what the other needs, and Update holds both definitions. Component sets,
// variable collections, variables and styles follow the same three-op pattern.
struct RegisterComponent {
  Heap<ComponentDef> def;
  TAVRO_RECORD(RegisterComponent, def)
};
struct UnregisterComponent {
  Id128 id = 0;
  Heap<ComponentDef> prev_def;
  TAVRO_RECORD(UnregisterComponent, id, prev_def)
};
struct UpdateComponentDef {
  Id128 id = 0;
  Heap<ComponentDef> old;
  Heap<ComponentDef> new_;
  TAVRO_RECORD(UpdateComponentDef, id, old, new_)
};
struct RegisterComponentSet {
  Heap<ComponentSetDef> set;
  TAVRO_RECORD(RegisterComponentSet, set)
};
struct UnregisterComponentSet {
  Id128 id = 0;
  Heap<ComponentSetDef> prev_set;
  TAVRO_RECORD(UnregisterComponentSet, id, prev_set)
};
struct UpdateComponentSetDef {
  Id128 id = 0;
  Heap<ComponentSetDef> old;
  Heap<ComponentSetDef> new_;
  TAVRO_RECORD(UpdateComponentSetDef, id, old, new_)
};
// Instance data on one node is replaced whole.
struct SetInstanceData {
  PageId page_id = 0;
  StableId node_id = 0;
  Heap<InstanceData> old;
  Heap<InstanceData> new_;
  TAVRO_RECORD(SetInstanceData, page_id, node_id, old, new_)
};
struct RegisterVariableCollection {
  Heap<VariableCollectionDef> col;
  TAVRO_RECORD(RegisterVariableCollection, col)
};
struct UnregisterVariableCollection {
  Id128 id = 0;
  Heap<VariableCollectionDef> prev_col;
  TAVRO_RECORD(UnregisterVariableCollection, id, prev_col)
};
struct UpdateVariableCollection {
  Id128 id = 0;
  Heap<VariableCollectionDef> old;
  Heap<VariableCollectionDef> new_;
  TAVRO_RECORD(UpdateVariableCollection, id, old, new_)
};
struct RegisterVariable {
  Heap<VariableDef> var;
  TAVRO_RECORD(RegisterVariable, var)
};
struct UnregisterVariable {
  Id128 id = 0;
  Heap<VariableDef> prev_var;
  TAVRO_RECORD(UnregisterVariable, id, prev_var)
};
struct UpdateVariable {
  Id128 id = 0;
  Heap<VariableDef> old;
  Heap<VariableDef> new_;
  TAVRO_RECORD(UpdateVariable, id, old, new_)
};
// Variable bindings are replaced as a whole list, like layout grids.
struct SetNodeVariableBindings {
  PageId page_id = 0;
  StableId node_id = 0;
  std::vector<VariableBinding> old;
  std::vector<VariableBinding> new_;
  TAVRO_RECORD(SetNodeVariableBindings, page_id, node_id, old, new_)
};
// Mode assignments appear at three scopes: a node, held in a Box; a page, held directly; and the
// document, which needs no id at all.
struct SetNodeModeAssignments {
  PageId page_id = 0;
  StableId node_id = 0;
  Box<ModeAssignments> old;
  Box<ModeAssignments> new_;
  TAVRO_RECORD(SetNodeModeAssignments, page_id, node_id, old, new_)
};
struct SetPageModeAssignments {
  PageId page_id = 0;
  ModeAssignments old;
  ModeAssignments new_;
  TAVRO_RECORD(SetPageModeAssignments, page_id, old, new_)
};
struct SetDocumentModeAssignments {
  ModeAssignments old;
  ModeAssignments new_;
  TAVRO_RECORD(SetDocumentModeAssignments, old, new_)
};
struct RegisterStyle {
  Heap<StyleDef> style;
  TAVRO_RECORD(RegisterStyle, style)
};
struct UnregisterStyle {
  Id128 id = 0;
  Heap<StyleDef> prev_style;
  TAVRO_RECORD(UnregisterStyle, id, prev_style)
};
struct UpdateStyle {
  Id128 id = 0;
  Heap<StyleDef> old;
  Heap<StyleDef> new_;
  TAVRO_RECORD(UpdateStyle, id, old, new_)
};
// The structs here appear in the same order as the DeltaOp alternatives below. Adding a new op at
// the end of both lists keeps every earlier encoding index unchanged.
struct SetNodeStyleRefs {
  PageId page_id = 0;
  StableId node_id = 0;
  Box<NodeStyleRefs> old;
  Box<NodeStyleRefs> new_;
  TAVRO_RECORD(SetNodeStyleRefs, page_id, node_id, old, new_)
};

}  // namespace op

// clang-format off
using DeltaOp = std::variant<op::CreateSubtree,
                             op::DeleteSubtree,
                             op::SetTransform,
                             op::SetGeometry,
                             op::SetName,
                             op::SetVisible,
                             op::SetLocked,
                             op::SetOpacity,
                             op::SetFillColor,
                             op::SetFrameClip,
                             op::Reparent,
                             op::Reorder,
                             op::CreatePage,
                             op::DeletePage,
                             op::RenamePage,
                             op::ReorderPage,
                             op::AddGuide,
                             op::MoveGuide,
                             op::RemoveGuide,
                             op::SetTextData,
                             op::SetVectorData,
                             op::SetStroke,
                             op::SetCornerRadii,
                             op::SetNodeKind,
                             op::SetAppearance,
                             op::SetMask,
                             op::SetLayout,
                             op::SetChildLayout,
                             op::SetConstraints,
                             op::SetLayoutGrids,
                             op::SetNodeComponentMeta,
                             op::RegisterComponent,
                             op::UnregisterComponent,
                             op::UpdateComponentDef,
                             op::RegisterComponentSet,
                             op::UnregisterComponentSet,
                             op::UpdateComponentSetDef,
                             op::SetInstanceData,
                             op::RegisterVariableCollection,
                             op::UnregisterVariableCollection,
                             op::UpdateVariableCollection,
                             op::RegisterVariable,
                             op::UnregisterVariable,
                             op::UpdateVariable,
                             op::SetNodeVariableBindings,
                             op::SetNodeModeAssignments,
                             op::SetPageModeAssignments,
                             op::SetDocumentModeAssignments,
                             op::RegisterStyle,
                             op::UnregisterStyle,
                             op::UpdateStyle,
                             op::SetNodeStyleRefs>;
// clang-format on

// The variant's name ("SetTransform" and so on).
const char* delta_op_name(const DeltaOp& op);

}  // namespace tavro
