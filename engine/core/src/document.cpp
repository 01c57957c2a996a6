/*
 * Holds a document's pages, each a tree of nodes kept in slots of a chunked NodeStore, plus the
 * component, variable and style registries. Slots come from alloc_slot and free_slot, which bump a
 * per-slot generation so that resolve refuses stale NodeId handles; a StableIndex maps each
 * StableId to its slot. Structural edits go through attach and detach, which keep child positions,
 * parent ids, subtree sizes and the page version in step. bounds_changed queues moved nodes, and
 * spatial_index brings the page's SpatialIndex up to date only when it is asked for, entry by
 * entry or by one bulk build. snapshot and load_snapshot convert to and from the flat
 * DocumentSnapshot.
 */
#include "tavro/core/document.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "tavro/core/memory.h"
#include "tavro/core/validation.h"

namespace tavro {

namespace {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// The root record has zero size and no parent id; insert_records refuses any record without a
// parent id, so only this path creates roots.
NodeSnapshotData make_root_record(StableId id) {
  NodeSnapshotData d;
  d.stable_id = id;
  d.name = "Root";
  d.kind = node_kind::Root{};
  d.width = 0;
  d.height = 0;
  return d;
}

}  // namespace

const char* node_kind_name(const NodeKind& kind) {
  // Reads the static record_name of whichever alternative the variant currently holds.
  return std::visit([](const auto& alt) { return std::decay_t<decltype(alt)>::record_name; }, kind);
}

NodeStore::Chunk::Chunk() {
  // Natively a chunk sits in two huge pages (allocate_large).
  nodes_ = static_cast<Node*>(allocate_large(kChunkBytes));
  // Every node of the chunk is constructed at once, and the destructor destroys all kChunkNodes of
  // them, used or not.
  for (std::uint32_t i = 0; i < kChunkNodes; ++i) new (&nodes_[i]) Node();
}

NodeStore::Chunk::~Chunk() {
  for (std::uint32_t i = 0; i < kChunkNodes; ++i) nodes_[i].~Node();
  free_large(nodes_, kChunkBytes);
}

std::uint64_t first_page_version() {
  static std::atomic<std::uint64_t> pages{0};
  // Each call returns a new multiple of 2^32 (1 << 32, then 2 << 32, ...), so values from
  // different calls differ in the upper 32 bits; relaxed order suffices because only the counter's
  // uniqueness matters.
  return (pages.fetch_add(1, std::memory_order_relaxed) + 1) << 32;
}

Document::Document() = default;
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

void Document::clear() {
  pages_.clear();
  // A fresh NodeStore drops every slot, generation and id entry together; the id generator, name
  // and revisions are left as they are.
  store_ = std::make_unique<NodeStore>();
  active_page_ = 0;
  assets.clear();
  components.clear();
  component_order.clear();
  source_node_index.clear();
  component_sets.clear();
  component_set_order.clear();
  collections.clear();
  collection_order.clear();
  variables.clear();
  variable_order.clear();
  styles.clear();
  style_order.clear();
  mode_assignments.clear();
}

void Document::reset_new(std::string name) {
  clear();
  idgen_ = IdGenerator();
  // The document, first page and root ids come from a freshly reset generator, in this order.
  document_id_ = idgen_.next();
  const PageId page_id = idgen_.next();
  const StableId root_id = idgen_.next();
  name_ = std::move(name);
  document_stamp = 0;
  last_change_stamp = 0;
  // All three revisions start equal.
  revision = saved_revision = autosaved_revision = 1;
  schema_version = kSchemaVersion;
  PageBackup page;
  page.page_id = page_id;
  page.name = "Page 1";
  page.visible = true;
  page.root_stable_id = root_id;
  insert_page(page, 0);
  active_page_ = 0;
}

// ---------------------------------------------------------------- ids

bool Document::id_in_use(Id128 id) const {
  // Zero and the document's own id count as taken, so fresh_id never returns them.
  if (id == 0 || id == document_id_) return true;
  if (find(id) != kNoSlot) return true;
  for (const auto& p : pages_) {
    if (p->id == id) return true;
    for (const auto& g : p->guides)
      if (g.id == id) return true;
  }
  if (components.count(id) || component_sets.count(id) || collections.count(id) || variables.count(id) ||
      styles.count(id))
    return true;
  auto it = source_node_index.find(id);
  // A source node id counts as taken only while the component it maps to still exists.
  if (it != source_node_index.end() && components.count(it->second)) return true;
  return false;
}

Id128 Document::fresh_id() {
  // Draws until an id is not in use.
  for (;;) {
    const Id128 id = idgen_.next();
    if (!id_in_use(id)) return id;
  }
}

// Folds the document's ids and counters in a fixed order into a new generator state; load_snapshot
// calls it last, after the registries are filled, since it reads them.
void Document::reseed_id_generator() {
  IdFold fold;
  fold.add_id(document_id_);
  fold.add(revision);
  fold.add(saved_revision);
  fold.add(autosaved_revision);
  fold.add(document_stamp);
  fold.add(last_change_stamp);
  fold.add(active_page_);
  fold.add(pages_.size());
  for (const auto& p : pages_) {
    fold.add_id(p->id);
    fold.add_id(node(p->root).data.stable_id);
    for (const auto& g : p->guides) fold.add_id(g.id);
    // Nodes in page order (depth first, parents before children).
    std::vector<std::uint32_t> stack(node(p->root).children.rbegin(), node(p->root).children.rend());
    while (!stack.empty()) {
      const std::uint32_t s = stack.back();
      stack.pop_back();
      const Node& n = node(s);
      fold.add_id(n.data.stable_id);
      stack.insert(stack.end(), n.children.rbegin(), n.children.rend());
    }
  }
  // Registry entries; the inner maps are combined with exclusive-or so that
  // their order does not matter.
  for (Id128 id : component_order) {
    fold.add_id(id);
    auto it = components.find(id);
    if (it == components.end()) continue;
    const ComponentDef& c = it->second;
    fold.add_id(c.source_page);
    fold.add_id(c.source_node);
    fold.add_id(*c.component_set_id);
    // Map contents are combined with exclusive-or so that their iteration order does not change
    // the result.
    Id128 x = 0;
    for (const auto& [k, v] : c.variant_values) x ^= k;
    fold.add_id(x);
    for (const auto& prop : c.properties) fold.add_id(prop.id);
    x = 0;
    for (const auto& [k, v] : c.slot_map) x ^= k ^ v;
    fold.add_id(x);
  }
  for (Id128 id : component_set_order) {
    fold.add_id(id);
    auto it = component_sets.find(id);
    if (it == component_sets.end()) continue;
    for (const auto& vp : it->second.variant_properties) fold.add_id(vp.id);
    for (Id128 m : it->second.member_components) fold.add_id(m);
  }
  for (Id128 id : collection_order) {
    fold.add_id(id);
    auto it = collections.find(id);
    if (it == collections.end()) continue;
    for (const auto& m : it->second.modes) fold.add_id(m.id);
  }
  for (Id128 id : variable_order) {
    fold.add_id(id);
    auto it = variables.find(id);
    if (it == variables.end()) continue;
    fold.add_id(it->second.collection_id);
    Id128 x = 0;
    for (const auto& [k, v] : it->second.values_by_mode) x ^= k;
    fold.add_id(x);
  }
  for (Id128 id : style_order) fold.add_id(id);
  idgen_ = fold.generator();
}

// ---------------------------------------------------------------- pages

Page* Document::find_page(PageId id) {
  for (auto& p : pages_)
    if (p->id == id) return p.get();
  return nullptr;
}

const Page* Document::find_page(PageId id) const {
  for (const auto& p : pages_)
    if (p->id == id) return p.get();
  return nullptr;
}

std::size_t Document::page_index(const Page& page) const {
  for (std::size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i].get() == &page) return i;
  return pages_.size();
}

