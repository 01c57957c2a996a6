// Pieces every gesture shares: where its nodes start, showing them live,
// rolling back and recording the finished gesture as one step.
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

// The drag vector constrained to the nearest multiple of 45 degrees,
// keeping its length.
void constrain_45(double& dx, double& dy) {
  const double len = std::hypot(dx, dy);
  if (len == 0) return;
  const double angle = std::round(std::atan2(dy, dx) / kStep45) * kStep45;
  dx = len * std::cos(angle);
  dy = len * std::sin(angle);
}

// The angle wrapped into (-pi, pi].
double wrap_angle(double a) {
  constexpr double pi = std::numbers::pi;
  while (a <= -pi) a += 2 * pi;
  while (a > pi) a -= 2 * pi;
  return a;
}

Rect empty_rect() { return Rect{INFINITY, INFINITY, -INFINITY, -INFINITY}; }

bool valid_rect(const Rect& r) { return r.is_finite() && r.min_x <= r.max_x && r.min_y <= r.max_y; }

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
std::vector<NodeStart> gesture_nodes(const Editor& st) {
  const Document& doc = st.doc();
  const Page& page = doc.active_page();
  const auto& sel = st.session.selection();
  std::unordered_set<std::uint32_t> selected;
  for (StableId id : sel) {
    const std::uint32_t s = doc.find(id);
    if (s != kNoSlot && doc.node(s).page == &page) selected.insert(s);
  }
  std::vector<NodeStart> out;
  for (StableId id : sel) {
    const std::uint32_t s = doc.find(id);
    if (s == kNoSlot || doc.node(s).page != &page || doc.is_root(s) || doc.node(s).data.locked) continue;
    bool nested = false;
    for (std::uint32_t p = doc.node(s).parent; p != kNoSlot && !nested; p = doc.node(p).parent)
      nested = selected.count(p) != 0 || doc.node(p).data.locked;
    if (nested) continue;
    out.push_back(node_start(doc, s));
  }
  return out;
}

// The slots of the nodes and all their descendants, sorted.
std::vector<std::uint32_t> subtree_slots(const Document& doc, const std::vector<NodeStart>& nodes) {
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
  std::sort(out.begin(), out.end());
  return out;
}

Rect union_bounds(const Document& doc, const std::vector<NodeStart>& nodes) {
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
void preview_nodes(Editor& st, const std::vector<NodeStart>& nodes, const std::vector<Transform2D>& transforms,
                   const std::vector<std::pair<double, double>>* sizes) {
  Document& doc = st.doc();
  auto& ops = st.pointer.gesture_ops;
  ops.clear();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::uint32_t s = doc.find(nodes[i].id);
    if (s == kNoSlot) continue;
    const NodeSnapshotData& d = doc.node(s).data;
    if (!(d.transform == transforms[i]))
      ops.push_back(op::SetTransform{nodes[i].page, d.stable_id, d.transform, transforms[i]});
    if (sizes) {
      const auto [w, h] = (*sizes)[i];
      if (d.width != w || d.height != h)
        ops.push_back(op::SetGeometry{nodes[i].page, d.stable_id, d.width, d.height, w, h});
    }
  }
  st.session.preview(ops);
  st.canvas.needs_render = true;
}

// The operations taking a node from where it is now back to its start
// (`to_start`), or from its start to where it is now.
void node_change_ops(const NodeStart& n, const NodeSnapshotData& d, bool to_start, std::vector<DeltaOp>& ops) {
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
void roll_back(Editor& st, const std::vector<NodeStart>& nodes, const std::vector<SubtreeBackup>& created) {
  Document& doc = st.doc();
  std::vector<DeltaOp> ops;
  for (const NodeStart& n : nodes) {
    const std::uint32_t s = doc.find(n.id);
    if (s == kNoSlot) continue;
    node_change_ops(n, doc.node(s).data, true, ops);
  }
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    if (it->nodes.empty() || doc.find(it->nodes.front().stable_id) == kNoSlot) continue;
    ops.push_back(op::DeleteSubtree{doc.active_page().id, *it});
  }
  st.session.preview(ops);
  st.pointer.snap = {};
  st.canvas.needs_render = true;
}

// Records a finished gesture as one step: created subtrees as they are now,
// and every other node from its start to where it is now.
void commit_gesture(Editor& st, std::string_view label, const std::vector<NodeStart>& nodes,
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
    created_ids.insert(c.nodes.front().stable_id);
    ops.push_back(op::CreateSubtree{page, SubtreeBackup{doc.flatten_subtree(s)}});
  }
  for (const NodeStart& n : nodes) {
    if (created_ids.count(n.id)) continue;
    const std::uint32_t s = doc.find(n.id);
    if (s == kNoSlot) continue;
    node_change_ops(n, doc.node(s).data, false, ops);
  }
  for (auto& e : extra) ops.push_back(std::move(e));
  std::vector<StableId> selection_after = st.session.selection();
  roll_back(st, nodes, created);
  st.session.execute_gesture(label, std::move(ops), std::move(selection_before), std::move(selection_after));
  st.canvas.needs_render = true;
}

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
  s.parent_world = n.parent == kNoSlot ? Affine{} : doc.world_matrix(n.parent);
  return s;
}

void apply_box_resize(Editor& st, const interaction::Resizing& r, const Rect& box) {
  const Rect& b = r.start_box;
  TAVRO_SCRATCH std::vector<Transform2D> targets;
  TAVRO_SCRATCH std::vector<std::pair<double, double>> sizes;
  targets.clear();
  sizes.clear();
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
      w.apply(n.width / 2, n.height / 2, cx, cy);
      const double ncx = box.min_x + (cx - b.min_x) * fx, ncy = box.min_y + (cy - b.min_y) * fy;
      const auto axis_scale = [&](double ux, double uy) {
        const double len = std::hypot(ux, uy);
        if (len == 0) return 1.0;
        return std::hypot(fx * ux / len, fy * uy / len);
      };
      const double nw = std::max(n.width * axis_scale(w.a, w.b), 0.0);
      const double nh = std::max(n.height * axis_scale(w.c, w.d), 0.0);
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

}  // namespace tavro::app
