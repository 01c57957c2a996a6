// Painting a node's fills and strokes: solid shape instances are the
// builder's; here are gradient and image quads, paints over stencilled
// outlines (vector regions, mesh spans) and cached meshes with their
// painted spans.
#pragma once

#include "mesh_cache.h"

namespace tavro::render {

class Painter {
 public:
  // A vector region filled with one fill: its fans mark the stencil, then a
  // cover (solid) or a paint record (gradient, image) fills its bounds.
  void stencil_fill(SceneContext& ctx, const CacheEntry::Region& r, const FillItem& f, float opacity, std::int32_t clip,
                    const NodeSnapshotData& d);
  // Draws a node's mesh; its painted spans go through the stencil in their
  // place among the plain triangles.
  void painted_mesh(SceneContext& ctx, const CacheEntry& entry, const NodeSnapshotData& d,
                    const std::vector<FillItem>& fills, bool with_fills, float opacity, std::int32_t clip);
  // A gradient or image fill over the node's own box, cut to its shape.
  void paint_quad(SceneContext& ctx, const NodeSnapshotData& d, const FillItem& f, float opacity, std::int32_t clip);

 private:
  LocalMesh cover_;
};

}  // namespace tavro::render
