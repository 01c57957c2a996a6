// Commands on the selection: delete, duplicate, group, ungroup, frame,
// align and distribute, bring to front, send to back and nudge. Each one
// works on the selection of the active page and is one history step.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "selection_support.h"
#include "tavro/app/commands.h"
#include "tavro/app/hit_test.h"
#include "tavro/core/geometry.h"

namespace tavro::app {

namespace selection {

// Resolves the selection's ids to slots, in selection order. Ids that no longer resolve are
// skipped, as are nodes on any page other than the active one; the page check compares page
// pointers.
std::vector<std::uint32_t> selected_slots(const Editor& s) {
  const Document& doc = s.doc();
  const Page& page = doc.active_page();
  std::vector<std::uint32_t> out;
  out.reserve(s.session.selection().size());
  for (StableId id : s.session.selection()) {
    const std::uint32_t slot = doc.find(id);
    if (slot != kNoSlot && doc.node(slot).page == &page) out.push_back(slot);
  }
  return out;
}

// Keeps, once each and in input order, every slot with no selected ancestor, so a selected node
// inside a selected group goes with the group. Example: the selection [child, group, child] gives
// [group].
std::vector<std::uint32_t> top_level(const Document& doc, const std::vector<std::uint32_t>& slots) {
  const std::unordered_set<std::uint32_t> chosen(slots.begin(), slots.end());
  std::vector<std::uint32_t> out;
  std::unordered_set<std::uint32_t> seen;
  for (std::uint32_t slot : slots) {
    if (!seen.insert(slot).second) continue;
    bool inside = false;
    // Walks parent links up to the root, stopping at the first selected ancestor.
    for (std::uint32_t p = doc.node(slot).parent; p != kNoSlot && !inside; p = doc.node(p).parent)
      inside = chosen.count(p) != 0;
    if (!inside) out.push_back(slot);
  }
  return out;
}

// Throws on the first root or locked node. Callers run it before building any op, so a refused
// command leaves the document and history untouched.
void check_editable(const Document& doc, const std::vector<std::uint32_t>& slots) {
  for (std::uint32_t slot : slots) {
    const Node& n = doc.node(slot);
    if (n.parent == kNoSlot) throw EngineError::cannot_modify_root();
    if (n.data.locked) throw EngineError::node_locked(n.data.stable_id);
  }
}

// Turns a document-space delta into the parent's space using only the linear part of the inverse
// parent matrix, since a delta carries no position. Example: under a parent scaled by 2, a 20-unit
// move changes x by 10.
void parent_delta(const Document& doc, std::uint32_t slot, double dx, double dy, double& ldx, double& ldy) {
  const Affine inv = doc.world_matrix(doc.node(slot).parent).inverse();
  ldx = inv.a * dx + inv.c * dy;
  ldy = inv.b * dx + inv.d * dy;
}

// Runs `ops` as one history step named `label`. An empty op list returns at once: no transaction,
// no step and no selection change.
void run_step(EditSession& session, std::string_view label, std::vector<DeltaOp> ops,
              std::optional<std::vector<StableId>> selection_after) {
  if (ops.empty()) return;
  session.begin_transaction(label);
  try {
    session.execute(label, std::move(ops));
  } catch (...) {
    // Nothing of this command was applied: closing the (possibly nested)
    // transaction leaves an outer one as it was.
    session.commit_transaction();
    throw;
  }
  // A given selection replaces the current one. With nullopt the current selection is kept and
  // passed through prune_selection. Either way this happens before the commit, inside the
  // transaction.
  if (selection_after) session.set_selection(std::move(*selection_after));
  else session.prune_selection();
  session.commit_transaction();
}

// Builds one DeleteSubtree per top-level slot, each backing up the whole subtree as the document
// stands now. Example: for siblings at indices 5 and 2, index 5 goes first, so the backup for 2
// still records index 2.
std::vector<DeltaOp> delete_ops(const Document& doc, std::vector<std::uint32_t> tops) {
  // Last in paint order first: removing a node only shifts its later
  // siblings, so each backup taken now keeps its index valid for undo.
  std::sort(tops.begin(), tops.end(), [&](std::uint32_t a, std::uint32_t b) { return paints_above(doc, a, b); });
  std::vector<DeltaOp> ops;
  ops.reserve(tops.size());
  for (std::uint32_t slot : tops)
    ops.push_back(op::DeleteSubtree{doc.node(slot).page->id, SubtreeBackup{doc.flatten_subtree(slot)}});
  return ops;
}

// Copies a subtree with fresh ids drawn from `ids`, rewriting parent links to point at the copies.
// remap.at needs each non-top node's parent to come earlier in the flattened list. The top keeps
// the source's parent. The copies carry no component or component-set id.
std::vector<NodeSnapshotData> copy_subtree(const Document& doc, std::uint32_t slot, IdDrawer& ids) {
  std::vector<NodeSnapshotData> nodes = doc.flatten_subtree(slot);
  std::unordered_map<StableId, StableId, Id128Hash> remap;
  for (auto& n : nodes) {
    const StableId id = ids.next();
    remap[n.stable_id] = id;
    n.stable_id = id;
    if (&n != &nodes.front()) n.parent_stable_id = remap.at(*n.parent_stable_id);
    n.component_id = OptId();
    n.component_set_id = OptId();
  }
  return nodes;
}

}  // namespace selection

using namespace selection;

namespace {

// Shifts a node by a document-space delta.
op::SetTransform translated(const Document& doc, std::uint32_t slot, double dx, double dy) {
  const Node& n = doc.node(slot);
  double ldx, ldy;
  parent_delta(doc, slot, dx, dy, ldx, ldy);
  Transform2D t = n.data.transform;
  t.x += ldx;
  t.y += ldy;
  // Only x and y change; every other transform field is kept. The op carries both the old and the
  // new transform.
  return op::SetTransform{n.page->id, n.data.stable_id, n.data.transform, t};
}

// Rejects non-finite or inverted boxes, such as the starting {inf, inf, -inf, -inf} when nothing
// was united into it. A zero-size box passes.
bool usable_bounds(const Rect& b) { return b.is_finite() && b.min_x <= b.max_x && b.min_y <= b.max_y; }

}  // namespace

// Creates container `c` in the parent of the topmost selected node and moves every top-level
// selected node into it as one step, keeping each node's world placement. Returns the container's
// id, or 0 when nothing is selected.
StableId selection::wrap_selection(Editor& st, NodeSnapshotData c, std::string_view label, bool selection_order) {
  Document& doc = st.doc();
  std::vector<std::uint32_t> tops = top_level(doc, selected_slots(st));
  if (tops.empty()) return 0;
  check_editable(doc, tops);
  // The container takes the place of the topmost node.
  std::uint32_t topmost = tops.front();
  for (std::uint32_t slot : tops)
    if (paints_above(doc, slot, topmost)) topmost = slot;
  // Bottom to top in paint order, the container keeping their stacking, or
  // in the order they were selected.
  if (!selection_order)
    std::sort(tops.begin(), tops.end(), [&](std::uint32_t a, std::uint32_t b) { return paints_above(doc, b, a); });
  // Only the topmost node's parent receives the container. Selected nodes under other parents are
  // moved into it as well.
  const std::uint32_t parent = doc.node(topmost).parent;

  Rect box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (std::uint32_t slot : tops) box.unite(doc.world_bounds(slot));
  // When the union is unusable, the container falls back to Rect{}.
  if (!usable_bounds(box)) box = Rect{};

  const PageId page = doc.active_page().id;
  c.stable_id = IdDrawer(doc).next();
  c.parent_stable_id = doc.node(parent).data.stable_id;
  // The container goes one above the topmost node, so inserting it shifts no index of a
  // same-parent selected node, since all of those sit at or below the topmost one.
  c.index = doc.node(topmost).index + 1;
  // Parent-inverse times a world translation by (min_x, min_y) puts the container's local origin
  // on the box's top-left corner in world space.
  c.transform = decompose_matrix(doc.world_matrix(parent).inverse() * Affine::translate(box.min_x, box.min_y));
  // In selection order each side is at least 1, so a zero-width box, such as one around a lone
  // vertical line, still gives a container with some extent.
  c.width = selection_order ? std::max(box.width(), 1.0) : box.width();
  c.height = selection_order ? std::max(box.height(), 1.0) : box.height();
  const Affine container_world = doc.world_matrix(parent) * local_matrix(c.transform);
  // Maps world coordinates into the container. It keeps each moved node where it was on the page.
  const Affine to_container = container_world.inverse();
  const StableId container_id = c.stable_id;

  std::vector<DeltaOp> ops;
  // The container is the first op, so the reparents after it have a target.
  ops.push_back(op::CreateSubtree{page, SubtreeBackup{{std::move(c)}}});
  // A moved node's index when it leaves is its index now less its siblings
  // below it that left before (in paint order: all that left before).
  std::unordered_map<std::uint32_t, std::uint32_t> moved_from;
  for (std::uint32_t k = 0; k < tops.size(); ++k) {
    const Node& n = doc.node(tops[k]);
    // Example in paint order: two siblings of one parent at indices 1 and 3. The first leaves from
    // 1, after which the second stands at 2, so its recorded index is 3 − 1.
    std::uint32_t old_index = n.index;
    if (!selection_order) {
      old_index -= moved_from[n.parent]++;
    } else {
      // In selection order the nodes moved earlier need not be lower ones, so only earlier nodes
      // of the same parent with a smaller index are counted.
      for (std::uint32_t j = 0; j < k; ++j)
        if (doc.node(tops[j]).parent == n.parent && doc.node(tops[j]).index < n.index) --old_index;
    }
    // Each node goes to index k in the container, so container order follows `tops`. Its new
    // transform is its world matrix expressed in container space.
    ops.push_back(op::Reparent{page, n.data.stable_id, doc.node(n.parent).data.stable_id, old_index, container_id, k,
                               n.data.transform, decompose_matrix(to_container * doc.world_matrix(tops[k]))});
  }
  // Afterwards the container alone is selected.
  run_step(st.session, label, std::move(ops), std::vector<StableId>{container_id});
  st.canvas.needs_render = true;
  return container_id;
}

// Deletes every top-level selected node with its subtree as one step and clears the selection. If
// nothing selected is on the active page, it does nothing.
void delete_selected(Editor& st) {
  const Document& doc = st.doc();
  const std::vector<std::uint32_t> tops = top_level(doc, selected_slots(st));
  if (tops.empty()) return;
  check_editable(doc, tops);
  run_step(st.session, "Delete Nodes", delete_ops(doc, tops), std::vector<StableId>{});
  st.canvas.needs_render = true;
}

// Copies each top-level selected node with its subtree and places each copy just above its source,
// 20 document units right and down. The copies become the selection.
void duplicate_selected(Editor& st) {
  Document& doc = st.doc();
  const std::vector<std::uint32_t> tops = top_level(doc, selected_slots(st));
  if (tops.empty()) return;
  check_editable(doc, tops);
  const PageId page = doc.active_page().id;
  IdDrawer ids(doc);
  // Children of each parent as they will stand after the copies before.
  std::unordered_map<std::uint32_t, std::vector<StableId>> children;
  std::vector<DeltaOp> ops;
  std::vector<StableId> copies;
  for (std::uint32_t slot : tops) {
    const Node& source = doc.node(slot);
    // Each parent's child list is read once, then kept current by inserting each copy, so later
    // indices take earlier copies into account.
    auto [it, fresh] = children.try_emplace(source.parent);
    if (fresh)
      for (std::uint32_t c : doc.node(source.parent).children) it->second.push_back(doc.node(c).data.stable_id);
    std::vector<StableId>& siblings = it->second;
    // Example: sources at indices 1 and 3 under one parent. The first copy goes to 2, which moves
    // the second source to 4 in the list, so its copy goes to 5.
    const auto at = std::find(siblings.begin(), siblings.end(), source.data.stable_id) - siblings.begin() + 1;

    std::vector<NodeSnapshotData> nodes = copy_subtree(doc, slot, ids);
    NodeSnapshotData& top = nodes.front();
    top.index = static_cast<std::uint32_t>(at);
    double ldx, ldy;
    // The 20-unit offset is in document space. It is converted to the parent's space so that a
    // scaled or rotated parent still gives the same shift on the page.
    parent_delta(doc, slot, 20, 20, ldx, ldy);
    top.transform.x += ldx;
    top.transform.y += ldy;
    siblings.insert(siblings.begin() + at, top.stable_id);
    copies.push_back(top.stable_id);
    ops.push_back(op::CreateSubtree{page, SubtreeBackup{std::move(nodes)}});
  }
  run_step(st.session, "Duplicate", std::move(ops), std::move(copies));
  st.canvas.needs_render = true;
}

// Wraps the selection in a new container named Group via wrap_selection, leaving selection_order
// at its default.
void group_selected(Editor& ed) {
  NodeSnapshotData group;
  group.name = "Group";
  group.kind = node_kind::Group{};
  wrap_selection(ed, std::move(group), "Group");
}

// Wraps the selection in a new frame with an opaque white fill.
void frame_selection(Editor& ed) {
  node_kind::Frame frame;
  frame.fill = SolidFill{Color{1, 1, 1, 1}};
  NodeSnapshotData container;
  container.name = "Frame";
  container.kind = std::move(frame);
  wrap_selection(ed, std::move(container), "Frame Selection");
}

// Replaces each top-level selected group with its children, in place and in stacking order, as one
// step. If any top-level selected node is not a group, it throws before any op is built.
void ungroup_selected(Editor& st) {
  const Document& doc = st.doc();
  std::vector<std::uint32_t> tops = top_level(doc, selected_slots(st));
  if (tops.empty()) return;
  check_editable(doc, tops);
  for (std::uint32_t slot : tops)
    if (!std::holds_alternative<node_kind::Group>(doc.node(slot).data.kind))
      throw EngineError::not_a_group(doc.node(slot).data.stable_id);
  // Topmost first: ungrouping a group only shifts its later siblings, which
  // are done by then.
  std::sort(tops.begin(), tops.end(), [&](std::uint32_t a, std::uint32_t b) { return paints_above(doc, a, b); });
  const PageId page = doc.active_page().id;
  std::vector<DeltaOp> ops;
  std::vector<std::vector<StableId>> released;  // per group, topmost group first
  for (std::uint32_t slot : tops) {
    released.emplace_back();
    const Node& group = doc.node(slot);
    const Node& parent = doc.node(group.parent);
    // Children keep their world placement, because their new transform is their world matrix in
    // the parent's space.
    const Affine to_parent = doc.world_matrix(group.parent).inverse();
    const std::uint32_t count = static_cast<std::uint32_t>(group.children.size());
    // The children take the group's place, bottom first; the group ends up
    // above them, empty, and goes.
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t child = group.children[k];
      const Node& c = doc.node(child);
      // Each child leaves from index 0, since the child before it has already gone, and lands at
      // group.index + k; each insertion below the group lifts the group by one. Example: a group
      // at index 4 with 3 children puts them at 4, 5 and 6, and the group ends at 7, the index its
      // backup records.
      ops.push_back(op::Reparent{page, c.data.stable_id, group.data.stable_id, 0, parent.data.stable_id,
                                 group.index + k, c.data.transform,
                                 decompose_matrix(to_parent * doc.world_matrix(child))});
      // Locked children are moved but left out of the new selection.
      if (!c.data.locked) released.back().push_back(c.data.stable_id);
    }
    NodeSnapshotData emptied = group.data;
    emptied.index = group.index + count;
    ops.push_back(op::DeleteSubtree{page, SubtreeBackup{{std::move(emptied)}}});
  }
  // The released children are selected bottom first.
  std::vector<StableId> selected;
  // Groups were handled topmost first, so walking `released` backwards puts the lowest group's
  // children first.
  for (auto it = released.rbegin(); it != released.rend(); ++it)
    selected.insert(selected.end(), it->begin(), it->end());
  run_step(st.session, "Ungroup", std::move(ops), std::move(selected));
  st.canvas.needs_render = true;
}

