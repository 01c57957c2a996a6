// Effects and layers: offscreen layers opened and closed around subtrees
// (blend modes, layer blurs, masks), drop shadows, layer-blur halos,
// background blurs and inner shadows.
#pragma once

#include <vector>

#include "node_paint.h"

namespace tavro::render {

class Effects {
 public:
  // Starts a frame with no layer open.
  void begin() { open_.clear(); }

  // Shadows, halos and backdrop blurs drawn beneath a node's fills.
  void beneath(SceneContext& ctx, std::uint32_t slot, std::int32_t clip);
  // Inner shadows, drawn over the node's fills.
  void inner_shadows(SceneContext& ctx, std::uint32_t slot, std::int32_t clip);
  // Opens the layers a node's own look needs (blend mode, layer blur, mask)
  // before its content is drawn.
  void open_node_layers(SceneContext& ctx, std::uint32_t slot);

  // Closes the layers whose nodes' subtrees end before `slot` (kNoSlot:
  // all), down to `floor` open layers. When a mask's layer closes and `slot`
  // is a later sibling (or inside one), the rest of the parent's children
  // draw into a layer that the mask cuts out.
  void close_layers_before(SceneContext& ctx, std::uint32_t slot, std::size_t floor = 0) {
    if (open_.size() > floor) close_open_layers(ctx, slot, floor);
  }
  std::size_t open_layers() const { return open_.size(); }

 private:
  // An open layer with the node whose subtree it holds.
  struct OpenLayer {
    std::uint32_t owner;
    bool children_only;  // the mask's content layer: the owner's later children
    std::uint32_t record;
  };

  void close_open_layers(SceneContext& ctx, std::uint32_t slot, std::size_t floor);
  std::uint32_t push_layer(SceneContext& ctx, const LayerRecord& rec, std::uint32_t owner, bool children_only);
  void pop_layer(SceneContext& ctx);
  // A kept layer holding the node's shape in white (its box, rounded or
  // elliptical), moved by (dx, dy) and grown by `grow`.
  std::uint32_t shape_mask(SceneContext& ctx, std::uint32_t slot, double dx, double dy, double grow, std::int32_t clip);

  std::vector<OpenLayer> open_;
  std::vector<FillItem> fills_;  // scratch
};

}  // namespace tavro::render