Page& Document::page_or_throw(PageId id) {
  Page* p = find_page(id);
  if (!p) throw EngineError::invalid_page_id(id);
  return *p;
}

Page& Document::insert_page(PageBackup backup, std::uint32_t index) {
  // Every check that can fail before a slot is taken comes first, so these refusals allocate
  // nothing.
  if (backup.page_id == 0 || find_page(backup.page_id)) throw EngineError::invalid_page_id(backup.page_id);
  if (backup.root_stable_id == 0) throw EngineError::invalid_stable_id(backup.root_stable_id);
  if (find(backup.root_stable_id) != kNoSlot) throw EngineError::duplicate_stable_id(backup.root_stable_id);
  auto page = std::make_unique<Page>();
  page->id = backup.page_id;
  page->name = backup.name;
  page->visible = backup.visible;
  Page* raw = page.get();
  const std::uint32_t root = alloc_slot();
  Node& r = node(root);
  r.data = make_root_record(backup.root_stable_id);
  r.page = raw;
  r.parent = kNoSlot;
  r.index = 0;
  r.subtree_size = 1;
  r.children.clear();
  r.alive = true;
  raw->root = root;
  // The root enters the id index before the nodes so that records whose parent is the root find
  // it.
  store_->index.insert(backup.root_stable_id, root);
  try {
    insert_subtree(*raw, std::move(backup.nodes));
  } catch (...) {
    // insert_records has already taken out the nodes it added, so only the root slot remains to
    // free.
    free_subtree(root);
    throw;
  }
  // An index past the end appends.
  const std::size_t at = std::min<std::size_t>(index, pages_.size());
  pages_.insert(pages_.begin() + static_cast<std::ptrdiff_t>(at), std::move(page));
  // Keeps the same page active when a page is inserted at or before it: pages [A, B] with B active
  // and an insert at 1 give [A, X, B] with index 2 active.
  if (pages_.size() > 1 && at <= active_page_ && active_page_ + 1 < pages_.size()) ++active_page_;
  return *raw;
}

