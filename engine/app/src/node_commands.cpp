// Commands on single nodes: selecting, structure, creation and simple properties.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "command_support.h"
#include "interaction_internal.h"
#include "tavro/app/commands.h"
#include "tavro/app/hit_test.h"
#include "tavro/core/json_writer.h"

namespace tavro::app {

// ---------------------------------------------------------------- selection

void select_node_by_id(Editor& ed, std::string_view id_text, bool additive) {
  // Unknown ids and the page root are rejected, as are locked nodes, so neither can become
  // selected.
  const StableId id = parse_stable_id(id_text);
  EditSession& s = ed.session;
  Document& doc = s.doc();
  const std::uint32_t slot = doc.find(id);
  if (slot == kNoSlot || doc.is_root(slot)) throw EngineError::invalid_stable_id(id);
  const Node& n = doc.node(slot);
  if (n.data.locked) throw EngineError::node_locked(id);
  // A node on another page brings its page forward.
  if (n.page != &doc.active_page()) s.set_active_page(doc.page_index(*n.page));
  // Additive mode toggles the id: with a selection of [A, B], selecting B gives [A] and selecting
  // C gives [A, B, C]. Non-additive mode always gives [id].
  std::vector<StableId> sel = additive ? s.selection() : std::vector<StableId>{};
  auto it = std::find(sel.begin(), sel.end(), id);
  if (additive && it != sel.end()) sel.erase(it);
  else if (it == sel.end()) sel.push_back(id);
  s.set_selection(std::move(sel));
  ed.canvas.needs_render = true;
}

void select_all(Editor& ed) {
  const Document& doc = ed.doc();
  std::vector<StableId> sel;
  // Visible, unlocked and pickable nodes at any depth, depth first: groups
  // never, frames only when they have a fill. Hidden or locked containers
  // hide their content too.
  std::vector<std::uint32_t> stack;
  const Node& root = doc.node(doc.active_page().root);
  // Children are pushed in reverse so popping yields them in child order, giving a depth-first,
  // document-ordered selection.
  stack.assign(root.children.rbegin(), root.children.rend());
  while (!stack.empty()) {
    const std::uint32_t slot = stack.back();
    stack.pop_back();
    const Node& n = doc.node(slot);
    // Continuing before the push below also skips the node's whole subtree.
    if (!n.data.visible || n.data.locked) continue;
    bool pickable = !std::holds_alternative<node_kind::Group>(n.data.kind);
    // A frame without a fill is not picked, but its children are still visited.
    if (const auto* f = std::get_if<node_kind::Frame>(&n.data.kind)) pickable = f->fill.has_value();
    if (pickable) sel.push_back(n.data.stable_id);
    stack.insert(stack.end(), n.children.rbegin(), n.children.rend());
  }
  ed.session.set_selection(std::move(sel));
  ed.canvas.needs_render = true;
}

void clear_selection(Editor& ed) {
  ed.session.set_selection({});
  ed.canvas.needs_render = true;
}

// ---------------------------------------------------------------- structure

void reparent_node_by_id(Editor& ed, std::string_view node_id, std::string_view new_parent_id, std::int32_t index) {
  Document& doc = ed.doc();
  // The node must pass `editable`; an empty parent id means the active page's root.
  const std::uint32_t slot = editable(ed, node_by_text(ed, node_id));
  const std::uint32_t parent = new_parent_id.empty() ? doc.active_page().root : node_by_text(ed, new_parent_id);
  const Node& n = doc.node(slot);
  const Node& p = doc.node(parent);
  // Moving a node into itself or into one of its own descendants would form a cycle.
  if (parent == slot || doc.is_ancestor(slot, parent))
    throw EngineError::cycle_detected(n.data.stable_id, p.data.stable_id);
  if (!kind_can_contain_children(p.data.kind)) throw EngineError::invalid_parent(p.data.stable_id);
  const bool same_parent = n.parent == parent;
  // Within the same parent the node's own slot does not count. For example, with 3 children the
  // valid indices are 0–2 for a sibling move, and 2 means last; −1 always appends.
  const std::uint64_t len = p.children.size() - (same_parent ? 1 : 0);
  std::uint64_t at;
  if (index == -1) {
    at = len;
  } else if (index < 0 || static_cast<std::uint64_t>(index) > len) {
    throw EngineError::index_out_of_bounds(static_cast<std::uint64_t>(static_cast<std::int64_t>(index)), len);
  } else {
    at = static_cast<std::uint64_t>(index);
  }
  const PageId page = page_of(ed, slot);
  if (same_parent) {
    // Moving a node to the place it already holds adds no history step.
    if (at == n.index) return;
    ed.session.execute("Reorder Layer", {op::Reorder{page, n.data.stable_id, n.index, static_cast<std::uint32_t>(at)}});
  } else {
    // The node keeps its place on the canvas.
    const Transform2D moved = decompose_matrix(doc.world_matrix(parent).inverse() * doc.world_matrix(slot));
    ed.session.execute("Reparent Layer",
                       {op::Reparent{page, n.data.stable_id, doc.node(n.parent).data.stable_id, n.index,
                                     p.data.stable_id, static_cast<std::uint32_t>(at), n.data.transform, moved}});
  }
  ed.canvas.needs_render = true;
}

void remove_node(Editor& ed, NodeId handle) {
  Document& doc = ed.doc();
  const std::uint32_t slot = editable(ed, doc.resolve(handle));
  // The flattened subtree is stored in the op, which is what lets an undo recreate the deleted
  // nodes.
  SubtreeBackup backup{doc.flatten_subtree(slot)};
  ed.session.execute("Delete Nodes", {op::DeleteSubtree{page_of(ed, slot), std::move(backup)}});
  // Runs after the delete so the selection is pruned against the document without the removed
  // nodes.
  ed.session.prune_selection();
  ed.canvas.needs_render = true;
}

void rename_node(Editor& ed, std::string_view id, std::string_view name) {
  // Only the root is refused here; unlike the geometry setters there is no `editable` check, so
  // locked nodes can be renamed.
  const std::uint32_t slot = node_by_text(ed, id);
  const Node& n = ed.doc().node(slot);
  if (n.parent == kNoSlot) throw EngineError::cannot_modify_root();
  // An unchanged name adds no history step; the visibility and lock setters below follow the same
  // rule.
  if (n.data.name == name) return;
  ed.session.execute("Rename Layer",
                     {op::SetName{page_of(ed, slot), n.data.stable_id, n.data.name, std::string(name)}});
}

void set_node_visible(Editor& ed, std::string_view id, bool visible) {
  const std::uint32_t slot = node_by_text(ed, id);
  const Node& n = ed.doc().node(slot);
  if (n.parent == kNoSlot) throw EngineError::cannot_modify_root();
  if (n.data.visible == visible) return;
  ed.session.execute("Toggle Visibility",
                     {op::SetVisible{page_of(ed, slot), n.data.stable_id, n.data.visible, visible}});
  ed.canvas.needs_render = true;
}

void set_node_locked(Editor& ed, std::string_view id, bool locked) {
  const std::uint32_t slot = node_by_text(ed, id);
  const Node& n = ed.doc().node(slot);
  if (n.parent == kNoSlot) throw EngineError::cannot_modify_root();
  if (n.data.locked == locked) return;
  const StableId sid = n.data.stable_id;
  EditSession& s = ed.session;
  s.execute("Toggle Lock", {op::SetLocked{page_of(ed, slot), sid, n.data.locked, locked}});
  // Locked nodes never stay selected.
  if (locked) {
    // Only the node's own id is removed; descendants that were selected stay selected.
    std::vector<StableId> sel = s.selection();
    sel.erase(std::remove(sel.begin(), sel.end(), sid), sel.end());
    s.set_selection(std::move(sel));
  }
  ed.canvas.needs_render = true;
}

namespace {

// A node of the tool's kind on the active page, named by the tool's
// counter; the number is used up only once the node exists.
NodeId create_shape(Editor& st, Tool tool, NodeKind kind, double x, double y, double w, double h) {
  // Inputs are validated before a stable id or a name is taken.
  if (!finite(x) || !finite(y)) throw EngineError::invalid_transform();
  if (!finite(w)) throw EngineError::other("non-finite width");
  if (!finite(h)) throw EngineError::other("non-finite height");
  // A box dragged leftwards or upwards keeps its extent.
  if (w < 0) {
    // A negative size flips the origin, so x = 100 with w = −40 becomes x = 60 with w = 40.
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  Document& doc = st.doc();
  const Page& page = doc.active_page();
  NodeSnapshotData d;
  d.stable_id = doc.fresh_id();
  // New shapes always go to the active page's root, appended after its current children.
  d.parent_stable_id = doc.node(page.root).data.stable_id;
  d.index = static_cast<std::uint32_t>(doc.node(page.root).children.size());
  d.name = st.names.next(tool);
  d.kind = std::move(kind);
  d.transform.x = x;
  d.transform.y = y;
  d.width = w;
  d.height = h;
  const StableId id = d.stable_id;
  std::vector<DeltaOp> ops;
  // The op is added with an empty subtree, and then the node is moved in.
  auto& create = std::get<op::CreateSubtree>(ops.emplace_back(op::CreateSubtree{page.id, {}}));
  create.subtree.nodes.push_back(std::move(d));
  st.session.execute("Create Node", std::move(ops));
  // The name is committed only after `execute` returns, so a throwing step leaves the counter as
  // it was.
  st.names.commit(tool);
  st.canvas.needs_render = true;
  // The handle is looked up again after the step, because the node has no slot until it is
  // created.
  return doc.handle(doc.find(id));
}

}  // namespace

NodeId create_rectangle(Editor& ed, double x, double y, double width, double height, float r, float g, float b,
                        float a) {
  // The color is checked before anything else, so a bad channel throws before a node or name is
  // created; the stored color is the clamped one.
  check_color(r, g, b, a);
  node_kind::Rectangle k;
  k.fill.color = clamped_color(r, g, b, a);
  return create_shape(ed, Tool::Rectangle, k, x, y, width, height);
}

NodeId create_ellipse(Editor& ed, double x, double y, double width, double height, float r, float g, float b, float a) {
  check_color(r, g, b, a);
  node_kind::Ellipse k;
  k.fill.color = clamped_color(r, g, b, a);
  return create_shape(ed, Tool::Ellipse, k, x, y, width, height);
}

// ---------------------------------------------------------------- geometry

namespace {

void move_to(Editor& st, std::uint32_t slot, double x, double y) {
  if (!finite(x) || !finite(y)) throw EngineError::invalid_transform();
  const Node& n = st.doc().node(editable(st, slot));
  Transform2D t = n.data.transform;
  // Only x and y change, and rotation and scale are kept. Setting the same position adds no step.
  if (t.x == x && t.y == y) return;
  t.x = x;
  t.y = y;
  st.session.execute("Transform", {op::SetTransform{n.page->id, n.data.stable_id, n.data.transform, t}});
  st.canvas.needs_render = true;
}

}  // namespace

void set_node_position(Editor& ed, NodeId node, double x, double y) { move_to(ed, ed.doc().resolve(node), x, y); }

void set_node_position_by_id(Editor& ed, std::string_view id, double x, double y) {
  move_to(ed, node_by_text(ed, id), x, y);
}

void set_node_size_by_id(Editor& ed, std::string_view id, double width, double height) {
  if (!finite(width)) throw EngineError::other("non-finite width");
  if (!finite(height)) throw EngineError::other("non-finite height");
  const Node& n = ed.doc().node(editable(ed, node_by_text(ed, id)));
  // Unlike `create_shape`, negative sizes are clamped to 0 rather than flipped, so −5 becomes 0.
  width = std::max(0.0, width);
  height = std::max(0.0, height);
  if (n.data.width == width && n.data.height == height) return;
  ed.session.execute("Resize",
                     {op::SetGeometry{n.page->id, n.data.stable_id, n.data.width, n.data.height, width, height}});
  ed.canvas.needs_render = true;
}

void set_node_rotation_by_id(Editor& ed, std::string_view id, double degrees) {
  if (!finite(degrees)) throw EngineError::other("non-finite rotation");
  const Node& n = ed.doc().node(editable(ed, node_by_text(ed, id)));
  Transform2D t = n.data.transform;
  // Degrees are stored as radians (90 becomes π/2), and the no-op check compares the converted
  // value.
  t.rotation = degrees * kDegToRad;
  if (t.rotation == n.data.transform.rotation) return;
  ed.session.execute("Transform", {op::SetTransform{n.page->id, n.data.stable_id, n.data.transform, t}});
  ed.canvas.needs_render = true;
}

void set_node_opacity_by_id(Editor& ed, std::string_view id, float opacity) {
  if (!std::isfinite(opacity)) throw EngineError::other("non-finite opacity");
  const Node& n = ed.doc().node(editable(ed, node_by_text(ed, id)));
  // The comparison happens after clamping, so asking for 1.5 on a node already at 1.0 adds no
  // step.
  opacity = std::clamp(opacity, 0.0f, 1.0f);
  if (n.data.opacity == opacity) return;
  ed.session.execute("Change Opacity", {op::SetOpacity{n.page->id, n.data.stable_id, n.data.opacity, opacity}});
  ed.canvas.needs_render = true;
}

void set_node_fill_by_id(Editor& ed, std::string_view id, float r, float g, float b, float a) {
  check_color(r, g, b, a);
  const Node& n = ed.doc().node(editable(ed, node_by_text(ed, id)));
  // Nodes whose kind has no fill slot are rejected.
  if (!kind_has_fill_slot(n.data.kind))
    throw EngineError::other("node " + id_to_string(n.data.stable_id) + " has no fill to change");
  const Color c = clamped_color(r, g, b, a);
  // The old color may be absent; it is kept in the op either way.
  const auto old = kind_fill_color(n.data.kind);
  if (old && *old == c) return;
  ed.session.execute("Change Fill", {op::SetFillColor{n.page->id, n.data.stable_id, old, c}});
  ed.canvas.needs_render = true;
}

void set_frame_clip_by_id(Editor& ed, std::string_view id, bool clip) {
  const Node& n = ed.doc().node(editable(ed, node_by_text(ed, id)));
  const auto* frame = std::get_if<node_kind::Frame>(&n.data.kind);
  if (!frame) throw EngineError::other("node " + id_to_string(n.data.stable_id) + " is not a frame");
  // A frame that already has the requested clip setting adds no history step.
  if (frame->clip_content == clip) return;
  ed.session.execute("Toggle Frame Clip", {op::SetFrameClip{n.page->id, n.data.stable_id, frame->clip_content, clip}});
  ed.canvas.needs_render = true;
}

}  // namespace tavro::app
