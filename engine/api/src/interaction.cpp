// Pointer input: the interaction state machine behind TavroEngine's
// on_pointer_* methods.
//
// A gesture shows its changes live through EditSession::preview, computing
// every pointer event from where the nodes started. When it ends, the live
// changes are rolled back and the whole gesture is recorded as one step
// (EditSession::execute_gesture); a cancelled gesture is rolled back and
// leaves no step.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "snapping.h"
#include "tavro/api/engine.h"
#include "tavro/api/engine_state.h"
#include "tavro/api/hit_test.h"
#include "interaction_internal.h"
#include "selection_support.h"
#include "tavro/core/json_writer.h"

namespace tavro {

namespace {

using namespace interaction;

// Compared with the screen distance from the press in update_moving. Until the pointer has gone
// this far, nothing is previewed, and a pointer-up commits no step, so the press only changes the
// selection.
constexpr double kMoveThreshold = 3.0;       // screen pixels before a press becomes a drag
// Radius of the resize handles in test_handles. It is also the inner edge of the rotation ring,
// which runs from here out to kRotateReach around each corner.
constexpr double kHandleReach = 6.5;         // screen pixels around a resize handle
constexpr double kRotateReach = 16.0;        // screen pixels from a corner that rotate
// finish_creating treats a creation drag shorter than this on screen as a click and gives the node
// a default size. For example, at zoom 2 a 3-unit drag is 6 pixels, which counts as a click.
constexpr double kClickSize = 8.0;           // screen pixels below which a drag is a click
// The 45-degree step in radians that constrain_45 rounds drag angles to; kStep15 is the 15-degree
// step used by Shift-rotation.
constexpr double kStep45 = 0.7853981633974483;
constexpr double kStep15 = 0.2617993877991494;
// Width, in screen pixels, of the band along each viewport edge where edge panning ramps from
// nothing to full speed. tick_edge_pan refuses to pan when the viewport is not wider and taller
// than two bands.
constexpr double kEdgeMargin = 36.0;
constexpr double kEdgePanSpeed = 520.0;       // screen pixels per second at full intensity
// The smallest extent, in box units, that update_resizing allows. It keeps the box from collapsing
// to zero width or height.
constexpr double kMinSize = 0.01;

// New fills cycle through these colours by palette_counter modulo 6. The counter advances only
// when a tool that uses_palette finishes a shape.
constexpr Color kPalette[6] = {
    {0.23f, 0.51f, 0.96f, 1.0f}, {0.93f, 0.28f, 0.60f, 1.0f}, {0.06f, 0.72f, 0.50f, 1.0f},
    {0.96f, 0.62f, 0.04f, 1.0f}, {0.54f, 0.36f, 0.96f, 1.0f}, {0.94f, 0.27f, 0.27f, 1.0f},
};
constexpr Color kLineColor{0.11f, 0.13f, 0.17f, 1.0f};
constexpr Color kFrameFill{0.95f, 0.95f, 0.97f, 1.0f};
constexpr Color kSectionFill{0.94f, 0.95f, 0.97f, 1.0f};
constexpr const char* kDefaultText = "Type something";

bool finite(double v) { return std::isfinite(v); }

// Selecting tools press through press_select and show hover highlights when idle.
bool is_selecting_tool(Tool t) { return t == Tool::Select || t == Tool::DirectSelect || t == Tool::Scale; }

// Only these tools start a Creating gesture on a primary press; any tool not listed here and not
// selecting ignores the press.
bool is_creating_tool(Tool t) {
  switch (t) {
    case Tool::Frame:
    case Tool::Rectangle:
    case Tool::Ellipse:
    case Tool::Text:
    case Tool::Line:
    case Tool::Arrow:
    case Tool::Polygon:
    case Tool::Star:
    case Tool::Section: return true;
    default: return false;
  }
}

bool is_line_tool(Tool t) { return t == Tool::Line || t == Tool::Arrow; }

// The drag vector constrained to the nearest multiple of 45 degrees,
// keeping its length.
void constrain_45(double& dx, double& dy) {
  // Rounds the angle, not the components. For example, (10, 3) has an angle of about 0.291 rad,
  // which is 0.37 steps and rounds to 0, giving (10.44, 0), the same length as before.
  const double len = std::hypot(dx, dy);
  if (len == 0) return;
  const double angle = std::round(std::atan2(dy, dx) / kStep45) * kStep45;
  dx = len * std::cos(angle);
  dy = len * std::sin(angle);
}

// The angle wrapped into (-pi, pi].
double wrap_angle(double a) {
  // Used on the difference of two atan2 readings, so a pointer crossing the ±pi seam adds a small
  // step rather than a full turn. For example, going from 3.1 to -3.1 gives -6.2, which wraps to
  // about +0.083.
  constexpr double pi = std::numbers::pi;
  while (a <= -pi) a += 2 * pi;
  while (a > pi) a -= 2 * pi;
  return a;
}

// Inverted infinite bounds, so the first unite takes the other rect whole. If nothing is united,
// the rect stays non-finite and valid_rect rejects it.
Rect empty_rect() { return Rect{INFINITY, INFINITY, -INFINITY, -INFINITY}; }

bool valid_rect(const Rect& r) { return r.is_finite() && r.min_x <= r.max_x && r.min_y <= r.max_y; }

// The translation is p minus R·p, so the pivot maps onto itself. The Affine fields are read as a,
// b, c, d, e, f, matching how apply is used elsewhere in this file.
Affine rotation_about(double angle, double px, double py) {
  const double c = std::cos(angle), s = std::sin(angle);
  // T(p) * R * T(-p)
  return Affine{c, s, -s, c, px - c * px + s * py, py - s * px - c * py};
}

// The document point under a screen point.
void to_doc(const Camera& cam, double sx, double sy, double& x, double& y) {
  x = cam.doc_x(sx);
  y = cam.doc_y(sy);
}

// ---------------------------------------------------------------- gesture nodes

// The selected nodes a gesture changes: on the active page, not locked, and
// not inside another selected node (which carries them along).
std::vector<NodeStart> gesture_nodes(const EngineState& st) {
  const Document& doc = st.doc();
  const Page& page = doc.active_page();
  const auto& sel = st.session.selection();
  // The first pass gathers every selected slot on the active page, so the second pass can drop
  // nodes whose ancestor is also selected, whatever order the selection lists them in.
  std::unordered_set<std::uint32_t> selected;
  for (StableId id : sel) {
    const std::uint32_t s = doc.find(id);
    if (s != kNoSlot && doc.node(s).page == &page) selected.insert(s);
  }
  std::vector<NodeStart> out;
  for (StableId id : sel) {
    const std::uint32_t s = doc.find(id);
    // Roots and locked nodes are never changed by a gesture; ids not found or on another page are
    // skipped.
    if (s == kNoSlot || doc.node(s).page != &page || doc.is_root(s) || doc.node(s).data.locked) continue;
    bool nested = false;
    // A node under a locked ancestor is also dropped, not only one under a selected ancestor.
    for (std::uint32_t p = doc.node(s).parent; p != kNoSlot && !nested; p = doc.node(p).parent)
      nested = selected.count(p) != 0 || doc.node(p).data.locked;
    if (nested) continue;
    // Captures the node's transform, size, world matrix and parent world matrix before any preview
    // changes them; every later update is computed from these.
    out.push_back(node_start(doc, s));
  }
  return out;
}

// The slots of the nodes and all their descendants, sorted.
std::vector<std::uint32_t> subtree_slots(const Document& doc, const std::vector<NodeStart>& nodes) {
  // Depth-first walk from each node that is still found. The result is used as the slots that
  // snapping excludes, so a moving subtree never snaps to itself.
  std::vector<std::uint32_t> out, stack;
  for (const NodeStart& n : nodes) {
    const std::uint32_t s = doc.find(n.id);
    if (s != kNoSlot) stack.push_back(s);
  }
  while (!stack.empty()) {
    const std::uint32_t s = stack.back();
    stack.pop_back();
    out.push_back(s);
    for (std::uint32_t c : doc.node(s).children) stack.push_back(c);
  }
  // Returned in ascending slot order.
  std::sort(out.begin(), out.end());
  return out;
}

Rect union_bounds(const Document& doc, const std::vector<NodeStart>& nodes) {
  // When no node is found the result stays the empty rect, and update_moving then skips snapping
  // because valid_rect fails.
  Rect r = empty_rect();
  for (const NodeStart& n : nodes) {
    const std::uint32_t s = doc.find(n.id);
    if (s != kNoSlot) r.unite(doc.world_bounds(s));
  }
  return r;
}

std::vector<StableId> ids_of(const std::vector<NodeStart>& nodes) {
  std::vector<StableId> ids;
  ids.reserve(nodes.size());
  for (const NodeStart& n : nodes) ids.push_back(n.id);
  return ids;
}

// Shows the nodes with new transforms and sizes (one entry per start, in
// order; sizes may be left out).
void preview_nodes(EngineState& st, const std::vector<NodeStart>& nodes, const std::vector<Transform2D>& transforms,
                   const std::vector<std::pair<double, double>>* sizes) {
  Document& doc = st.doc();
  auto& ops = st.gesture_ops;
  // The ops are rebuilt on every call from the document's current values to the targets. Each
  // preview therefore moves nodes from where the last preview left them to the new targets, and
  // nothing accumulates.
  ops.clear();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::uint32_t s = doc.find(nodes[i].id);
    if (s == kNoSlot) continue;
    const NodeSnapshotData& d = doc.node(s).data;
    // transforms[i] belongs to nodes[i]; both vectors must be the same length, and sizes too when
    // given. Only fields that differ produce an op.
    if (!(d.transform == transforms[i])) ops.push_back(op::SetTransform{nodes[i].page, d.stable_id, d.transform, transforms[i]});
    if (sizes) {
      const auto [w, h] = (*sizes)[i];
      if (d.width != w || d.height != h) ops.push_back(op::SetGeometry{nodes[i].page, d.stable_id, d.width, d.height, w, h});
    }
  }
  st.session.preview(ops);
  st.needs_render = true;
}

// The operations taking a node from where it is now back to its start
// (`to_start`), or from its start to where it is now.
void node_change_ops(const NodeStart& n, const NodeSnapshotData& d, bool to_start, std::vector<DeltaOp>& ops) {
  // Emits nothing for a node that has not changed. With to_start, the live value is the old side
  // and the start is the new side; otherwise the reverse.
  if (!(d.transform == n.transform)) {
    ops.push_back(to_start ? op::SetTransform{n.page, n.id, d.transform, n.transform}
                           : op::SetTransform{n.page, n.id, n.transform, d.transform});
  }
  if (d.width != n.width || d.height != n.height) {
    ops.push_back(to_start ? op::SetGeometry{n.page, n.id, d.width, d.height, n.width, n.height}
                           : op::SetGeometry{n.page, n.id, n.width, n.height, d.width, d.height});
  }
}

// Rolls the live changes of a gesture back: nodes to their starts, created
// subtrees removed.
void roll_back(EngineState& st, const std::vector<NodeStart>& nodes, const std::vector<SubtreeBackup>& created) {
  Document& doc = st.doc();
  std::vector<DeltaOp> ops;
  for (const NodeStart& n : nodes) {
    const std::uint32_t s = doc.find(n.id);
    if (s == kNoSlot) continue;
    node_change_ops(n, doc.node(s).data, true, ops);
  }
  // Created subtrees are deleted in reverse order of creation. Any already gone, or with an empty
  // backup, are skipped.
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    if (it->nodes.empty() || doc.find(it->nodes.front().stable_id) == kNoSlot) continue;
    ops.push_back(op::DeleteSubtree{doc.active_page().id, *it});
  }
  // Previewing the reverse ops returns the document to the state the gesture started from.
  // Clearing snap removes the guide lines.
  st.session.preview(ops);
  st.snap = {};
  st.needs_render = true;
}