PageBackup Document::flatten_page(const Page& page) const {
  PageBackup b;
  b.page_id = page.id;
  b.name = page.name;
  b.visible = page.visible;
  b.index = static_cast<std::uint32_t>(page_index(page));
  b.root_stable_id = node(page.root).data.stable_id;
  const Node& root = node(page.root);
  // subtree_size counts the root, which is not among the records.
  b.nodes.reserve(root.subtree_size - 1);
  for (std::uint32_t child : root.children) {
    // flatten_subtree lists parents before children in child order, so the records can be inserted
    // again in list order.
    auto sub = flatten_subtree(child);
    for (auto& n : sub) b.nodes.push_back(std::move(n));
  }
  return b;
}

PageBackup Document::remove_page(PageId id) {
  Page& page = page_or_throw(id);
  if (pages_.size() <= 1) throw EngineError::cannot_delete_last_page();
  PageBackup backup = flatten_page(page);
  const std::size_t at = page_index(page);
  // The active page is remembered by id because the erase shifts indices; if it is the removed
  // page, the page now at its position, or the last one, becomes active.
  const PageId active_id = pages_[active_page_]->id;
  free_subtree(page.root);
  pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(at));
  if (active_id == id) {
    active_page_ = std::min(at, pages_.size() - 1);
  } else if (at < active_page_) {
    --active_page_;
  }
  return backup;
}

void Document::move_page(PageId id, std::uint32_t new_index) {
  Page& page = page_or_throw(id);
  if (new_index >= pages_.size()) throw EngineError::index_out_of_bounds(new_index, pages_.size());
  const PageId active_id = pages_[active_page_]->id;
  const std::size_t at = page_index(page);
  // The page is moved out, erased and reinserted, then the active index is found again by id.
  auto owned = std::move(pages_[at]);
  pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(at));
  pages_.insert(pages_.begin() + new_index, std::move(owned));
  for (std::size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i]->id == active_id) active_page_ = i;
}

// ---------------------------------------------------------------- node store

std::uint32_t Document::alloc_slot() {
  NodeStore& st = *store_;
  // Freed slots are reused newest first, before the store grows.
  if (!st.free_slots.empty()) {
    const std::uint32_t s = st.free_slots.back();
    st.free_slots.pop_back();
    return s;
  }
  const std::uint32_t s = static_cast<std::uint32_t>(st.generations.size());
  // A new chunk is added when the next slot index crosses into one not yet allocated; generations
  // start at 1.
  if (s / NodeStore::kChunkNodes >= st.chunks.size()) st.chunks.push_back(std::make_unique<NodeStore::Chunk>());
  st.generations.push_back(1);
  return s;
}

void Document::free_slot(std::uint32_t slot) {
  Node& n = node(slot);
  // Resetting the node and bumping the generation makes any NodeId naming the old occupant fail in
  // resolve.
  n = Node();
  store_->generations[slot]++;
  store_->free_slots.push_back(slot);
}

std::uint32_t Document::find_or_throw(StableId id) const {
  const std::uint32_t s = find(id);
  if (s == kNoSlot) throw EngineError::invalid_stable_id(id);
  return s;
}