// Aligns or distributes the top-level selected nodes by their world bounds, with all moves in one
// step. An out-of-range alignment value acts as Left.
void align_selected(Editor& st, std::int32_t alignment) {
  enum : std::int32_t { Left, CenterH, Right, Top, CenterV, Bottom, DistributeH, DistributeV };
  if (alignment < Left || alignment > DistributeV) alignment = Left;
  const Document& doc = st.doc();
  struct Item {
    std::uint32_t slot;
    Rect bounds;
  };
  std::vector<Item> items;
  for (std::uint32_t slot : top_level(doc, selected_slots(st))) {
    const Node& n = doc.node(slot);
    // Root and locked nodes are skipped here instead of making the command throw. Nodes with
    // unusable bounds are skipped too.
    if (n.parent == kNoSlot || n.data.locked) continue;
    const Rect b = doc.world_bounds(slot);
    if (usable_bounds(b)) items.push_back({slot, b});
  }
  // With fewer than two usable nodes there is nothing to align, and no step is made.
  if (items.size() < 2) return;
  // The reference box is the union of all items' bounds, so, for example, Left moves each left
  // edge to the leftmost one.
  Rect ref{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const Item& i : items) ref.unite(i.bounds);

  std::vector<std::pair<double, double>> moves(items.size(), {0.0, 0.0});
  const auto centre = [](double lo, double hi) { return (lo + hi) / 2; };
  if (alignment == DistributeH || alignment == DistributeV) {
    const bool h = alignment == DistributeH;
    const auto axis_centre = [&](std::size_t i) {
      const Rect& b = items[i].bounds;
      return h ? centre(b.min_x, b.max_x) : centre(b.min_y, b.max_y);
    };
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The sort is stable, so nodes with equal centres keep their selection order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return axis_centre(a) < axis_centre(b); });
    const double first = axis_centre(order.front());
    const double last = axis_centre(order.back());
    // The two outer nodes stay put and the inner ones are moved so that centres are evenly spaced.
    // Example: centres 0, 10 and 40 give a step of 20, which moves the middle node by +10.
    const double step = (last - first) / static_cast<double>(order.size() - 1);
    for (std::size_t k = 1; k + 1 < order.size(); ++k) {
      const double d = first + static_cast<double>(k) * step - axis_centre(order[k]);
      (h ? moves[order[k]].first : moves[order[k]].second) = d;
    }
  } else {
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Rect& b = items[i].bounds;
      switch (alignment) {
        case Left: moves[i].first = ref.min_x - b.min_x; break;
        case CenterH: moves[i].first = centre(ref.min_x, ref.max_x) - centre(b.min_x, b.max_x); break;
        case Right: moves[i].first = ref.max_x - b.max_x; break;
        case Top: moves[i].second = ref.min_y - b.min_y; break;
        case CenterV: moves[i].second = centre(ref.min_y, ref.max_y) - centre(b.min_y, b.max_y); break;
        case Bottom: moves[i].second = ref.max_y - b.max_y; break;
      }
    }
  }
  std::vector<DeltaOp> ops;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto [dx, dy] = moves[i];
    // Moves shorter than 1e-6 are dropped. If none remain, run_step makes no history step.
    if (std::hypot(dx, dy) > 1e-6) ops.push_back(translated(doc, items[i].slot, dx, dy));
  }
  run_step(st.session, "Align / Distribute", std::move(ops), std::nullopt);
  st.canvas.needs_render = true;
}