// Records a finished gesture as one step: created subtrees as they are now,
// and every other node from its start to where it is now.
void commit_gesture(EngineState& st, std::string_view label, const std::vector<NodeStart>& nodes,
                    const std::vector<SubtreeBackup>& created, std::vector<DeltaOp> extra,
                    std::vector<StableId> selection_before) {
  Document& doc = st.doc();
  const PageId page = doc.active_page().id;
  std::unordered_set<StableId, Id128Hash> created_ids;
  std::vector<DeltaOp> ops;
  for (const SubtreeBackup& c : created) {
    if (c.nodes.empty()) continue;
    const std::uint32_t s = doc.find(c.nodes.front().stable_id);
    if (s == kNoSlot) continue;
    // Nodes inside created subtrees are remembered, so they are not also recorded as transform
    // changes: the CreateSubtree op already carries their final state.
    created_ids.insert(c.nodes.front().stable_id);
    // flatten_subtree is taken now, so the step recreates the subtree as it ends the gesture
    // rather than as it was first previewed.
    ops.push_back(op::CreateSubtree{page, SubtreeBackup{doc.flatten_subtree(s)}});
  }
  for (const NodeStart& n : nodes) {
    if (created_ids.count(n.id)) continue;
    const std::uint32_t s = doc.find(n.id);
    if (s == kNoSlot) continue;
    node_change_ops(n, doc.node(s).data, false, ops);
  }
  for (auto& e : extra) ops.push_back(std::move(e));
  // The selection is read from the live state before the rollback.
  std::vector<StableId> selection_after = st.session.selection();
  // The live changes are rolled back first, so execute_gesture applies the recorded ops once, from
  // the start values their old sides name. Executing them on top of the live preview would apply
  // the gesture against values that no longer match.
  roll_back(st, nodes, created);
  st.session.execute_gesture(label, std::move(ops), std::move(selection_before), std::move(selection_after));
  st.needs_render = true;
}

// ---------------------------------------------------------------- selection handles

// The selection's box for handles: one node's own box under its world
// matrix, or the world bounds of several.
struct HandleFrame {
  // False when nothing on the active page is selected, or the box or matrix is not finite;
  // test_handles then finds no handle.
  bool valid = false;
  // True for a lone node, where the box is in the node's own coordinates and to_world is its world
  // matrix; otherwise to_world stays the identity and the box is in document coordinates.
  bool single = false;
  Affine to_world;  // box coordinates to document
  Rect box;         // in box coordinates
};

HandleFrame selection_frame(const EngineState& st) {
  const Document& doc = st.doc();
  HandleFrame f;
  const auto& sel = st.session.selection();
  std::vector<std::uint32_t> slots;
  for (StableId id : sel) {
    const std::uint32_t s = doc.find(id);
    if (s != kNoSlot && doc.node(s).page == &doc.active_page()) slots.push_back(s);
  }
  if (slots.empty()) return f;
  if (slots.size() == 1) {
    const NodeSnapshotData& d = doc.node(slots[0]).data;
    f.single = true;
    f.to_world = doc.world_matrix(slots[0]);
    // A line keeps its local bounds, which may start at negative offsets when dx or dy is
    // negative. Every other kind uses 0..width by 0..height.
    f.box = node_local_bounds(d);
    if (!std::holds_alternative<node_kind::Line>(d.kind)) f.box = Rect{0, 0, d.width, d.height};
  } else {
    f.box = empty_rect();
    // With several nodes the box is the union of their world bounds, unrotated in document space.
    for (std::uint32_t s : slots) f.box.unite(doc.world_bounds(s));
  }
  f.valid = valid_rect(f.box) && std::isfinite(f.to_world.determinant());
  return f;
}

// Box corners and edge midpoints by handle number (0 top-left, 1 top,
// 2 top-right, 3 left, 4 right, 5 bottom-left, 6 bottom, 7 bottom-right).
void handle_point(const Rect& b, int handle, double& x, double& y) {
  // Fractions of the box per handle. For example, handle 4 gives (1, 0.5): the right edge at mid
  // height.
  static constexpr double fx[8] = {0, 0.5, 1, 0, 1, 0, 0.5, 1};
  static constexpr double fy[8] = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
  x = b.min_x + fx[handle] * b.width();
  y = b.min_y + fy[handle] * b.height();
}

enum class HandleHit { None, Resize, Rotate };