std::uint32_t Document::resolve(NodeId handle) const {
  // A handle resolves only if its slot exists, its generation matches the slot's current one, and
  // the node is alive.
  const std::uint32_t slot = node_id_slot(handle);
  if (slot >= store_->generations.size() || store_->generations[slot] != node_id_generation(handle) ||
      !node(slot).alive)
    throw EngineError::invalid_node_id(handle);
  return slot;
}

std::uint32_t Document::depth(std::uint32_t slot) const {
  std::uint32_t d = 0;
  // Counts the ancestors, so the root has depth 0.
  for (std::uint32_t p = node(slot).parent; p != kNoSlot; p = node(p).parent) ++d;
  return d;
}

bool Document::is_ancestor(std::uint32_t ancestor, std::uint32_t slot) const {
  // Strict: a node is not its own ancestor.
  for (std::uint32_t p = node(slot).parent; p != kNoSlot; p = node(p).parent)
    if (p == ancestor) return true;
  return false;
}

std::uint32_t Document::subtree_height(std::uint32_t slot) const {
  // Levels in the subtree, the node itself counting as 1.
  std::uint32_t best = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{slot, 1}};
  while (!stack.empty()) {
    auto [s, h] = stack.back();
    stack.pop_back();
    best = std::max(best, h);
    for (std::uint32_t c : node(s).children) stack.push_back({c, h + 1});
  }
  return best;
}

void Document::add_subtree_size(std::uint32_t from, std::int64_t delta) {
  for (std::uint32_t p = from; p != kNoSlot; p = node(p).parent)
    node(p).subtree_size = static_cast<std::uint32_t>(static_cast<std::int64_t>(node(p).subtree_size) + delta);
}

void Document::renumber_children(Node& parent, std::size_t from) {
  for (std::size_t i = from; i < parent.children.size(); ++i) {
    Node& c = node(parent.children[i]);
    c.index = static_cast<std::uint32_t>(i);
    // The position is mirrored into the record so that snapshots carry it.
    c.data.index = c.index;
  }
}

void Document::attach(std::uint32_t slot, std::uint32_t parent, std::uint32_t index) {
  Node& p = node(parent);
  // The caller has checked that index is at most the child count; the node's own subtree_size must
  // already be right, since it is added to every ancestor.
  p.children.insert(p.children.begin() + index, slot);
  renumber_children(p, index);
  node(slot).parent = parent;
  node(slot).data.parent_stable_id = p.data.stable_id;
  add_subtree_size(parent, node(slot).subtree_size);
  // Any change to a parent's child list bumps its page's version.
  p.page->version++;
}

void Document::detach(std::uint32_t slot) {
  Node& n = node(slot);
  Node& p = node(n.parent);
  const std::uint32_t index = n.index;
  // Siblings after the removed position shift down and are renumbered; data.parent_stable_id is
  // left stale until the next attach overwrites it.
  p.children.erase(p.children.begin() + index);
  renumber_children(p, index);
  add_subtree_size(n.parent, -static_cast<std::int64_t>(n.subtree_size));
  p.page->version++;
  n.parent = kNoSlot;
}

void Document::check_insert_target(std::uint32_t parent, std::uint32_t index) const {
  const Node& p = node(parent);
  if (!kind_can_contain_children(p.data.kind)) throw EngineError::invalid_parent(p.data.stable_id);
  if (index > p.children.size()) throw EngineError::index_out_of_bounds(index, p.children.size());
}

