#include "tavro/core/spatial_index.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

namespace tavro {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kAside = 0xFFFFFFFEu;
constexpr std::uint32_t kCap = SpatialIndex::kLeafCapacity;
// Entries per leaf in a bulk build: a little room is left so that edits
// after a build do not split nearly every leaf they touch.
constexpr std::uint32_t kBuildFill = kCap - kCap / 8;
// Two sibling leaves merge when their entries fit in this many; below the
// capacity so that a split followed by one removal does not merge back.
constexpr std::uint32_t kMergeLimit = kCap * 3 / 4;
// A split leaf keeps at least this many entries on each side.
constexpr std::uint32_t kMinSplit = kCap * 3 / 8;

// Grows capacity by a quarter rather than doubling: the arrays are large
// and their slack counts in the memory per entry.
template <class T>
void reserve_for(std::vector<T>& v, std::size_t need) {
  if (need > v.capacity()) v.reserve(std::max(need, v.capacity() + v.capacity() / 4 + 64));
}

// Empties a vector, releasing its storage when it is much larger than what
// is about to be stored in it.
template <class T>
void reset_for(std::vector<T>& v, std::size_t need) {
  if (v.capacity() > need + need / 2 + 1024) std::vector<T>().swap(v);
  v.clear();
}

Rect normalised(const Rect& r) {
  Rect o = r;
  if (o.min_x > o.max_x) std::swap(o.min_x, o.max_x);
  if (o.min_y > o.max_y) std::swap(o.min_y, o.max_y);
  return o;
}

// Plain comparisons: every box in the tree is finite.
inline Rect unite(const Rect& a, const Rect& b) {
  return {a.min_x < b.min_x ? a.min_x : b.min_x, a.min_y < b.min_y ? a.min_y : b.min_y,
          a.max_x > b.max_x ? a.max_x : b.max_x, a.max_y > b.max_y ? a.max_y : b.max_y};
}

// Half the perimeter: a cost that stays meaningful for zero-area boxes.
inline double margin(const Rect& r) { return (r.max_x - r.min_x) + (r.max_y - r.min_y); }

inline bool holds_point(const Rect& r, double x, double y) {
  return r.min_x <= x && x <= r.max_x && r.min_y <= y && y <= r.max_y;
}

inline bool overlaps(const Rect& a, const Rect& b) {
  return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

inline bool encloses(const Rect& outer, const Rect& inner) {
  return outer.min_x <= inner.min_x && inner.max_x <= outer.max_x && outer.min_y <= inner.min_y &&
         inner.max_y <= outer.max_y;
}

inline bool same(const Rect& a, const Rect& b) {
  return a.min_x == b.min_x && a.min_y == b.min_y && a.max_x == b.max_x && a.max_y == b.max_y;
}

// Traversal stack. A walk that pushes both children of the node it pops
// never holds more than height + 1 nodes; balanced trees of any size the
// index can hold fit in the inline storage, taller ones use the heap.
class WalkStack {
 public:
  explicit WalkStack(std::size_t height) {
    if (height + 2 > inline_.size()) {
      heap_.resize(height + 2);
      data_ = heap_.data();
    }
  }
  void push(std::uint32_t v) { data_[size_++] = v; }
  std::uint32_t pop() { return data_[--size_]; }
  bool empty() const { return size_ == 0; }

 private:
  std::array<std::uint32_t, 96> inline_;
  std::vector<std::uint32_t> heap_;
  std::uint32_t* data_ = inline_.data();
  std::size_t size_ = 0;
};

// Moves the `cut` keys with the smallest `field` to the front, in no
// particular order. Radix-style selection on value bins: a histogram of 256
// bins over [lo, hi] finds the bin holding the cut, one branch-free pass
// sorts the keys into below / in / above that bin, and only the keys of that
// bin are looked at again. Each round is a few streaming passes where
// std::nth_element mispredicts a branch on about every other comparison.
template <class Key>
void select_smallest(Key* keys, Key* scratch, std::size_t count, std::size_t cut, float Key::*field, float lo,
                     float hi) {
  while (cut > 0 && cut < count) {
    const float scale = 256.0f / (hi - lo);
    if (count <= 64 || !(hi > lo) || !std::isfinite(hi - lo) || !std::isfinite(scale)) {
      std::nth_element(keys, keys + cut, keys + count,
                       [field](const Key& p, const Key& q) { return p.*field < q.*field; });
      return;
    }
    auto bin = [&](const Key& k) {
      const auto b = static_cast<std::uint32_t>((k.*field - lo) * scale);
      return b > 255 ? 255u : b;
    };
    std::uint32_t hist[256] = {};
    for (std::size_t i = 0; i < count; ++i) ++hist[bin(keys[i])];
    std::uint32_t split = 0;
    std::size_t below = 0;
    while (below + hist[split] <= cut) below += hist[split++];
    const std::size_t inside = hist[split];
    if (inside == count) {  // rounding put everything in one bin
      std::nth_element(keys, keys + cut, keys + count,
                       [field](const Key& p, const Key& q) { return p.*field < q.*field; });
      return;
    }
    std::size_t cursor[3] = {0, below, below + inside};
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t b = bin(keys[i]);
      const std::size_t side = static_cast<std::size_t>(b >= split) + static_cast<std::size_t>(b > split);
      scratch[cursor[side]++] = keys[i];
    }
    std::copy(scratch, scratch + count, keys);
    keys += below;
    count = inside;
    cut -= below;
    lo = hi = keys[0].*field;
    for (std::size_t i = 1; i < count; ++i) {
      lo = std::min(lo, keys[i].*field);
      hi = std::max(hi, keys[i].*field);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- storage

std::uint32_t SpatialIndex::new_node() {
  std::uint32_t n;
  if (free_nodes_ != kNone) {
    n = free_nodes_;
    free_nodes_ = nodes_[n].parent;
  } else {
    n = static_cast<std::uint32_t>(nodes_.size());
    reserve_for(nodes_, nodes_.size() + 1);
    nodes_.emplace_back();
  }
  nodes_[n] = Node{{}, kNone, kNone, 0, 0};
  return n;
}

void SpatialIndex::free_node(std::uint32_t n) {
  nodes_[n].parent = free_nodes_;
  free_nodes_ = n;
}

std::uint32_t SpatialIndex::new_block(std::uint32_t leaf) {
  std::uint32_t b;
  if (!free_blocks_.empty()) {
    b = free_blocks_.back();
    free_blocks_.pop_back();
    block_leaf_[b] = leaf;
  } else {
    b = static_cast<std::uint32_t>(block_leaf_.size());
    reserve_for(block_leaf_, block_leaf_.size() + 1);
    block_leaf_.push_back(leaf);
    const std::size_t need = (static_cast<std::size_t>(b) + 1) * kCap;
    if (entry_box_.size() < need) {
      reserve_for(entry_box_, need);
      reserve_for(entry_slot_, need);
      entry_box_.resize(need);
      entry_slot_.resize(need);
    }
  }
  return b;
}

void SpatialIndex::free_block(std::uint32_t block) {
  block_leaf_[block] = kNone;
  free_blocks_.push_back(block);
}

void SpatialIndex::replace_child(std::uint32_t parent, std::uint32_t old_child, std::uint32_t new_child) {
  if (parent == kNone) {
    root_ = new_child;
    return;
  }
  Node& p = nodes_[parent];
  if (p.a == old_child) p.a = new_child;
  else p.b = new_child;
}

void SpatialIndex::refit_leaf(std::uint32_t leaf) {
  Node& n = nodes_[leaf];
  const std::size_t base = static_cast<std::size_t>(n.a) * kCap;
  Rect box = entry_box_[base];
  for (std::uint32_t i = 1; i < n.b; ++i) box = unite(box, entry_box_[base + i]);
  n.box = box;
}

// Recomputes the boxes and heights of `n` and its ancestors, rotating where
// one side has grown two levels taller than the other. Stops early once a
// node comes out unchanged, since nothing above it can change either.
void SpatialIndex::refit_upward(std::uint32_t n) {
  while (n != kNone) {
    const std::uint32_t top = balance(n);
    Node& nd = nodes_[top];
    const Node& l = nodes_[nd.a];
    const Node& r = nodes_[nd.b];
    const Rect box = unite(l.box, r.box);
    const std::uint32_t h = 1 + std::max(l.height, r.height);
    if (top == n && h == nd.height && same(box, nd.box)) return;
    nd.box = box;
    nd.height = h;
    n = nd.parent;
  }
}

std::uint32_t SpatialIndex::balance(std::uint32_t n) {
  const Node& nd = nodes_[n];
  const std::uint32_t ha = nodes_[nd.a].height;
  const std::uint32_t hb = nodes_[nd.b].height;
  if (hb > ha + 1) return rotate_up(n, nd.b, nd.a);
  if (ha > hb + 1) return rotate_up(n, nd.a, nd.b);
  return n;
}

// `x`, the taller child of `a`, takes a's place; a keeps its other child `y`
// and takes x's shorter child. Children are unordered, so one rotation
// always suffices.
std::uint32_t SpatialIndex::rotate_up(std::uint32_t a, std::uint32_t x, std::uint32_t y) {
  std::uint32_t f = nodes_[x].a;
  std::uint32_t g = nodes_[x].b;
  if (nodes_[f].height < nodes_[g].height) std::swap(f, g);
  const std::uint32_t up = nodes_[a].parent;
  replace_child(up, a, x);
  Node& X = nodes_[x];
  Node& A = nodes_[a];
  X.parent = up;
  A.parent = x;
  X.a = a;
  X.b = f;
  A.a = y;
  A.b = g;
  nodes_[g].parent = a;
  A.box = unite(nodes_[y].box, nodes_[g].box);
  A.height = 1 + std::max(nodes_[y].height, nodes_[g].height);
  X.box = unite(A.box, nodes_[f].box);
  X.height = 1 + std::max(A.height, nodes_[f].height);
  return x;
}

// ---------------------------------------------------------------- edits

void SpatialIndex::clear() {
  std::vector<Node>().swap(nodes_);
  std::vector<Rect>().swap(entry_box_);
  std::vector<std::uint32_t>().swap(entry_slot_);
  std::vector<std::uint32_t>().swap(block_leaf_);
  std::vector<std::uint32_t>().swap(free_blocks_);
  std::vector<std::uint32_t>().swap(where_);
  root_ = kNone;
  free_nodes_ = kNone;
  tree_count_ = aside_count_ = leaf_count_ = 0;
}

void SpatialIndex::update(std::uint32_t slot, const Rect& bounds) {
  assert(slot < kAside);
  if (slot >= kAside) return;
  const Rect r = normalised(bounds);
  const bool finite = r.is_finite();
  if (slot >= where_.size()) {
    reserve_for(where_, static_cast<std::size_t>(slot) + 1);
    where_.resize(static_cast<std::size_t>(slot) + 1, kNone);
  }
  const std::uint32_t at = where_[slot];
  if (at == kNone || at == kAside) {
    if (!finite) {
      if (at == kNone) ++aside_count_;
      where_[slot] = kAside;
      return;
    }
    if (at == kAside) {
      --aside_count_;
      where_[slot] = kNone;
    }
    insert_entry(slot, r);
    return;
  }
  if (!finite) {
    remove_entry(slot);
    where_[slot] = kAside;
    ++aside_count_;
    maybe_rebuild();
    return;
  }
  const std::uint32_t leaf = block_leaf_[at / kCap];
  if (encloses(nodes_[leaf].box, r)) {
    // Still inside its leaf: no structural change, the boxes may shrink.
    entry_box_[at] = r;
    const Rect before = nodes_[leaf].box;
    refit_leaf(leaf);
    if (!same(before, nodes_[leaf].box)) refit_upward(nodes_[leaf].parent);
    return;
  }
  remove_entry(slot);
  insert_entry(slot, r);
  maybe_rebuild();
}

void SpatialIndex::remove(std::uint32_t slot) {
  if (slot >= where_.size()) return;
  const std::uint32_t at = where_[slot];
  if (at == kNone) return;
  if (at == kAside) {
    where_[slot] = kNone;
    --aside_count_;
    return;
  }
  remove_entry(slot);
  maybe_rebuild();
}

void SpatialIndex::insert_entry(std::uint32_t slot, const Rect& r) {
  ++tree_count_;
  if (root_ == kNone) {
    const std::uint32_t leaf = new_node();
    const std::uint32_t block = new_block(leaf);
    const std::size_t pos = static_cast<std::size_t>(block) * kCap;
    entry_box_[pos] = r;
    entry_slot_[pos] = slot;
    where_[slot] = static_cast<std::uint32_t>(pos);
    nodes_[leaf] = Node{r, kNone, block, 1, 0};
    root_ = leaf;
    ++leaf_count_;
    return;
  }
  // Descend to the leaf whose box grows least (by perimeter), preferring the
  // smaller box on a tie.
  std::uint32_t n = root_;
  while (nodes_[n].height > 0) {
    const Node& nd = nodes_[n];
    const Rect& ba = nodes_[nd.a].box;
    const Rect& bb = nodes_[nd.b].box;
    const double ma = margin(ba);
    const double mb = margin(bb);
    const double ga = margin(unite(ba, r)) - ma;
    const double gb = margin(unite(bb, r)) - mb;
    n = (ga < gb || (ga == gb && ma <= mb)) ? nd.a : nd.b;
  }
  Node& leaf = nodes_[n];
  if (leaf.b == kCap) {
    split_leaf(n, slot, r);
    return;
  }
  const std::size_t pos = static_cast<std::size_t>(leaf.a) * kCap + leaf.b;
  entry_box_[pos] = r;
  entry_slot_[pos] = slot;
  where_[slot] = static_cast<std::uint32_t>(pos);
  ++leaf.b;
  const Rect grown = unite(leaf.box, r);
  if (!same(grown, leaf.box)) {
    leaf.box = grown;
    refit_upward(leaf.parent);
  }
}

// Splits a full leaf plus one new entry into two leaves under a new parent.
// Both axes are tried, entries ordered by centre; the cut with the least
// total perimeter wins.
void SpatialIndex::split_leaf(std::uint32_t leaf, std::uint32_t slot, const Rect& r) {
  constexpr std::uint32_t n = kCap + 1;
  std::array<Rect, n> box;
  std::array<std::uint32_t, n> sl;
  {
    const std::size_t base = static_cast<std::size_t>(nodes_[leaf].a) * kCap;
    for (std::uint32_t i = 0; i < kCap; ++i) {
      box[i] = entry_box_[base + i];
      sl[i] = entry_slot_[base + i];
    }
    box[kCap] = r;
    sl[kCap] = slot;
  }
  std::array<std::uint32_t, n> best_order{};
  std::uint32_t best_cut = n / 2;
  double best_cost = INFINITY;
  for (int axis = 0; axis < 2; ++axis) {
    std::array<std::uint32_t, n> order;
    std::array<double, n> key;
    for (std::uint32_t i = 0; i < n; ++i) {
      order[i] = i;
      key[i] = axis == 0 ? box[i].min_x + box[i].max_x : box[i].min_y + box[i].max_y;
    }
    for (std::uint32_t i = 1; i < n; ++i)
      for (std::uint32_t j = i; j > 0 && key[order[j]] < key[order[j - 1]]; --j) std::swap(order[j], order[j - 1]);
    std::array<Rect, n> suffix;
    suffix[n - 1] = box[order[n - 1]];
    for (std::uint32_t i = n - 1; i-- > 0;) suffix[i] = unite(suffix[i + 1], box[order[i]]);
    Rect prefix = box[order[0]];
    for (std::uint32_t k = 1; k <= n - kMinSplit; ++k) {
      if (k >= kMinSplit) {
        const double cost = margin(prefix) + margin(suffix[k]);
        if (cost < best_cost) {
          best_cost = cost;
          best_cut = k;
          best_order = order;
        }
      }
      prefix = unite(prefix, box[order[k]]);
    }
  }
  if (!(best_cost < INFINITY)) {  // overflowing coordinates: any cut is correct
    for (std::uint32_t i = 0; i < n; ++i) best_order[i] = i;
  }

  const std::uint32_t other = new_node();
  const std::uint32_t parent = new_node();
  const std::uint32_t other_block = new_block(other);
  const std::size_t base_a = static_cast<std::size_t>(nodes_[leaf].a) * kCap;
  const std::size_t base_b = static_cast<std::size_t>(other_block) * kCap;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t e = best_order[i];
    const std::size_t pos = i < best_cut ? base_a + i : base_b + (i - best_cut);
    entry_box_[pos] = box[e];
    entry_slot_[pos] = sl[e];
    where_[sl[e]] = static_cast<std::uint32_t>(pos);
  }
  const std::uint32_t up = nodes_[leaf].parent;
  nodes_[leaf].b = best_cut;
  nodes_[leaf].parent = parent;
  refit_leaf(leaf);
  nodes_[other] = Node{{}, parent, other_block, n - best_cut, 0};
  refit_leaf(other);
  nodes_[parent] = Node{unite(nodes_[leaf].box, nodes_[other].box), up, leaf, other, 1};
  replace_child(up, leaf, parent);
  ++leaf_count_;
  refit_upward(up);
}

// Takes an entry out of its leaf (the leaf's last entry fills the hole).
// An emptied leaf leaves the tree; a leaf that fits with its sibling leaf
// absorbs it.
void SpatialIndex::remove_entry(std::uint32_t slot) {
  const std::uint32_t pos = where_[slot];
  const std::uint32_t block = pos / kCap;
  const std::uint32_t leaf = block_leaf_[block];
  const std::uint32_t last = block * kCap + nodes_[leaf].b - 1;
  if (pos != last) {
    entry_box_[pos] = entry_box_[last];
    entry_slot_[pos] = entry_slot_[last];
    where_[entry_slot_[pos]] = pos;
  }
  where_[slot] = kNone;
  --tree_count_;
  const std::uint32_t count = --nodes_[leaf].b;
  const std::uint32_t parent = nodes_[leaf].parent;

  if (count == 0) {
    free_block(block);
    free_node(leaf);
    --leaf_count_;
    if (parent == kNone) {
      root_ = kNone;
      return;
    }
    const std::uint32_t sibling = nodes_[parent].a == leaf ? nodes_[parent].b : nodes_[parent].a;
    const std::uint32_t grand = nodes_[parent].parent;
    nodes_[sibling].parent = grand;
    replace_child(grand, parent, sibling);
    free_node(parent);
    refit_upward(grand);
    return;
  }

  refit_leaf(leaf);
  if (parent == kNone) return;
  const std::uint32_t sibling = nodes_[parent].a == leaf ? nodes_[parent].b : nodes_[parent].a;
  const Node& sib = nodes_[sibling];
  if (sib.height == 0 && count + sib.b <= kMergeLimit) {
    const std::size_t from = static_cast<std::size_t>(sib.a) * kCap;
    const std::size_t to = static_cast<std::size_t>(block) * kCap + count;
    for (std::uint32_t i = 0; i < sib.b; ++i) {
      entry_box_[to + i] = entry_box_[from + i];
      entry_slot_[to + i] = entry_slot_[from + i];
      where_[entry_slot_[to + i]] = static_cast<std::uint32_t>(to + i);
    }
    Node& l = nodes_[leaf];
    l.b += sib.b;
    l.box = unite(l.box, sib.box);
    free_block(sib.a);
    free_node(sibling);
    --leaf_count_;
    const std::uint32_t grand = nodes_[parent].parent;
    l.parent = grand;
    replace_child(grand, parent, leaf);
    free_node(parent);
    refit_upward(grand);
    return;
  }
  refit_upward(parent);
}

// Rebuilds once removals have left the leaves less than a third full on
// average; reaching that takes a number of edits proportional to the size,
// so the rebuild's cost spreads thinly over them.
void SpatialIndex::maybe_rebuild() {
  if (leaf_count_ > 64 && leaf_count_ * kCap > 3 * tree_count_) rebuild();
}

// ---------------------------------------------------------------- bulk build

void SpatialIndex::reset_tree(std::size_t expected) {
  const std::size_t leaves = (expected + kBuildFill - 1) / kBuildFill;
  reset_for(nodes_, 2 * leaves);
  reset_for(entry_box_, leaves * kCap);
  reset_for(entry_slot_, leaves * kCap);
  reset_for(block_leaf_, leaves);
  std::vector<std::uint32_t>().swap(free_blocks_);
  root_ = kNone;
  free_nodes_ = kNone;
  tree_count_ = leaf_count_ = 0;
}

// Centres are halved before adding, and clamped to the float range, so that
// huge coordinates neither overflow nor leave the range of the conversion.
SpatialIndex::Key SpatialIndex::key_of(const Rect& r, std::size_t item) {
  constexpr double big = 3.0e38;
  const double cx = std::clamp(0.5 * r.min_x + 0.5 * r.max_x, -big, big);
  const double cy = std::clamp(0.5 * r.min_y + 0.5 * r.max_y, -big, big);
  return Key{static_cast<float>(cx), static_cast<float>(cy), static_cast<std::uint32_t>(item)};
}

void SpatialIndex::build(std::span<const Entry> entries) {
  if (entries.empty()) {
    clear();
    return;
  }
  assert(entries.size() < kAside);
  std::uint32_t max_slot = 0;
  for (const Entry& e : entries) {
    assert(e.first < kAside);
    if (e.first < kAside) max_slot = std::max(max_slot, e.first);
  }
  reset_for(where_, static_cast<std::size_t>(max_slot) + 1);
  where_.assign(static_cast<std::size_t>(max_slot) + 1, kNone);
  aside_count_ = 0;
  // Mark each slot with the index of its last entry, then keep only those.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].first < kAside) where_[entries[i].first] = static_cast<std::uint32_t>(i);
  std::vector<Key> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint32_t slot = entries[i].first;
    if (slot >= kAside || where_[slot] != i) continue;
    const Rect r = normalised(entries[i].second);
    if (r.is_finite()) {
      where_[slot] = kNone;
      keys.push_back(key_of(r, i));
    } else {
      where_[slot] = kAside;
      ++aside_count_;
    }
  }
  reset_tree(keys.size());
  build_tree(Source{entries.data(), nullptr, nullptr}, keys);
}

void SpatialIndex::rebuild() {
  const std::vector<Rect> boxes = std::move(entry_box_);
  const std::vector<std::uint32_t> slots = std::move(entry_slot_);
  std::vector<Key> keys;
  keys.reserve(tree_count_);
  for (std::uint32_t b = 0; b < block_leaf_.size(); ++b) {
    const std::uint32_t leaf = block_leaf_[b];
    if (leaf == kNone) continue;
    const std::size_t base = static_cast<std::size_t>(b) * kCap;
    for (std::uint32_t i = 0; i < nodes_[leaf].b; ++i) keys.push_back(key_of(boxes[base + i], base + i));
  }
  entry_box_ = {};
  entry_slot_ = {};
  reset_tree(keys.size());
  build_tree(Source{nullptr, boxes.data(), slots.data()}, keys);
}

// Top-down median split on the longer axis of the entries' centres, cut at a
// multiple of the build fill so that every leaf but one holds kBuildFill
// entries and the two halves differ by at most one leaf. Nodes are laid out
// in depth-first order, a node's first child right after it.
void SpatialIndex::build_tree(const Source& src, std::vector<Key>& keys) {
  const std::size_t n = keys.size();
  if (n == 0) return;
  const std::size_t leaves = (n + kBuildFill - 1) / kBuildFill;
  nodes_.reserve(2 * leaves - 1);
  block_leaf_.reserve(leaves);
  entry_box_.reserve(leaves * kCap);
  entry_slot_.reserve(leaves * kCap);
  entry_box_.resize(leaves * kCap);
  entry_slot_.resize(leaves * kCap);
  std::vector<Key> scratch(n);
  root_ = build_range(src, keys.data(), scratch.data(), n, kNone);
  tree_count_ = n;
  leaf_count_ = leaves;
}

std::uint32_t SpatialIndex::build_range(const Source& src, Key* keys, Key* scratch, std::size_t count,
                                        std::uint32_t parent) {
  const std::uint32_t id = new_node();
  if (count <= kBuildFill) {
    const std::uint32_t block = new_block(id);
    const std::size_t base = static_cast<std::size_t>(block) * kCap;
    Rect box{};
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t k = keys[i].item;
      const Rect r = src.entries ? normalised(src.entries[k].second) : src.boxes[k];
      const std::uint32_t slot = src.entries ? src.entries[k].first : src.slots[k];
      entry_box_[base + i] = r;
      entry_slot_[base + i] = slot;
      where_[slot] = static_cast<std::uint32_t>(base + i);
      box = i == 0 ? r : unite(box, r);
    }
    nodes_[id] = Node{box, parent, block, static_cast<std::uint32_t>(count), 0};
    return id;
  }
  float lo_x = keys[0].cx, hi_x = lo_x, lo_y = keys[0].cy, hi_y = lo_y;
  for (std::size_t i = 1; i < count; ++i) {
    lo_x = std::min(lo_x, keys[i].cx);
    hi_x = std::max(hi_x, keys[i].cx);
    lo_y = std::min(lo_y, keys[i].cy);
    hi_y = std::max(hi_y, keys[i].cy);
  }
  const std::size_t leaves = (count + kBuildFill - 1) / kBuildFill;
  const std::size_t cut = (leaves / 2) * kBuildFill;
  if (hi_x - lo_x >= hi_y - lo_y) select_smallest(keys, scratch, count, cut, &Key::cx, lo_x, hi_x);
  else select_smallest(keys, scratch, count, cut, &Key::cy, lo_y, hi_y);
  const std::uint32_t a = build_range(src, keys, scratch, cut, id);
  const std::uint32_t b = build_range(src, keys + cut, scratch, count - cut, id);
  Node& nd = nodes_[id];
  nd.parent = parent;
  nd.a = a;
  nd.b = b;
  nd.box = unite(nodes_[a].box, nodes_[b].box);
  nd.height = 1 + std::max(nodes_[a].height, nodes_[b].height);
  return id;
}

// ---------------------------------------------------------------- queries

bool SpatialIndex::contains(std::uint32_t slot) const { return slot < where_.size() && where_[slot] != kNone; }

void SpatialIndex::query_point(double x, double y, std::vector<std::uint32_t>& out) const {
  if (root_ == kNone || !holds_point(nodes_[root_].box, x, y)) return;
  WalkStack stack(nodes_[root_].height);
  stack.push(root_);
  while (!stack.empty()) {
    const Node& nd = nodes_[stack.pop()];
    if (nd.height == 0) {
      const std::size_t base = static_cast<std::size_t>(nd.a) * kCap;
      for (std::uint32_t i = 0; i < nd.b; ++i)
        if (holds_point(entry_box_[base + i], x, y)) out.push_back(entry_slot_[base + i]);
      continue;
    }
    if (holds_point(nodes_[nd.a].box, x, y)) stack.push(nd.a);
    if (holds_point(nodes_[nd.b].box, x, y)) stack.push(nd.b);
  }
}

void SpatialIndex::query_rect(const Rect& rect, std::vector<std::uint32_t>& out) const {
  if (std::isnan(rect.min_x) || std::isnan(rect.min_y) || std::isnan(rect.max_x) || std::isnan(rect.max_y)) return;
  const Rect q = normalised(rect);
  if (root_ == kNone || !overlaps(nodes_[root_].box, q)) return;
  WalkStack stack(nodes_[root_].height);
  stack.push(root_);
  while (!stack.empty()) {
    const std::uint32_t n = stack.pop();
    const Node& nd = nodes_[n];
    if (encloses(q, nd.box)) {
      emit_subtree(n, out);
      continue;
    }
    if (nd.height == 0) {
      const std::size_t base = static_cast<std::size_t>(nd.a) * kCap;
      for (std::uint32_t i = 0; i < nd.b; ++i)
        if (overlaps(entry_box_[base + i], q)) out.push_back(entry_slot_[base + i]);
      continue;
    }
    if (overlaps(nodes_[nd.a].box, q)) stack.push(nd.a);
    if (overlaps(nodes_[nd.b].box, q)) stack.push(nd.b);
  }
}

void SpatialIndex::emit_subtree(std::uint32_t n, std::vector<std::uint32_t>& out) const {
  WalkStack stack(nodes_[n].height);
  stack.push(n);
  while (!stack.empty()) {
    const Node& nd = nodes_[stack.pop()];
    if (nd.height == 0) {
      const std::size_t base = static_cast<std::size_t>(nd.a) * kCap;
      out.insert(out.end(), entry_slot_.begin() + static_cast<std::ptrdiff_t>(base),
                 entry_slot_.begin() + static_cast<std::ptrdiff_t>(base + nd.b));
      continue;
    }
    stack.push(nd.a);
    stack.push(nd.b);
  }
}

std::optional<Rect> SpatialIndex::total_bounds() const {
  if (root_ == kNone) return std::nullopt;
  return nodes_[root_].box;
}

std::size_t SpatialIndex::memory_bytes() const {
  return nodes_.capacity() * sizeof(Node) + entry_box_.capacity() * sizeof(Rect) +
         (entry_slot_.capacity() + block_leaf_.capacity() + free_blocks_.capacity() + where_.capacity()) *
             sizeof(std::uint32_t);
}

std::size_t SpatialIndex::depth() const {
  return root_ == kNone ? 0 : static_cast<std::size_t>(nodes_[root_].height) + 1;
}

bool SpatialIndex::validate() const {
  std::size_t tree_slots = 0, aside = 0;
  for (std::size_t s = 0; s < where_.size(); ++s) {
    if (where_[s] == kAside) {
      ++aside;
    } else if (where_[s] != kNone) {
      ++tree_slots;
      if (where_[s] >= entry_slot_.size() || entry_slot_[where_[s]] != s) return false;
    }
  }
  if (aside != aside_count_ || tree_slots != tree_count_) return false;
  if (root_ == kNone) return tree_count_ == 0 && leaf_count_ == 0;
  if (nodes_[root_].parent != kNone) return false;
  std::size_t leaves = 0, entries = 0;
  std::vector<std::uint32_t> stack{root_};
  while (!stack.empty()) {
    const std::uint32_t n = stack.back();
    stack.pop_back();
    const Node& nd = nodes_[n];
    if (nd.height == 0) {
      if (nd.b == 0 || nd.b > kCap || nd.a >= block_leaf_.size() || block_leaf_[nd.a] != n) return false;
      const std::size_t base = static_cast<std::size_t>(nd.a) * kCap;
      Rect box = entry_box_[base];
      for (std::uint32_t i = 0; i < nd.b; ++i) {
        const Rect& r = entry_box_[base + i];
        if (!r.is_finite() || r.min_x > r.max_x || r.min_y > r.max_y) return false;
        const std::uint32_t s = entry_slot_[base + i];
        if (s >= where_.size() || where_[s] != base + i) return false;
        box = unite(box, r);
      }
      if (!same(box, nd.box)) return false;
      ++leaves;
      entries += nd.b;
      continue;
    }
    const Node& a = nodes_[nd.a];
    const Node& b = nodes_[nd.b];
    if (a.parent != n || b.parent != n) return false;
    if (nd.height != 1 + std::max(a.height, b.height)) return false;
    if (a.height > b.height + 1 || b.height > a.height + 1) return false;
    if (!same(nd.box, unite(a.box, b.box))) return false;
    stack.push_back(nd.a);
    stack.push_back(nd.b);
  }
  return leaves == leaf_count_ && entries == tree_count_;
}

}  // namespace tavro