HandleHit test_handles(const EngineState& st, const HandleFrame& f, double sx, double sy, int& handle) {
  if (!f.valid) return HandleHit::None;
  const Camera& cam = st.camera;
  const auto screen = [&](double bx, double by, double& ox, double& oy) {
    double wx, wy;
    f.to_world.apply(bx, by, wx, wy);
    ox = cam.screen_x(wx);
    oy = cam.screen_y(wy);
  };
  // Clockwise from the top-left corner; the first within reach wins.
  static constexpr int order[8] = {0, 1, 2, 4, 7, 6, 5, 3};
  for (int h : order) {
    double bx, by, hx, hy;
    handle_point(f.box, h, bx, by);
    screen(bx, by, hx, hy);
    if (std::hypot(sx - hx, sy - hy) <= kHandleReach) {
      handle = h;
      return HandleHit::Resize;
    }
  }
  // Rotation zones sit just outside the corners: a press inside the box
  // moves it, however small the box is on screen.
  if (std::fabs(f.to_world.determinant()) <= 1e-12) return HandleHit::None;
  double wx, wy, bx, by;
  to_doc(cam, sx, sy, wx, wy);
  f.to_world.inverse().apply(wx, wy, bx, by);
  // A press inside the box never rotates, even within kRotateReach of a corner; it falls through
  // to hit testing and moving.
  if (bx >= f.box.min_x && bx <= f.box.max_x && by >= f.box.min_y && by <= f.box.max_y) return HandleHit::None;
  for (int h : {0, 2, 7, 5}) {
    double cx, cy, hx, hy;
    handle_point(f.box, h, cx, cy);
    screen(cx, cy, hx, hy);
    const double d = std::hypot(sx - hx, sy - hy);
    // Only the ring between the handle radius and kRotateReach rotates; nearer presses were
    // already taken as resizes above.
    if (d > kHandleReach && d <= kRotateReach) return HandleHit::Rotate;
  }
  return HandleHit::None;
}

// ---------------------------------------------------------------- creation

// The frame a new node goes into: the topmost visible, unlocked frame under
// the point, or the page.
std::uint32_t container_at(const Document& doc, const Page& page, double x, double y) {
  // A per-thread buffer reused across calls, so repeated queries do not reallocate.
  thread_local std::vector<std::uint32_t> found;
  found.clear();
  doc.spatial_index(page).query_point(x, y, found);
  std::uint32_t best = kNoSlot;
  for (std::uint32_t s : found) {
    const Node& n = doc.node(s);
    if (!std::holds_alternative<node_kind::Frame>(n.data.kind)) continue;
    bool usable = true;
    // The walk starts at the frame itself, so a hidden or locked frame, or one under a hidden or
    // locked ancestor, cannot receive the new node.
    for (std::uint32_t p = s; p != kNoSlot && usable; p = doc.node(p).parent)
      usable = doc.node(p).data.visible && !doc.node(p).data.locked;
    if (!usable || !shape_contains(doc, s, x, y) || !inside_clipping_ancestors(doc, s, x, y)) continue;
    if (best == kNoSlot || paints_above(doc, s, best)) best = s;
  }
  // Falls back to the page's root when no frame qualifies.
  return best == kNoSlot ? page.root : best;
}

NodeKind creation_kind(EngineState& st, Tool tool) {
  // The colour is chosen on every press, but the counter advances only in finish_creating, so a
  // cancelled shape reuses the same colour.
  const Color palette = kPalette[st.palette_counter % 6];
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
      // The line starts as a unit vector along x, so the preview has a direction before the first
      // move.
      k.data->dx = 1;
      k.data->dy = 0;
      k.data->stroke.color = kLineColor;
      k.data->stroke.width = 2.0f;
      if (tool == Tool::Arrow) k.data->end_arrow = ArrowHead::Triangle;
      return k;
    }
    case Tool::Text: {
      node_kind::Text k;
      k.data->content = kDefaultText;
      k.data->sizing_mode = TextSizingMode::AutoWidth;
      return k;
    }
    // Section and Frame differ only in fill colour and in the second Frame field; both get sizes
    // in finish_creating.
    case Tool::Section: return node_kind::Frame{SolidFill{kSectionFill}, false};
    default: return node_kind::Frame{SolidFill{kFrameFill}, true};
  }
}

// Returns a reference so finish_creating can advance the right counter. Tools not listed, Frame
// among them, share frames_created.
std::uint64_t& name_counter(EngineState& st, Tool tool) {
  switch (tool) {
    case Tool::Rectangle: return st.rectangles_created;
    case Tool::Ellipse: return st.ellipses_created;
    case Tool::Text: return st.texts_created;
    case Tool::Line: return st.lines_created;
    case Tool::Arrow: return st.arrows_created;
    case Tool::Polygon: return st.polygons_created;
    case Tool::Star: return st.stars_created;
    case Tool::Section: return st.sections_created;
    default: return st.frames_created;
  }
}

std::string creation_name(EngineState& st, Tool tool) {
  // Counters advance only when a creation finishes, so the preview already shows the number the
  // finished node will get. For example, with two rectangles made, the preview is named "Rectangle
  // 3". Sections are never numbered.
  const std::string n = std::to_string(name_counter(st, tool) + 1);
  switch (tool) {
    case Tool::Rectangle: return "Rectangle " + n;
    case Tool::Ellipse: return "Ellipse " + n;
    case Tool::Text: return "Text " + n;
    case Tool::Line: return "Line " + n;
    case Tool::Arrow: return "Arrow " + n;
    case Tool::Polygon: return "Polygon " + n;
    case Tool::Star: return "Star " + n;
    case Tool::Section: return "Section";
    default: return "Frame " + n;
  }
}

bool uses_palette(Tool t) {
  return t == Tool::Rectangle || t == Tool::Ellipse || t == Tool::Polygon || t == Tool::Star;
}

void begin_creating(EngineState& st, double sx, double sy) {
  Document& doc = st.doc();
  Page& page = doc.active_page();
  double x, y;
  to_doc(st.camera, sx, sy, x, y);
  const std::uint32_t parent = container_at(doc, page, x, y);
  Creating c;
  c.tool = st.tool;
  c.start_x = x;
  c.start_y = y;
  c.start_screen_x = sx;
  c.start_screen_y = sy;
  // The inverse of the parent's world matrix is kept for the whole drag, so every pointer position
  // is turned into the parent's coordinates with the same matrix.
  c.parent_inverse = doc.world_matrix(parent).inverse();
  c.selection_before = st.session.selection();
  NodeSnapshotData& d = c.node;
  d.stable_id = doc.fresh_id();
  d.parent_stable_id = doc.node(parent).data.stable_id;
  // Index equal to the child count places the new node after all its siblings, painting above
  // them.
  d.index = static_cast<std::uint32_t>(doc.node(parent).children.size());
  d.name = creation_name(st, st.tool);
  d.kind = creation_kind(st, st.tool);
  c.parent_inverse.apply(x, y, d.transform.x, d.transform.y);
  // Starts 1 by 1, or 1 by 0 for lines, at the press point until the first move sizes it.
  d.width = 1;
  d.height = is_line_tool(st.tool) ? 0 : 1;
  c.start_transform = d.transform;
  c.created = d.stable_id;
  // The node exists only as a live preview and is selected at once; selection_before, taken above,
  // is what cancel and the recorded step restore.
  st.session.preview({op::CreateSubtree{page.id, SubtreeBackup{{d}}}});
  st.session.set_selection({d.stable_id});
  st.interaction = std::move(c);
  st.needs_render = true;
}

// The created node's record for a pointer at (x, y) in document units.
void creating_shape(EngineState& st, Creating& c, double x, double y, bool shift, bool alt,
                    NodeSnapshotData& out) {
  // Starts from the record saved at the press, so each move is computed afresh from the start
  // rather than from the last preview.
  out = c.node;
  double dx = x - c.start_x, dy = y - c.start_y;
  const bool line = is_line_tool(c.tool);
  if (shift) {
    if (line) {
      constrain_45(dx, dy);
    } else {
      // Shift makes a square on the larger side, keeping each direction. For example, (30, -10)
      // becomes (30, -30).
      const double m = std::max(std::fabs(dx), std::fabs(dy));
      dx = std::copysign(m, dx);
      dy = std::copysign(m, dy);
    }
  }
  // The dragged corner snaps like a moving edge.
  st.snap.lines.clear();
  // Only the dragged corner is probed, one value per axis. The created node's own slot is
  // excluded, so it cannot snap to itself.
  if (snapping_active(st.view) && !line) {
    const std::uint32_t slot = st.doc().find(c.created);
    std::vector<std::uint32_t> excluded{slot};
    const double cx = c.start_x + dx, cy = c.start_y + dy;
    SnapCandidates cand;
    gather_snap_candidates(st, Rect{cx, cy, cx, cy}, excluded, cand);
    const double dist = snap_distance(st.camera.zoom);
    const double mx[1] = {cx}, my[1] = {cy};
    dx += snap_axis(mx, cand.x, dist, st.snap.sticky_x, 0, st.snap.lines);
    dy += snap_axis(my, cand.y, dist, st.snap.sticky_y, 1, st.snap.lines);
  }
  // Corners in the parent's coordinates.
  double ax, ay, bx, by;
  // Both ends of a line go through the parent inverse. dx and dy are the parent-space vector, and
  // width and height are its absolute extents.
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
  // With Alt the press point is the centre. For example, a drag of (+20, +10) spans from 20 left
  // and 10 above the press to 20 right and 10 below it.
  if (alt) {
    c.parent_inverse.apply(c.start_x - dx, c.start_y - dy, ax, ay);
  } else {
    c.parent_inverse.apply(c.start_x, c.start_y, ax, ay);
  }
  c.parent_inverse.apply(c.start_x + dx, c.start_y + dy, bx, by);
  // The top-left in parent space is the smaller coordinate on each axis, so dragging up or left
  // still gives a positive size, at least 1.
  out.transform.x = std::min(ax, bx);
  out.transform.y = std::min(ay, by);
  out.width = std::max(std::fabs(bx - ax), 1.0);
  out.height = std::max(std::fabs(by - ay), 1.0);
}

