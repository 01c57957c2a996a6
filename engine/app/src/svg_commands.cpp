// SVG import and export on the document: the svg module reads and writes
// the text; here its shapes become nodes, and nodes become its shapes.
#include <algorithm>
#include <cmath>

#include "command_support.h"
#include "selection_support.h"
#include "tavro/app/svg.h"
#include "tavro/core/json_writer.h"
#include "tavro/geometry/shape.h"
#include "tavro/history/apply.h"
#include "tavro/svg/svg.h"
#include "tavro/vector/path.h"
#include "vector_internal.h"

namespace tavro::app {

namespace {

// ---------------------------------------------------------------------------
// Import

// A created node and its subtree, boxes in document coordinates until the
// subtree is placed under its parent.
struct Built {
  NodeSnapshotData node;
  Rect box;  // document coordinates
  // Children's boxes are also in document coordinates. flatten subtracts each parent's box origin
  // when placing them.
  std::vector<Built> children;
};

// Maps a point in document coordinates into the box's unit square, with a zero-size axis mapping
// to 0.5. For example, x 30 in a box from 10 to 50 gives 0.5.
std::array<float, 2> in_box(const std::array<float, 2>& p, const Rect& box) {
  const auto axis = [](double v, double lo, double size) {
    return static_cast<float>(size > 0 ? (v - lo) / size : 0.5);
  };
  return {axis(p[0], box.min_x, box.width()), axis(p[1], box.min_y, box.height())};
}

// The gradient with its handles in the node's unit square.
GradientData local_gradient(GradientData g, const Rect& box) {
  g.start = in_box(g.start, box);
  g.end = in_box(g.end, box);
  g.width_handle = in_box(g.width_handle, box);
  return g;
}

// Turns one parsed shape into a node tree with fresh ids. Returns nothing when the shape draws
// nothing: a group with no buildable children, or paths with no vertices. The shape's name is
// moved out of `s`. A group's transform is set to the document-space top-left of its children's
// united boxes, which flatten later makes relative.
std::optional<Built> build(Editor& ed, selection::IdDrawer& ids, svg::Shape& s) {
  Built b;
  NodeSnapshotData& d = b.node;
  d.stable_id = ids.next();
  d.name = std::move(s.name);
  d.opacity = s.opacity;
  d.visible = s.visible;
  if (s.group) {
    for (svg::Shape& child : s.children)
      if (std::optional<Built> c = build(ed, ids, child)) b.children.push_back(std::move(*c));
    if (b.children.empty()) return std::nullopt;
    // Seeded from the first child so that the union covers only the children.
    b.box = b.children.front().box;
    for (const Built& c : b.children) b.box.unite(c.box);
    d.kind = node_kind::Group{};
    d.transform.x = b.box.min_x;
    d.transform.y = b.box.min_y;
    d.width = b.box.width();
    d.height = b.box.height();
    return b;
  }
  VectorData v = vector::to_vector_data(s.paths);
  if (v.vertices.empty()) return std::nullopt;
  v.fill_rule = s.paths.rule;
  v.geometry_revision = next_revision(ed, 0);
  // Starting from an identity transform, the fitted transform places the box in document
  // coordinates, and that box becomes the node's box.
  const FittedBox fitted = fit_network_box(v, Transform2D{});
  d.transform = fitted.transform;
  d.width = fitted.width;
  d.height = fitted.height;
  b.box = Rect{fitted.transform.x, fitted.transform.y, fitted.transform.x + fitted.width,
               fitted.transform.y + fitted.height};
  // Only a solid stroke gets a plain style. Its colour is taken as read and its opacity is set to
  // 1.
  std::optional<StrokeStyle> stroke;
  if (s.stroke && !s.stroke->gradient) {
    stroke = s.stroke_style;
    stroke->color = s.stroke->color;
    stroke->opacity = 1.0f;
  }
  const bool gradient = (s.fill && s.fill->gradient) || (s.stroke && s.stroke->gradient);
  if (gradient) {
    // Gradients are paints of the node's fill and stroke lists, which then
    // hold the solid ones too.
    NodeAppearance look;
    if (s.fill) {
      FillPaint f;
      // Gradient handles are mapped into the node's unit square using the box fitted above.
      if (s.fill->gradient) f.kind = fill_kind::Gradient{local_gradient(*s.fill->gradient, b.box)};
      else f.kind = fill_kind::Solid{s.fill->color};
      look.fills.push_back(std::move(f));
    }
    if (s.stroke) {
      StrokeEntry e;
      e.width = s.stroke_style.width;
      e.cap = s.stroke_style.cap;
      e.join = s.stroke_style.join;
      e.dash_pattern = s.stroke_style.dash_pattern;
      if (s.stroke->gradient) e.paint = stroke_paint::Gradient{local_gradient(*s.stroke->gradient, b.box)};
      else e.paint = stroke_paint::Solid{s.stroke->color};
      look.strokes.push_back(std::move(e));
    }
    d.appearance = std::move(look);
  } else if (s.fill) {
    v.fill = SolidFill{s.fill->color};
  }
  if (stroke) {
    v.stroke = *stroke;
    // With a gradient, the appearance lists carry the stroke, so the node-level stroke is set only
    // in the plain case. The vector data gets the solid style either way.
    if (!gradient) d.stroke = *stroke;
  }
  node_kind::Vector kind;
  *kind.data = std::move(v);
  d.kind = std::move(kind);
  return b;
}

// The subtree's records, parents first, each placed in its parent's
// coordinates.
void flatten(Built& b, StableId parent, std::uint32_t index, const Rect& parent_box, std::vector<NodeSnapshotData>& out,
             std::size_t& count) {
  b.node.parent_stable_id = parent;
  b.node.index = index;
  b.node.transform.x -= parent_box.min_x;
  b.node.transform.y -= parent_box.min_y;
  // The id is read before the record is moved into `out`, since the children need it as their
  // parent.
  const StableId id = b.node.stable_id;
  out.push_back(std::move(b.node));
  // `count` runs across every recursive call, giving the total number of records for the import
  // report.
  ++count;
  for (std::size_t i = 0; i < b.children.size(); ++i)
    flatten(b.children[i], id, static_cast<std::uint32_t>(i), b.box, out, count);
}

// ---------------------------------------------------------------------------
// Export

struct Exporter {
  Editor& ed;
  std::vector<svg::ExportShape> shapes;
  // Set during the walk when a node or fill is dropped, so that finish can write the matching
  // warning.
  bool skipped_text = false;
  bool skipped_image = false;

