// Vector-edit mode: the vertices and handles of one Vector node, picked and
// dragged with the pointer, selected, deleted, nudged and given handle
// types. Every change keeps the node's box around its curves: the network
// is moved to start at the box's top-left corner and the node's position
// moves the other way, so nothing shifts on the canvas.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "command_support.h"
#include "interaction_internal.h"
#include "selection_support.h"
#include "tavro/app/commands.h"
#include "tavro/app/editor.h"
#include "tavro/app/text.h"
#include "tavro/app/vector.h"
#include "tavro/core/geometry.h"
#include "tavro/geometry/shape.h"
#include "vector_internal.h"

namespace tavro::app {

namespace {

// Divided by the camera zoom in target_at, so the reach stays the same on screen: at zoom 2 it is
// 4 document units, at zoom 0.5 it is 16.
constexpr double kVectorHitReach = 8.0;  // screen pixels around vertices and handles

// Null when the slot's node is not a Vector; otherwise a pointer to the network its kind record
// holds.
const VectorData* vector_of(const Document& doc, std::uint32_t slot) {
  const auto* v = std::get_if<node_kind::Vector>(&doc.node(slot).data.kind);
  return v ? &*v->data : nullptr;
}

// The edited node's slot, or kNoSlot (and the mode left) when it is gone.
std::uint32_t edited_slot(Editor& ed) {
  if (!ed.vector.edit) return kNoSlot;
  const Document& doc = ed.doc();
  const std::uint32_t slot = doc.find(ed.vector.edit->node);
  // The mode also ends when the node now sits on a page other than the active one or is no longer
  // a Vector, so callers may dereference vector_of on any slot returned here.
  if (slot == kNoSlot || doc.node(slot).page != &doc.active_page() || !vector_of(doc, slot)) {
    ed.vector.edit.reset();
    return kNoSlot;
  }
  return slot;
}

// Linear search by id. It returns null when no vertex has the id, and callers must handle that
// because segments and selections refer to vertices only by id.
const VectorVertex* find_vertex(const VectorData& v, std::uint32_t id) {
  for (const VectorVertex& x : v.vertices)
    if (x.id == id) return &x;
  return nullptr;
}

// The operations that give the node a new network, its box fitted to the
// network's curves. The network is in the coordinates of the node placed at
// `frame` (by default where it is).
std::vector<DeltaOp> network_ops(Editor& ed, std::uint32_t slot, VectorData next, const Transform2D* frame = nullptr) {
  const Document& doc = ed.doc();
  const NodeSnapshotData& d = doc.node(slot).data;
  if (!frame) frame = &d.transform;
  const PageId page = page_of(ed, slot);
  // The revision is set before fitting, so the network sent in the op carries a revision above the
  // one the node holds now.
  next.geometry_revision = next_revision(ed, vector_of(doc, slot)->geometry_revision);
  // fit_network_box shifts the vertices of `next` in place, so the network written below is the
  // shifted one, and the returned transform is the frame moved by the same amount.
  const FittedBox box = fit_network_box(next, *frame);
  std::vector<DeltaOp> ops;
  const auto& current = std::get<node_kind::Vector>(d.kind).data;
  ops.push_back(op::SetVectorData{page, d.stable_id, current, Heap<VectorData>(std::move(next))});
  // Transform and size ops are added only when they differ, so an edit that stays inside the old
  // box yields a single SetVectorData op.
  if (!(box.transform == d.transform)) ops.push_back(op::SetTransform{page, d.stable_id, d.transform, box.transform});
  if (box.width != d.width || box.height != d.height)
    ops.push_back(op::SetGeometry{page, d.stable_id, d.width, d.height, box.width, box.height});
  return ops;
}

void commit_network(Editor& ed, std::uint32_t slot, VectorData next, std::string_view label) {
  selection::run_step(ed.session, label, network_ops(ed, slot, std::move(next)), std::nullopt);
  ed.canvas.needs_render = true;
}

// A handle's position relative to its vertex, and where it is stored.
std::array<double, 2>& handle_of(VectorSegment& s, bool at_start) { return at_start ? s.tangent_start : s.tangent_end; }

// Handles shorter than a millionth of a unit count as absent: they are neither shown nor picked,
// and a zero handle is what setting a corner type leaves.
bool has_length(const std::array<double, 2>& h) { return std::hypot(h[0], h[1]) >= 1e-6; }

// Handles shown and picked: those of the selected vertices.
template <class F>
void for_each_visible_handle(const VectorData& v, const std::vector<std::uint32_t>& selected, F&& f) {
  const auto chosen = [&](std::uint32_t id) {
    return std::find(selected.begin(), selected.end(), id) != selected.end();
  };
  for (const VectorSegment& s : v.segments) {
    // A segment contributes up to two handles, one per end and only for ends whose vertex is
    // selected; the callback gets the segment, which end, the vertex id and the handle offset.
    if (chosen(s.start) && has_length(s.tangent_start)) f(s, true, s.start, s.tangent_start);
    if (chosen(s.end) && has_length(s.tangent_end)) f(s, false, s.end, s.tangent_end);
  }
}

VectorTarget target_at(Editor& ed, std::uint32_t slot, double x, double y) {
  const Document& doc = ed.doc();
  const VectorData& v = *vector_of(doc, slot);
  const Affine world = doc.world_matrix(slot);
  // Clamping the zoom at 0.01 keeps a zero or tiny zoom from dividing by zero.
  const double reach = kVectorHitReach / std::max(ed.viewport.camera.zoom, 0.01);
  VectorTarget best;
  // Starting at the reach means nothing farther away is ever picked; `best` then stays
  // default-constructed, which the callers treat as a miss (Kind::None).
  double best_d = reach;
  const auto consider = [&](double lx, double ly, VectorTarget t) {
    double wx, wy;
    // Each candidate is mapped from node-local coordinates through the world matrix, so the
    // distance to (x, y) is measured in document units.
    world.apply(lx, ly, wx, wy);
    const double d = std::hypot(wx - x, wy - y);
    // Ties go to the later candidate, which is why the order of the two loops below matters.
    if (d <= best_d) best_d = d, best = t;
  };
  for (const VectorVertex& vx : v.vertices) consider(vx.x, vx.y, {VectorTarget::Kind::Vertex, vx.id});
  // Handles after vertices: one lying on a vertex leaves the vertex first.
  for_each_visible_handle(
      v, ed.vector.edit->selected,
      [&](const VectorSegment& s, bool at_start, std::uint32_t vid, const std::array<double, 2>& h) {
        const VectorVertex* vx = find_vertex(v, vid);
        // A handle's position is its vertex plus the stored offset, in the node's local space like
        // the vertices.
        if (vx) consider(vx->x + h[0], vx->y + h[1], {VectorTarget::Kind::Handle, vid, s.id, at_start});
      });
  return best;
}

// The network with the drag applied, from the network at the press.
VectorData dragged_network(const Editor& ed, const VectorDrag& drag, double x, double y, bool alt) {
  // Each move recomputes the whole drag from the press-time network and (start_x, start_y), so
  // repeated moves never accumulate rounding or earlier previews.
  VectorData v = drag.original;
  const Affine inv = drag.world.inverse();
  if (drag.target.kind == VectorTarget::Kind::Vertex) {
    const double dx = x - drag.start_x, dy = y - drag.start_y;
    // Only the linear part of the inverse world matrix applies, since dx, dy is a displacement and
    // not a point: with the node scaled 2×, a 10-unit drag moves the selected vertices 5 local
    // units.
    const double lx = inv.a * dx + inv.c * dy, ly = inv.b * dx + inv.d * dy;
    const auto& selected = ed.vector.edit->selected;
    for (VectorVertex& vx : v.vertices)
      if (std::find(selected.begin(), selected.end(), vx.id) != selected.end()) vx.x += lx, vx.y += ly;
    return v;
  }
  const VectorVertex* vx = find_vertex(v, drag.target.vertex);
  if (!vx) return v;
  double lx, ly;
  // A handle drag treats the pointer as a point: the full inverse gives its local position, and
  // the handle becomes that position's offset from the vertex.
  inv.apply(x, y, lx, ly);
  const std::array<double, 2> dragged{lx - vx->x, ly - vx->y};
  // The handle type comes from the press-time network, and the mirroring below follows it.
  const HandleType type = vx->handle_type;
  const double len = std::hypot(dragged[0], dragged[1]);
  for (VectorSegment& s : v.segments) {
    for (bool at_start : {true, false}) {
      if ((at_start ? s.start : s.end) != drag.target.vertex) continue;
      std::array<double, 2>& h = handle_of(s, at_start);
      // Only the exact handle that was hit, identified by segment id and end, takes the pointer
      // position.
      if (s.id == drag.target.segment && at_start == drag.target.at_start) {
        h = dragged;
        continue;
      }
      // The vertex's other handles turn to point opposite the dragged one.
      if (alt || type == HandleType::Corner || len < 1e-6) continue;
      // Symmetric partners take the dragged length; other non-corner types keep their own length,
      // but no less than half of it. E.g. dragged (30, 40), length 50: a symmetric partner becomes
      // (-30, -40), and a partner of length 10 of another type becomes length 25, (-15, -20).
      const double own = type == HandleType::Symmetric ? len : std::max(std::hypot(h[0], h[1]), len / 2);
      h = {-dragged[0] / len * own, -dragged[1] / len * own};
    }
  }
  return v;
}

}  // namespace

Rect network_bounds(const VectorData& v) {
  // With an empty network, fit_network_box then shifts nothing and produces a 0 × 0 box.
  if (v.vertices.empty()) return {};
  // Seeding the box with the first vertex keeps min and max defined without sentinel values.
  Rect r{v.vertices[0].x, v.vertices[0].y, v.vertices[0].x, v.vertices[0].y};
  const auto add = [&](double x, double y) {
    r.min_x = std::min(r.min_x, x), r.min_y = std::min(r.min_y, y);
    r.max_x = std::max(r.max_x, x), r.max_y = std::max(r.max_y, y);
  };
  for (const VectorVertex& x : v.vertices) add(x.x, x.y);
  // Each curved segment adds its extremes: where the derivative of a
  // coordinate of the cubic is zero, within the segment.
  std::unordered_map<std::uint32_t, const VectorVertex*> by_id;
  by_id.reserve(v.vertices.size());
  // Segments name their endpoints by id, so a map gives constant-time lookup; a segment with a
  // missing endpoint is skipped below.
  for (const VectorVertex& x : v.vertices) by_id.emplace(x.id, &x);
  const auto extremes = [&](double p0, double p1, double p2, double p3, auto&& at) {
    // B'(t)/3 = a t^2 + b t + c
    const double a = -p0 + 3 * p1 - 3 * p2 + p3, b = 2 * (p0 - 2 * p1 + p2), c = p1 - p0;
    const auto try_t = [&](double t) {
      // Only roots strictly inside (0, 1) matter, because the endpoints are vertices and were
      // already added.
      if (t > 0 && t < 1) at(t);
    };
    // With a near zero the derivative is linear and has at most one root, -c/b; if b is also near
    // zero the derivative is constant and the coordinate has no interior extreme.
    if (std::fabs(a) < 1e-12) {
      if (std::fabs(b) > 1e-12) try_t(-c / b);
      return;
    }
    const double disc = b * b - 4 * a * c;
    // A negative discriminant means no real root, so the coordinate never turns and its endpoints
    // bound it.
    if (disc < 0) return;
    const double q = std::sqrt(disc);
    try_t((-b + q) / (2 * a));
    try_t((-b - q) / (2 * a));
  };
  for (const VectorSegment& s : v.segments) {
    // A segment with both handles at zero is straight, so its endpoints already bound it.
    if (s.tangent_start[0] == 0 && s.tangent_start[1] == 0 && s.tangent_end[0] == 0 && s.tangent_end[1] == 0) continue;
    const auto a = by_id.find(s.start), b = by_id.find(s.end);
    if (a == by_id.end() || b == by_id.end()) continue;
    const double x0 = a->second->x, y0 = a->second->y, x3 = b->second->x, y3 = b->second->y;
    const double x1 = x0 + s.tangent_start[0], y1 = y0 + s.tangent_start[1];
    // Control points are the endpoints plus their handle offsets, since each handle is stored
    // relative to its own vertex.
    const double x2 = x3 + s.tangent_end[0], y2 = y3 + s.tangent_end[1];
    const auto point = [&](double t) {
      const double u = 1 - t;
      const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
      add(w0 * x0 + w1 * x1 + w2 * x2 + w3 * x3, w0 * y0 + w1 * y1 + w2 * y2 + w3 * y3);
    };
    // Each extreme adds the full curve point at that t. E.g. from (0, 0) to (100, 0) with both
    // handles (0, 40): y's derivative gives t = 0.5, and the box grows to y = 30, though the
    // handles reach 40.
    extremes(x0, x1, x2, x3, point);
    extremes(y0, y1, y2, y3, point);
  }
  return r;
}

Color stroke_color(const StrokeEntry* entry, const StrokeStyle* style) {
  Color color;
  // A given style wins, and entry is read only when style is null, so in that case the caller must
  // pass a non-null entry.
  if (style) {
    color = style->color;
    // Opacity is clamped to 0..1 and multiplied into alpha: a colour alpha of 0.8 at opacity 0.5
    // gives 0.4.
    color.a *= std::clamp(style->opacity, 0.0f, 1.0f);
    return color;
  }
  // A paint that is neither solid nor a gradient with stops leaves the default Color.
  if (const auto* solid = std::get_if<stroke_paint::Solid>(&entry->paint)) color = solid->color;
  if (const auto* g = std::get_if<stroke_paint::Gradient>(&entry->paint); g && !g->gradient.stops.empty())
    color = g->gradient.stops.front().color;
  color.a *= std::clamp(entry->opacity, 0.0f, 1.0f);
  return color;
}

std::uint64_t next_revision(Editor& ed, std::uint64_t current) {
  // The result is above both the clock and `current`: with the clock at 5 and current at 9 it
  // gives 10, and with the clock at 12 it gives 13.
  ed.vector.revision_clock = std::max(ed.vector.revision_clock, current) + 1;
  return ed.vector.revision_clock;
}

FittedBox fit_network_box(VectorData& v, const Transform2D& frame) {
  const Rect box = network_bounds(v);
  // Only vertices move; handles are offsets from their vertices, so the curves follow and the
  // network's bounds now start at (0, 0).
  for (VectorVertex& x : v.vertices) x.x -= box.min_x, x.y -= box.min_y;
  FittedBox fitted{frame, box.max_x - box.min_x, box.max_y - box.min_y};
  // The node moves to where the old box's top-left corner sat, found by mapping local (min_x,
  // min_y) through the frame. E.g. an unrotated, unscaled frame at (100, 100) and a box starting
  // at (10, -5) give (110, 95); the frame's rotation and scale are kept.
  local_matrix(frame).apply(box.min_x, box.min_y, fitted.transform.x, fitted.transform.y);
  return fitted;
}

bool enter_vector_edit_mode(Editor& ed) {
  const std::vector<std::uint32_t> slots = selection::selected_slots(ed);
  // Only the first selected node is considered, and the mode is not entered when that node is not
  // a Vector.
  if (slots.empty() || !vector_of(ed.doc(), slots[0])) return false;
  // Text editing and any pen path in progress end first, and the selection is narrowed to the
  // edited node.
  if (is_editing_text(ed)) exit_text_editing(ed);
  ed.vector.pen.reset();
  ed.vector.edit = VectorEdit{ed.doc().node(slots[0]).data.stable_id};
  ed.session.set_selection({ed.vector.edit->node});
  ed.canvas.needs_render = true;
  return true;
}

void exit_vector_edit_mode(Editor& ed) {
  if (!ed.vector.edit) return;
  ed.vector.edit.reset();
  ed.canvas.needs_render = true;
}

// Unlike edited_slot, this checks only that the node exists, not its page or kind, and never
// leaves the mode.
bool is_vector_editing(const Editor& ed) { return ed.vector.edit && ed.doc().find(ed.vector.edit->node) != kNoSlot; }

bool vector_select_all_vertices(Editor& ed) {
  const std::uint32_t slot = edited_slot(ed);
  if (slot == kNoSlot) return false;
  auto& selected = ed.vector.edit->selected;
  selected.clear();
  for (const VectorVertex& vx : vector_of(ed.doc(), slot)->vertices) selected.push_back(vx.id);
  ed.canvas.needs_render = true;
  // A network with no vertices gives false, though the mode stays on.
  return !selected.empty();
}

bool vector_delete_selected_vertices(Editor& ed) {
  const std::uint32_t slot = edited_slot(ed);
  if (slot == kNoSlot || ed.vector.edit->selected.empty()) return false;
  editable(ed, slot);
  // The selected ids go into a set for constant-time checks during the erase passes.
  const std::unordered_set<std::uint32_t> gone(ed.vector.edit->selected.begin(), ed.vector.edit->selected.end());
  VectorData v = *vector_of(ed.doc(), slot);
  std::erase_if(v.vertices, [&](const VectorVertex& x) { return gone.contains(x.id); });
  std::unordered_set<std::uint32_t> cut;
  // Any segment touching a deleted vertex goes too, and its id goes into `cut`; deleting the
  // middle vertex of a three-vertex path removes both of that path's segments.
  std::erase_if(v.segments, [&](const VectorSegment& s) {
    const bool drop = gone.contains(s.start) || gone.contains(s.end);
    if (drop) cut.insert(s.id);
    return drop;
  });
  // A loop that lost a segment no longer closes: it leaves its region, and
  // a region without loops goes.
  for (VectorRegion& r : v.regions)
    std::erase_if(r.loops, [&](const std::vector<std::uint32_t>& loop) {
      return std::any_of(loop.begin(), loop.end(), [&](std::uint32_t s) { return cut.contains(s); });
    });
  std::erase_if(v.regions, [](const VectorRegion& r) { return r.loops.empty(); });
  // Selection and hover are cleared because they may name deleted vertices.
  ed.vector.edit->selected.clear();
  ed.vector.edit->hovered = {};
  // The commit refits the box, so deleting an outermost vertex shrinks the node without moving the
  // remaining points on the canvas.
  commit_network(ed, slot, std::move(v), "Delete Vector Points");
  return true;
}

bool vector_nudge_selected_vertices(Editor& ed, double dx, double dy) {
  const std::uint32_t slot = edited_slot(ed);
  // dx and dy are in document units, and non-finite values are rejected before anything changes.
  if (slot == kNoSlot || ed.vector.edit->selected.empty() || !finite(dx) || !finite(dy)) return false;
  editable(ed, slot);
  const Affine inv = ed.doc().world_matrix(slot).inverse();
  // As in a vertex drag, only the linear part of the inverse world matrix maps the offset, so on a
  // node rotated 90° a sideways nudge moves the vertices along the node's local y axis.
  const double lx = inv.a * dx + inv.c * dy, ly = inv.b * dx + inv.d * dy;
  VectorData v = *vector_of(ed.doc(), slot);
  const auto& selected = ed.vector.edit->selected;
  for (VectorVertex& x : v.vertices)
    if (std::find(selected.begin(), selected.end(), x.id) != selected.end()) x.x += lx, x.y += ly;
  commit_network(ed, slot, std::move(v), "Nudge Vector Points");
  return true;
}

bool vector_set_selected_handle_type(Editor& ed, std::uint32_t type) {
  const std::uint32_t slot = edited_slot(ed);
  if (slot == kNoSlot || ed.vector.edit->selected.empty()) return false;
  editable(ed, slot);
  // Values 0 to 3 are cast directly to HandleType; anything larger falls back to Corner.
  const HandleType t = type <= 3 ? static_cast<HandleType>(type) : HandleType::Corner;
  const auto& selected = ed.vector.edit->selected;
  const auto chosen = [&](std::uint32_t id) {
    return std::find(selected.begin(), selected.end(), id) != selected.end();
  };
  VectorData v = *vector_of(ed.doc(), slot);
  for (VectorVertex& x : v.vertices)
    if (chosen(x.id)) x.handle_type = t;
  // Making a vertex a corner clears its handles on every segment touching it; other types leave
  // the handles as they are until the next handle drag reshapes them.
  if (t == HandleType::Corner) {
    for (VectorSegment& s : v.segments) {
      if (chosen(s.start)) s.tangent_start = {0, 0};
      if (chosen(s.end)) s.tangent_end = {0, 0};
    }
  }
  commit_network(ed, slot, std::move(v), "Set Anchor Type");
  return true;
}

bool vector_pointer_down(Editor& ed, double sx, double sy, bool shift) {
  const std::uint32_t slot = edited_slot(ed);
  if (slot == kNoSlot) return false;
  double x, y;
  // Screen coordinates are converted into the document coordinates that target_at compares
  // against.
  to_doc(ed.viewport.camera, sx, sy, x, y);
  const VectorTarget hit = target_at(ed, slot, x, y);
  VectorEdit& e = *ed.vector.edit;
  ed.canvas.needs_render = true;
  if (hit.kind == VectorTarget::Kind::None) {
    // A press away from the points ends the mode; the press goes on as usual.
    exit_vector_edit_mode(ed);
    return false;
  }
  if (hit.kind == VectorTarget::Kind::Vertex) {
    const auto it = std::find(e.selected.begin(), e.selected.end(), hit.vertex);
    // Shift toggles the vertex. Without shift, a press on an already-selected vertex keeps the
    // selection so that several vertices drag together, and a press on any other vertex selects
    // only that one.
    if (shift) {
      if (it == e.selected.end()) e.selected.push_back(hit.vertex);
      else e.selected.erase(it);
    } else if (it == e.selected.end()) {
      e.selected = {hit.vertex};
    }
  }
  // A locked node still takes selection changes but starts no drag; the press still counts as
  // handled.
  if (ed.doc().node(slot).data.locked) return true;
  VectorDrag drag;
  drag.target = hit;
  drag.start_x = x, drag.start_y = y;
  drag.start_sx = sx, drag.start_sy = sy;
  // The press-time network, transform, world matrix and size are kept so that every move
  // recomputes from them, and a release or cancel can record or undo the change against them.
  drag.original = *vector_of(ed.doc(), slot);
  const NodeSnapshotData& d = ed.doc().node(slot).data;
  drag.transform = d.transform;
  drag.world = ed.doc().world_matrix(slot);
  drag.width = d.width;
  drag.height = d.height;
  e.drag = std::move(drag);
  return true;
}

bool vector_pointer_move(Editor& ed, double sx, double sy, bool, bool alt) {
  const std::uint32_t slot = edited_slot(ed);
  if (slot == kNoSlot) return false;
  double x, y;
  to_doc(ed.viewport.camera, sx, sy, x, y);
  VectorEdit& e = *ed.vector.edit;
  if (!e.drag) {
    // Without a drag, a move only tracks the hovered target and asks for a render only when it
    // changes; the result tells whether the pointer is over a vertex or handle.
    const VectorTarget hover = target_at(ed, slot, x, y);
    if (!(hover == e.hovered)) e.hovered = hover, ed.canvas.needs_render = true;
    return hover.kind != VectorTarget::Kind::None;
  }
  VectorDrag& drag = *e.drag;
  // Until the pointer has moved more than kMoveThreshold screen pixels from the press, nothing is
  // previewed, so a plain click selects without editing; after that, `moved` stays set for the
  // rest of the drag.
  if (!drag.moved && std::hypot(sx - drag.start_sx, sy - drag.start_sy) <= kMoveThreshold) return true;
  drag.moved = true;
  // The press-time transform is the frame because dragged_network starts from the press-time
  // network, whose coordinates belong to that placement, while the current transform may already
  // show an earlier preview.
  ed.session.preview(network_ops(ed, slot, dragged_network(ed, drag, x, y, alt), &drag.transform));
  ed.canvas.needs_render = true;
  return true;
}

namespace {

// The operations between the node as a drag found it and as it is now
// (`forward`), or back (`!forward`).
std::vector<DeltaOp> drag_ops(Editor& ed, std::uint32_t slot, const VectorDrag& drag, bool forward) {
  const NodeSnapshotData& d = ed.doc().node(slot).data;
  const PageId page = page_of(ed, slot);
  // `now` is the node's current, possibly previewed, network; `then` is the one at the press.
  Heap<VectorData> now = std::get<node_kind::Vector>(d.kind).data, then(drag.original);
  std::vector<DeltaOp> ops;
  if (forward) {
    // All three ops are always included, even for values the drag left unchanged.
    ops.push_back(op::SetVectorData{page, d.stable_id, then, now});
    ops.push_back(op::SetTransform{page, d.stable_id, drag.transform, d.transform});
    ops.push_back(op::SetGeometry{page, d.stable_id, drag.width, drag.height, d.width, d.height});
  } else {
    ops.push_back(op::SetVectorData{page, d.stable_id, now, then});
    ops.push_back(op::SetTransform{page, d.stable_id, d.transform, drag.transform});
    ops.push_back(op::SetGeometry{page, d.stable_id, d.width, d.height, drag.width, drag.height});
  }
  return ops;
}

// Ends the drag in progress: it and the edited node's slot (kNoSlot when the
// node is gone); nullopt without a drag.
std::optional<std::pair<VectorDrag, std::uint32_t>> take_drag(Editor& ed) {
  if (!ed.vector.edit || !ed.vector.edit->drag) return std::nullopt;
  VectorDrag drag = std::move(*ed.vector.edit->drag);
  // The drag is cleared before edited_slot runs, and edited_slot may end the whole mode when the
  // node is gone.
  ed.vector.edit->drag.reset();
  ed.canvas.needs_render = true;
  return std::pair{std::move(drag), edited_slot(ed)};
}

}  // namespace

bool vector_pointer_up(Editor& ed) {
  auto taken = take_drag(ed);
  if (!taken) return false;
  const auto& [drag, slot] = *taken;
  // A release without movement previewed nothing, so there is nothing to record; true still marks
  // the release as handled.
  if (slot == kNoSlot || !drag.moved) return true;
  // The drag's live changes give way to one recorded step.
  std::vector<DeltaOp> forward = drag_ops(ed, slot, drag, true);
  ed.session.preview(drag_ops(ed, slot, drag, false));
  ed.session.execute_gesture("Edit Vector Points", std::move(forward), ed.session.selection(), ed.session.selection());
  return true;
}

bool cancel_vector_drag(Editor& ed) {
  auto taken = take_drag(ed);
  if (!taken) return false;
  const auto& [drag, slot] = *taken;
  // Only a moved drag has a preview to undo.
  if (slot != kNoSlot && drag.moved) ed.session.preview(drag_ops(ed, slot, drag, false));
  return true;
}

void vector_overlay(Editor& ed) {
  render::Overlay& ov = ed.canvas.overlay;
  // All three overlay lists are rebuilt on each call, so markers from an earlier mode never
  // remain.
  ov.vertex_markers.clear();
  ov.pen_preview.clear();
  ov.handle_lines.clear();
  const Camera& cam = ed.viewport.camera;
  // The flattening tolerance is a quarter of a screen pixel, in document units; the zoom is
  // clamped as in target_at.
  const double tol = 0.25 / std::max(cam.zoom, 0.01);
  // The pen path so far and the segment to the point under the pointer.
  if (const PenPath* p = ed.vector.pen ? &*ed.vector.pen : nullptr) {
    // The pen path must hold at least one point here, and its first point starts the polyline.
    std::vector<geometry::Pt> line{{p->points[0].x, p->points[0].y}};
    const auto curve_to = [&](const PenPoint& a, double bx, double by, double in_x, double in_y) {
      // A curve from a to b uses a's out handle and b's in handle, both offsets from their points.
      geometry::append_cubic({a.x, a.y}, {a.x + a.out_x, a.y + a.out_y}, {bx + in_x, by + in_y}, {bx, by}, tol, line);
    };
    for (std::size_t i = 1; i < p->points.size(); ++i)
      curve_to(p->points[i - 1], p->points[i].x, p->points[i].y, p->points[i].in_x, p->points[i].in_y);
    // While a point is being dragged, no preview segment is drawn. When the path is closing, the
    // preview runs back to the first point through its in handle; otherwise it runs to the pointer
    // with no in handle.
    if (p->has_preview && !p->dragging) {
      if (p->closing) curve_to(p->points.back(), p->points[0].x, p->points[0].y, p->points[0].in_x, p->points[0].in_y);
      else curve_to(p->points.back(), p->preview_x, p->preview_y, 0, 0);
    }
    for (const geometry::Pt& q : line) ov.pen_preview.push_back({q.x, q.y});
    for (std::size_t i = 0; i < p->points.size(); ++i) {
      const PenPoint& q = p->points[i];
      // The flags sit in the places used for smooth, selected and hovered vertices below:
      // non-corner points, the last point, and the first point while the path is closing.
      ov.vertex_markers.push_back(
          {q.x, q.y, q.type != HandleType::Corner, i + 1 == p->points.size(), i == 0 && p->closing});
    }
    const PenPoint& last = p->points.back();
    // Handle lines appear only for the last point, only once it has an out handle, and zero in or
    // out handles are skipped.
    if (last.out_x != 0 || last.out_y != 0) {
      for (const auto& [hx, hy] : {std::pair{last.out_x, last.out_y}, std::pair{last.in_x, last.in_y}}) {
        if (hx == 0 && hy == 0) continue;
        ov.handle_lines.push_back({last.x, last.y, last.x + hx, last.y + hy});
      }
    }
    return;
  }
  if (const Freehand* f = ed.vector.freehand ? &*ed.vector.freehand : nullptr) {
    // A freehand stroke shows its raw points as the preview, with no markers.
    ov.pen_preview = f->points;
    return;
  }
  // Edit-mode markers are drawn only when neither a pen path nor a freehand stroke is active.
  const std::uint32_t slot = edited_slot(ed);
  if (slot == kNoSlot) return;
  const VectorEdit& e = *ed.vector.edit;
  const VectorData& v = *vector_of(ed.doc(), slot);
  const Affine world = ed.doc().world_matrix(slot);
  for_each_visible_handle(
      v, e.selected, [&](const VectorSegment& s, bool at_start, std::uint32_t vid, const std::array<double, 2>& h) {
        const VectorVertex* vx = find_vertex(v, vid);
        if (!vx) return;
        double ax, ay, bx, by;
        world.apply(vx->x, vx->y, ax, ay);
        // Both ends of a handle line go through the world matrix, so lines and markers are in
        // document coordinates.
        world.apply(vx->x + h[0], vx->y + h[1], bx, by);
        ov.handle_lines.push_back({ax, ay, bx, by});
        const VectorTarget t{VectorTarget::Kind::Handle, vid, s.id, at_start};
        // Handle markers are added before vertex markers and never show as selected; hover is
        // matched by vertex, segment and end.
        render::VertexMarker m{bx, by, true, false, e.hovered == t};
        m.handle = true;
        ov.vertex_markers.push_back(m);
      });
  for (const VectorVertex& vx : v.vertices) {
    double wx, wy;
    world.apply(vx.x, vx.y, wx, wy);
    const bool selected = std::find(e.selected.begin(), e.selected.end(), vx.id) != e.selected.end();
    const bool hovered = e.hovered == VectorTarget{VectorTarget::Kind::Vertex, vx.id};
    ov.vertex_markers.push_back({wx, wy, vx.handle_type != HandleType::Corner, selected, hovered});
  }
}

}  // namespace tavro::app