void preview_created(EngineState& st, const NodeSnapshotData& target) {
  Document& doc = st.doc();
  const std::uint32_t s = doc.find(target.stable_id);
  if (s == kNoSlot) return;
  const NodeSnapshotData& d = doc.node(s).data;
  auto& ops = st.gesture_ops;
  ops.clear();
  const PageId page = doc.active_page().id;
  if (!(d.transform == target.transform)) ops.push_back(op::SetTransform{page, d.stable_id, d.transform, target.transform});
  if (d.width != target.width || d.height != target.height)
    ops.push_back(op::SetGeometry{page, d.stable_id, d.width, d.height, target.width, target.height});
  // A node kind change is sent only for lines, which are the only kind whose data creating_shape
  // alters; other kinds change only transform and size.
  if (const auto* line = std::get_if<node_kind::Line>(&target.kind)) {
    const auto* cur = std::get_if<node_kind::Line>(&d.kind);
    if (cur && !(*cur->data == *line->data))
      ops.push_back(op::SetNodeKind{page, d.stable_id, d.kind, target.kind});
  }
  st.session.preview(ops);
  st.needs_render = true;
}

void finish_creating(EngineState& st, Creating& c) {
  Document& doc = st.doc();
  const std::uint32_t s = doc.find(c.created);
  if (s == kNoSlot) return;
  NodeSnapshotData final = doc.node(s).data;
  const double zoom = st.camera.zoom;
  const bool line = is_line_tool(c.tool);
  // Text narrower than 24 screen pixels counts as a click: a 140 by 24 auto-width box at the press
  // point. Otherwise a box under 40 pixels tall becomes auto-height with height 24, and a taller
  // one keeps a fixed size. For example, at zoom 1 a 200 by 30 drag gives a 200-wide auto-height
  // box.
  if (c.tool == Tool::Text) {
    auto& text = *std::get<node_kind::Text>(final.kind).data;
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
    // A line shorter than kClickSize on screen becomes a 100-unit horizontal line from the press
    // point.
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
  // The name and palette counters advance here and only here, so a cancelled creation consumes
  // neither.
  ++name_counter(st, c.tool);
  if (uses_palette(c.tool)) ++st.palette_counter;
  std::vector<DeltaOp> ops{op::CreateSubtree{page, SubtreeBackup{{final}}}};
  // The preview node goes; the step creates the finished one.
  st.session.preview({op::DeleteSubtree{page, SubtreeBackup{{doc.node(s).data}}}});
  st.session.execute_gesture(c.tool == Tool::Text ? "Create Text" : "Create Shape", std::move(ops),
                             c.selection_before, {final.stable_id});
  st.snap = {};
  st.needs_render = true;
}

// ---------------------------------------------------------------- moving

// Alt-drag: copies of the moving nodes, each just above its source, which
// then move in their place.
void duplicate_for_move(EngineState& st, Moving& m) {
  Document& doc = st.doc();
  const PageId page = doc.active_page().id;
  std::vector<NodeStart> copies;
  selection::IdDrawer ids(doc);
  for (const NodeStart& n : m.nodes) {
    const std::uint32_t s = doc.find(n.id);
    if (s == kNoSlot) continue;
    SubtreeBackup copy{selection::copy_subtree(doc, s, ids)};
    // Each copy goes one index above its source, so it paints just above it. Previewing at once
    // lets find return its slot on the next line.
    copy.nodes.front().index = doc.node(s).data.index + 1;
    st.session.preview({op::CreateSubtree{page, copy}});
    const std::uint32_t cs = doc.find(copy.nodes.front().stable_id);
    copies.push_back(node_start(doc, cs));
    m.copies.push_back(std::move(copy));
  }
  // From here the copies are what moves and the sources stay put. Excluded is rebuilt, so the
  // sources can now serve as snap targets while the copies cannot.
  m.nodes = std::move(copies);
  m.excluded = subtree_slots(doc, m.nodes);
  m.duplicated = true;
  st.session.set_selection(ids_of(m.nodes));
}

void update_moving(EngineState& st, Moving& m, double sx, double sy, bool shift, bool alt) {
  // Alt is read only at the moment the press turns into a drag; pressing Alt later in the drag
  // does not duplicate.
  if (!m.moved) {
    if (std::hypot(sx - m.start_screen_x, sy - m.start_screen_y) < kMoveThreshold) return;
    m.moved = true;
    if (alt && !m.duplicated) duplicate_for_move(st, m);
  }
  double x, y;
  to_doc(st.camera, sx, sy, x, y);
  // The offset is taken from the press point in document units, never from the last move, so
  // previews do not drift.
  double dx = x - m.start_x, dy = y - m.start_y;
  if (shift) constrain_45(dx, dy);
  st.snap.lines.clear();
  // The start bounds, shifted by the offset, are probed at their left edge, centre and right edge,
  // and likewise top, middle and bottom.
  if (snapping_active(st.view) && valid_rect(m.start_bounds)) {
    const Rect& b = m.start_bounds;
    const Rect moved{b.min_x + dx, b.min_y + dy, b.max_x + dx, b.max_y + dy};
    thread_local SnapCandidates cand;
    gather_snap_candidates(st, moved, m.excluded, cand);
    const double dist = snap_distance(st.camera.zoom);
    const double mx[3] = {moved.min_x, (moved.min_x + moved.max_x) / 2, moved.max_x};
    const double my[3] = {moved.min_y, (moved.min_y + moved.max_y) / 2, moved.max_y};
    dx += snap_axis(mx, cand.x, dist, st.snap.sticky_x, 0, st.snap.lines);
    dy += snap_axis(my, cand.y, dist, st.snap.sticky_y, 1, st.snap.lines);
  }
  thread_local std::vector<Transform2D> targets;
  targets.clear();
  for (const NodeStart& n : m.nodes) {
    // The document offset in the parent's coordinates.
    const Affine inv = n.parent_world.inverse();
    Transform2D t = n.transform;
    t.x += inv.a * dx + inv.c * dy;
    t.y += inv.b * dx + inv.d * dy;
    targets.push_back(t);
  }
  preview_nodes(st, m.nodes, targets, nullptr);
}

// ---------------------------------------------------------------- resizing

void update_resizing(EngineState& st, Resizing& r, double sx, double sy, bool shift, bool alt) {
  double x, y;
  to_doc(st.camera, sx, sy, x, y);
  // The frame is rebuilt from the values saved at the press. A single node uses its start world
  // matrix; several nodes use the identity, so box units are document units.
  const HandleFrame frame = [&] {
    HandleFrame f;
    f.single = r.single;
    f.box = r.start_box;
    f.to_world = r.single && !r.nodes.empty() ? r.nodes.front().world : Affine{};
    return f;
  }();
  double px, py;
  // The pointer is measured from the press point in box units, so a press a few pixels off the
  // exact handle does not make the box jump.
  frame.to_world.inverse().apply(x, y, px, py);
  const double dx = px - r.press_x, dy = py - r.press_y;
  const int h = r.handle;
  const bool left = h == 0 || h == 3 || h == 5, right = h == 2 || h == 4 || h == 7;
  const bool top = h == 0 || h == 1 || h == 2, bottom = h == 5 || h == 6 || h == 7;
  const Rect& b = r.start_box;
  double x0 = b.min_x, y0 = b.min_y, x1 = b.max_x, y1 = b.max_y;
  if (left) x0 += dx;
  if (right) x1 += dx;
  if (top) y0 += dy;
  if (bottom) y1 += dy;
  // Shift, or the Scale tool, keeps the aspect ratio.
  const bool keep_aspect = shift || r.scale_tool;
  // The dragged edges snap when the box is not rotated and free in aspect.
  st.snap.lines.clear();
  const Affine& m = frame.to_world;
  // Snapping applies only when the box is unrotated and unskewed (b and c are zero) and free in
  // aspect, so box edges map to document edges by a plain scale and offset.
  if (!keep_aspect && snapping_active(st.view) && std::fabs(m.b) < 1e-9 && std::fabs(m.c) < 1e-9 && m.a != 0 &&
      m.d != 0) {
    const Rect moving{m.a * std::min(x0, x1) + m.e, m.d * std::min(y0, y1) + m.f, m.a * std::max(x0, x1) + m.e,
                      m.d * std::max(y0, y1) + m.f};
    thread_local SnapCandidates cand;
    gather_snap_candidates(st, moving, r.excluded, cand);
    const double dist = snap_distance(st.camera.zoom);
    if (left || right) {
      // The snap offset is in document units; dividing by m.a turns it back into box units for the
      // edge.
      const double edge[1] = {m.a * (left ? x0 : x1) + m.e};
      (left ? x0 : x1) += snap_axis(edge, cand.x, dist, st.snap.sticky_x, 0, st.snap.lines) / m.a;
    }
    if (top || bottom) {
      const double edge[1] = {m.d * (top ? y0 : y1) + m.f};
      (top ? y0 : y1) += snap_axis(edge, cand.y, dist, st.snap.sticky_y, 1, st.snap.lines) / m.d;
    }
  }
  // About the centre: the opposite edge moves the other way.
  if (alt) {
    if (left) x1 = b.max_x - (x0 - b.min_x);
    if (right) x0 = b.min_x - (x1 - b.max_x);
    if (top) y1 = b.max_y - (y0 - b.min_y);
    if (bottom) y0 = b.min_y - (y1 - b.max_y);
  }
  if (keep_aspect && b.width() > 0 && b.height() > 0) {
    // A corner takes the larger of the two factors. For example, a 100 by 50 box dragged to 120 by
    // 55 has fx 1.2 and fy 1.1, so it becomes 120 by 60.
    const double fx = (x1 - x0) / b.width(), fy = (y1 - y0) / b.height();
    const bool corner = (left || right) && (top || bottom);
    const double f = corner ? (std::fabs(fx) >= std::fabs(fy) ? fx : fy) : (left || right ? fx : fy);
    // Each axis takes the new size against its fixed edge, or about the
    // centre when neither of its edges is dragged (or with Alt).
    const auto place = [&](bool lo, bool hi, double start_lo, double start_hi, double& v0, double& v1) {
      // A dragged low edge keeps the high edge fixed, and the reverse. An axis with neither edge
      // dragged, such as y for the right handle, is centred on its start middle.
      const double size = (start_hi - start_lo) * f, centre = (start_lo + start_hi) / 2;
      if (!(lo || hi) || alt) {
        v0 = centre - size / 2;
        v1 = centre + size / 2;
      } else if (lo) {
        v0 = v1 - size;
      } else {
        v1 = v0 + size;
      }
    };
    place(left, right, b.min_x, b.max_x, x0, x1);
    place(top, bottom, b.min_y, b.max_y, y0, y1);
  }
  // A box dragged past its opposite edge turns over.
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  x1 = std::max(x1, x0 + kMinSize);
  y1 = std::max(y1, y0 + kMinSize);
  apply_box_resize(st, r, Rect{x0, y0, x1, y1});
}

// ---------------------------------------------------------------- rotating

void update_rotating(EngineState& st, Rotating& r, double sx, double sy, bool shift) {
  double x, y;
  to_doc(st.camera, sx, sy, x, y);
  // The angle is accumulated from successive wrapped differences, so turning past half a
  // revolution keeps counting instead of jumping back.
  const double angle = std::atan2(y - r.pivot_y, x - r.pivot_x);
  r.accumulated += wrap_angle(angle - r.last_angle);
  r.last_angle = angle;
  double total = r.accumulated;
  // Shift rounds the total, not the step, to multiples of 15 degrees.
  if (shift) total = std::round(total / kStep15) * kStep15;
  const Affine rot = rotation_about(total, r.pivot_x, r.pivot_y);
  thread_local std::vector<Transform2D> targets;
  targets.clear();
  for (const NodeStart& n : r.nodes) {
    double ox, oy, wx, wy, lx, ly;
    // Each node's origin is rotated about the shared pivot and carried back into its parent's
    // coordinates, so nodes orbit the pivot rather than spinning in place.
    n.world.apply(0, 0, ox, oy);
    rot.apply(ox, oy, wx, wy);
    n.parent_world.inverse().apply(wx, wy, lx, ly);
    Transform2D t = n.transform;
    t.x = lx;
    t.y = ly;
    // Under a mirroring parent (negative determinant), local rotation runs the other way, so the
    // angle is subtracted.
    t.rotation = n.transform.rotation + (n.parent_world.determinant() < 0 ? -total : total);
    targets.push_back(t);
  }
  preview_nodes(st, r.nodes, targets, nullptr);
}

// ---------------------------------------------------------------- marquee

void update_marquee(EngineState& st, Marquee& m) {
  // The area is normalised from the press and current points. The selection is recomputed from
  // base on every move, so dragging back out of a node deselects it again.
  const Rect area{std::min(m.start_x, m.current_x), std::min(m.start_y, m.current_y),
                  std::max(m.start_x, m.current_x), std::max(m.start_y, m.current_y)};
  m.inside = marquee_hits(st.doc(), st.doc().active_page(), area);
  std::vector<StableId> sel = m.additive ? m.base : std::vector<StableId>{};
  // Additive marquees keep the base and append new hits without duplicates; plain marquees select
  // only the hits.
  if (m.additive) {
    std::unordered_set<StableId, Id128Hash> have(sel.begin(), sel.end());
    for (StableId id : m.inside)
      if (have.insert(id).second) sel.push_back(id);
  } else {
    sel.insert(sel.end(), m.inside.begin(), m.inside.end());
  }
  st.session.set_selection(std::move(sel));
  st.needs_render = true;
}

// ---------------------------------------------------------------- pointer down

void press_select(EngineState& st, double sx, double sy, bool shift) {
  Document& doc = st.doc();
  const Page& page = doc.active_page();
  double x, y;
  to_doc(st.camera, sx, sy, x, y);
  // A frame's title label counts as the frame, before the handles.
  std::uint32_t hit = frame_title_at(st, sx, sy);
  if (hit == kNoSlot) {
    int handle = 0;
    const HandleFrame f = selection_frame(st);
    const HandleHit h = test_handles(st, f, sx, sy, handle);
    if (h == HandleHit::Resize) {
      Resizing r;
      r.handle = static_cast<std::uint8_t>(handle);
      r.single = f.single;
      r.start_box = f.box;
      r.scale_tool = st.tool == Tool::Scale;
      r.nodes = gesture_nodes(st);
      // With nothing movable selected, the press returns and the interaction stays Idle.
      if (r.nodes.empty()) return;
      r.excluded = subtree_slots(doc, r.nodes);
      // The Scale tool also scales every descendant of the top nodes; content holds their start
      // states.
      if (r.scale_tool) {
        std::unordered_set<StableId, Id128Hash> tops;
        for (const NodeStart& n : r.nodes) tops.insert(n.id);
        for (std::uint32_t slot : r.excluded)
          if (!tops.count(doc.node(slot).data.stable_id)) r.content.push_back(node_start(doc, slot));
      }
      // The press point is stored in the same box coordinates that update_resizing measures the
      // pointer in.
      const Affine to_box = f.single ? r.nodes.front().world.inverse() : Affine{};
      to_box.apply(x, y, r.press_x, r.press_y);
      st.interaction = std::move(r);
      return;
    }
    if (h == HandleHit::Rotate) {
      Rotating r;
      r.nodes = gesture_nodes(st);
      if (r.nodes.empty()) return;
      // The pivot is the box centre in document space.
      const double cx = (f.box.min_x + f.box.max_x) / 2, cy = (f.box.min_y + f.box.max_y) / 2;
      f.to_world.apply(cx, cy, r.pivot_x, r.pivot_y);
      r.last_angle = std::atan2(y - r.pivot_y, x - r.pivot_x);
      st.interaction = std::move(r);
      return;
    }
    hit = hit_test_point(doc, page, x, y, st.tool == Tool::DirectSelect, st.session.selection());
  }
  if (hit == kNoSlot) {
    Marquee m;
    m.start_x = m.current_x = x;
    m.start_y = m.current_y = y;
    m.additive = shift;
    // Without Shift the selection is cleared before base is taken, so a plain marquee starts from
    // nothing.
    if (!shift) st.session.set_selection({});
    m.base = st.session.selection();
    st.interaction = std::move(m);
    st.needs_render = true;
    return;
  }
  const StableId id = doc.node(hit).data.stable_id;
  std::vector<StableId> sel = st.session.selection();
  const auto it = std::find(sel.begin(), sel.end(), id);
  // Shift toggles the hit node. Without Shift, a click on a node already selected keeps the whole
  // selection, so the group can be dragged together.
  if (shift) {
    if (it != sel.end()) sel.erase(it);
    else sel.push_back(id);
  } else if (it == sel.end()) {
    sel = {id};
  }
  st.session.set_selection(std::move(sel));
  // A Moving gesture starts even for a plain click; it does nothing until kMoveThreshold is
  // passed.
  Moving m;
  m.start_screen_x = sx;
  m.start_screen_y = sy;
  m.start_x = x;
  m.start_y = y;
  m.nodes = gesture_nodes(st);
  m.start_bounds = union_bounds(doc, m.nodes);
  m.excluded = subtree_slots(doc, m.nodes);
  m.selection_before = st.session.selection();
  st.interaction = std::move(m);
  st.needs_render = true;
}

bool edge_pan_state(const InteractionState& s) {
  // A Moving gesture pans at the edges only once it has become a drag. Panning, rotating and zoom
  // marquees never edge-pan.
  if (const auto* m = std::get_if<Moving>(&s)) return m->moved;
  return std::holds_alternative<Resizing>(s) || std::holds_alternative<Marquee>(s) ||
         std::holds_alternative<Creating>(s);
}

}  // namespace

