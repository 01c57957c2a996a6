// The open document: pages, the node store with its tree, the registries and
// the asset table.
//
// This layer offers the primitive, checked mutations that the edit history's
// delta operations are built from; each one either succeeds fully or throws
// EngineError and changes nothing. Nothing outside the history calls the
// mutating members directly.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tavro/core/assets.h"
#include "tavro/core/errors.h"
#include "tavro/core/geometry.h"
#include "tavro/core/idgen.h"
#include "tavro/core/ids.h"
#include "tavro/core/records.h"
#include "tavro/core/spatial_index.h"
#include "tavro/core/stable_index.h"

namespace tavro {

inline constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;
inline constexpr std::uint32_t kMaxNestingDepth = 256;

struct Page;

// A live node. `data` holds the node's record, its parent_stable_id and
// index kept equal to the tree links, so that it can be saved as it is.
struct Node {
  NodeSnapshotData data;
  Page* page = nullptr;
  std::uint32_t parent = kNoSlot;
  std::uint32_t index = 0;         // position among the parent's children
  std::uint32_t subtree_size = 1;  // this node and all its descendants
  std::vector<std::uint32_t> children;
  bool alive = false;
  bool bounds_dirty = false;  // listed in its page's pending index updates
};

// The first version of a new page: every page object starts from its own
// range, so that a cache keyed by a page's address and version is not
// fooled by a later page that happens to reuse the address.
std::uint64_t first_page_version();

struct Page {
  PageId id = 0;
  std::string name;
  bool visible = true;
  std::uint32_t root = kNoSlot;
  std::vector<CustomGuide> guides;
  std::map<Id128, Id128> mode_assignments;
  // Bumped whenever the page's tree or node records change; read-out caches
  // compare against it.
  std::uint64_t version = first_page_version();

  // World bounds of the page's nodes (not the root). Changes are collected
  // in `index_pending` and applied when the index is next asked for, so that
  // building a page costs one bulk build instead of an insert per node.
  mutable SpatialIndex index;
  mutable std::vector<std::uint32_t> index_pending;
  mutable bool index_stale = true;  // rebuild from scratch at the next use
};

struct Id128Hash {
  std::size_t operator()(Id128 v) const noexcept { return static_cast<std::size_t>(hash_id128(v)); }
};

// Node storage: fixed-size chunks (no reallocation of live nodes), slot
// generations for handles, free slots for reuse, and the StableId index.
// Heap-allocated by the document so that the index's view of the chunks
// survives moving the document.
struct NodeStore {
  // A chunk fills 4 MiB, so that natively it can sit in two huge pages:
  // building a page of a million nodes otherwise spends much of its time in
  // page faults.
  static constexpr std::size_t kChunkBytes = std::size_t{4} << 20;
  static constexpr std::uint32_t kChunkNodes = static_cast<std::uint32_t>(kChunkBytes / sizeof(Node));

  class Chunk {
   public:
    Chunk();
    ~Chunk();
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;
    Node& operator[](std::uint32_t i) { return nodes_[i]; }
    const Node& operator[](std::uint32_t i) const { return nodes_[i]; }

   private:
    Node* nodes_;
  };

  struct KeyOf {
    const NodeStore* store;
    Id128 operator()(std::uint32_t slot) const { return store->at(slot).data.stable_id; }
  };

  NodeStore() : index(KeyOf{this}) {}
  NodeStore(const NodeStore&) = delete;
  NodeStore& operator=(const NodeStore&) = delete;

  Node& at(std::uint32_t slot) { return (*chunks[slot / kChunkNodes])[slot % kChunkNodes]; }
  const Node& at(std::uint32_t slot) const { return (*chunks[slot / kChunkNodes])[slot % kChunkNodes]; }

  std::vector<std::unique_ptr<Chunk>> chunks;
  std::vector<std::uint32_t> generations;
  std::vector<std::uint32_t> free_slots;
  StableIndex<KeyOf> index;
};

const char* node_kind_name(const NodeKind& kind);

class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  // A new document: generator reseeded, document id, "Page 1" and its root
  // drawn from it, revisions 1.
  void reset_new(std::string name);

