// Boolean groups and what turns them into paths: combining the selection
// with one of the four operations, and flattening a boolean group into the
// Vector node of its result.
#include <algorithm>

#include "command_support.h"
#include "selection_support.h"
#include "tavro/app/commands.h"
#include "tavro/app/editor.h"
#include "tavro/app/vector.h"
#include "tavro/history/apply.h"
#include "tavro/vector/path.h"

namespace tavro::app {

namespace {

constexpr const char* kOperationNames[] = {"Union", "Subtract", "Intersect", "Exclude"};

}  // namespace

bool boolean_selected(Editor& ed, std::uint32_t operation) {
  const std::vector<std::uint32_t> slots = selection::selected_slots(ed);
  if (slots.size() < 2) return false;
  const BooleanOperation op = operation <= 3 ? static_cast<BooleanOperation>(operation) : BooleanOperation::Union;
  const NodeSnapshotData& first = ed.doc().node(slots[0]).data;
  node_kind::BooleanOp kind;
  kind.data->operation = op;
  kind.data->fill_rule = FillRule::NonZero;
  if (const std::optional<Color> fill = kind_fill_color(first.kind)) kind.data->fill = SolidFill{*fill};
  const StrokeStyle* stroke = first.stroke ? &*first.stroke : nullptr;
  if (const auto* line = std::get_if<node_kind::Line>(&first.kind)) stroke = &line->data->stroke;
  NodeSnapshotData container;
  container.name = kOperationNames[static_cast<int>(op)];
  // The boolean node strokes its result as the first node stroked itself.
  if (stroke) container.stroke = *stroke;
  container.kind = std::move(kind);
  return selection::wrap_selection(ed, std::move(container), "Boolean Operation", true) != 0;
}

bool flatten_selected(Editor& ed) {
  const std::vector<std::uint32_t> slots = selection::selected_slots(ed);
  if (slots.empty()) return false;
  const std::uint32_t slot = slots[0];
  const NodeSnapshotData& d = ed.doc().node(slot).data;
  const auto* boolean = std::get_if<node_kind::BooleanOp>(&d.kind);
  if (!boolean) return false;
  editable(ed, slot);
  const vector::BooleanCache::Result& result = ed.vector.booleans.get(ed.doc(), slot);
  if (!result.error.empty()) throw EngineError::other(result.error);
  // The Vector node takes the boolean node's place, box, fill and stroke.
  node_kind::Vector vec;
  *vec.data = result.network;
  vec.data->fill = boolean->data->fill;
  vec.data->stroke = boolean->data->stroke;
  // A revision no earlier network of this editor used: the node keeps its
  // id, and the renderer keys its tessellation by id and revision.
  ed.vector.revision_clock = std::max(ed.vector.revision_clock, result.network.geometry_revision) + 1;
  vec.data->geometry_revision = ed.vector.revision_clock;
  NodeSnapshotData flat = d;
  flat.kind = std::move(vec);
  const PageId page = page_of(ed, slot);
  std::vector<DeltaOp> ops;
  ops.push_back(op::DeleteSubtree{page, SubtreeBackup{ed.doc().flatten_subtree(slot)}});
  ops.push_back(op::CreateSubtree{page, SubtreeBackup{{flat}}});
  selection::run_step(ed.session, "Flatten Boolean", std::move(ops), std::vector<StableId>{flat.stable_id});
  ed.canvas.needs_render = true;
  return true;
}

}  // namespace tavro::app
