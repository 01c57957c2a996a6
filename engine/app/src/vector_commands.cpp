// Boolean groups and what turns shapes into paths: combining the selection
// with one of the four operations, flattening a boolean group into the
// Vector node of its result, converting shapes to Vector nodes and turning
// strokes into filled outlines.
#include <algorithm>

#include "command_support.h"
#include "selection_support.h"
#include "tavro/app/commands.h"
#include "tavro/app/editor.h"
#include "tavro/app/vector.h"
#include "tavro/geometry/shape.h"
#include "tavro/history/apply.h"
#include "tavro/vector/path.h"
#include "tavro/vector/stroke.h"
#include "vector_internal.h"

namespace tavro::app {

namespace {

constexpr const char* kOperationNames[] = {"Union", "Subtract", "Intersect", "Exclude"};
constexpr double kOutlineTolerance = 0.05;  // document units

// The node as a Vector node of the given network (in the node's
// coordinates), its box fitted to the curves; the node keeps its id, name,
// place among its siblings and appearance, and loses its children.
NodeSnapshotData as_vector_node(Editor& ed, const NodeSnapshotData& d, VectorData network) {
  network.geometry_revision = next_revision(ed, network.geometry_revision);
  NodeSnapshotData out = d;
  const FittedBox box = fit_network_box(network, d.transform);
  out.transform = box.transform;
  out.width = box.width;
  out.height = box.height;
  out.corner_radii = CornerRadii{};
  node_kind::Vector vec;
  *vec.data = std::move(network);
  out.kind = std::move(vec);
  return out;
}

// The operations that put `next` in the place of the node at `slot` (its
// subtree removed).
void replace_ops(Editor& ed, std::uint32_t slot, NodeSnapshotData next, std::vector<DeltaOp>& ops) {
  const PageId page = page_of(ed, slot);
  ops.push_back(op::DeleteSubtree{page, SubtreeBackup{ed.doc().flatten_subtree(slot)}});
  ops.push_back(op::CreateSubtree{page, SubtreeBackup{{std::move(next)}}});
}

// The stroke a line or shape draws with, for the converted node.
std::optional<StrokeStyle> own_stroke(const NodeSnapshotData& d) {
  if (const auto* line = std::get_if<node_kind::Line>(&d.kind)) return line->data->stroke;
  if (d.stroke) return *d.stroke;
  return std::nullopt;
}

// The network a shape converts to, or nothing for kinds that are not
// shapes (or already vectors).
std::optional<VectorData> converted_network(Editor& ed, std::uint32_t slot) {
  const NodeSnapshotData& d = ed.doc().node(slot).data;
  VectorData v;
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, node_kind::Rectangle> || std::is_same_v<K, node_kind::Ellipse> ||
                      std::is_same_v<K, node_kind::Polygon> || std::is_same_v<K, node_kind::Star>) {
          v = vector::to_vector_data(vector::node_fill_paths(d));
        } else if constexpr (std::is_same_v<K, node_kind::Line>) {
          v = vector::to_vector_data(vector::node_stroke_paths(d));
        } else if constexpr (std::is_same_v<K, node_kind::BooleanOp>) {
          const vector::BooleanCache::Result& result = ed.vector.booleans.get(ed.doc(), slot);
          if (!result.error.empty()) throw EngineError::other(result.error);
          v = result.network;
        }
      },
      d.kind);
  if (v.vertices.empty()) return std::nullopt;
  if (const std::optional<Color> fill = kind_fill_color(d.kind)) v.fill = SolidFill{*fill};
  if (const std::optional<StrokeStyle> stroke = own_stroke(d)) v.stroke = *stroke;
  return v;
}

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
  std::optional<VectorData> network = converted_network(ed, slot);
  // The Vector node takes the boolean node's place, fill and stroke; its box
  // fits the result (nothing when the operands cover nothing).
  if (!network) network.emplace();
  std::vector<DeltaOp> ops;
  replace_ops(ed, slot, as_vector_node(ed, d, std::move(*network)), ops);
  selection::run_step(ed.session, "Flatten Boolean", std::move(ops), std::vector<StableId>{d.stable_id});
  ed.canvas.needs_render = true;
  return true;
}

