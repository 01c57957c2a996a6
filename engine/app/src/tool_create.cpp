// The tools that create nodes (Frame, Section, Rectangle, Ellipse, Polygon,
// Star, Line, Arrow, Text): a click makes a default-sized node, a drag sizes
// it, Shift keeps it square (or a line at 45 degrees), Alt draws from the
// centre.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "interaction_internal.h"
#include "selection_support.h"
#include "snapping.h"
#include "tavro/app/commands.h"
#include "tavro/app/hit_test.h"
#include "tavro/core/scratch.h"

namespace tavro::app {

using namespace interaction;

namespace {

// Six fill colours that new filled shapes take in turn: creation_kind picks one by the palette
// counter modulo 6, and finish_creating advances the counter for tools whose facts set
// palette_fill.
constexpr Color kPalette[6] = {
    {0.23f, 0.51f, 0.96f, 1.0f}, {0.93f, 0.28f, 0.60f, 1.0f}, {0.06f, 0.72f, 0.50f, 1.0f},
    {0.96f, 0.62f, 0.04f, 1.0f}, {0.54f, 0.36f, 0.96f, 1.0f}, {0.94f, 0.27f, 0.27f, 1.0f},
};
// Default stroke colour for both the Line and the Arrow tool.
constexpr Color kLineColor{0.11f, 0.13f, 0.17f, 1.0f};
// Near-white fills for new frames; kFrameFill is used by every tool that reaches the default
// branch of creation_kind, and kSectionFill only by Section.
constexpr Color kFrameFill{0.95f, 0.95f, 0.97f, 1.0f};
constexpr Color kSectionFill{0.94f, 0.95f, 0.97f, 1.0f};
constexpr const char* kDefaultText = "Type something";

}  // namespace

// ---------------------------------------------------------------- creation

// The frame a new node goes into: the topmost visible, unlocked frame under
// the point, or the page.
std::uint32_t container_at(const Document& doc, const Page& page, double x, double y) {
  // The buffer is cleared first so that only this query's slots are weighed.
  TAVRO_SCRATCH std::vector<std::uint32_t> found;
  found.clear();
  doc.spatial_index(page).query_point(x, y, found);
  std::uint32_t best = kNoSlot;
  for (std::uint32_t s : found) {
    const Node& n = doc.node(s);
    // Only frames can hold a new node; other kinds under the point are passed over.
    if (!std::holds_alternative<node_kind::Frame>(n.data.kind)) continue;
    bool usable = true;
    // Walks from the frame itself up through every ancestor; one hidden or locked node on the way
    // rules the frame out, and the loop stops there.
    for (std::uint32_t p = s; p != kNoSlot && usable; p = doc.node(p).parent)
      usable = doc.node(p).data.visible && !doc.node(p).data.locked;
    // The point must fall inside the frame's own shape and inside every clipping ancestor, not
    // just its bounds.
    if (!usable || !shape_contains(doc, s, x, y) || !inside_clipping_ancestors(doc, s, x, y)) continue;
    // The candidate that paints above the current best replaces it, so the order of the query
    // results does not matter.
    if (best == kNoSlot || paints_above(doc, s, best)) best = s;
  }
  // With no usable frame the page root becomes the parent.
  return best == kNoSlot ? page.root : best;
}

// The kind record, with its defaults, for the node a tool creates.
NodeKind creation_kind(Editor& st, Tool tool) {
  // The modulo keeps the index in range for any counter value; a counter of 7, for example, picks
  // kPalette[1].
  const Color palette = kPalette[st.names.palette % 6];
  switch (tool) {
    case Tool::Rectangle: {
      node_kind::Rectangle k;
      k.fill.color = palette;
      return k;
    }
    case Tool::Ellipse: {
      node_kind::Ellipse k;
      k.fill.color = palette;
      return k;
    }
    case Tool::Polygon: {
      node_kind::Polygon k;
      k.data->sides = 3;
      k.data->fill = SolidFill{palette};
      return k;
    }
    case Tool::Star: {
      node_kind::Star k;
      k.data->points = 5;
      k.data->inner_radius_ratio = 0.382f;
      k.data->fill = SolidFill{palette};
      return k;
    }
    case Tool::Line:
    case Tool::Arrow: {
      node_kind::Line k;
      // A unit vector to the right; creating_shape overwrites dx and dy on every pointer move.
      k.data->dx = 1;
      k.data->dy = 0;
      k.data->stroke.color = kLineColor;
      k.data->stroke.width = 2.0f;
      // Arrow uses the Line kind and differs only in its end arrowhead.
      if (tool == Tool::Arrow) k.data->end_arrow = ArrowHead::Triangle;
      return k;
    }
    case Tool::Text: {
      node_kind::Text k;
      k.data->content = kDefaultText;
      // AutoWidth is the starting mode; finish_creating may switch it by the size that was drawn.
      k.data->sizing_mode = TextSizingMode::AutoWidth;
      return k;
    }
    // Section and every tool reaching the default build a Frame; they differ in fill and in the
    // second constructor argument.
    case Tool::Section: return node_kind::Frame{SolidFill{kSectionFill}, false};
    default: return node_kind::Frame{SolidFill{kFrameFill}, true};
  }
}

void begin_creating(Editor& st, double sx, double sy) {
  Document& doc = st.doc();
  Page& page = doc.active_page();
  double x, y;
  to_doc(st.viewport.camera, sx, sy, x, y);
  // The parent is chosen once, at the press, and kept for the whole drag.
  const std::uint32_t parent = container_at(doc, page, x, y);
  Creating c;
  c.tool = st.pointer.tool;
  c.start_x = x;
  c.start_y = y;
  c.start_screen_x = sx;
  c.start_screen_y = sy;
  // Cached so each later pointer position in document units can be turned into the parent's
  // coordinates.
  c.parent_inverse = doc.world_matrix(parent).inverse();
  // Handed to execute_gesture in finish_creating as the selection before the step.
  c.selection_before = st.session.selection();
  NodeSnapshotData& d = c.node;
  d.stable_id = doc.fresh_id();
  d.parent_stable_id = doc.node(parent).data.stable_id;
  // An index equal to the child count puts the new node after every existing sibling, above them
  // all.
  d.index = static_cast<std::uint32_t>(doc.node(parent).children.size());
  // Paired with names.commit in finish_creating.
  d.name = st.names.next(st.pointer.tool);
  d.kind = creation_kind(st, st.pointer.tool);
  // The press point, in the parent's coordinates, becomes the node's origin.
  c.parent_inverse.apply(x, y, d.transform.x, d.transform.y);
  d.width = 1;
  // Lines start with zero height; other shapes start as a 1 by 1 box so the preview has a size
  // before any drag.
  d.height = tool_facts(st.pointer.tool).line ? 0 : 1;
  // Kept so that a click can put the node back at the press point in finish_creating.
  c.start_transform = d.transform;
  c.created = d.stable_id;
  // Only previewed: until finish_creating executes a step, the node lives in the preview alone.
  st.session.preview({op::CreateSubtree{page.id, SubtreeBackup{{d}}}});
  st.session.set_selection({d.stable_id});
  st.pointer.gesture = std::move(c);
  st.canvas.needs_render = true;
}

// The created node's record for a pointer at (x, y) in document units.
void creating_shape(Editor& st, Creating& c, double x, double y, bool shift, bool alt, NodeSnapshotData& out) {
  // Starts from the press-time record on every call, so results never build up across pointer
  // moves.
  out = c.node;
  double dx = x - c.start_x, dy = y - c.start_y;
  const bool line = tool_facts(c.tool).line;
  if (shift) {
    if (line) {
      constrain_45(dx, dy);
    } else {
      // Both components take the larger magnitude with their own sign; a drag of (30, -10) becomes
      // (30, -30).
      const double m = std::max(std::fabs(dx), std::fabs(dy));
      dx = std::copysign(m, dx);
      dy = std::copysign(m, dy);
    }
  }
  // The dragged corner snaps like a moving edge.
  st.pointer.snap.lines.clear();
  // Lines never snap. The created node is excluded so it cannot snap to itself, and the corner is
  // probed as a zero-size rect. Snapping runs after the Shift constraint and moves each axis on
  // its own.
  if (snapping_active(st.viewport.options) && !line) {
    const std::uint32_t slot = st.doc().find(c.created);
    std::vector<std::uint32_t> excluded{slot};
    const double cx = c.start_x + dx, cy = c.start_y + dy;
    SnapCandidates cand;
    gather_snap_candidates(st, Rect{cx, cy, cx, cy}, excluded, cand);
    const double dist = snap_distance(st.viewport.camera.zoom);
    const double mx[1] = {cx}, my[1] = {cy};
    dx += snap_axis(mx, cand.x, dist, st.pointer.snap.sticky_x, 0, st.pointer.snap.lines);
    dy += snap_axis(my, cand.y, dist, st.pointer.snap.sticky_y, 1, st.pointer.snap.lines);
  }
  // Corners in the parent's coordinates.
  double ax, ay, bx, by;
  // The press point stays the origin, and the kind's dx, dy hold end minus start in parent
  // coordinates. Width and height are their magnitudes, so a line drawn leftwards has a negative
  // dx but a positive width. Alt has no effect on lines.
  if (line) {
    c.parent_inverse.apply(c.start_x, c.start_y, ax, ay);
    c.parent_inverse.apply(c.start_x + dx, c.start_y + dy, bx, by);
    auto& ld = std::get<node_kind::Line>(out.kind).data;
    ld->dx = bx - ax;
    ld->dy = by - ay;
    out.transform.x = ax;
    out.transform.y = ay;
    out.width = std::fabs(ld->dx);
    out.height = std::fabs(ld->dy);
    return;
  }
  // With Alt the press point is the centre and the far corner is mirrored: start (100, 100) with a
  // drag of (20, 10) gives corners (80, 90) and (120, 110), a 40 by 20 box.
  if (alt) {
    c.parent_inverse.apply(c.start_x - dx, c.start_y - dy, ax, ay);
  } else {
    c.parent_inverse.apply(c.start_x, c.start_y, ax, ay);
  }
  c.parent_inverse.apply(c.start_x + dx, c.start_y + dy, bx, by);
  // The smaller coordinates become the origin, so dragging up or left still gives a positive size.
  out.transform.x = std::min(ax, bx);
  out.transform.y = std::min(ay, by);
  out.width = std::max(std::fabs(bx - ax), 1.0);
  out.height = std::max(std::fabs(by - ay), 1.0);
}

void preview_created(Editor& st, const NodeSnapshotData& target) {
  Document& doc = st.doc();
  // Returns without previewing anything when the created node is no longer in the document.
  const std::uint32_t s = doc.find(target.stable_id);
  if (s == kNoSlot) return;
  const NodeSnapshotData& d = doc.node(s).data;
  auto& ops = st.pointer.gesture_ops;
  ops.clear();
  const PageId page = doc.active_page().id;
  // Only properties that differ from the current preview node become ops.
  if (!(d.transform == target.transform))
    ops.push_back(op::SetTransform{page, d.stable_id, d.transform, target.transform});
  if (d.width != target.width || d.height != target.height)
    ops.push_back(op::SetGeometry{page, d.stable_id, d.width, d.height, target.width, target.height});
  // Only a line's kind changes during the drag, and only when its current and target line data
  // differ.
  if (const auto* line = std::get_if<node_kind::Line>(&target.kind)) {
    const auto* cur = std::get_if<node_kind::Line>(&d.kind);
    if (cur && !(*cur->data == *line->data)) ops.push_back(op::SetNodeKind{page, d.stable_id, d.kind, target.kind});
  }
  st.session.preview(ops);
  st.canvas.needs_render = true;
}

void finish_creating(Editor& st, Creating& c) {
  Document& doc = st.doc();
  const std::uint32_t s = doc.find(c.created);
  if (s == kNoSlot) return;
  // A copy of the previewed node that is adjusted here and then created afresh.
  NodeSnapshotData final = doc.node(s).data;
  const double zoom = st.viewport.camera.zoom;
  const bool line = tool_facts(c.tool).line;
  if (c.tool == Tool::Text) {
    auto& text = *std::get<node_kind::Text>(final.kind).data;
    // Sizes are compared in screen pixels (units times zoom) so the click test does not depend on
    // zoom. Under 24 px wide counts as a click and gives a 140 by 24 AutoWidth box at the press
    // point. Otherwise, under 40 px tall gives AutoHeight at height 24, and anything taller is
    // FixedSize. At zoom 2, a 100 by 15 drag is 200 by 30 px and becomes AutoHeight.
    const double w_px = final.width * zoom;
    if (w_px < 24.0) {
      final.transform = c.start_transform;
      final.width = 140;
      final.height = 24;
      text.sizing_mode = TextSizingMode::AutoWidth;
    } else {
      text.sizing_mode = final.height * zoom < 40.0 ? TextSizingMode::AutoHeight : TextSizingMode::FixedSize;
      if (text.sizing_mode == TextSizingMode::AutoHeight) final.height = 24;
    }
  } else if (line) {
    auto& ld = *std::get<node_kind::Line>(final.kind).data;
    // A line shorter on screen than kClickSize counts as a click and becomes a 100-unit horizontal
    // line from the press point.
    if (std::hypot(ld.dx, ld.dy) * zoom < kClickSize) {
      ld.dx = 100;
      ld.dy = 0;
      final.transform = c.start_transform;
      final.width = 100;
      final.height = 0;
    }
  } else if (std::max(final.width, final.height) * zoom < kClickSize) {
    final.transform = c.start_transform;
    if (c.tool == Tool::Frame) {
      final.width = 375;
      final.height = 812;
    } else if (c.tool == Tool::Section) {
      final.width = 320;
      final.height = 240;
    } else {
      final.width = 100;
      final.height = 100;
    }
  }
  const PageId page = doc.active_page().id;
  // The name is committed and the palette advanced only here, once a creation finishes.
  st.names.commit(c.tool);
  if (tool_facts(c.tool).palette_fill) ++st.names.palette;
  std::vector<DeltaOp> ops{op::CreateSubtree{page, SubtreeBackup{{final}}}};
  // The preview node goes; the step creates the finished one.
  st.session.preview({op::DeleteSubtree{page, SubtreeBackup{{doc.node(s).data}}}});
  st.session.execute_gesture(c.tool == Tool::Text ? "Create Text" : "Create Shape", std::move(ops), c.selection_before,
                             {final.stable_id});
  // Clears the snap guides and sticky snap state left by the drag.
  st.pointer.snap = {};
  st.canvas.needs_render = true;
  // A new text box is edited at once, its placeholder selected so that
  // typing replaces it.
  if (c.tool == Tool::Text) begin_text_editing(st, doc.find(final.stable_id), std::nullopt);
}

}  // namespace tavro::app
