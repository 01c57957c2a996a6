// Laid-out text per node, kept until the node's text, the box size its
// sizing mode depends on, or the registered fonts change.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "tavro/core/ids.h"
#include "tavro/core/stable_index.h"
#include "tavro/text/layout.h"

namespace tavro::text {

class LayoutCache {
 public:
  // The node's layout: the cached one when nothing it depends on changed
  // (the width unless the text sizes itself, the height of a fixed box, the
  // text data, the registry's generation), else a fresh one.
  const TextLayout& get(StableId id, const TextData& text, float width, float height, FontRegistry& fonts);
  void forget(StableId id) { entries_.erase(id); }
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }
  // Layouts made since the cache was created (for tests and metrics).
  std::uint64_t layouts_made() const { return made_; }

 private:
  struct Entry {
    TextData text;
    float width = 0, height = 0;
    std::uint64_t generation = 0;
    TextLayout layout;
  };
  struct Hash {
    std::size_t operator()(StableId v) const noexcept { return static_cast<std::size_t>(hash_id128(v)); }
  };
  std::unordered_map<StableId, Entry, Hash> entries_;
  std::uint64_t made_ = 0;
};

}  // namespace tavro::text
