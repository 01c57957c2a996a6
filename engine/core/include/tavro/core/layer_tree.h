// Windows onto the layer tree as the layers panel shows it: depth first,
// the topmost child (highest index) first, the page root not listed.
//
// A window costs what it returns, not what the page holds: row positions are
// found from subtree sizes, per-parent prefix sums (cached per page version)
// and the few nodes that the expand/collapse state changes.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tavro/core/document.h"

namespace tavro {

// Prefix sums of child subtree sizes, valid for one page version.
class LayerPrefixCache {
 public:
  // Sum of subtree sizes of children [0, i) of `parent`.
  std::uint64_t prefix(const Document& doc, std::uint32_t parent, std::uint32_t i);

 private:
  const Page* page_ = nullptr;
  std::uint64_t version_ = 0;
  std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> sums_;
};

struct LayerRow {
  std::uint32_t slot;
  std::uint32_t depth;  // 0 for the root's children
};

class LayerTreeView {
 public:
  enum class Mode {
    AllExpanded,   // every container open
    ExpandedSet,   // only the listed containers open
    CollapsedSet,  // every container open but the listed ones
  };

  LayerTreeView(const Document& doc, const Page& page, LayerPrefixCache& cache, Mode mode,
                const std::vector<StableId>& ids = {});

  std::uint64_t total() const { return eff(page_.root) - 1; }
  void rows(std::uint64_t first, std::uint64_t count, std::vector<LayerRow>& out) const;
  // Row index of a node, or nothing when it is hidden in a closed container
  // or not on this page.
  std::optional<std::uint64_t> row_of(std::uint32_t slot) const;

 private:
  bool expanded(std::uint32_t slot) const;
  std::uint64_t base(std::uint32_t slot) const;
  std::uint64_t eff(std::uint32_t slot) const;
  // Rows taken by the first `d` children of `parent` in display order.
  std::uint64_t rows_before(std::uint32_t parent, std::uint32_t d) const;

  const Document& doc_;
  const Page& page_;
  LayerPrefixCache& cache_;
  Mode mode_;
  std::unordered_set<std::uint32_t> set_;  // slots of the listed containers
  // Nodes whose row count differs from the baseline, with their row count.
  std::unordered_map<std::uint32_t, std::uint64_t> eff_;
  // Per parent: its affected children as (display position, eff - base),
  // sorted by position, with running sums of the difference.
  struct Adjust {
    std::uint32_t pos;
    std::int64_t running;  // sum of differences up to and including this one
  };
  std::unordered_map<std::uint32_t, std::vector<Adjust>> adjust_;
};

}  // namespace tavro