  // The colour a node's fill shows: the topmost visible fill of its list (a
  // gradient by its first stop), else its kind's own.
  std::optional<Color> fill_color(const NodeSnapshotData& d) {
    if (d.appearance) {
      for (auto it = d.appearance->fills.rbegin(); it != d.appearance->fills.rend(); ++it) {
        if (!it->visible) continue;
        Color c;
        if (const auto* solid = std::get_if<fill_kind::Solid>(&it->kind)) {
          c = solid->color;
        } else if (const auto* g = std::get_if<fill_kind::Gradient>(&it->kind); g && !g->gradient.stops.empty()) {
          c = g->gradient.stops.front().color;
        } else {
          // A visible fill that is neither solid nor a gradient with stops is flagged as a skipped
          // image, and the next fill down is tried.
          skipped_image = true;
          continue;
        }
        // The fill's opacity, clamped to 0..1, scales the colour's alpha.
        c.a *= std::clamp(it->opacity, 0.0f, 1.0f);
        return c;
      }
      return std::nullopt;
    }
    return kind_fill_color(d.kind);
  }

  std::optional<StrokeStyle> stroke_of(const NodeSnapshotData& d) {
    std::optional<StrokeStyle> out;
    // Only the first stroke the callback sees is kept; later calls return at once.
    geometry::for_each_stroke(d, [&](const geometry::StrokeParams& p, const StrokeEntry* e, const StrokeStyle* st) {
      if (out) return;
      StrokeStyle s;
      s.width = static_cast<float>(p.width);
      s.cap = p.cap;
      s.join = p.join;
      s.miter_limit = static_cast<float>(p.miter_limit);
      if (p.dashes) s.dash_pattern = *p.dashes;
      s.dash_offset = static_cast<float>(p.dash_offset);
      s.color = stroke_color(e, st);  // the opacity in its alpha
      s.opacity = 1.0f;
      out = s;
    });
    return out;
  }

