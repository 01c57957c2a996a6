#include "mesh_cache.h"

#include <cmath>
#include <type_traits>

namespace tavro::render {
namespace {

// 64-bit FNV-1a over the bytes of values.
struct Hasher {
  std::uint64_t h = 1469598103934665603ull;
  void bytes(const void* p, std::size_t n) {
    const auto* c = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= c[i];
      h *= 1099511628211ull;
    }
  }
  template <class T>
  void add(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes(&v, sizeof(T));
  }
  void add(const std::vector<float>& v) {
    bytes(v.data(), v.size() * sizeof(float));
    add(v.size());
  }
  void add_stroke(const StrokeStyle& s) {
    add(s.enabled), add(s.color), add(s.opacity), add(s.width), add(s.align), add(s.cap), add(s.join);
    add(s.miter_limit), add(s.dash_offset);
    add(s.dash_pattern);
  }
};

// What the node's mesh is made from: its kind's geometry, size and radii,
// its solid fills and its strokes.
void hash_node(const NodeSnapshotData& d, const VectorData* network, const std::vector<FillItem>& fills, Hasher& h) {
  if (network) h.add(network->geometry_revision), h.add(network->vertices.size()), h.add(network->segments.size());
  h.add(d.kind.index());
  h.add(d.width), h.add(d.height), h.add(d.corner_radii);
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, node_kind::Rectangle>) {
          h.add(k.corner_radius);
        } else if constexpr (std::is_same_v<K, node_kind::Polygon>) {
          h.add(k.data->sides), h.add(k.data->corner_radius);
        } else if constexpr (std::is_same_v<K, node_kind::Star>) {
          h.add(k.data->points), h.add(k.data->inner_radius_ratio), h.add(k.data->corner_radius);
        } else if constexpr (std::is_same_v<K, node_kind::Line>) {
          h.add(k.data->dx), h.add(k.data->dy), h.add(k.data->start_arrow), h.add(k.data->end_arrow);
          h.add_stroke(k.data->stroke);
        } else if constexpr (std::is_same_v<K, node_kind::Vector>) {
          h.add(k.data->geometry_revision), h.add(k.data->vertices.size()), h.add(k.data->segments.size());
        }
      },
      d.kind);
  // Solid colours are baked into the mesh; gradients and images are
  // painted at draw time, so only their place counts.
  for (const FillItem& f : fills) {
    h.add(f.kind);
    if (f.kind == FillItem::Solid) h.add(f.color), h.add(f.opacity);
  }
  if (d.stroke) h.add_stroke(*d.stroke);
  if (d.appearance)
    for (const StrokeEntry& s : d.appearance->strokes) {
      h.add(s.visible), h.add(s.opacity), h.add(s.width), h.add(s.align), h.add(s.cap), h.add(s.join);
      h.add(s.paint.index());
      if (const auto* solid = std::get_if<stroke_paint::Solid>(&s.paint)) h.add(solid->color);
      h.add(s.dash_pattern);
      if (const auto* g = std::get_if<stroke_paint::Gradient>(&s.paint))
        if (!g->gradient.stops.empty()) h.add(g->gradient.stops.front().color);
    }
}

// Records the mesh's indices from `first_index` (vertices from
// `first_vertex`) as a painted span.
void add_span(const LocalMesh& mesh, std::size_t first_index, std::size_t first_vertex, bool stroke,
              std::uint32_t ordinal, std::vector<CacheEntry::PaintSpan>& spans) {
  if (mesh.indices.size() == first_index) return;
  CacheEntry::PaintSpan span;
  span.first = static_cast<std::uint32_t>(first_index);
  span.count = static_cast<std::uint32_t>(mesh.indices.size() - first_index);
  span.stroke = stroke;
  span.ordinal = ordinal;
  span.bounds = Rect{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (std::size_t i = first_vertex; i < mesh.vertices.size(); ++i)
    span.bounds.unite(Rect{mesh.vertices[i].x, mesh.vertices[i].y, mesh.vertices[i].x, mesh.vertices[i].y});
  spans.push_back(span);
}

// Tessellates each stroke with `f(params, colour)`; a gradient stroke is
// tessellated in opaque white (it only marks the stencil) as a span.
template <class F>
void tessellate_strokes(const NodeSnapshotData& d, CacheEntry& e, F&& f) {
  std::uint32_t ordinal = 0;
  for_each_painted_stroke(d, [&](const StrokeParams& p, const Color& c, const GradientData* g, float) {
    const std::uint32_t n = ordinal++;
    if (!g) {
      f(p, c);
      return;
    }
    const std::size_t first_index = e.mesh.indices.size(), first_vertex = e.mesh.vertices.size();
    f(p, Color{1, 1, 1, 1});
    add_span(e.mesh, first_index, first_vertex, true, n, e.spans);
  });
}

}  // namespace