void convert_selected_to_vector(Editor& ed) {
  const std::vector<std::uint32_t> slots = selection::top_level(ed.doc(), selection::selected_slots(ed));
  std::vector<DeltaOp> ops;
  std::vector<StableId> converted;
  for (std::uint32_t slot : slots) {
    std::optional<VectorData> network = converted_network(ed, slot);
    if (!network) continue;
    editable(ed, slot);
    const NodeSnapshotData& d = ed.doc().node(slot).data;
    NodeSnapshotData next = as_vector_node(ed, d, std::move(*network));
    // A line's stroke lives in its kind record; as a vector it is the node's.
    next.stroke = std::get<node_kind::Vector>(next.kind).data->stroke;
    replace_ops(ed, slot, std::move(next), ops);
    converted.push_back(d.stable_id);
  }
  if (converted.empty()) throw EngineError::other("select a shape to convert to a vector");
  // The selection keeps the nodes it had; the converted ones stay in it.
  std::vector<StableId> after;
  for (std::uint32_t slot : selection::selected_slots(ed)) after.push_back(ed.doc().node(slot).data.stable_id);
  selection::run_step(ed.session, "Convert to Vector", std::move(ops), std::move(after));
  ed.canvas.needs_render = true;
}

void outline_selected_stroke(Editor& ed) {
  Document& doc = ed.doc();
  std::vector<std::uint32_t> slots = selection::top_level(doc, selection::selected_slots(ed));
  // Topmost sibling first: an outline inserted above a node then moves no
  // sibling that is still to come.
  std::stable_sort(slots.begin(), slots.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return doc.node(a).data.index > doc.node(b).data.index; });
  selection::IdDrawer ids(doc);
  std::vector<DeltaOp> ops;
  std::vector<StableId> outlines;
  for (std::uint32_t slot : slots) {
    const NodeSnapshotData& d = doc.node(slot).data;
    // Text strokes its glyphs, not a path of its own.
    if (std::holds_alternative<node_kind::Text>(d.kind) || std::holds_alternative<node_kind::Instance>(d.kind) ||
        std::holds_alternative<node_kind::Group>(d.kind))
      continue;
    // The first stroke the node draws is the one outlined.
    std::optional<geometry::StrokeParams> params;
    std::vector<float> dashes;
    Color color;
    std::optional<std::size_t> entry;
    geometry::for_each_stroke(d, [&](const geometry::StrokeParams& p, const StrokeEntry* e, const StrokeStyle* st) {
      if (params) return;
      params = p;
      dashes = p.dashes ? *p.dashes : std::vector<float>{};
      params->dashes = &dashes;
      color = stroke_color(e, st);
      if (!st) entry = static_cast<std::size_t>(e - d.appearance->strokes.data());
    });
    if (!params) continue;
    editable(ed, slot);
    vector::PathSet along = vector::node_stroke_paths(d);
    if (std::holds_alternative<node_kind::BooleanOp>(d.kind)) along = ed.vector.booleans.get(doc, slot).paths;
    vector::BooleanResult outline = vector::outline_stroke(along, *params, kOutlineTolerance);
    if (!outline.ok()) throw EngineError::other(outline.error);
    if (outline.paths.paths.empty()) continue;
    VectorData network = vector::to_vector_data(outline.paths);
    network.fill = SolidFill{color};
    // Without a filled area or children the node is its stroke, and the
    // outline takes its place; otherwise the node keeps its fill (its
    // stroke removed) and the outline goes just above it.
    const bool keeps_body = !doc.node(slot).children.empty() ||
                            (!vector::node_fill_paths(d).paths.empty() && kind_fill_color(d.kind).has_value()) ||
                            (d.appearance && !d.appearance->fills.empty());
    NodeSnapshotData next = as_vector_node(ed, d, std::move(network));
    next.stroke.reset();
    next.appearance.reset();
    next.layout.reset();
    next.layout_grids.clear();
    next.component_id = OptId{};
    next.component_set_id = OptId{};
    // Bindings and styles named the node's own fill and stroke.
    next.variable_bindings.clear();
    next.style_refs.reset();
    if (!keeps_body) {
      outlines.push_back(next.stable_id);
      replace_ops(ed, slot, std::move(next), ops);
      continue;
    }
    const PageId page = page_of(ed, slot);
    next.stable_id = ids.next();
    next.index = d.index + 1;
    outlines.push_back(next.stable_id);
    if (entry) {
      NodeAppearance a = *d.appearance;
      a.strokes.erase(a.strokes.begin() + static_cast<std::ptrdiff_t>(*entry));
      ops.push_back(op::SetAppearance{page, d.stable_id, d.appearance, Box<NodeAppearance>(std::move(a))});
    } else {
      ops.push_back(op::SetStroke{page, d.stable_id, d.stroke, Box<StrokeStyle>()});
    }
    ops.push_back(op::CreateSubtree{page, SubtreeBackup{{std::move(next)}}});
  }
  if (outlines.empty()) throw EngineError::other("select a layer with a stroke to outline");
  selection::run_step(ed.session, "Outline Stroke", std::move(ops), std::move(outlines));
  ed.canvas.needs_render = true;
}

}  // namespace tavro::app