// ---------------------------------------------------------------- shared helpers

NodeStart node_start(const Document& doc, std::uint32_t slot) {
  const Node& n = doc.node(slot);
  NodeStart s;
  s.id = n.data.stable_id;
  s.page = n.page->id;
  s.transform = n.data.transform;
  s.width = n.data.width;
  s.height = n.data.height;
  s.world = doc.world_matrix(slot);
  // A node without a parent gets the identity as its parent world matrix.
  s.parent_world = n.parent == kNoSlot ? Affine{} : doc.world_matrix(n.parent);
  return s;
}

void apply_box_resize(EngineState& st, const interaction::Resizing& r, const Rect& box) {
  const Rect& b = r.start_box;
  thread_local std::vector<Transform2D> targets;
  thread_local std::vector<std::pair<double, double>> sizes;
  targets.clear();
  sizes.clear();
  // A single node's box is in its own coordinates. The box's new minimum, sent through the node's
  // local matrix, is the new origin in the parent. For example, an unrotated node at x 50 whose
  // left edge is dragged 10 right gets t.x 60 and its width drops by 10.
  if (r.single) {
    // The node's own box: its origin moves within its frame, its size follows.
    const NodeStart& n = r.nodes.front();
    double px, py;
    local_matrix(n.transform).apply(box.min_x, box.min_y, px, py);
    Transform2D t = n.transform;
    t.x = px;
    t.y = py;
    targets.push_back(t);
    sizes.emplace_back(box.width(), box.height());
  } else {
    // World bounds: each node's centre follows the box and its size takes
    // the box's scale along the node's own axes.
    const double fx = b.width() > 0 ? box.width() / b.width() : 1.0;
    const double fy = b.height() > 0 ? box.height() / b.height() : 1.0;
    for (const NodeStart& n : r.nodes) {
      const Affine& w = n.world;
      double cx, cy;
      // Each node's centre, in document space, is placed at the same relative spot in the new box.
      w.apply(n.width / 2, n.height / 2, cx, cy);
      const double ncx = box.min_x + (cx - b.min_x) * fx, ncy = box.min_y + (cy - b.min_y) * fy;
      // The node's axis direction, scaled by fx and fy, gives the factor along that axis. For
      // example, fx 2 with an axis of (1, 0) gives 2, while an axis of (0, 1) takes fy.
      const auto axis_scale = [&](double ux, double uy) {
        const double len = std::hypot(ux, uy);
        if (len == 0) return 1.0;
        return std::hypot(fx * ux / len, fy * uy / len);
      };
      const double nw = std::max(n.width * axis_scale(w.a, w.b), 0.0);
      const double nh = std::max(n.height * axis_scale(w.c, w.d), 0.0);
      // The new origin is the new centre minus half the new extents along the node's world axes,
      // then carried into the parent's coordinates.
      const double ox = ncx - (w.a * nw / 2 + w.c * nh / 2), oy = ncy - (w.b * nw / 2 + w.d * nh / 2);
      double lx, ly;
      n.parent_world.inverse().apply(ox, oy, lx, ly);
      Transform2D t = n.transform;
      t.x = lx;
      t.y = ly;
      targets.push_back(t);
      sizes.emplace_back(nw, nh);
    }
  }
  preview_nodes(st, r.nodes, targets, &sizes);
  if (r.content.empty()) return;
  // The Scale tool keeps the aspect: one factor scales the content's
  // positions and sizes in its parents' coordinates.
  const double f = b.width() > 0 ? box.width() / b.width() : (b.height() > 0 ? box.height() / b.height() : 1.0);
  targets.clear();
  sizes.clear();
  for (const NodeStart& n : r.content) {
    Transform2D t = n.transform;
    t.x *= f;
    t.y *= f;
    targets.push_back(t);
    sizes.emplace_back(n.width * f, n.height * f);
  }
  preview_nodes(st, r.content, targets, &sizes);
}