const CacheEntry& MeshCache::get(SceneContext& ctx, std::uint32_t slot, const std::vector<FillItem>& fills,
                                 bool fills_in_mesh) {
  const NodeSnapshotData& d = ctx.doc().node(slot).data;
  // The network drawn: a vector's own, or a boolean node's result.
  const VectorData* network = nullptr;
  if (const auto* vec = std::get_if<node_kind::Vector>(&d.kind)) network = &*vec->data;
  if (std::holds_alternative<node_kind::BooleanOp>(d.kind) && ctx.in->booleans)
    network = &ctx.in->booleans->get(ctx.doc(), slot).network;
  Hasher h;
  hash_node(d, network, fills, h);
  h.add(fills_in_mesh);
  auto it = cache_.find(d.stable_id);
  if (it != cache_.end() && it->second.hash == h.h && it->second.level == ctx.level) {
    it->second.last_frame = ctx.frame;
    return it->second;
  }
  // Pruned once a frame at most: what this frame uses stays, even past the
  // limit.
  if (it == cache_.end() && cache_.size() >= kLimit && pruned_frame_ != ctx.frame) {
    pruned_frame_ = ctx.frame;
    prune(ctx.frame);
  }
  CacheEntry& e = cache_[d.stable_id];
  e.hash = h.h;
  e.level = ctx.level;
  e.last_frame = ctx.frame;
  e.mesh.clear();
  e.regions.clear();
  ctx.stats->tessellations++;
  e.spans.clear();
  tessellate(d, network, fills, fills_in_mesh, ctx.tolerance, e);
  if (network) vector_regions(*network, ctx.tolerance, e.regions);
  return e;
}

void MeshCache::prune(std::uint64_t frame) {
  // Entries not used by this frame go first; the cache never outgrows what
  // one frame shows.
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->second.last_frame != frame) it = cache_.erase(it);
    else ++it;
  }
}

void MeshCache::tessellate(const NodeSnapshotData& d, const VectorData* network, const std::vector<FillItem>& fills,
                           bool fills_in_mesh, double tolerance, CacheEntry& e) {
  LocalMesh& mesh = e.mesh;
  std::vector<Pt>& pts = outline_;
  const bool closed = geometry::node_outline(d, tolerance, pts, scratch_);
  if (closed && fills_in_mesh) {
    const Pt centre{d.width / 2, d.height / 2};
    for (std::size_t i = 0; i < fills.size(); ++i) {
      const FillItem& f = fills[i];
      if (f.kind == FillItem::Solid) {
        Color c = f.color;
        c.a *= f.opacity;
        fill_fan(pts, centre, c, mesh);
      } else {
        // Gradients and images are painted over the fan's stencil.
        const std::size_t first_index = mesh.indices.size(), first_vertex = mesh.vertices.size();
        fill_fan(pts, centre, Color{1, 1, 1, 1}, mesh);
        add_span(mesh, first_index, first_vertex, false, static_cast<std::uint32_t>(i), e.spans);
      }
    }
  }
  if (const auto* line = std::get_if<node_kind::Line>(&d.kind)) {
    const LineData& ld = *line->data;
    tessellate_strokes(d, e, [&](const StrokeParams& p, const Color& c) {
      Pt a, b;
      geometry::line_shaft(ld, p.width, a, b);
      const Pt shaft[2] = {a, b};
      stroke_polyline(shaft, false, p, tolerance, c, mesh);
      arrow_head(ld.end_arrow, {ld.dx, ld.dy}, ld.dx, ld.dy, p.width, tolerance, c, mesh);
      arrow_head(ld.start_arrow, {0, 0}, -ld.dx, -ld.dy, p.width, tolerance, c, mesh);
    });
    return;
  }
  if (network) {
    tessellate_vector_strokes(d, *network, tolerance, e);
    return;
  }
  if (closed)
    tessellate_strokes(
        d, e, [&](const StrokeParams& p, const Color& c) { stroke_polyline(pts, true, p, tolerance, c, mesh); });
}

// Strokes along a vector network's paths.
void MeshCache::tessellate_vector_strokes(const NodeSnapshotData& d, const VectorData& v, double tolerance,
                                          CacheEntry& e) {
  geometry::vector_stroke_paths(v, tolerance, paths_);
  tessellate_strokes(d, e, [&](const StrokeParams& p, const Color& c) {
    for (std::size_t i = 0; i < paths_.size(); ++i)
      stroke_polyline(paths_.contour(i), paths_.closed[i] != 0, p, tolerance, c, e.mesh);
  });
}

// Each region's loops as fans whose triangles count windings in the
// stencil.
void MeshCache::vector_regions(const VectorData& v, double tolerance, std::vector<CacheEntry::Region>& out) {
  if (v.regions.empty()) return;
  geometry::vector_region_loops(v, tolerance, region_loops_);
  for (std::size_t ri = 0; ri < region_loops_.size(); ++ri) {
    const geometry::Contours& loops = region_loops_[ri];
    CacheEntry::Region r;
    r.rule = v.regions[ri].fill_rule;
    r.bounds = Rect{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (std::size_t li = 0; li < loops.size(); ++li) {
      const std::span<const Pt> pts = loops.contour(li);
      // A fan from the loop's first point: each triangle adds its winding
      // (its orientation's sign) to the pixels it covers.
      const Color c{1, 1, 1, 1};
      const std::uint32_t first = r.fans.add(pts[0].x, pts[0].y, c);
      for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
        const std::uint32_t a = r.fans.add(pts[i].x, pts[i].y, c);
        const std::uint32_t b = r.fans.add(pts[i + 1].x, pts[i + 1].y, c);
        r.fans.tri(first, a, b);
      }
      for (const Pt& p : pts) r.bounds.unite(Rect{p.x, p.y, p.x, p.y});
    }
    if (!r.fans.indices.empty()) out.push_back(std::move(r));
  }
}

}  // namespace tavro::render