// One pass in list order: every node is checked against the tree as it
// stands (its parent is the root, an existing node or an earlier node of the
// list), and on the first refusal the nodes already inserted are taken out
// again, newest first.
template <class Records>
void Document::insert_records(Page& page, Records&& nodes) {
  std::size_t inserted = 0;
  try {
    for (auto& n : nodes) {
      if (n.stable_id == 0) throw EngineError::invalid_stable_id(n.stable_id);
      if (find(n.stable_id) != kNoSlot) throw EngineError::duplicate_stable_id(n.stable_id);
      if (!n.parent_stable_id.has_value()) throw EngineError::cannot_modify_root();
      const StableId parent_id = *n.parent_stable_id;
      const std::uint32_t parent = find(parent_id);
      if (parent == kNoSlot || node(parent).page != &page)
        throw EngineError::other("missing parent reference " + id_to_string(parent_id));
      check_insert_target(parent, n.index);
      if (!is_finite_transform(n.transform)) throw EngineError::invalid_transform();
      if (depth(parent) + 1 > kMaxNestingDepth)
        throw EngineError::other("validation failed: hierarchy depth limit exceeded or cycle detected");
      // The index is read before the record is moved into the node.
      const std::uint32_t index = n.index;
      const std::uint32_t slot = alloc_slot();
      Node& node_ref = node(slot);
      if constexpr (std::is_rvalue_reference_v<Records&&>) node_ref.data = std::move(n);
      else node_ref.data = n;
      node_ref.page = &page;
      node_ref.subtree_size = 1;
      node_ref.children.clear();
      node_ref.alive = true;
      // Each node enters the id index before the next record is checked, so a later record of the
      // list can name it as parent.
      store_->index.insert(node_ref.data.stable_id, slot);
      ++inserted;
      attach(slot, parent, index);
      bounds_changed(slot);
    }
  } catch (...) {
    // Newest first, each found by its id (a moved record keeps its id).
    while (inserted > 0) {
      // Relies on the list still being indexable after a move, since the rollback looks records up
      // by position.
      const std::uint32_t slot = find(nodes[--inserted].stable_id);
      detach(slot);
      store_->index.erase(node(slot).data.stable_id);
      free_slot(slot);
    }
    throw;
  }
}

void Document::insert_subtree(Page& page, const std::vector<NodeSnapshotData>& nodes) { insert_records(page, nodes); }

void Document::insert_subtree(Page& page, std::vector<NodeSnapshotData>&& nodes) {
  insert_records(page, std::move(nodes));
}

void Document::reserve_nodes(std::size_t count) {
  NodeStore& st = *store_;
  const std::size_t total = st.generations.size() + count;
  // Grows the generation vector, the chunk list and the id index once for `count` more nodes, so
  // that a bulk load does not reallocate them repeatedly.
  reserve_large(st.generations, total);
  st.chunks.reserve(total / NodeStore::kChunkNodes + 1);
  st.index.reserve(st.index.size() + count);
}

// The checks of check_document and insert_records for one node, in one go:
// the reader falls back to those two when any of them fails, so that the
// reason reported is theirs.
bool Document::link_read_node(Page& page, std::uint32_t slot) {
  Node& n = node(slot);
  const NodeSnapshotData& d = n.data;
  std::uint32_t parent = kNoSlot;
  // The record must have an id and a parent id, and the parent must already be on this page, so
  // records must come parents first.
  bool ok = d.stable_id != 0 && d.parent_stable_id.has_value();
  if (ok) {
    parent = find(*d.parent_stable_id);
    ok = parent != kNoSlot && node(parent).page == &page;
  }
  if (ok) {
    const Node& p = node(parent);
    const std::uint32_t d_parent = depth(parent);
    // The index may not exceed the parent's current child count, so siblings must arrive in order;
    // both depth limits are checked.
    ok = kind_can_contain_children(p.data.kind) && d.index <= p.children.size() && d_parent + 1 <= kMaxDepth &&
         d_parent + 1 <= kMaxNestingDepth && is_finite_transform(d.transform) && node_values_valid(d);
  }
  // Last, as it also enters the id: a repeated id is refused here.
  if (!ok || !store_->index.insert_if_absent(d.stable_id, slot)) {
    // A refused record's slot is freed here, so the caller owns nothing on a false return.
    free_slot(slot);
    return false;
  }
  n.page = &page;
  n.subtree_size = 1;
  n.children.clear();
  n.alive = true;
  // attach fills the parent id and position, and bounds_changed queues the node for the spatial
  // index.
  attach(slot, parent, d.index);
  bounds_changed(slot);
  return true;
}

std::vector<NodeSnapshotData> Document::flatten_subtree(std::uint32_t slot) const {
  std::vector<NodeSnapshotData> out;
  out.reserve(node(slot).subtree_size);
  std::vector<std::uint32_t> stack{slot};
  while (!stack.empty()) {
    const std::uint32_t s = stack.back();
    stack.pop_back();
    const Node& n = node(s);
    out.push_back(n.data);
    // Children are pushed reversed so that the output is pre-order with siblings in list order.
    stack.insert(stack.end(), n.children.rbegin(), n.children.rend());
  }
  return out;
}