std::vector<FrameTitle> frame_titles(const EngineState& st) {
  const Document& doc = st.doc();
  const Camera& cam = st.camera;
  const Page& page = doc.active_page();
  const double view_w = cam.viewport_width, view_h = cam.viewport_height;
  // A label spans from the frame's top-left corner up to 232 pixels right
  // and 24 to 8 pixels above it: frames whose corner lies in this area can
  // show a label in the view (up to 24 pixels below its bottom edge).
  const Rect area{cam.doc_x(-232.0), cam.doc_y(8.0), cam.doc_x(view_w), cam.doc_y(view_h + 24.0)};
  std::vector<std::uint32_t> candidates;
  doc.spatial_index(page).query_rect(area, candidates);
  std::vector<std::uint32_t> frames;
  for (std::uint32_t slot : candidates)
    if (std::holds_alternative<node_kind::Frame>(doc.node(slot).data.kind)) frames.push_back(slot);
  // Bottom to top, as drawn.
  std::sort(frames.begin(), frames.end(), [&](std::uint32_t a, std::uint32_t b) { return paints_above(doc, b, a); });
  std::vector<FrameTitle> out;
  for (std::uint32_t slot : frames) {
    const Node& n = doc.node(slot);
    const Rect b = doc.world_bounds(slot);
    // A frame whose top-left corner is clipped away by an ancestor shows no label.
    if (!b.is_finite() || !inside_clipping_ancestors(doc, slot, b.min_x, b.min_y)) continue;
    const double sx = cam.screen_x(b.min_x);
    const double sy = cam.screen_y(b.min_y);
    double chars = 0;  // characters, not bytes
    // Counts UTF-8 lead bytes, skipping continuation bytes of the 10xxxxxx form.
    for (unsigned char c : n.data.name) chars += (c & 0xC0) != 0x80 ? 1 : 0;
    // About 8 pixels per character plus one, clamped to 32..232. For example, "Frame 1" has 7
    // characters and gets a 64-pixel label.
    const double width = std::max(std::min(8.0 * (chars + 1.0), 232.0), 32.0);
    // The label sits from 24 to 8 pixels above the frame's corner; labels wholly off screen are
    // dropped.
    if (sx + width < 0 || sx > view_w || sy - 8.0 < 0 || sy - 24.0 > view_h) continue;
    out.push_back({slot, sx, sy - 24.0, width});
  }
  return out;
}

std::uint32_t frame_title_at(const EngineState& st, double sx, double sy) {
  const Document& doc = st.doc();
  const auto titles = frame_titles(st);
  // Topmost label first.
  for (auto it = titles.rbegin(); it != titles.rend(); ++it) {
    if (sx < it->x || sx > it->x + it->width || sy < it->y || sy > it->y + FrameTitle::kHeight) continue;
    if (doc.node(it->slot).data.locked) continue;
    return it->slot;
  }
  return kNoSlot;
}