  // --- identity and header ---
  IdGenerator& id_generator() { return idgen_; }
  Id128 id() const { return document_id_; }
  void set_id(Id128 id) { document_id_ = id; }
  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  std::uint64_t document_stamp = 0;
  std::uint64_t last_change_stamp = 0;
  std::uint64_t revision = 1;
  std::uint64_t saved_revision = 1;
  std::uint64_t autosaved_revision = 1;
  std::uint32_t schema_version = kSchemaVersion;

  // Draws an id not used anywhere in the document.
  Id128 fresh_id();
  bool id_in_use(Id128 id) const;

  // --- pages ---
  std::size_t page_count() const { return pages_.size(); }
  Page& page_at(std::size_t i) { return *pages_[i]; }
  const Page& page_at(std::size_t i) const { return *pages_[i]; }
  std::size_t active_page_index() const { return active_page_; }
  void set_active_page_index(std::size_t i) { active_page_ = i; }
  Page& active_page() { return *pages_[active_page_]; }
  const Page& active_page() const { return *pages_[active_page_]; }
  Page* find_page(PageId id);
  const Page* find_page(PageId id) const;
  std::size_t page_index(const Page& page) const;
  Page& page_or_throw(PageId id);
  // Nodes on a page other than its root.
  std::uint32_t page_node_count(const Page& page) const { return node(page.root).subtree_size - 1; }

  // Inserts a whole page at `index` (clamped to the page count). Checks every
  // node first; throws without changes on a duplicate id or bad tree.
  Page& insert_page(PageBackup backup, std::uint32_t index);
  // Removes a page (not the last one) and returns its backup.
  PageBackup remove_page(PageId id);
  void move_page(PageId id, std::uint32_t new_index);
  PageBackup flatten_page(const Page& page) const;

  // --- nodes ---
  std::uint32_t find(StableId id) const { return store_->index.find(id, kNoSlot); }
  std::uint32_t find_or_throw(StableId id) const;
  std::uint32_t resolve(NodeId handle) const;  // throws InvalidNodeId
  NodeId handle(std::uint32_t slot) const { return make_node_id(slot, store_->generations[slot]); }
  Node& node(std::uint32_t slot) { return store_->at(slot); }
  const Node& node(std::uint32_t slot) const { return store_->at(slot); }
  std::size_t live_node_count() const { return store_->index.size(); }
  bool is_root(std::uint32_t slot) const { return node(slot).parent == kNoSlot; }
  // Depth below the page root (root 0, its children 1).
  std::uint32_t depth(std::uint32_t slot) const;
  bool is_ancestor(std::uint32_t ancestor, std::uint32_t slot) const;

  // Inserts a subtree (parents before children). The first node's parent
  // must exist on `page`; later nodes may hang under earlier ones. Validates
  // everything before changing anything.
  void insert_subtree(Page& page, const std::vector<NodeSnapshotData>& nodes);
  // The same, moving the records in (their list is left unspecified).
  void insert_subtree(Page& page, std::vector<NodeSnapshotData>&& nodes);
  // Flattens the subtree under `slot` (the node itself first).
  std::vector<NodeSnapshotData> flatten_subtree(std::uint32_t slot) const;
  // Removes a node and its descendants. Roots cannot be removed.
  void remove_subtree(std::uint32_t slot);
  // Moves a node to another parent at `index`, with a cycle check.
  void move_node(std::uint32_t slot, std::uint32_t new_parent, std::uint32_t index);
  // Moves a node among its siblings.
  void reorder_node(std::uint32_t slot, std::uint32_t new_index);
  // Marks a node's record changed (for read-out caches).
  void touch(std::uint32_t slot) { node(slot).page->version++; }
  // The node's placement or size changed: it and its descendants need new
  // world bounds in the page's spatial index.
  void bounds_changed(std::uint32_t slot);
  // The page's spatial index, brought up to date.
  const SpatialIndex& spatial_index(const Page& page) const;