namespace {

// Moves each selected node to the top (last) or bottom (first) of its
// siblings; selected siblings keep their order among themselves.
void restack_selection(Editor& st, bool to_front) {
  const Document& doc = st.doc();
  // Uses every selected node, not only top-level ones, so nested nodes restack among their own
  // siblings.
  const std::vector<std::uint32_t> slots = selected_slots(st);
  if (slots.empty()) return;
  // A locked or root node anywhere in the selection makes the whole command throw.
  check_editable(doc, slots);
  // Per parent, its selected children in sibling order.
  std::vector<std::uint32_t> parents;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> chosen;
  // Groups the selected slots by parent, with parents in first-seen order and duplicate slots
  // dropped.
  for (std::uint32_t slot : slots) {
    const std::uint32_t p = doc.node(slot).parent;
    auto [it, fresh] = chosen.try_emplace(p);
    if (fresh) parents.push_back(p);
    if (std::find(it->second.begin(), it->second.end(), slot) == it->second.end()) it->second.push_back(slot);
  }
  const PageId page = doc.active_page().id;
  std::vector<DeltaOp> ops;
  for (std::uint32_t p : parents) {
    std::vector<std::uint32_t>& mine = chosen[p];
    std::sort(mine.begin(), mine.end(),
              [&](std::uint32_t a, std::uint32_t b) { return doc.node(a).index < doc.node(b).index; });
    // Selected nodes already at the top (front) or bottom (back) stay; the
    // others go just below (above) them, lowest (highest) first, so that
    // they keep their order.
    std::vector<std::uint32_t> order = doc.node(p).children;
    const std::unordered_set<std::uint32_t> picked(mine.begin(), mine.end());
    std::size_t kept = 0;
    while (kept < order.size() && picked.count(order[to_front ? order.size() - 1 - kept : kept])) ++kept;
    // Sending to back moves the highest node first, and each one inserted at `kept` lands below
    // those moved before, so the selected nodes keep their relative order.
    if (!to_front) std::reverse(mine.begin(), mine.end());
    // The target index is just below the kept run at the top, or just above it at the bottom.
    const auto to = static_cast<std::uint32_t>(to_front ? order.size() - 1 - kept : kept);
    for (std::uint32_t slot : mine) {
      // `from` is looked up in the working order, which already reflects earlier moves, and each
      // Reorder is recorded against that state. Example, bringing to front: children [A, B, C, D]
      // with A and C selected. A goes from 0 to 3, giving [B, C, D, A], then C goes from 1 to 3,
      // giving [B, D, A, C].
      const auto from = static_cast<std::uint32_t>(std::find(order.begin(), order.end(), slot) - order.begin());
      if (to_front ? from >= order.size() - kept : from < kept) continue;
      if (from == to) continue;
      order.erase(order.begin() + from);
      order.insert(order.begin() + to, slot);
      ops.push_back(op::Reorder{page, doc.node(slot).data.stable_id, from, to});
    }
  }
  run_step(st.session, "Reorder Layer", std::move(ops), std::nullopt);
  st.canvas.needs_render = true;
}

}  // namespace

void bring_selected_to_front(Editor& ed) { restack_selection(ed, true); }
void send_selected_to_back(Editor& ed) { restack_selection(ed, false); }

// Moves every top-level selected node by (dx, dy) document units as one step. Non-finite deltas
// throw before anything else is checked. A zero delta or an empty selection does nothing.
void nudge_selected(Editor& st, double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) throw EngineError::invalid_transform();
  const Document& doc = st.doc();
  const std::vector<std::uint32_t> tops = top_level(doc, selected_slots(st));
  if (tops.empty() || (dx == 0 && dy == 0)) return;
  check_editable(doc, tops);
  std::vector<DeltaOp> ops;
  for (std::uint32_t slot : tops) ops.push_back(translated(doc, slot, dx, dy));
  run_step(st.session, "Nudge", std::move(ops), std::nullopt);
  st.canvas.needs_render = true;
}

}  // namespace tavro::app
