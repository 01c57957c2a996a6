// Tessellated nodes kept between frames: each node's mesh (fills of mesh
// shapes, then strokes) and its vector regions' fans, keyed by a hash of
// what shapes it and by the level of detail.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "node_paint.h"

namespace tavro::render {

// Local mesh of a node with the point where its fills end and its strokes
// begin.
struct CacheEntry {
  std::uint64_t hash = 0;
  int level = -1;
  std::uint64_t last_frame = 0;
  LocalMesh mesh;
  // Vector regions: fan triangles of every loop (for the stencil) and the
  // bounds the cover spans, one per region, with its fill rule.
  struct Region {
    LocalMesh fans;
    Rect bounds;
    FillRule rule = FillRule::NonZero;
  };
  std::vector<Region> regions;
  // Parts of `mesh` painted by a gradient or an image rather than by their
  // vertex colours: drawn into the stencil, then covered by the paint over
  // `bounds`. `ordinal` is the fill's place among the node's fills, or the
  // stroke's among its strokes.
  struct PaintSpan {
    std::uint32_t first = 0, count = 0;  // indices of `mesh`
    Rect bounds;
    bool stroke = false;
    std::uint32_t ordinal = 0;
  };
  std::vector<PaintSpan> spans;
};

class MeshCache {
 public:
  // Held while the cache holds no more entries than this (past it, entries
  // the frame does not use are dropped before a new one is added).
  static constexpr std::size_t kLimit = 8191;

  // The node's entry at the frame's level, tessellated when its hash or
  // level changed. `fills` are the node's (collect_fills); they are baked
  // into the mesh when `fills_in_mesh`.
  const CacheEntry& get(SceneContext& ctx, std::uint32_t slot, const std::vector<FillItem>& fills, bool fills_in_mesh);

  std::size_t size() const { return cache_.size(); }
  void clear() { cache_.clear(); }

 private:
  void prune(std::uint64_t frame);
  // `network`: the vector network the node draws (a vector's, or a boolean
  // node's result), if any.
  void tessellate(const NodeSnapshotData& d, const VectorData* network, const std::vector<FillItem>& fills,
                  bool fills_in_mesh, double tolerance, CacheEntry& e);
  void tessellate_vector_strokes(const NodeSnapshotData& d, const VectorData& v, double tolerance, CacheEntry& e);
  void vector_regions(const VectorData& v, double tolerance, std::vector<CacheEntry::Region>& out);

  std::unordered_map<StableId, CacheEntry, Id128Hash> cache_;
  std::uint64_t pruned_frame_ = 0;
  // Scratch.
  std::vector<Pt> outline_, scratch_;
  geometry::Contours paths_;
  std::vector<geometry::Contours> region_loops_;
};

}  // namespace tavro::render