std::vector<StableId> marquee_hits(const Document& doc, const Page& page, const Rect& area) {
  thread_local std::vector<std::uint32_t> found;
  found.clear();
  doc.spatial_index(page).query_rect(area, found);
  std::vector<std::uint32_t> hits;
  for (std::uint32_t slot : found) {
    const Node& n = doc.node(slot);
    if (!n.data.visible || n.data.locked || !(n.data.opacity > 0) || !is_pickable_kind(n.data.kind)) continue;
    Rect b = doc.world_bounds(slot);
    bool usable = true;
    for (std::uint32_t p = n.parent; p != kNoSlot && usable; p = doc.node(p).parent) {
      const Node& pn = doc.node(p);
      usable = pn.data.visible && !pn.data.locked;
      // What a clipping frame cuts away cannot be caught.
      const auto* f = std::get_if<node_kind::Frame>(&pn.data.kind);
      // Each clipping frame on the ancestor chain shrinks the bounds to its own; bounds clipped to
      // nothing make the node uncatchable.
      if (usable && f && f->clip_content) {
        const Rect clip = doc.world_bounds(p);
        b = Rect{std::max(b.min_x, clip.min_x), std::max(b.min_y, clip.min_y), std::min(b.max_x, clip.max_x),
                 std::min(b.max_y, clip.max_y)};
        usable = b.min_x <= b.max_x && b.min_y <= b.max_y;
      }
    }
    if (!usable) continue;
    if (b.max_x < area.min_x || b.min_x > area.max_x || b.max_y < area.min_y || b.min_y > area.max_y) continue;
    // Frames are caught only whole.
    if (std::holds_alternative<node_kind::Frame>(n.data.kind) &&
        !(b.min_x >= area.min_x && b.max_x <= area.max_x && b.min_y >= area.min_y && b.max_y <= area.max_y))
      continue;
    hits.push_back(slot);
  }
  // Hits are returned in paint order, bottom first.
  sort_paint_order(doc, hits);
  std::vector<StableId> ids;
  ids.reserve(hits.size());
  for (std::uint32_t s : hits) ids.push_back(doc.node(s).data.stable_id);
  return ids;
}

void sort_paint_order(const Document& doc, std::vector<std::uint32_t>& slots) {
  if (slots.size() < 2) return;
  // Siblings (the common case) sort by their index alone.
  const std::uint32_t parent = doc.node(slots.front()).parent;
  // When every slot shares one parent, sibling index alone decides the order.
  const bool siblings = std::all_of(slots.begin(), slots.end(), [&](std::uint32_t s) { return doc.node(s).parent == parent; });
  if (siblings) {
    std::sort(slots.begin(), slots.end(),
              [&](std::uint32_t a, std::uint32_t b) { return doc.node(a).data.index < doc.node(b).data.index; });
    return;
  }
  // Otherwise by the path of sibling indices from the root.
  std::vector<std::pair<std::vector<std::uint32_t>, std::uint32_t>> keyed;
  keyed.reserve(slots.size());
  for (std::uint32_t s : slots) {
    std::vector<std::uint32_t> path;
    // The path holds indices from just below the root down to the node. Comparing paths
    // lexicographically puts a parent before its children and, through the pair, ties break on
    // slot.
    for (std::uint32_t p = s; doc.node(p).parent != kNoSlot; p = doc.node(p).parent) path.push_back(doc.node(p).data.index);
    std::reverse(path.begin(), path.end());
    keyed.emplace_back(std::move(path), s);
  }
  std::sort(keyed.begin(), keyed.end());
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = keyed[i].second;
}

// ---------------------------------------------------------------- TavroEngine

void TavroEngine::on_pointer_down(double x, double y, std::uint32_t button, bool space_held, bool shift, bool alt) {
  EngineState& st = *state_;
  if (st.disposed || !finite(x) || !finite(y)) return;
  // A press while a gesture is still open (a lost pointer-up) ends it first.
  if (!std::holds_alternative<Idle>(st.interaction)) on_pointer_up();
  st.needs_render = true;
  // Button 1, Space with button 0, or the Hand tool pans, whichever tool is active.
  if (button == 1 || (button == 0 && space_held) || st.tool == Tool::Hand) {
    st.interaction = Panning{x, y};
    return;
  }
  Document& doc = st.doc();
  const Page& page = doc.active_page();
  double dx, dy;
  to_doc(st.camera, x, y, dx, dy);
  // Button 2 selects the hit node only when it is not already selected, so the current selection
  // survives for a context action; it starts no gesture.
  if (button == 2) {
    const std::uint32_t hit = hit_test_point(doc, page, dx, dy, st.tool == Tool::DirectSelect, st.session.selection());
    if (hit != kNoSlot) {
      const StableId id = doc.node(hit).data.stable_id;
      const auto& sel = st.session.selection();
      if (std::find(sel.begin(), sel.end(), id) == sel.end()) st.session.set_selection({id});
    }
    return;
  }
  if (button != 0) return;
  switch (st.tool) {
    case Tool::Pen:
    case Tool::Pencil:
      // Path drawing belongs to vector editing, which is not attached yet.
      return;
    case Tool::Zoom:
      // Alt-click zooms out by 0.75 at once; otherwise a zoom marquee starts, remembering the
      // screen press for a click zoom on release.
      if (alt) {
        st.camera.zoom_at(0.75, x, y);
      } else {
        st.interaction = ZoomMarquee{dx, dy, dx, dy, x, y};
      }
      return;
    default: break;
  }
  if (is_selecting_tool(st.tool)) {
    press_select(st, x, y, shift);
  } else if (is_creating_tool(st.tool)) {
    begin_creating(st, x, y);
  }
}

void TavroEngine::on_pointer_move(double x, double y, bool shift, bool alt) {
  EngineState& st = *state_;
  if (st.disposed || !finite(x) || !finite(y)) return;
  Document& doc = st.doc();
  std::visit(
      [&](auto& s) {
        using S = std::decay_t<decltype(s)>;
        // When idle, selecting tools update the hover highlight, where 0 means nothing; a render
        // is asked for only when the hovered node changes.
        if constexpr (std::is_same_v<S, Idle>) {
          if (!is_selecting_tool(st.tool)) return;
          double dx, dy;
          to_doc(st.camera, x, y, dx, dy);
          const std::uint32_t hit =
              hit_test_point(doc, doc.active_page(), dx, dy, st.tool == Tool::DirectSelect, st.session.selection());
          const NodeId hovered = hit == kNoSlot ? 0 : doc.handle(hit);
          if (hovered != st.hovered) {
            st.hovered = hovered;
            st.needs_render = true;
          }
        } else if constexpr (std::is_same_v<S, Panning>) {
          // Panning moves the camera by the screen delta since the last event.
          st.camera.pan(x - s.last_x, y - s.last_y);
          s.last_x = x;
          s.last_y = y;
          st.needs_render = true;
        } else if constexpr (std::is_same_v<S, Moving>) {
          update_moving(st, s, x, y, shift, alt);
        } else if constexpr (std::is_same_v<S, Resizing>) {
          update_resizing(st, s, x, y, shift, alt);
        } else if constexpr (std::is_same_v<S, Rotating>) {
          update_rotating(st, s, x, y, shift);
        } else if constexpr (std::is_same_v<S, Marquee>) {
          to_doc(st.camera, x, y, s.current_x, s.current_y);
          update_marquee(st, s);
        } else if constexpr (std::is_same_v<S, ZoomMarquee>) {
          to_doc(st.camera, x, y, s.current_x, s.current_y);
          st.needs_render = true;
        } else if constexpr (std::is_same_v<S, Creating>) {
          double dx, dy;
          to_doc(st.camera, x, y, dx, dy);
          NodeSnapshotData target;
          creating_shape(st, s, dx, dy, shift, alt, target);
          preview_created(st, target);
        }
      },
      st.interaction);
}