  // Visits every node of a page but its root, depth first in sibling order
  // (parents before children): f(slot, node, world matrix, depth from 0).
  template <class F>
  void visit_world(const Page& page, F&& f) const {
    struct Item {
      std::uint32_t slot;
      Affine parent_world;
      std::uint32_t depth;
    };
    std::vector<Item> stack;
    const Node& root = node(page.root);
    for (auto it = root.children.rbegin(); it != root.children.rend(); ++it) stack.push_back({*it, Affine{}, 0});
    while (!stack.empty()) {
      const Item item = stack.back();
      stack.pop_back();
      const Node& n = node(item.slot);
      const Affine world = item.parent_world * local_matrix(n.data.transform);
      f(item.slot, n, world, item.depth);
      for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back({*it, world, item.depth + 1});
    }
  }

  // Visits the records of a page's nodes but its root in saved order: depth
  // first, parents before children, siblings in order.
  template <class F>
  void visit_records(const Page& page, F&& f) const {
    std::vector<std::uint32_t> stack(node(page.root).children.rbegin(), node(page.root).children.rend());
    while (!stack.empty()) {
      const Node& n = node(stack.back());
      stack.pop_back();
      f(n.data);
      stack.insert(stack.end(), n.children.rbegin(), n.children.rend());
    }
  }

  Affine world_matrix(std::uint32_t slot) const;
  Rect world_bounds(std::uint32_t slot) const;

  // --- registries and assets ---
  AssetTable assets;
  std::map<Id128, ComponentDef> components;
  std::vector<Id128> component_order;
  std::map<StableId, Id128> source_node_index;
  std::map<Id128, ComponentSetDef> component_sets;
  std::vector<Id128> component_set_order;
  std::map<Id128, VariableCollectionDef> collections;
  std::vector<Id128> collection_order;
  std::map<Id128, VariableDef> variables;
  std::vector<Id128> variable_order;
  std::map<Id128, StyleDef> styles;
  std::vector<Id128> style_order;
  std::map<Id128, Id128> mode_assignments;

  // --- whole document ---
  DocumentSnapshot snapshot() const;
  // Replaces the whole content from a snapshot (already validated). Throws
  // "missing parent reference {}" or a structural error; on failure the
  // document is left as it was.
  void load_snapshot(const DocumentSnapshot& snap);
  void load_snapshot(DocumentSnapshot&& snap);
  // Reseeds the generator from the document's content.
  void reseed_id_generator();
  void clear();

  // --- reading a document record by record (the file reader) ---
  // Room for `count` more nodes: a large page read node by node then does
  // not regrow the slot and id tables on the way.
  void reserve_nodes(std::size_t count);
  // Hints that `id` is about to be read (read_node): its place in the id
  // table is fetched while the rest of the record is decoded.
  void prefetch_id(StableId id) const { store_->index.prefetch(id); }
  // Adds a node to `page` while the document is being read: `fill` writes
  // the record in place in a new slot (it is never copied), then the node
  // gets every check that check_document and insert_subtree would give it
  // (its own values, a new non-zero id, a parent that is already on the
  // page and can hold children, its index among the siblings, the depth
  // limit) and is linked as insert_subtree links it. Returns false, with the
  // document as it was, when a check fails; if `fill` throws, the document
  // is also as it was.
  template <class Fill>
  bool read_node(Page& page, Fill&& fill) {
    const std::uint32_t slot = alloc_slot();
    try {
      fill(node(slot).data);
    } catch (...) {
      free_slot(slot);
      throw;
    }
    return link_read_node(page, slot);
  }

 private:
  bool link_read_node(Page& page, std::uint32_t slot);
  std::uint32_t alloc_slot();
  void free_slot(std::uint32_t slot);
  void attach(std::uint32_t slot, std::uint32_t parent, std::uint32_t index);
  void renumber_children(Node& parent, std::size_t from);
  template <class Records>
  void insert_records(Page& page, Records&& nodes);
  void detach(std::uint32_t slot);
  void add_subtree_size(std::uint32_t from, std::int64_t delta);
  std::uint32_t subtree_height(std::uint32_t slot) const;
  void check_insert_target(std::uint32_t parent, std::uint32_t index) const;
  void free_subtree(std::uint32_t slot);

  IdGenerator idgen_;
  Id128 document_id_ = 0;
  std::string name_;
  std::vector<std::unique_ptr<Page>> pages_;
  std::size_t active_page_ = 0;

  std::unique_ptr<NodeStore> store_ = std::make_unique<NodeStore>();
};

}  // namespace tavro
