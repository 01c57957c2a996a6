// Bounding-volume tree over the axis-aligned world bounds of one page's nodes.
//
// Entries are (node slot, bounds). Tree nodes are binary; leaves hold up to
// kLeafCapacity entries, stored inline in fixed blocks so that a leaf scan
// reads contiguous memory. Bounds are kept exact: every tree node's box is the
// union of what lies below it, so total_bounds() is the union of the entries.
//
// Queries walk the tree with an explicit stack and append candidate slots in
// no particular order; the caller makes the exact tests. Edges are inclusive.
//
// Entries whose bounds are not finite are kept aside: they count in size() and
// contains(), are never returned by a query, and join the tree when updated to
// finite bounds. A rectangle with min > max on an axis is normalised (the two
// values are swapped), for entries and for rectangle queries alike.
//
// Slots index a vector, so they should be node-store slots (dense-ish, below a
// few tens of millions), not hashes. The two largest values, 0xFFFFFFFE and
// 0xFFFFFFFF, are reserved: edits naming them are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tavro/core/geometry.h"

namespace tavro {

class SpatialIndex {
 public:
  using Entry = std::pair<std::uint32_t, Rect>;
  static constexpr std::uint32_t kLeafCapacity = 16;

  // Removes every entry.
  void clear();
  // Replaces the contents with `entries` and builds a balanced tree whose
  // leaves are filled to 7/8 of their capacity. When a slot appears more
  // than once, its last entry wins.
  void build(std::span<const Entry> entries);
  // Rebuilds the tree from the current contents (tightens a tree that has
  // seen many edits). The index also rebuilds itself when removals leave its
  // leaves less than a third full on average.
  void rebuild();

  // insert and update are the same operation: the slot gets these bounds,
  // whether or not it was present.
  void insert(std::uint32_t slot, const Rect& bounds) { update(slot, bounds); }
  void update(std::uint32_t slot, const Rect& bounds);
  // Nothing when the slot is absent.
  void remove(std::uint32_t slot);

  bool contains(std::uint32_t slot) const;
  // Entries, those kept aside included.
  std::size_t size() const { return tree_count_ + aside_count_; }
  bool empty() const { return size() == 0; }

  // Appends the slots whose bounds contain (x, y).
  void query_point(double x, double y, std::vector<std::uint32_t>& out) const;
  // Appends the slots whose bounds intersect `r` (touching counts). A
  // rectangle with a NaN coordinate answers nothing.
  void query_rect(const Rect& r, std::vector<std::uint32_t>& out) const;

  // Union of the finite entries' bounds; nullopt when there is none.
  std::optional<Rect> total_bounds() const;
  // Heap bytes held by the index.
  std::size_t memory_bytes() const;
  // Levels from the root to the deepest leaf (1 for a lone leaf, 0 empty).
  std::size_t depth() const;
  // Checks the tree's structure: links, exact bounds, heights, the slot
  // lookup and the counts. For tests.
  bool validate() const;

 private:
  struct Node {
    Rect box;
    std::uint32_t parent;
    std::uint32_t a;       // internal: first child; leaf: block index
    std::uint32_t b;       // internal: second child; leaf: entry count
    std::uint32_t height;  // 0 for a leaf
  };
  // Where a build reads its entries: the caller's list, or the arrays of
  // the tree being rebuilt.
  struct Source {
    const Entry* entries;
    const Rect* boxes;
    const std::uint32_t* slots;
  };
  struct Key {
    float cx, cy;  // centre; single precision is enough to order entries
    std::uint32_t item;
  };

  std::uint32_t new_node();
  void free_node(std::uint32_t n);
  std::uint32_t new_block(std::uint32_t leaf);
  void free_block(std::uint32_t block);
  void replace_child(std::uint32_t parent, std::uint32_t old_child, std::uint32_t new_child);
  void refit_leaf(std::uint32_t leaf);
  void refit_upward(std::uint32_t n);
  std::uint32_t balance(std::uint32_t n);
  std::uint32_t rotate_up(std::uint32_t a, std::uint32_t x, std::uint32_t y);
  void insert_entry(std::uint32_t slot, const Rect& r);
  void split_leaf(std::uint32_t leaf, std::uint32_t slot, const Rect& r);
  void remove_entry(std::uint32_t slot);
  static Key key_of(const Rect& r, std::size_t item);
  void reset_tree(std::size_t expected);
  void build_tree(const Source& src, std::vector<Key>& keys);
  std::uint32_t build_range(const Source& src, Key* keys, Key* scratch, std::size_t count, std::uint32_t parent);
  void maybe_rebuild();
  void emit_subtree(std::uint32_t n, std::vector<std::uint32_t>& out) const;

  std::vector<Node> nodes_;
  std::uint32_t root_ = 0xFFFFFFFFu;
  std::uint32_t free_nodes_ = 0xFFFFFFFFu;  // linked through Node::parent
  // Leaf entries, kLeafCapacity per block; block k holds positions
  // [k * kLeafCapacity, k * kLeafCapacity + count).
  std::vector<Rect> entry_box_;
  std::vector<std::uint32_t> entry_slot_;
  std::vector<std::uint32_t> block_leaf_;  // block -> leaf node
  std::vector<std::uint32_t> free_blocks_;
  // slot -> entry position, kAside, or kNone.
  std::vector<std::uint32_t> where_;
  std::size_t tree_count_ = 0;
  std::size_t aside_count_ = 0;
  std::size_t leaf_count_ = 0;
};

}  // namespace tavro
