// The parametric shape setters (polygon sides, star points and inner
// radius, line arrowheads), the primary stroke, corner radii and fill rule
// of the selected shapes, and the read-out of the selected shape's stroke,
// corners and vector state.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <locale>
#include <sstream>

#include "command_support.h"
#include "selection_support.h"
#include "tavro/app/commands.h"
#include "tavro/app/editor.h"
#include "tavro/app/vector.h"
#include "tavro/core/json_writer.h"
#include "tavro/geometry/shape.h"
#include "vector_internal.h"

namespace tavro::app {

namespace {

// One step changing the kind record of each selected node of kind K.
template <class K, class F>
void change_kind(Editor& ed, std::string_view label, F&& change) {
  // The changes of all selected nodes go into one step, so a single undo reverts every node.
  std::vector<DeltaOp> ops;
  for (std::uint32_t slot : selection::selected_slots(ed)) {
    const NodeSnapshotData& d = ed.doc().node(slot).data;
    const auto* k = std::get_if<K>(&d.kind);
    if (!k) continue;
    editable(ed, slot);
    K next = *k;
    // The callback edits the copy, and a node the change leaves equal is skipped, so setting a
    // value the node already has adds no op.
    change(*next.data);
    if (*next.data == *k->data) continue;
    ops.push_back(op::SetNodeKind{page_of(ed, slot), d.stable_id, d.kind, NodeKind{std::move(next)}});
  }
  selection::run_step(ed.session, label, std::move(ops), std::nullopt);
  ed.canvas.needs_render = true;
}

const StrokeStyle* primary_stroke(const NodeSnapshotData& d) {
  // A line keeps its stroke in its kind record; other nodes use the node-level stroke, which is
  // null when they have none.
  if (const auto* line = std::get_if<node_kind::Line>(&d.kind)) return &line->data->stroke;
  return d.stroke ? &*d.stroke : nullptr;
}

// Whether the code point separates dash lengths: ASCII and Unicode white
// space, and the comma.
bool dash_separator(char32_t c) {
  switch (c) {
    case ',':
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

// The next code point of UTF-8 text at `i` (advanced past it); a byte that
// does not start a well-formed sequence counts as itself.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = b(i);
  // The lead byte's high bits give the number of continuation bytes: one from 0xC0, two from 0xE0,
  // three from 0xF0, and none below 0xC0 (ASCII or a stray continuation byte).
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  // A sequence cut short by the end of the text yields its lead byte alone and advances one byte,
  // so a caller's loop always makes progress.
  if (extra == 0 || i + extra >= text.size()) return b(i++);
  // The mask keeps the lead byte's payload bits. For "é" (C3 A9) the result is (0x03 << 6) | 0x29
  // = 0xE9.
  char32_t c = lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    // A byte that is not a continuation byte ends the attempt, and the next call resumes at the
    // byte after the lead.
    if ((b(i + k) & 0xC0) != 0x80) return b(i++);
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  i += extra + 1;
  return c;
}

// A dash pattern typed as text: lengths separated by commas or white space;
// pieces that are not finite numbers of at least 0 are skipped, the pattern
// keeps its first 32 lengths without those above 10,000, and one that adds up
// to (almost) nothing is a solid line.
std::vector<float> parse_dash_pattern(std::string_view text) {
  std::vector<double> lengths;
  const auto take = [&](std::string_view piece) {
    if (piece.empty()) return;
    // The classic locale: a dash length's decimal point is always '.'
    // (floating-point from_chars is missing from the WebAssembly library).
    std::istringstream in{std::string(piece)};
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    // A piece must be read whole, so "5px" or "2.5.1" fail the end-of-stream check and are
    // dropped, as are negative and infinite values.
    if (!in.fail() && in.peek() == std::char_traits<char>::eof() && std::isfinite(v) && v >= 0) lengths.push_back(v);
  };
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    // `at` marks where the code point began, so a multi-byte separator such as a no-break space
    // ends the piece before its first byte, and the next piece starts after its last byte.
    if (dash_separator(next_code_point(text, i))) {
      // Adjacent separators produce empty pieces, which `take` ignores: "4, 2" gives 4 and 2.
      take(text.substr(start, at - start));
      start = i;
    }
  }
  // The text after the last separator is the final piece.
  take(text.substr(start));
  // Truncation to 32 comes before the 10,000 filter, so a long pattern with large entries keeps
  // fewer than 32 lengths.
  if (lengths.size() > 32) lengths.resize(32);
  std::vector<float> pattern;
  double sum = 0;
  for (double v : lengths) {
    if (v > 10000) continue;
    pattern.push_back(static_cast<float>(v));
    sum += v;
  }
  // E.g. "0, 0" sums to 0 and gives an empty pattern, which is how a solid line is stored.
  if (sum <= 0.0001) pattern.clear();
  return pattern;
}

std::string dash_text(const std::vector<float>& dashes) {
  std::string out;
  // Lengths are joined by ", " in fmt's shortest float form: {4, 2.5} gives "4, 2.5", a form
  // parse_dash_pattern accepts.
  for (float f : dashes) out += (out.empty() ? "" : ", ") + fmt::format("{}", f);
  return out;
}

}  // namespace

void set_selected_polygon_sides(Editor& ed, std::uint32_t sides) {
  // An out-of-range count throws before anything is changed.
  if (sides < 3 || sides > 256) throw EngineError::other("validation failed: invalid polygon parameters");
  change_kind<node_kind::Polygon>(ed, "Set Polygon Sides", [&](PolygonData& p) { p.sides = sides; });
}

void set_selected_star_params(Editor& ed, std::uint32_t points, float inner_ratio) {
  if (points < 3 || points > 256 || !std::isfinite(inner_ratio))
    throw EngineError::other("validation failed: invalid star parameters");
  // A non-finite ratio throws, and finite ones are clamped: 1.2 becomes 0.95 and 0 becomes 0.05.
  const float ratio = std::clamp(inner_ratio, 0.05f, 0.95f);
  change_kind<node_kind::Star>(ed, "Set Star Parameters", [&](StarData& s) {
    s.points = points;
    s.inner_radius_ratio = ratio;
  });
}

void set_selected_line_arrows(Editor& ed, std::uint32_t start, std::uint32_t end) {
  // Accepted values run from 0 up to Diamond's value; anything else throws.
  constexpr std::uint32_t kHeads = static_cast<std::uint32_t>(ArrowHead::Diamond) + 1;
  if (start >= kHeads || end >= kHeads) throw EngineError::other("validation failed: invalid line geometry or stroke");
  change_kind<node_kind::Line>(ed, "Set Arrowheads", [&](LineData& l) {
    l.start_arrow = static_cast<ArrowHead>(start);
    l.end_arrow = static_cast<ArrowHead>(end);
  });
}

void set_selected_corner_radii(Editor& ed, float tl, float tr, float br, float bl) {
  // Non-finite or non-positive radii become 0.
  const auto sane = [](float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; };
  const CornerRadii radii{sane(tl), sane(tr), sane(br), sane(bl)};
  std::vector<DeltaOp> ops;
  for (std::uint32_t slot : selection::selected_slots(ed)) {
    const NodeSnapshotData& d = ed.doc().node(slot).data;
    const PageId page = page_of(ed, slot);
    const auto set_kind = [&](NodeKind next) {
      if (next == d.kind) return;
      editable(ed, slot);
      ops.push_back(op::SetNodeKind{page, d.stable_id, d.kind, std::move(next)});
    };
    if (const auto* rect = std::get_if<node_kind::Rectangle>(&d.kind)) {
      // The per-corner radii take over from the rectangle's single radius.
      node_kind::Rectangle next = *rect;
      // The rectangle then falls through to the per-corner op below, as a frame does.
      next.corner_radius = 0;
      set_kind(NodeKind{next});
    } else if (const auto* poly = std::get_if<node_kind::Polygon>(&d.kind)) {
      node_kind::Polygon next = *poly;
      // Polygons and stars have one radius, take the top-left value and get no per-corner op.
      next.data->corner_radius = radii.top_left;
      set_kind(NodeKind{std::move(next)});
      continue;
    } else if (const auto* star = std::get_if<node_kind::Star>(&d.kind)) {
      node_kind::Star next = *star;
      next.data->corner_radius = radii.top_left;
      set_kind(NodeKind{std::move(next)});
      continue;
    } else if (!std::holds_alternative<node_kind::Frame>(d.kind)) {
      continue;
    }
    // Unchanged per-corner radii add no op, though a rectangle may already have had its kind
    // record changed above.
    if (d.corner_radii == radii) continue;
    editable(ed, slot);
    ops.push_back(op::SetCornerRadii{page, d.stable_id, d.corner_radii, radii});
  }
  selection::run_step(ed.session, "Set Corner Radius", std::move(ops), std::nullopt);
  ed.canvas.needs_render = true;
}

void set_selected_fill_rule(Editor& ed, std::uint32_t rule) {
  // 1 selects even-odd; any other value selects non-zero.
  const FillRule r = rule == 1 ? FillRule::EvenOdd : FillRule::NonZero;
  std::vector<DeltaOp> ops;
  for (std::uint32_t slot : selection::selected_slots(ed)) {
    const NodeSnapshotData& d = ed.doc().node(slot).data;
    if (const auto* v = std::get_if<node_kind::Vector>(&d.kind)) {
      // A network counts as already set only when its own rule and every region's rule match.
      bool same = v->data->fill_rule == r;
      for (const VectorRegion& region : v->data->regions) same = same && region.fill_rule == r;
      if (same) continue;
      editable(ed, slot);
      VectorData next = *v->data;
      next.fill_rule = r;
      for (VectorRegion& region : next.regions) region.fill_rule = r;
      // The tessellation is keyed by the revision.
      next.geometry_revision = next_revision(ed, next.geometry_revision);
      ops.push_back(op::SetVectorData{page_of(ed, slot), d.stable_id, v->data, Heap<VectorData>(std::move(next))});
    } else if (const auto* b = std::get_if<node_kind::BooleanOp>(&d.kind); b && b->data->fill_rule != r) {
      editable(ed, slot);
      node_kind::BooleanOp next = *b;
      next.data->fill_rule = r;
      ops.push_back(op::SetNodeKind{page_of(ed, slot), d.stable_id, d.kind, NodeKind{std::move(next)}});
    }
  }
  selection::run_step(ed.session, "Set Fill Rule", std::move(ops), std::nullopt);
  ed.canvas.needs_render = true;
}

void set_selected_stroke(Editor& ed, const StrokeInput& in) {
  // Any non-finite number rejects the whole input before anything changes.
  const bool finite_input = std::isfinite(in.r) && std::isfinite(in.g) && std::isfinite(in.b) &&
                            std::isfinite(in.alpha) && std::isfinite(in.width) && std::isfinite(in.miter_limit);
  if (!finite_input) throw EngineError::other("validation failed: invalid node stroke");
  const auto pick = [](std::uint32_t v, auto first, auto second, auto third) {
    // 1 picks the second option, 2 the third, and anything else the first, so out-of-range values
    // fall back to the default.
    return v == 1 ? second : v == 2 ? third : first;
  };
  StrokeStyle style;
  style.enabled = in.enabled;
  style.color = clamped_color(in.r, in.g, in.b, in.alpha);
  // The style's opacity is always 1, so transparency comes only from the clamped colour's alpha.
  style.opacity = 1.0f;
  // Width is clamped to 0..10000 and the miter limit to 1..100, so a miter limit of 0.5 becomes 1.
  style.width = std::clamp(in.width, 0.0f, 10000.0f);
  style.align = pick(in.align, StrokeAlign::Center, StrokeAlign::Inside, StrokeAlign::Outside);
  style.cap = pick(in.cap, StrokeCap::Butt, StrokeCap::Round, StrokeCap::Square);
  style.join = pick(in.join, StrokeJoin::Miter, StrokeJoin::Round, StrokeJoin::Bevel);
  style.miter_limit = std::clamp(in.miter_limit, 1.0f, 100.0f);
  style.dash_pattern = parse_dash_pattern(in.dashes);
  style.dash_offset = std::isfinite(in.dash_offset) ? in.dash_offset : 0.0f;

  std::vector<DeltaOp> ops;
  for (std::uint32_t slot : selection::selected_slots(ed)) {
    const NodeSnapshotData& d = ed.doc().node(slot).data;
    const PageId page = page_of(ed, slot);
    // A line's stroke lives only in its kind record, so a line gets a SetNodeKind and none of the
    // steps below.
    if (const auto* line = std::get_if<node_kind::Line>(&d.kind)) {
      if (line->data->stroke == style) continue;
      editable(ed, slot);
      node_kind::Line next = *line;
      next.data->stroke = style;
      ops.push_back(op::SetNodeKind{page, d.stable_id, d.kind, NodeKind{std::move(next)}});
      continue;
    }
    const bool strokable = std::holds_alternative<node_kind::Rectangle>(d.kind) ||
                           std::holds_alternative<node_kind::Ellipse>(d.kind) ||
                           std::holds_alternative<node_kind::Frame>(d.kind) ||
                           std::holds_alternative<node_kind::Vector>(d.kind) ||
                           std::holds_alternative<node_kind::Polygon>(d.kind) ||
                           std::holds_alternative<node_kind::Star>(d.kind) ||
                           std::holds_alternative<node_kind::BooleanOp>(d.kind);
    // Nodes of any other kind are skipped.
    if (!strokable) continue;
    editable(ed, slot);
    // The node-level stroke is set when it is absent or different.
    if (!(d.stroke && *d.stroke == style)) ops.push_back(op::SetStroke{page, d.stable_id, d.stroke, style});
    // Shapes whose kind record keeps a copy of the stroke keep it equal.
    NodeKind next = d.kind;
    std::visit(
        [&](auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, node_kind::Vector> || std::is_same_v<K, node_kind::Polygon> ||
                        std::is_same_v<K, node_kind::Star> || std::is_same_v<K, node_kind::BooleanOp>) {
            // Only kind records that already hold a stroke copy are updated; an empty one stays
            // empty.
            if (k.data->stroke) k.data->stroke = style;
          }
        },
        next);
    if (!(next == d.kind)) ops.push_back(op::SetNodeKind{page, d.stable_id, d.kind, std::move(next)});
    // With an appearance record the first stroke entry is what is drawn.
    if (d.appearance && !d.appearance->strokes.empty()) {
      NodeAppearance a = *d.appearance;
      StrokeEntry& e = a.strokes.front();
      // The entry gets a solid paint in the style's colour, replacing any gradient; fields not
      // assigned here, such as its opacity, keep their values.
      e.visible = style.enabled;
      e.paint = stroke_paint::Solid{style.color};
      e.width = style.width;
      e.align = style.align;
      e.cap = style.cap;
      e.join = style.join;
      e.dash_pattern = style.dash_pattern;
      if (!(a == *d.appearance))
        ops.push_back(op::SetAppearance{page, d.stable_id, d.appearance, Box<NodeAppearance>(std::move(a))});
    }
  }
  selection::run_step(ed.session, "Set Stroke", std::move(ops), std::nullopt);
  ed.canvas.needs_render = true;
}