void Document::free_subtree(std::uint32_t slot) {
  std::vector<std::uint32_t> stack{slot};
  while (!stack.empty()) {
    const std::uint32_t s = stack.back();
    stack.pop_back();
    Node& n = node(s);
    // Children are gathered before free_slot resets the node and its child list.
    stack.insert(stack.end(), n.children.begin(), n.children.end());
    // A stale index is rebuilt from the live tree later, so removing entries from it would be
    // wasted work.
    if (!n.page->index_stale) n.page->index.remove(s);
    store_->index.erase(n.data.stable_id);
    free_slot(s);
  }
}

void Document::remove_subtree(std::uint32_t slot) {
  if (is_root(slot)) throw EngineError::cannot_modify_root();
  // Detaching first keeps the parent's child list and ancestor sizes right; free_subtree itself
  // never detaches.
  detach(slot);
  free_subtree(slot);
}

void Document::move_node(std::uint32_t slot, std::uint32_t new_parent, std::uint32_t index) {
  Node& n = node(slot);
  if (n.parent == kNoSlot) throw EngineError::cannot_modify_root();
  const Node& p = node(new_parent);
  if (p.page != n.page) throw EngineError::invalid_parent(p.data.stable_id);
  if (new_parent == slot || is_ancestor(slot, new_parent))
    throw EngineError::cycle_detected(n.data.stable_id, p.data.stable_id);
  if (!kind_can_contain_children(p.data.kind)) throw EngineError::invalid_parent(p.data.stable_id);
  // Within the same parent the node's own entry does not count: with three children, valid targets
  // are 0..2.
  const std::size_t len = p.children.size() - (n.parent == new_parent ? 1 : 0);
  if (index > len) throw EngineError::index_out_of_bounds(index, len);
  // Depth is checked only when the parent changes, since a reorder keeps every depth as it is.
  if (n.parent != new_parent && depth(new_parent) + subtree_height(slot) > kMaxNestingDepth)
    throw EngineError::other("validation failed: hierarchy depth limit exceeded or cycle detected");
  detach(slot);
  attach(slot, new_parent, index);
  bounds_changed(slot);
}

void Document::reorder_node(std::uint32_t slot, std::uint32_t new_index) {
  Node& n = node(slot);
  if (n.parent == kNoSlot) throw EngineError::cannot_modify_root();
  move_node(slot, n.parent, new_index);
}

void Document::bounds_changed(std::uint32_t slot) {
  Page& page = *node(slot).page;
  if (page.index_stale) return;
  std::vector<std::uint32_t> stack{slot};
  while (!stack.empty()) {
    const std::uint32_t s = stack.back();
    stack.pop_back();
    Node& n = node(s);
    // The whole subtree is queued because world bounds depend on every ancestor's transform; roots
    // are never indexed, and bounds_dirty keeps a node from being listed twice.
    if (!n.bounds_dirty && n.parent != kNoSlot) {
      n.bounds_dirty = true;
      page.index_pending.push_back(s);
    }
    stack.insert(stack.end(), n.children.begin(), n.children.end());
  }
  // Past a point one bulk build is cheaper than many single updates.
  if (page.index_pending.size() > 4096 && page.index_pending.size() > page.index.size() / 4) {
    for (std::uint32_t s : page.index_pending) node(s).bounds_dirty = false;
    page.index_pending.clear();
    page.index_stale = true;
  }
}

const SpatialIndex& Document::spatial_index(const Page& page) const {
  // The bulk build reads every node's world bounds from one walk of the page, then clears the
  // queue it supersedes.
  if (page.index_stale) {
    std::vector<SpatialIndex::Entry> entries;
    entries.reserve(page_node_count(page));
    visit_world(page, [&](std::uint32_t s, const Node& n, const Affine& world, std::uint32_t) {
      entries.push_back({s, node_world_bounds(world, n.data)});
    });
    page.index.build(entries);
    for (std::uint32_t s : page.index_pending) const_cast<Node&>(node(s)).bounds_dirty = false;
    page.index_pending.clear();
    page.index_stale = false;
  } else if (!page.index_pending.empty()) {
    for (std::uint32_t s : page.index_pending) {
      Node& n = const_cast<Node&>(node(s));
      // A slot freed (and perhaps reused elsewhere) since it was listed.
      if (!n.alive || n.page != &page) {
        page.index.remove(s);
        continue;
      }
      if (!n.bounds_dirty) continue;
      n.bounds_dirty = false;
      // Each pending node's world matrix is recomputed from its ancestors one by one, which is why
      // long queues switch to the bulk build.
      page.index.update(s, world_bounds(s));
    }
    page.index_pending.clear();
  }
  return page.index;
}