  // Walks the subtree depth first, skipping hidden nodes with their children and multiplying
  // opacity down the tree. A non-finite opacity counts as 1. For example, a parent at 0.5 with a
  // child at 0.4 gives 0.2.
  void add(std::uint32_t slot, float opacity) {
    const Document& doc = ed.doc();
    const Node& n = doc.node(slot);
    const NodeSnapshotData& d = n.data;
    if (!d.visible) return;
    opacity *= std::isfinite(d.opacity) ? std::clamp(d.opacity, 0.0f, 1.0f) : 1.0f;
    // Text is dropped together with its children and flagged for a warning.
    if (std::holds_alternative<node_kind::Text>(d.kind)) {
      skipped_text = true;
      return;
    }
    const bool boolean = std::holds_alternative<node_kind::BooleanOp>(d.kind);
    // Groups add no shape of their own, only their children.
    if (!std::holds_alternative<node_kind::Group>(d.kind)) {
      svg::ExportShape s;
      s.transform = doc.world_matrix(slot);
      s.opacity = opacity;
      s.fill = fill_color(d);
      const std::optional<StrokeStyle> stroke = stroke_of(d);
      const bool square_corners = d.corner_radii.top_left == 0 && d.corner_radii.top_right == 0 &&
                                  d.corner_radii.bottom_right == 0 && d.corner_radii.bottom_left == 0;
      // A square-cornered rectangle without a stroke is written as a plain rect of its own size
      // under its world matrix. Every other shape goes out as paths.
      if (std::holds_alternative<node_kind::Rectangle>(d.kind) && square_corners && !stroke) {
        s.rect = true;
        s.width = d.width;
        s.height = d.height;
      } else {
        if (boolean) {
          // Boolean results come from the editor's boolean cache rather than from the node's own
          // geometry.
          s.paths = ed.vector.booleans.get(doc, slot).paths;
        } else if (std::holds_alternative<node_kind::Vector>(d.kind) ||
                   std::holds_alternative<node_kind::Line>(d.kind)) {
          // Open paths are stroked; the fill rule is the fill's.
          s.paths = vector::node_stroke_paths(d);
          s.paths.rule = vector::node_fill_paths(d).rule;
        } else {
          s.paths = vector::node_fill_paths(d);
        }
        s.stroke = stroke;
      }
      // A shape that is neither a rect nor has any path is dropped.
      if (s.rect || !s.paths.paths.empty()) shapes.push_back(std::move(s));
    }
    // A boolean group is its result; its operands are not drawn.
    if (boolean) return;
    for (std::uint32_t child : n.children) add(child, opacity);
  }