std::string selected_vector_props_json(Editor& ed) {
  const std::vector<std::uint32_t> slots = selection::selected_slots(ed);
  // The JSON literal null is returned when nothing is selected or when the first selected node is
  // not a shape.
  if (slots.empty()) return "null";
  const std::uint32_t slot = slots.front();
  const NodeSnapshotData& d = ed.doc().node(slot).data;
  const NodeKind& k = d.kind;
  const bool shape = std::holds_alternative<node_kind::Rectangle>(k) || std::holds_alternative<node_kind::Ellipse>(k) ||
                     std::holds_alternative<node_kind::Polygon>(k) || std::holds_alternative<node_kind::Star>(k) ||
                     std::holds_alternative<node_kind::Line>(k) || std::holds_alternative<node_kind::Vector>(k) ||
                     std::holds_alternative<node_kind::BooleanOp>(k) || std::holds_alternative<node_kind::Frame>(k);
  if (!shape) return "null";
  const StrokeStyle none{.enabled = false};
  // A node without a stroke reports a disabled default style.
  const StrokeStyle& s = primary_stroke(d) ? *primary_stroke(d) : none;
  // Channels are clamped to 0..1, scaled to 0..255 and rounded, so 0.5 gives 128; alpha is written
  // as stored.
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
  // Polygons and stars report their single radius for all four corners, overriding outline_radii.
  std::array<double, 4> corners = geometry::outline_radii(d);
  if (const auto* poly = std::get_if<node_kind::Polygon>(&k)) corners.fill(poly->data->corner_radius);
  if (const auto* star = std::get_if<node_kind::Star>(&k)) corners.fill(star->data->corner_radius);
  w.field("cornerTL", corners[0]);
  w.field("cornerTR", corners[1]);
  w.field("cornerBR", corners[2]);
  w.field("cornerBL", corners[3]);
  FillRule rule = FillRule::NonZero;
  if (const auto* v = std::get_if<node_kind::Vector>(&k)) rule = v->data->fill_rule;
  if (const auto* b = std::get_if<node_kind::BooleanOp>(&k)) rule = b->data->fill_rule;
  w.field("fillRule", static_cast<int>(rule));
  const auto* poly = std::get_if<node_kind::Polygon>(&k);
  const auto* star = std::get_if<node_kind::Star>(&k);
  const auto* line = std::get_if<node_kind::Line>(&k);
  const auto* boolean = std::get_if<node_kind::BooleanOp>(&k);
  // Each key is followed by the value for the matching kind, or JSON null for any other kind.
  w.key("polySides"), poly ? w.value(static_cast<int>(poly->data->sides)) : w.null();
  w.key("starPoints"), star ? w.value(static_cast<int>(star->data->points)) : w.null();
  w.key("starInner"), star ? w.value(star->data->inner_radius_ratio) : w.null();
  w.key("startArrow"), line ? w.value(static_cast<int>(line->data->start_arrow)) : w.null();
  w.key("endArrow"), line ? w.value(static_cast<int>(line->data->end_arrow)) : w.null();
  w.key("boolOp"), boolean ? w.value(static_cast<int>(boolean->data->operation)) : w.null();
  w.field("isVector", std::holds_alternative<node_kind::Vector>(k));
  // Vertex state is reported only when edit mode is on this very node; otherwise the count is 0.
  const bool editing = is_vector_editing(ed) && ed.vector.edit->node == d.stable_id;
  w.field("isEditingVector", editing);
  const std::vector<std::uint32_t> none_selected;
  const auto& selected = editing ? ed.vector.edit->selected : none_selected;
  w.field("selectedVertexCount", static_cast<int>(selected.size()));
  w.key("selectedHandleType");
  std::optional<HandleType> type;
  // The handle type shown is that of the first selected vertex; it is null when no vertex is
  // selected or that id is not in the network.
  if (const auto* v = std::get_if<node_kind::Vector>(&k); v && !selected.empty()) {
    for (const VectorVertex& x : v->data->vertices)
      if (x.id == selected.front()) type = x.handle_type;
  }
  type ? w.value(static_cast<int>(*type)) : w.null();
  w.end_object();
  return w.take();
}

}  // namespace tavro::app