Affine Document::world_matrix(std::uint32_t slot) const {
  Affine m = local_matrix(node(slot).data.transform);
  for (std::uint32_t p = node(slot).parent; p != kNoSlot; p = node(p).parent)
    m = local_matrix(node(p).data.transform) * m;
  return m;
}

Rect Document::world_bounds(std::uint32_t slot) const { return node_world_bounds(world_matrix(slot), node(slot).data); }

// ---------------------------------------------------------------- snapshots

DocumentSnapshot Document::snapshot() const {
  DocumentSnapshot s;
  s.document_id = document_id_;
  s.name = name_;
  s.document_stamp = document_stamp;
  s.last_change_stamp = last_change_stamp;
  s.document_revision = revision;
  s.saved_revision = saved_revision;
  s.autosaved_revision = autosaved_revision;
  s.schema_version = schema_version;
  // With no pages the active page id is 0.
  s.active_page_id = pages_.empty() ? 0 : pages_[active_page_]->id;
  for (const auto& p : pages_) {
    PageBackup b = flatten_page(*p);
    PageRecord r;
    r.page_id = b.page_id;
    r.name = std::move(b.name);
    r.visible = b.visible;
    r.root_stable_id = b.root_stable_id;
    r.nodes = std::move(b.nodes);
    r.guides = p->guides;
    r.mode_assignments = p->mode_assignments;
    s.pages.push_back(std::move(r));
  }
  s.image_assets = assets.to_list();
  s.components = components;
  s.component_sets = component_sets;
  s.source_node_index = source_node_index;
  s.component_order = component_order;
  s.component_set_order = component_set_order;
  s.variable_collections = collections;
  s.variables = variables;
  s.collection_order = collection_order;
  s.variable_order = variable_order;
  s.styles = styles;
  s.style_order = style_order;
  s.mode_assignments = mode_assignments;
  return s;
}

// Copies the snapshot, then takes the moving overload.
void Document::load_snapshot(const DocumentSnapshot& s) { load_snapshot(DocumentSnapshot(s)); }

void Document::load_snapshot(DocumentSnapshot&& s) {
  // Everything is built in a separate Document and moved in at the end, so a snapshot refused by
  // insert_page leaves this document unchanged.
  Document fresh;
  fresh.document_id_ = s.document_id;
  fresh.name_ = s.name;
  fresh.document_stamp = s.document_stamp;
  fresh.last_change_stamp = s.last_change_stamp;
  fresh.revision = s.document_revision;
  fresh.saved_revision = s.saved_revision;
  fresh.autosaved_revision = s.autosaved_revision;
  // The schema version is always the current one, whatever the snapshot says.
  fresh.schema_version = kSchemaVersion;
  for (std::size_t i = 0; i < s.pages.size(); ++i) {
    PageRecord& r = s.pages[i];
    PageBackup b;
    b.page_id = r.page_id;
    b.name = std::move(r.name);
    b.visible = r.visible;
    b.index = static_cast<std::uint32_t>(i);
    b.root_stable_id = r.root_stable_id;
    b.nodes = std::move(r.nodes);
    Page& p = fresh.insert_page(std::move(b), static_cast<std::uint32_t>(i));
    p.guides = std::move(r.guides);
    p.mode_assignments = std::move(r.mode_assignments);
  }
  fresh.active_page_ = 0;
  // Without a page of the snapshot's active id, the first page stays active.
  for (std::size_t i = 0; i < fresh.pages_.size(); ++i)
    if (fresh.pages_[i]->id == s.active_page_id) fresh.active_page_ = i;
  // insert_with_id's result is ignored: an asset with a zero or repeated id is left out without an
  // error.
  for (const ImageAsset& a : s.image_assets) fresh.assets.insert_with_id(a);
  fresh.components = s.components;
  fresh.component_sets = s.component_sets;
  fresh.source_node_index = s.source_node_index;
  fresh.component_order = s.component_order;
  fresh.component_set_order = s.component_set_order;
  fresh.collections = s.variable_collections;
  fresh.variables = s.variables;
  fresh.collection_order = s.collection_order;
  fresh.variable_order = s.variable_order;
  fresh.styles = s.styles;
  fresh.style_order = s.style_order;
  fresh.mode_assignments = s.mode_assignments;
  fresh.reseed_id_generator();
  *this = std::move(fresh);
}

}  // namespace tavro
