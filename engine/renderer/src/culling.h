// Which nodes a frame draws, in paint order: those the page's spatial index
// finds in view, those just outside whose strokes or effects reach into it,
// less those that a mask out of view hides.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "scene_context.h"

namespace tavro::render {

class Culler {
 public:
  // Lists the nodes to draw in paint order (bottom first) and fills the
  // frame's node counters.
  const std::vector<std::uint32_t>& run(SceneContext& ctx);
  // True when a visible mask before the node or one of its ancestors lies
  // out of view: what it masks shows nowhere in view.
  bool masked_out_of_view(SceneContext& ctx, std::uint32_t slot) {
    return !facts_.masks.empty() && masked_by(ctx, slot);
  }

 private:
  // What the page's content needs from the cull pass, kept while the page
  // is unchanged: how far any node draws beyond its box (strokes, arrow
  // heads, shadows, blur), in page units, and each parent's visible masks.
  struct PageFacts {
    const Page* page = nullptr;
    std::uint64_t version = 0;
    double reach = 0;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> masks;  // parent slot -> mask children
  };

  bool masked_by(SceneContext& ctx, std::uint32_t slot);
  void update_page_facts(const Document& d, const Page& page);
  bool in_view(SceneContext& ctx, std::uint32_t slot, double reach = 0);
  void list(SceneContext& ctx, std::uint32_t slot);
  void list_reaching_nodes(SceneContext& ctx, const SpatialIndex& index);
  void sort_order(SceneContext& ctx);

  PageFacts facts_;
  Rect view_;  // the page area in view
  std::vector<std::uint32_t> order_;
  // Each listed node's parent and index, noted while the node was in cache.
  std::vector<std::uint32_t> order_parent_, order_index_;
  // Scratch.
  std::vector<std::uint32_t> hits_, band_, buckets_;
  std::vector<std::uint64_t> keys_;
  std::vector<std::pair<std::uint32_t, double>> walk_;  // slot, scale
};

}  // namespace tavro::render
