// The Select, Direct Select and Scale tools: pressing selects (with group
// promotion), dragging moves, resizes or rotates the selection, and a drag
// on empty canvas draws a selection rectangle.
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

// ---------------------------------------------------------------- selection handles

// The selection's box for handles: one node's own box under its world
// matrix, or the world bounds of several.
struct HandleFrame {
  // Stays false unless selection_frame finds a usable box and matrix; test_handles reports no hit
  // when it is false.
  bool valid = false;
  // When set, the box is in the one node's own coordinates. Otherwise to_world is left
  // default-constructed and the box holds the union of world bounds.
  bool single = false;
  Affine to_world;  // box coordinates to document
  Rect box;         // in box coordinates
};

HandleFrame selection_frame(const Editor& st) {
  const Document& doc = st.doc();
  HandleFrame f;
  const auto& sel = st.session.selection();
  std::vector<std::uint32_t> slots;
  for (StableId id : sel) {
    const std::uint32_t s = doc.find(id);
    // Only selected nodes that still exist and lie on the active page count.
    if (s != kNoSlot && doc.node(s).page == &doc.active_page()) slots.push_back(s);
  }
  if (slots.empty()) return f;
  if (slots.size() == 1) {
    const NodeSnapshotData& d = doc.node(slots[0]).data;
    f.single = true;
    f.to_world = doc.world_matrix(slots[0]);
    f.box = node_local_bounds(d);
    // Lines keep node_local_bounds; every other kind uses its 0-based width by height box.
    if (!std::holds_alternative<node_kind::Line>(d.kind)) f.box = Rect{0, 0, d.width, d.height};
  } else {
    f.box = empty_rect();
    for (std::uint32_t s : slots) f.box.unite(doc.world_bounds(s));
  }
  // A frame is usable only with a valid box and a matrix whose determinant is finite.
  f.valid = valid_rect(f.box) && std::isfinite(f.to_world.determinant());
  return f;
}

// Box corners and edge midpoints by handle number (0 top-left, 1 top,
// 2 top-right, 3 left, 4 right, 5 bottom-left, 6 bottom, 7 bottom-right).
void handle_point(const Rect& b, int handle, double& x, double& y) {
  // Fractions of the box's width and height per handle; handle 4, for example, is at (max_x, min_y
  // + height / 2). The handle must be in 0..7.
  static constexpr double fx[8] = {0, 0.5, 1, 0, 1, 0, 0.5, 1};
  static constexpr double fy[8] = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
  x = b.min_x + fx[handle] * b.width();
  y = b.min_y + fy[handle] * b.height();
}

enum class HandleHit { None, Resize, Rotate };

// Handles are tested in screen pixels: each handle point goes through to_world and then the
// camera.
HandleHit test_handles(const Editor& st, const HandleFrame& f, double sx, double sy, int& handle) {
  if (!f.valid) return HandleHit::None;
  const Camera& cam = st.viewport.camera;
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
    // On a box so small that handles overlap, the first handle in the order within reach wins.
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
  if (bx >= f.box.min_x && bx <= f.box.max_x && by >= f.box.min_y && by <= f.box.max_y) return HandleHit::None;
  // A corner's rotation zone is the ring between kHandleReach and kRotateReach; presses within
  // kHandleReach already returned as resizes.
  for (int h : {0, 2, 7, 5}) {
    double cx, cy, hx, hy;
    handle_point(f.box, h, cx, cy);
    screen(cx, cy, hx, hy);
    const double d = std::hypot(sx - hx, sy - hy);
    if (d > kHandleReach && d <= kRotateReach) return HandleHit::Rotate;
  }
  return HandleHit::None;
}

// ---------------------------------------------------------------- moving

