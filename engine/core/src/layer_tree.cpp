/*
 * Maps a page's node tree onto the flat rows of a layer panel, where each non-root node takes one
 * row and children are listed last index first. LayerPrefixCache keeps per-parent prefix sums of
 * subtree sizes and rebuilds them when the page or its version changes. LayerTreeView starts from
 * a baseline row count per node (everything open, or only the root open). It stores corrected
 * counts for listed nodes and their ancestors, plus per-parent running corrections, so rows_before
 * needs one prefix difference and one binary search. rows() and row_of() both navigate through
 * rows_before.
 */
#include "tavro/core/layer_tree.h"

#include <algorithm>

namespace tavro {

std::uint64_t LayerPrefixCache::prefix(const Document& doc, std::uint32_t parent, std::uint32_t i) {
  const Node& p = doc.node(parent);
  // A parent whose children are all leaves needs no table.
  if (p.subtree_size - 1 == p.children.size()) return i;
  // A new page or version clears every table before any sum is read.
  if (page_ != p.page || version_ != p.page->version) {
    sums_.clear();
    page_ = p.page;
    version_ = p.page->version;
  }
  auto& sums = sums_[parent];
  if (sums.size() != p.children.size() + 1) {
    sums.assign(p.children.size() + 1, 0);
    // sums[k] is the subtree total of children 0..k-1: sizes 1, 4, 1 give 0, 1, 5, 6.
    for (std::size_t k = 0; k < p.children.size(); ++k) sums[k + 1] = sums[k] + doc.node(p.children[k]).subtree_size;
  }
  return sums[i];
}

LayerTreeView::LayerTreeView(const Document& doc, const Page& page, LayerPrefixCache& cache, Mode mode,
                             const std::vector<StableId>& ids)
    : doc_(doc), page_(page), cache_(cache), mode_(mode) {
  if (mode_ == Mode::AllExpanded) return;
  for (StableId id : ids) {
    const std::uint32_t s = doc_.find(id);
    // Only nodes on this page that have children are kept; unknown ids and leaves are ignored.
    if (s != kNoSlot && doc_.node(s).page == &page_ && !doc_.node(s).children.empty()) set_.insert(s);
  }
  // Every listed container and its ancestors may differ from the baseline.
  std::vector<std::uint32_t> affected;
  std::unordered_set<std::uint32_t> seen;
  for (std::uint32_t s : set_) {
    // The climb stops at the first ancestor already recorded, since that ancestor's own ancestors
    // were added then.
    for (std::uint32_t a = s; a != kNoSlot && seen.insert(a).second; a = doc_.node(a).parent) affected.push_back(a);
  }
  // Children before parents: deeper first.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_depth;
  by_depth.reserve(affected.size());
  for (std::uint32_t s : affected) by_depth.push_back({doc_.depth(s), s});
  std::sort(by_depth.begin(), by_depth.end(), [](auto a, auto b) { return a.first > b.first; });
  std::unordered_map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::int64_t>>> diffs;
  for (auto [d, s] : by_depth) {
    const Node& n = doc_.node(s);
    std::uint64_t value = 1;
    if (expanded(s)) {
      // Baseline rows under an open node: one per child when children start closed, otherwise
      // every descendant; corrections from affected children are added on top.
      std::int64_t sum = mode_ == Mode::ExpandedSet ? static_cast<std::int64_t>(n.children.size())
                                                    : static_cast<std::int64_t>(n.subtree_size) - 1;
      auto it = diffs.find(s);
      if (it != diffs.end())
        for (auto& [pos, diff] : it->second) sum += diff;
      value += static_cast<std::uint64_t>(sum);
    }
    eff_[s] = value;
    if (n.parent != kNoSlot) {
      // Display position counts from the last child, so with 3 children, index 2 sits at position
      // 0.
      const std::uint32_t pos = static_cast<std::uint32_t>(doc_.node(n.parent).children.size() - 1 - n.index);
      // The parent folds this change against baseline into its own count later, because parents
      // sort after their children.
      diffs[n.parent].push_back({pos, static_cast<std::int64_t>(value) - static_cast<std::int64_t>(base(s))});
    }
  }
  for (auto& [parent, list] : diffs) {
    std::sort(list.begin(), list.end());
    auto& out = adjust_[parent];
    std::int64_t running = 0;
    // running is the total correction for all listed positions up to this one, so rows_before
    // needs a single lookup.
    for (auto& [pos, diff] : list) {
      running += diff;
      out.push_back({pos, running});
    }
  }
}

bool LayerTreeView::expanded(std::uint32_t slot) const {
  if (doc_.node(slot).parent == kNoSlot) return true;
  switch (mode_) {
    case Mode::AllExpanded: return true;
    case Mode::ExpandedSet: return set_.count(slot) != 0;
    case Mode::CollapsedSet: return set_.count(slot) == 0;
  }
  return true;
}

std::uint64_t LayerTreeView::base(std::uint32_t slot) const {
  const Node& n = doc_.node(slot);
  if (mode_ != Mode::ExpandedSet) return n.subtree_size;
  // Only the root is open when nothing is listed.
  return n.parent == kNoSlot ? 1 + n.children.size() : 1;
}

std::uint64_t LayerTreeView::eff(std::uint32_t slot) const {
  if (mode_ == Mode::AllExpanded) return doc_.node(slot).subtree_size;
  auto it = eff_.find(slot);
  return it == eff_.end() ? base(slot) : it->second;
}

std::uint64_t LayerTreeView::rows_before(std::uint32_t parent, std::uint32_t d) const {
  const Node& p = doc_.node(parent);
  const auto k = static_cast<std::uint32_t>(p.children.size());
  std::uint64_t rows;
  if (mode_ == Mode::ExpandedSet) {
    rows = d;  // closed by default: one row per child
  } else {
    // Display positions [0, d) are child indices [k - d, k).
    rows = cache_.prefix(doc_, parent, k) - cache_.prefix(doc_, parent, k - d);
  }
  auto it = adjust_.find(parent);
  if (it != adjust_.end()) {
    const auto& list = it->second;
    // Only corrections at positions before d apply: collapsing that size-4 child stores -3 at
    // position 1, so d = 2 gives 5 - 3 = 2, while d = 1 stays 1.
    auto pos = std::lower_bound(list.begin(), list.end(), d,
                                [](const Adjust& a, std::uint32_t v) { return a.pos < v; });
    if (pos != list.begin())
      rows = static_cast<std::uint64_t>(static_cast<std::int64_t>(rows) + std::prev(pos)->running);
  }
  return rows;
}

void LayerTreeView::rows(std::uint64_t first, std::uint64_t count, std::vector<LayerRow>& out) const {
  out.clear();
  if (count == 0 || first >= total()) return;
  // Descend to the row `first`.
  std::uint32_t parent = page_.root;
  std::uint32_t depth = 0;
  std::uint64_t r = first;
  std::uint32_t slot = kNoSlot;
  for (;;) {
    const Node& p = doc_.node(parent);
    const auto k = static_cast<std::uint32_t>(p.children.size());
    // Largest display position d with rows_before(d) <= r.
    std::uint32_t lo = 0, hi = k - 1;
    while (lo < hi) {
      const std::uint32_t mid = lo + (hi - lo + 1) / 2;
      if (rows_before(parent, mid) <= r) lo = mid;
      else hi = mid - 1;
    }
    slot = p.children[k - 1 - lo];
    // r now counts from the chosen child's own row; 0 means the child itself, otherwise the target
    // lies in its subtree after that row.
    r -= rows_before(parent, lo);
    if (r == 0) break;
    r -= 1;
    parent = slot;
    ++depth;
  }
  // Walk forward in display order.
  while (out.size() < count) {
    out.push_back({slot, depth});
    const Node& n = doc_.node(slot);
    if (!n.children.empty() && expanded(slot)) {
      // The last child is the first one displayed under its parent.
      slot = n.children.back();
      ++depth;
      continue;
    }
    // Next sibling below, climbing while a level is exhausted.
    std::uint32_t cur = slot;
    for (;;) {
      const Node& c = doc_.node(cur);
      if (c.parent == kNoSlot) return;
      if (c.index > 0) {
        // The next row is the sibling with the lower index.
        slot = doc_.node(c.parent).children[c.index - 1];
        break;
      }
      cur = c.parent;
      // Climbing into the root means the last top-level subtree is finished.
      if (doc_.node(cur).parent == kNoSlot) return;
      --depth;
    }
  }
}

std::optional<std::uint64_t> LayerTreeView::row_of(std::uint32_t slot) const {
  const Node& n = doc_.node(slot);
  if (n.page != &page_ || n.parent == kNoSlot) return std::nullopt;
  std::uint64_t row = 0;
  for (std::uint32_t s = slot; doc_.node(s).parent != kNoSlot; s = doc_.node(s).parent) {
    const Node& c = doc_.node(s);
    const std::uint32_t parent = c.parent;
    // A closed ancestor hides the node, so it has no row.
    if (!expanded(parent)) return std::nullopt;
    const auto pos = static_cast<std::uint32_t>(doc_.node(parent).children.size() - 1 - c.index);
    row += rows_before(parent, pos);
    if (doc_.node(parent).parent != kNoSlot) row += 1;  // the parent's own row
  }
  return row;
}

}  // namespace tavro
