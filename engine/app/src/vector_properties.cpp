// The parametric shape setters (polygon sides, star points and inner
// radius, line arrowheads) and the read-out of the selected shape's stroke,
// corners and vector state.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "command_support.h"
#include "selection_support.h"
#include "tavro/app/commands.h"
#include "tavro/app/editor.h"
#include "tavro/app/vector.h"
#include "tavro/core/json_writer.h"

namespace tavro::app {

namespace {

// One step changing the kind record of each selected node of kind K.
template <class K, class F>
void change_kind(Editor& ed, std::string_view label, F&& change) {
  std::vector<DeltaOp> ops;
  for (std::uint32_t slot : selection::selected_slots(ed)) {
    const NodeSnapshotData& d = ed.doc().node(slot).data;
    const auto* k = std::get_if<K>(&d.kind);
    if (!k) continue;
    editable(ed, slot);
    K next = *k;
    change(*next.data);
    if (*next.data == *k->data) continue;
    ops.push_back(op::SetNodeKind{page_of(ed, slot), d.stable_id, d.kind, NodeKind{std::move(next)}});
  }
  selection::run_step(ed.session, label, std::move(ops), std::nullopt);
  ed.canvas.needs_render = true;
}

const StrokeStyle* primary_stroke(const NodeSnapshotData& d) {
  if (const auto* line = std::get_if<node_kind::Line>(&d.kind)) return &line->data->stroke;
  return d.stroke ? &*d.stroke : nullptr;
}

std::string dash_text(const std::vector<float>& dashes) {
  std::string out;
  for (float f : dashes) out += (out.empty() ? "" : ", ") + fmt::format("{}", f);
  return out;
}

}  // namespace

void set_selected_polygon_sides(Editor& ed, std::uint32_t sides) {
  if (sides < 3 || sides > 256) throw EngineError::other("validation failed: invalid polygon parameters");
  change_kind<node_kind::Polygon>(ed, "Set Polygon Sides", [&](PolygonData& p) { p.sides = sides; });
}

void set_selected_star_params(Editor& ed, std::uint32_t points, float inner_ratio) {
  if (points < 3 || points > 256 || !std::isfinite(inner_ratio))
    throw EngineError::other("validation failed: invalid star parameters");
  const float ratio = std::clamp(inner_ratio, 0.05f, 0.95f);
  change_kind<node_kind::Star>(ed, "Set Star Parameters", [&](StarData& s) {
    s.points = points;
    s.inner_radius_ratio = ratio;
  });
}

void set_selected_line_arrows(Editor& ed, std::uint32_t start, std::uint32_t end) {
  constexpr std::uint32_t kHeads = static_cast<std::uint32_t>(ArrowHead::Diamond) + 1;
  if (start >= kHeads || end >= kHeads) throw EngineError::other("validation failed: invalid line geometry or stroke");
  change_kind<node_kind::Line>(ed, "Set Arrowheads", [&](LineData& l) {
    l.start_arrow = static_cast<ArrowHead>(start);
    l.end_arrow = static_cast<ArrowHead>(end);
  });
}

std::string selected_vector_props_json(Editor& ed) {
  const std::vector<std::uint32_t> slots = selection::selected_slots(ed);
  if (slots.empty()) return "null";
  const std::uint32_t slot = slots.front();
  const NodeSnapshotData& d = ed.doc().node(slot).data;
  const NodeKind& k = d.kind;
  const bool shape = std::holds_alternative<node_kind::Rectangle>(k) || std::holds_alternative<node_kind::Ellipse>(k) ||
                     std::holds_alternative<node_kind::Polygon>(k) || std::holds_alternative<node_kind::Star>(k) ||
                     std::holds_alternative<node_kind::Line>(k) || std::holds_alternative<node_kind::Vector>(k) ||
                     std::holds_alternative<node_kind::BooleanOp>(k);
  if (!shape) return "null";
  const StrokeStyle none{.enabled = false};
  const StrokeStyle& s = primary_stroke(d) ? *primary_stroke(d) : none;
  const auto channel = [](float c) { return static_cast<int>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255)); };
  JsonWriter w;
  w.begin_object();
  w.field("strokeEnabled", s.enabled);
  w.field("strokeR", channel(s.color.r));
  w.field("strokeG", channel(s.color.g));
  w.field("strokeB", channel(s.color.b));
  w.field("strokeAlpha", s.color.a);
  w.field("strokeWidth", s.width);
  w.field("strokeAlign", static_cast<int>(s.align));
  w.field("strokeCap", static_cast<int>(s.cap));
  w.field("strokeJoin", static_cast<int>(s.join));
  w.field("miterLimit", s.miter_limit);
  w.field("dashPattern", dash_text(s.dash_pattern));
  w.field("dashOffset", s.dash_offset);
  w.field("cornerTL", d.corner_radii.top_left);
  w.field("cornerTR", d.corner_radii.top_right);
  w.field("cornerBR", d.corner_radii.bottom_right);
  w.field("cornerBL", d.corner_radii.bottom_left);
  FillRule rule = FillRule::NonZero;
  if (const auto* v = std::get_if<node_kind::Vector>(&k)) rule = v->data->fill_rule;
  if (const auto* b = std::get_if<node_kind::BooleanOp>(&k)) rule = b->data->fill_rule;
  w.field("fillRule", static_cast<int>(rule));
  const auto* poly = std::get_if<node_kind::Polygon>(&k);
  const auto* star = std::get_if<node_kind::Star>(&k);
  const auto* line = std::get_if<node_kind::Line>(&k);
  const auto* boolean = std::get_if<node_kind::BooleanOp>(&k);
  w.key("polySides"), poly ? w.value(static_cast<int>(poly->data->sides)) : w.null();
  w.key("starPoints"), star ? w.value(static_cast<int>(star->data->points)) : w.null();
  w.key("starInner"), star ? w.value(star->data->inner_radius_ratio) : w.null();
  w.key("startArrow"), line ? w.value(static_cast<int>(line->data->start_arrow)) : w.null();
  w.key("endArrow"), line ? w.value(static_cast<int>(line->data->end_arrow)) : w.null();
  w.key("boolOp"), boolean ? w.value(static_cast<int>(boolean->data->operation)) : w.null();
  w.field("isVector", std::holds_alternative<node_kind::Vector>(k));
  const bool editing = is_vector_editing(ed) && ed.vector.edit->node == d.stable_id;
  w.field("isEditingVector", editing);
  const std::vector<std::uint32_t> none_selected;
  const auto& selected = editing ? ed.vector.edit->selected : none_selected;
  w.field("selectedVertexCount", static_cast<int>(selected.size()));
  w.key("selectedHandleType");
  std::optional<HandleType> type;
  if (const auto* v = std::get_if<node_kind::Vector>(&k); v && !selected.empty()) {
    for (const VectorVertex& x : v->data->vertices)
      if (x.id == selected.front()) type = x.handle_type;
  }
  type ? w.value(static_cast<int>(*type)) : w.null();
  w.end_object();
  return w.take();
}

}  // namespace tavro::app