// Alt-drag: copies of the moving nodes, each just above its source, which
// then move in their place.
void duplicate_for_move(Editor& st, Moving& m) {
  Document& doc = st.doc();
  const PageId page = doc.active_page().id;
  std::vector<NodeStart> copies;
  // Supplies the fresh ids for every copied subtree in this duplication.
  selection::IdDrawer ids(doc);
  for (const NodeStart& n : m.nodes) {
    const std::uint32_t s = doc.find(n.id);
    if (s == kNoSlot) continue;
    SubtreeBackup copy{selection::copy_subtree(doc, s, ids)};
    // Index one above the source places the copy just above it.
    copy.nodes.front().index = doc.node(s).data.index + 1;
    // Each copy is previewed at once so that doc.find can locate it on the next line.
    st.session.preview({op::CreateSubtree{page, copy}});
    const std::uint32_t cs = doc.find(copy.nodes.front().stable_id);
    copies.push_back(node_start(doc, cs));
    m.copies.push_back(std::move(copy));
  }
  // From here the copies move and the sources stay in place.
  m.nodes = std::move(copies);
  // Recomputed from the copies, so the sources become snap candidates.
  m.excluded = subtree_slots(doc, m.nodes);
  m.duplicated = true;
  st.session.set_selection(ids_of(m.nodes));
}

void update_moving(Editor& st, Moving& m, double sx, double sy, bool shift, bool alt) {
  if (!m.moved) {
    // Nothing happens until the pointer travels kMoveThreshold screen pixels. Alt is read only at
    // that moment, so pressing Alt later in the drag does not duplicate.
    if (std::hypot(sx - m.start_screen_x, sy - m.start_screen_y) < kMoveThreshold) return;
    m.moved = true;
    if (alt && !m.duplicated) duplicate_for_move(st, m);
  }
  double x, y;
  to_doc(st.viewport.camera, sx, sy, x, y);
  // The offset is measured from the press each call, not from the last move.
  double dx = x - m.start_x, dy = y - m.start_y;
  if (shift) constrain_45(dx, dy);
  st.pointer.snap.lines.clear();
  if (snapping_active(st.viewport.options) && valid_rect(m.start_bounds)) {
    const Rect& b = m.start_bounds;
    const Rect moved{b.min_x + dx, b.min_y + dy, b.max_x + dx, b.max_y + dy};
    TAVRO_SCRATCH SnapCandidates cand;
    gather_snap_candidates(st, moved, m.excluded, cand);
    const double dist = snap_distance(st.viewport.camera.zoom);
    // The shifted start bounds are probed at their minimum, centre and maximum on each axis.
    const double mx[3] = {moved.min_x, (moved.min_x + moved.max_x) / 2, moved.max_x};
    const double my[3] = {moved.min_y, (moved.min_y + moved.max_y) / 2, moved.max_y};
    dx += snap_axis(mx, cand.x, dist, st.pointer.snap.sticky_x, 0, st.pointer.snap.lines);
    dy += snap_axis(my, cand.y, dist, st.pointer.snap.sticky_y, 1, st.pointer.snap.lines);
  }
  TAVRO_SCRATCH std::vector<Transform2D> targets;
  targets.clear();
  for (const NodeStart& n : m.nodes) {
    // The document offset in the parent's coordinates.
    const Affine inv = n.parent_world.inverse();
    Transform2D t = n.transform;
    // Only the linear part of the inverse is used, since an offset has no translation; under a
    // parent scaled by 2 (inverse a = 0.5), a 10-unit drag adds 5 to t.x.
    t.x += inv.a * dx + inv.c * dy;
    t.y += inv.b * dx + inv.d * dy;
    targets.push_back(t);
  }
  preview_nodes(st, m.nodes, targets, nullptr);
}

// ---------------------------------------------------------------- resizing