void TavroEngine::on_pointer_up() {
  EngineState& st = *state_;
  if (st.disposed) return;
  // The interaction is reset to Idle before the gesture is finished, so the commit runs on a state
  // that is already idle.
  InteractionState state = std::exchange(st.interaction, Idle{});
  st.needs_render = true;
  std::visit(
      [&](auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Moving>) {
          // A click that never became a drag records nothing; its selection change was made at the
          // press.
          if (!s.moved) return;
          commit_gesture(st, s.duplicated ? "Duplicate" : "Move", s.nodes, s.copies, {}, s.selection_before);
        } else if constexpr (std::is_same_v<S, Resizing>) {
          // Text boxes stop growing with their content once resized by hand.
          std::vector<DeltaOp> extra;
          // Handles 3 and 4 are the left and right edges. An auto-width text dragged sideways
          // becomes auto-height; any other handle makes it fixed size; other modes stay unchanged
          // sideways.
          const bool sideways = s.handle == 3 || s.handle == 4;
          for (const NodeStart& n : s.nodes) {
            const std::uint32_t slot = st.doc().find(n.id);
            if (slot == kNoSlot) continue;
            const NodeSnapshotData& d = st.doc().node(slot).data;
            const auto* text = std::get_if<node_kind::Text>(&d.kind);
            if (!text || (d.width == n.width && d.height == n.height)) continue;
            TextSizingMode mode = text->data->sizing_mode;
            if (!sideways) mode = TextSizingMode::FixedSize;
            else if (mode == TextSizingMode::AutoWidth) mode = TextSizingMode::AutoHeight;
            if (mode == text->data->sizing_mode) continue;
            Heap<TextData> updated = text->data;
            updated->sizing_mode = mode;
            extra.push_back(op::SetTextData{n.page, n.id, text->data, updated});
          }
          commit_gesture(st, s.scale_tool ? "Scale" : "Resize", s.all(), {}, std::move(extra),
                         st.session.selection());
        } else if constexpr (std::is_same_v<S, Rotating>) {
          commit_gesture(st, "Transform", s.nodes, {}, {}, st.session.selection());
        } else if constexpr (std::is_same_v<S, ZoomMarquee>) {
          const Camera& cam = st.camera;
          // A zoom marquee over 8 screen pixels on both sides fits its area with 24 pixels of
          // padding; anything smaller is a click and zooms in by 1.35 at the press point.
          const double w = std::fabs(cam.screen_x(s.current_x) - cam.screen_x(s.start_x));
          const double h = std::fabs(cam.screen_y(s.current_y) - cam.screen_y(s.start_y));
          if (w > 8 && h > 8) {
            st.camera.fit(Rect{std::min(s.start_x, s.current_x), std::min(s.start_y, s.current_y),
                               std::max(s.start_x, s.current_x), std::max(s.start_y, s.current_y)},
                          24);
          } else {
            st.camera.zoom_at(1.35, s.press_screen_x, s.press_screen_y);
          }
        } else if constexpr (std::is_same_v<S, Creating>) {
          finish_creating(st, s);
        }
      },
      state);
  // Snap guides are cleared whatever state ended.
  st.snap = {};
}

void TavroEngine::on_double_click(double x, double y) {
  EngineState& st = *state_;
  if (st.disposed || !finite(x) || !finite(y)) return;
  Document& doc = st.doc();
  double dx, dy;
  to_doc(st.camera, x, y, dx, dy);
  // Without group promotion: a node inside a group is reached directly.
  const std::uint32_t hit = hit_test_point(doc, doc.active_page(), dx, dy, true, st.session.selection());
  if (hit == kNoSlot) return;
  st.session.set_selection({doc.node(hit).data.stable_id});
  st.needs_render = true;
}

bool TavroEngine::cancel_interaction() {
  EngineState& st = *state_;
  InteractionState state = std::exchange(st.interaction, Idle{});
  st.needs_render = true;
  // Returns false only when nothing was in progress. Panning and zoom marquees change no nodes, so
  // they just end.
  const bool cancelled = std::visit(
      [&](auto& s) -> bool {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Idle>) {
          return false;
        } else if constexpr (std::is_same_v<S, Moving>) {
          roll_back(st, s.nodes, s.copies);
          // After an Alt-duplicate the copies were selected; the selection at the press comes back
          // along with their removal.
          if (s.duplicated) st.session.set_selection(s.selection_before);
          return true;
        } else if constexpr (std::is_same_v<S, Resizing>) {
          roll_back(st, s.all(), {});
          return true;
        } else if constexpr (std::is_same_v<S, Rotating>) {
          roll_back(st, s.nodes, {});
          return true;
        } else if constexpr (std::is_same_v<S, Creating>) {
          // The saved start record is enough for roll_back, which finds the created node by its
          // stable id and deletes it.
          roll_back(st, {}, {SubtreeBackup{{s.node}}});
          st.session.set_selection(s.selection_before);
          return true;
        } else if constexpr (std::is_same_v<S, Marquee>) {
          // A plain marquee's base was taken after the selection was cleared, so cancelling it
          // leaves nothing selected.
          st.session.set_selection(s.base);
          return true;
        } else {
          return true;
        }
      },
      state);
  st.snap = {};
  return cancelled;
}

bool TavroEngine::is_dragging() const { return !std::holds_alternative<Idle>(state_->interaction); }

bool TavroEngine::tick_edge_pan(double x, double y, double seconds, bool shift, bool alt) {
  EngineState& st = *state_;
  if (st.disposed || !edge_pan_state(st.interaction)) return false;
  // Zero or negative time does nothing, while NaN passes and is treated as a full 0.05-second
  // step.
  if (!(seconds > 0) && !std::isnan(seconds)) return false;
  Camera& cam = st.camera;
  if (cam.viewport_width <= 2 * kEdgeMargin || cam.viewport_height <= 2 * kEdgeMargin) return false;
  if (!finite(x) || !finite(y)) return false;
  const auto intensity = [](double p, double size) {
    // Intensity is negative in the left or top band and positive in the right or bottom band. For
    // example, in an 800-wide viewport, x 790 gives (790 − 764) / 36 ≈ 0.72.
    if (p < kEdgeMargin) return -std::clamp((kEdgeMargin - p) / kEdgeMargin, 0.0, 1.0);
    if (p > size - kEdgeMargin) return std::clamp((p - (size - kEdgeMargin)) / kEdgeMargin, 0.0, 1.0);
    return 0.0;
  };
  const double ix = intensity(x, cam.viewport_width), iy = intensity(y, cam.viewport_height);
  if (ix == 0 && iy == 0) return false;
  // The step is capped at 0.05 s so a long gap between ticks does not jump. Dividing by zoom keeps
  // the screen speed the same at every zoom; for example, 0.05 × 0.72 × 520 ≈ 18.7 screen pixels.
  const double dt = std::isnan(seconds) ? 0.05 : std::min(seconds, 0.05);
  cam.x += dt * ix * kEdgePanSpeed / cam.zoom;
  cam.y += dt * iy * kEdgePanSpeed / cam.zoom;
  st.needs_render = true;
  // The dragged content follows the scrolled page.
  on_pointer_move(x, y, shift, alt);
  return true;
}

void TavroEngine::set_tool(std::uint32_t tool) {
  // Any value past Section falls back to Select. Hover is cleared so a stale highlight from the
  // old tool is not drawn.
  state_->tool = tool <= static_cast<std::uint32_t>(Tool::Section) ? static_cast<Tool>(tool) : Tool::Select;
  state_->hovered = 0;
  state_->needs_render = true;
}

std::uint32_t TavroEngine::get_tool() const { return static_cast<std::uint32_t>(state_->tool); }

std::string TavroEngine::hit_test_instance_layer_name(double x, double y) const {
  const EngineState& st = *state_;
  if (!finite(x) || !finite(y)) return "";
  const Document& doc = st.doc();
  double dx, dy;
  to_doc(st.camera, x, y, dx, dy);
  // A direct hit with no selection, so the innermost node is reached without group promotion.
  const std::uint32_t hit = hit_test_point(doc, doc.active_page(), dx, dy, true, {});
  if (hit == kNoSlot) return "";
  const auto* inst = std::get_if<node_kind::Instance>(&doc.node(hit).data.kind);
  if (!inst) return "";
  const auto def = doc.components.find(inst->data->component_id);
  if (def == doc.components.end()) return "";
  const std::uint32_t source = doc.find(def->second.source_node);
  if (source == kNoSlot) return "";
  // The instance shows its component's layers in its own box: the point in
  // the instance's coordinates is the same point in the component's.
  double lx, ly, sx, sy;
  // The point goes into the instance's own coordinates and back out through the component source's
  // world matrix, giving the matching point over the source.
  doc.world_matrix(hit).inverse().apply(dx, dy, lx, ly);
  doc.world_matrix(source).apply(lx, ly, sx, sy);
  std::uint32_t best = kNoSlot;
  std::vector<std::uint32_t> stack(doc.node(source).children.begin(), doc.node(source).children.end());
  while (!stack.empty()) {
    const std::uint32_t s = stack.back();
    stack.pop_back();
    const Node& n = doc.node(s);
    // A hidden node is skipped along with its whole subtree, since its children are pushed only
    // after the visibility check.
    if (!n.data.visible) continue;
    stack.insert(stack.end(), n.children.begin(), n.children.end());
    if (!is_pickable_kind(n.data.kind) || !shape_contains(doc, s, sx, sy)) continue;
    // Among the source's visible descendants containing the point, the one painting above all
    // others is kept; its name is the result, or an empty string when none qualifies.
    if (best == kNoSlot || paints_above(doc, s, best)) best = s;
  }
  return best == kNoSlot ? "" : doc.node(best).data.name;
}

}  // namespace tavro