  // Returns JSON with the SVG text under `svg` and a `warnings` array naming the kinds of content
  // that were left out.
  std::string finish(const Rect& bounds) {
    JsonWriter w;
    w.begin_object();
    w.field("svg", svg::write_svg(bounds, shapes));
    w.key("warnings");
    w.begin_array();
    if (skipped_text) w.value("Text nodes were skipped (text-to-SVG deferred)");
    if (skipped_image) w.value("Image fills were skipped");
    w.end_array();
    w.end_object();
    return w.take();
  }
};

// Throws when there is nothing to export. The SVG bounds are the union of the world bounds of all
// given nodes, and an empty rect replaces them when they are not finite.
std::string export_slots(Editor& ed, const std::vector<std::uint32_t>& slots) {
  if (slots.empty()) throw EngineError::other("Nothing to export");
  Rect bounds = ed.doc().world_bounds(slots.front());
  for (std::uint32_t slot : slots) bounds.unite(ed.doc().world_bounds(slot));
  if (!bounds.is_finite()) bounds = Rect{};
  Exporter ex{ed, {}, false, false};
  for (std::uint32_t slot : slots) {
    // The opacity of the node's ancestors shows in the export too.
    float opacity = 1.0f;
    for (std::uint32_t p = ed.doc().node(slot).parent; p != kNoSlot; p = ed.doc().node(p).parent)
      opacity *= std::clamp(ed.doc().node(p).data.opacity, 0.0f, 1.0f);
    ex.add(slot, opacity);
  }
  return ex.finish(bounds);
}

}  // namespace

// Parses the SVG text and adds each drawable top-level shape as a new subtree after the active
// page root's children, all in one history step that selects the new top nodes. A non-finite
// placement point is rejected before parsing. Returns JSON with the created node count, the
// unsupported features the reader listed, and the drawing's viewport when it was not moved.
std::string import_svg(Editor& ed, std::string_view text, std::optional<geometry::Pt> at) {
  if (at && (!std::isfinite(at->x) || !std::isfinite(at->y))) throw EngineError::other("non-finite position");
  svg::Imported in = svg::read_svg(text);
  Document& doc = ed.doc();
  const Page& page = doc.active_page();
  const Node& root = doc.node(page.root);
  selection::IdDrawer ids(doc);
  std::vector<DeltaOp> ops;
  std::vector<StableId> created;
  std::size_t count = 0;
  // New subtrees go after the root's existing children, taking one index each in import order.
  std::uint32_t index = static_cast<std::uint32_t>(root.children.size());
  std::vector<Built> built;
  for (svg::Shape& s : in.shapes)
    if (std::optional<Built> b = build(ed, ids, s)) built.push_back(std::move(*b));
  if (at && !built.empty()) {
    // The drawing's top-left corner goes to the point.
    Rect all = built.front().box;
    for (const Built& b : built) all.unite(b.box);
    for (Built& b : built) {
      // Every top-level shape moves by the same amount, so the drawing keeps its layout. For
      // example, a union top-left of (10, 20) placed at (100, 100) shifts everything by (90, 80).
      b.node.transform.x += at->x - all.min_x;
      b.node.transform.y += at->y - all.min_y;
    }
  }
  for (Built& b : built) {
    created.push_back(b.node.stable_id);
    std::vector<NodeSnapshotData> nodes;
    flatten(b, root.data.stable_id, index++, Rect{}, nodes, count);
    ops.push_back(op::CreateSubtree{page.id, SubtreeBackup{std::move(nodes)}});
  }
  // With nothing built, no step is recorded and the result reports zero nodes.
  if (!ops.empty()) {
    selection::run_step(ed.session, "Import SVG", std::move(ops), std::move(created));
    ed.canvas.needs_render = true;
  }
  JsonWriter w;
  w.begin_object();
  w.field("importedNodes", static_cast<std::uint64_t>(count));
  w.key("unsupported");
  w.begin_array();
  for (const std::string& u : in.unsupported) w.value(u);
  w.end_array();
  // Where the drawing's own frame lies (moved with it when placed).
  if (in.viewport && !(at && !built.empty())) {
    // Reached only when no placement moved the built nodes.
    w.key("viewport");
    w.begin_object();
    w.field("x", in.viewport->min_x);
    w.field("y", in.viewport->min_y);
    w.field("width", in.viewport->width());
    w.field("height", in.viewport->height());
    w.end_object();
  }
  w.end_object();
  return w.take();
}

std::string export_node_svg(Editor& ed, std::string_view id) {
  const StableId stable = parse_stable_id(id);
  const std::uint32_t slot = ed.doc().find(stable);
  // An unknown id, or a node that lives on another page, throws.
  if (slot == kNoSlot || ed.doc().node(slot).page != &ed.doc().active_page())
    throw EngineError::other("node not found on active page");
  return export_slots(ed, {slot});
}

std::string export_selected_svg(Editor& ed) {
  // Exports only the top-level selected nodes, so a selected descendant is not drawn a second time
  // under its selected ancestor.
  return export_slots(ed, selection::top_level(ed.doc(), selection::selected_slots(ed)));
}

}  // namespace tavro::app