void update_resizing(Editor& st, Resizing& r, double sx, double sy, bool shift, bool alt) {
  double x, y;
  to_doc(st.viewport.camera, sx, sy, x, y);
  // Rebuilt from press-time data, so the resize does not depend on the current selection.
  const HandleFrame frame = [&] {
    HandleFrame f;
    f.single = r.single;
    f.box = r.start_box;
    f.to_world = r.single && !r.nodes.empty() ? r.nodes.front().world : Affine{};
    return f;
  }();
  double px, py;
  // The pointer is taken into box coordinates, where press_x, press_y were stored at the press.
  frame.to_world.inverse().apply(x, y, px, py);
  const double dx = px - r.press_x, dy = py - r.press_y;
  const int h = r.handle;
  // A corner handle sets two of these flags and an edge handle one; handle 1 sets only top.
  const bool left = h == 0 || h == 3 || h == 5, right = h == 2 || h == 4 || h == 7;
  const bool top = h == 0 || h == 1 || h == 2, bottom = h == 5 || h == 6 || h == 7;
  const Rect& b = r.start_box;
  double x0 = b.min_x, y0 = b.min_y, x1 = b.max_x, y1 = b.max_y;
  if (left) x0 += dx;
  if (right) x1 += dx;
  if (top) y0 += dy;
  if (bottom) y1 += dy;
  // The Scale tool always keeps the aspect, as Shift does for other tools.
  const bool keep_aspect = shift || r.scale_tool;
  // The dragged edges snap when the box is not rotated and free in aspect.
  st.pointer.snap.lines.clear();
  const Affine& m = frame.to_world;
  // Snapping needs a matrix with no rotation or skew and nonzero scale, so each edge maps to
  // document units as a·x + e. The snap offset is divided by the scale to return to box units: at
  // a = 2, a 4-unit snap moves the edge by 2.
  if (!keep_aspect && snapping_active(st.viewport.options) && std::fabs(m.b) < 1e-9 && std::fabs(m.c) < 1e-9 &&
      m.a != 0 && m.d != 0) {
    const Rect moving{m.a * std::min(x0, x1) + m.e, m.d * std::min(y0, y1) + m.f, m.a * std::max(x0, x1) + m.e,
                      m.d * std::max(y0, y1) + m.f};
    TAVRO_SCRATCH SnapCandidates cand;
    gather_snap_candidates(st, moving, r.excluded, cand);
    const double dist = snap_distance(st.viewport.camera.zoom);
    if (left || right) {
      const double edge[1] = {m.a * (left ? x0 : x1) + m.e};
      (left ? x0 : x1) += snap_axis(edge, cand.x, dist, st.pointer.snap.sticky_x, 0, st.pointer.snap.lines) / m.a;
    }
    if (top || bottom) {
      const double edge[1] = {m.d * (top ? y0 : y1) + m.f};
      (top ? y0 : y1) += snap_axis(edge, cand.y, dist, st.pointer.snap.sticky_y, 1, st.pointer.snap.lines) / m.d;
    }
  }
  // About the centre: the opposite edge moves the other way.
  if (alt) {
    // Moving the left edge by +10 moves the right edge by −10.
    if (left) x1 = b.max_x - (x0 - b.min_x);
    if (right) x0 = b.min_x - (x1 - b.max_x);
    if (top) y1 = b.max_y - (y0 - b.min_y);
    if (bottom) y0 = b.min_y - (y1 - b.max_y);
  }
  if (keep_aspect && b.width() > 0 && b.height() > 0) {
    // A corner drag follows the axis whose factor has the larger magnitude: a 100 by 50 box
    // dragged to 120 by 70 gives factors 1.2 and 1.4, so f is 1.4 and the result is 140 by 70. An
    // edge handle uses its own axis.
    const double fx = (x1 - x0) / b.width(), fy = (y1 - y0) / b.height();
    const bool corner = (left || right) && (top || bottom);
    const double f = corner ? (std::fabs(fx) >= std::fabs(fy) ? fx : fy) : (left || right ? fx : fy);
    // Each axis takes the new size against its fixed edge, or about the
    // centre when neither of its edges is dragged (or with Alt).
    const auto place = [&](bool lo, bool hi, double start_lo, double start_hi, double& v0, double& v1) {
      const double size = (start_hi - start_lo) * f, centre = (start_lo + start_hi) / 2;
      // An axis with neither edge dragged (x for handle 1) scales about its centre. Otherwise the
      // undragged edge stays fixed.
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
  // Each side is kept at least kMinSize after any flip.
  x1 = std::max(x1, x0 + kMinSize);
  y1 = std::max(y1, y0 + kMinSize);
  apply_box_resize(st, r, Rect{x0, y0, x1, y1});
}

// ---------------------------------------------------------------- rotating

void update_rotating(Editor& st, Rotating& r, double sx, double sy, bool shift) {
  double x, y;
  to_doc(st.viewport.camera, sx, sy, x, y);
  // Each move adds the wrapped change in angle, so crossing ±π does not jump and the total can
  // exceed a full turn.
  const double angle = std::atan2(y - r.pivot_y, x - r.pivot_x);
  r.accumulated += wrap_angle(angle - r.last_angle);
  r.last_angle = angle;
  double total = r.accumulated;
  // Shift rounds the total turn to a multiple of kStep15.
  if (shift) total = std::round(total / kStep15) * kStep15;
  const Affine rot = rotation_about(total, r.pivot_x, r.pivot_y);
  TAVRO_SCRATCH std::vector<Transform2D> targets;
  targets.clear();
  for (const NodeStart& n : r.nodes) {
    double ox, oy, wx, wy, lx, ly;
    // Each node's origin is rotated about the pivot and then taken back into its parent's
    // coordinates.
    n.world.apply(0, 0, ox, oy);
    rot.apply(ox, oy, wx, wy);
    n.parent_world.inverse().apply(wx, wy, lx, ly);
    Transform2D t = n.transform;
    t.x = lx;
    t.y = ly;
    // Under a mirrored parent (negative determinant) the local rotation runs the opposite way.
    t.rotation = n.transform.rotation + (n.parent_world.determinant() < 0 ? -total : total);
    targets.push_back(t);
  }
  preview_nodes(st, r.nodes, targets, nullptr);
}

// ---------------------------------------------------------------- marquee

void update_marquee(Editor& st, Marquee& m) {
  // Normalised from the start and current points, so any drag direction gives the same rect.
  const Rect area{std::min(m.start_x, m.current_x), std::min(m.start_y, m.current_y), std::max(m.start_x, m.current_x),
                  std::max(m.start_y, m.current_y)};
  m.inside = marquee_hits(st.doc(), st.doc().active_page(), area);
  // An additive marquee starts from the fixed base and appends new ids without duplicates, so
  // shrinking it drops nodes it no longer covers. Otherwise the selection is just what lies
  // inside.
  std::vector<StableId> sel = m.additive ? m.base : std::vector<StableId>{};
  if (m.additive) {
    std::unordered_set<StableId, Id128Hash> have(sel.begin(), sel.end());
    for (StableId id : m.inside)
      if (have.insert(id).second) sel.push_back(id);
  } else {
    sel.insert(sel.end(), m.inside.begin(), m.inside.end());
  }
  st.session.set_selection(std::move(sel));
  st.canvas.needs_render = true;
}

// ---------------------------------------------------------------- pointer down

void press_select(Editor& st, double sx, double sy, bool shift) {
  Document& doc = st.doc();
  const Page& page = doc.active_page();
  double x, y;
  to_doc(st.viewport.camera, sx, sy, x, y);
  // A frame's title label counts as the frame, before the handles.
  std::uint32_t hit = frame_title_at(st, sx, sy);
  if (hit == kNoSlot) {
    int handle = 0;
    const HandleFrame f = selection_frame(st);
    const HandleHit h = test_handles(st, f, sx, sy, handle);
    // A resize needs gesture nodes; with none the press starts no gesture.
    if (h == HandleHit::Resize) {
      Resizing r;
      r.handle = static_cast<std::uint8_t>(handle);
      r.single = f.single;
      r.start_box = f.box;
      r.scale_tool = st.pointer.tool == Tool::Scale;
      r.nodes = gesture_nodes(st);
      if (r.nodes.empty()) return;
      r.excluded = subtree_slots(doc, r.nodes);
      if (r.scale_tool) {
        std::unordered_set<StableId, Id128Hash> tops;
        for (const NodeStart& n : r.nodes) tops.insert(n.id);
        // For the Scale tool, content gets every node in the moved subtrees except the gesture
        // nodes themselves.
        for (std::uint32_t slot : r.excluded)
          if (!tops.count(doc.node(slot).data.stable_id)) r.content.push_back(node_start(doc, slot));
      }
      // The same conversion update_resizing applies to the pointer, so dx and dy start at zero.
      const Affine to_box = f.single ? r.nodes.front().world.inverse() : Affine{};
      to_box.apply(x, y, r.press_x, r.press_y);
      st.pointer.gesture = std::move(r);
      return;
    }
    if (h == HandleHit::Rotate) {
      Rotating r;
      r.nodes = gesture_nodes(st);
      if (r.nodes.empty()) return;
      // The pivot is the box centre carried into document units.
      const double cx = (f.box.min_x + f.box.max_x) / 2, cy = (f.box.min_y + f.box.max_y) / 2;
      f.to_world.apply(cx, cy, r.pivot_x, r.pivot_y);
      // The angle at the press, so the first update adds only the change since then.
      r.last_angle = std::atan2(y - r.pivot_y, x - r.pivot_x);
      st.pointer.gesture = std::move(r);
      return;
    }
    hit = hit_test_point(doc, page, x, y, st.pointer.tool == Tool::DirectSelect, st.session.selection(),
                         &st.vector.booleans);
  }
  if (hit == kNoSlot) {
    Marquee m;
    m.start_x = m.current_x = x;
    m.start_y = m.current_y = y;
    m.additive = shift;
    // Without Shift the selection is cleared first, so the base is empty.
    if (!shift) st.session.set_selection({});
    m.base = st.session.selection();
    st.pointer.gesture = std::move(m);
    st.canvas.needs_render = true;
    return;
  }
  const StableId id = doc.node(hit).data.stable_id;
  std::vector<StableId> sel = st.session.selection();
  const auto it = std::find(sel.begin(), sel.end(), id);
  // Shift toggles the node. Without Shift, pressing a node already selected keeps the whole
  // selection so it can be dragged together.
  if (shift) {
    if (it != sel.end()) sel.erase(it);
    else sel.push_back(id);
  } else if (it == sel.end()) {
    sel = {id};
  }
  st.session.set_selection(std::move(sel));
  Moving m;
  m.start_screen_x = sx;
  m.start_screen_y = sy;
  m.start_x = x;
  m.start_y = y;
  // Built after the selection update so gesture_nodes sees the new selection; a Shift press that
  // deselects still starts a move.
  m.nodes = gesture_nodes(st);
  m.start_bounds = union_bounds(doc, m.nodes);
  m.excluded = subtree_slots(doc, m.nodes);
  m.selection_before = st.session.selection();
  st.pointer.gesture = std::move(m);
  st.canvas.needs_render = true;
}

std::vector<StableId> marquee_hits(const Document& doc, const Page& page, const Rect& area) {
  TAVRO_SCRATCH std::vector<std::uint32_t> found;
  found.clear();
  doc.spatial_index(page).query_rect(area, found);
  std::vector<std::uint32_t> hits;
  for (std::uint32_t slot : found) {
    const Node& n = doc.node(slot);
    // Hidden, locked, fully transparent (or NaN opacity) and unpickable nodes are skipped.
    if (!n.data.visible || n.data.locked || !(n.data.opacity > 0) || !is_pickable_kind(n.data.kind)) continue;
    Rect b = doc.world_bounds(slot);
    bool usable = true;
    // Any hidden or locked ancestor rules the node out, and each clipping frame on the way cuts
    // its bounds down.
    for (std::uint32_t p = n.parent; p != kNoSlot && usable; p = doc.node(p).parent) {
      const Node& pn = doc.node(p);
      usable = pn.data.visible && !pn.data.locked;
      // What a clipping frame cuts away cannot be caught.
      const auto* f = std::get_if<node_kind::Frame>(&pn.data.kind);
      if (usable && f && f->clip_content) {
        const Rect clip = doc.world_bounds(p);
        b = Rect{std::max(b.min_x, clip.min_x), std::max(b.min_y, clip.min_y), std::min(b.max_x, clip.max_x),
                 std::min(b.max_y, clip.max_y)};
        usable = b.min_x <= b.max_x && b.min_y <= b.max_y;
      }
    }
    if (!usable) continue;
    // Touching the area is enough for nodes other than frames.
    if (b.max_x < area.min_x || b.min_x > area.max_x || b.max_y < area.min_y || b.min_y > area.max_y) continue;
    // Frames are caught only whole.
    if (std::holds_alternative<node_kind::Frame>(n.data.kind) &&
        !(b.min_x >= area.min_x && b.max_x <= area.max_x && b.min_y >= area.min_y && b.max_y <= area.max_y))
      continue;
    hits.push_back(slot);
  }
  // Results are returned in paint order.
  sort_paint_order(doc, hits);
  std::vector<StableId> ids;
  ids.reserve(hits.size());
  for (std::uint32_t s : hits) ids.push_back(doc.node(s).data.stable_id);
  return ids;
}

}  // namespace tavro::app
