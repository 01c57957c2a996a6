#include "tavro/renderer/scene.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "tavro/core/layer_tree.h"
#include "tessellate.h"

namespace tavro::render {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kCacheLimit = 8191;
constexpr float kHoverColor[4] = {0.38f, 0.65f, 0.98f, 0.9f};
constexpr float kSelectColor[4] = {0.22f, 0.56f, 1.0f, 1.0f};
constexpr float kGuideColor[4] = {0.06f, 0.65f, 0.91f, 0.85f};
constexpr float kSnapColor[4] = {0.94f, 0.25f, 0.56f, 0.95f};
constexpr float kGridColor[4] = {0.0f, 0.0f, 0.0f, 0.07f};
constexpr float kMarqueeFill[4] = {0.22f, 0.56f, 1.0f, 0.08f};
constexpr float kMarqueeEdge[4] = {0.22f, 0.56f, 1.0f, 0.8f};
constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kLayoutHandleColor[4] = {0.94f, 0.25f, 0.56f, 1.0f};
constexpr float kVertexBlue[4] = {0.06f, 0.45f, 0.95f, 1.0f};
constexpr float kVertexHover[4] = {0.38f, 0.65f, 0.98f, 1.0f};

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
  void add_stroke(const StrokeStyle& s) {
    add(s.enabled), add(s.color), add(s.opacity), add(s.width), add(s.align), add(s.cap), add(s.join);
    add(s.miter_limit), add(s.dash_offset);
    bytes(s.dash_pattern.data(), s.dash_pattern.size() * sizeof(float));
    add(s.dash_pattern.size());
  }
};

bool finite_color(const Color& c) {
  return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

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

// The paint of one fill as the walk draws it.
struct FillItem {
  enum Kind { Solid, Gradient, Image } kind = Solid;
  Color color;  // solid
  const FillPaint* paint = nullptr;
  float opacity = 1;
};

struct SlotInfo {
  std::uint64_t stamp = 0;
  Affine world;
  float opacity = 1;
  bool visible = true;    // it and its ancestors are visible
  std::int8_t shown = 0;  // filter: 1 shown by an ancestor (or itself), -1 hidden, 0 neither
  bool listed = false;    // in this frame's paint order
  std::uint32_t clip_frame = kNoSlot;  // nearest clipping ancestor
  std::uint32_t depth = 0;
  // Clip entry of this node when it clips, valid while clip_stamp matches.
  std::uint64_t clip_stamp = 0;
  std::uint32_t clip_group = 0;
  std::int32_t clip_idx = -1;
};

void set4(float* dst, const float* src) { std::memcpy(dst, src, 4 * sizeof(float)); }
void set4(float* dst, const Color& c) {
  dst[0] = c.r;
  dst[1] = c.g;
  dst[2] = c.b;
  dst[3] = c.a;
}

bool uniform_radii(const CornerRadii& r) {
  return r.top_left == r.top_right && r.top_left == r.bottom_right && r.top_left == r.bottom_left;
}

}  // namespace

int lod_level(double zoom) {
  if (!(zoom >= 0.25)) return 0;
  if (zoom < 0.75) return 1;
  if (zoom < 2.5) return 2;
  if (zoom < 8) return 3;
  return 4;
}

double lod_tolerance(int level) {
  static constexpr double kTol[5] = {1.0, 0.5, 0.3, 0.1, 0.03};
  return kTol[std::clamp(level, 0, 4)];
}

struct SceneBuilder::Impl {
  // Per frame.
  const SceneInput* in = nullptr;
  FrameData* out = nullptr;
  FrameStats* stats = nullptr;
  std::uint64_t frame = 0;
  double cam_x = 0, cam_y = 0, zoom = 1;
  int level = 0;
  double tolerance = 1;
  std::vector<std::uint32_t> hits;
  std::vector<std::uint32_t> order, order_parent, order_index;
  std::vector<std::uint32_t> buckets;
  std::vector<std::uint64_t> keys;
  std::vector<SlotInfo> info;
  std::vector<std::uint32_t> chain;
  std::uint32_t clip_group = 0;
  std::uint64_t clip_epoch = 0;  // bumped when a clip group starts
  // Open layers with the node whose subtree they hold.
  struct OpenLayer {
    std::uint32_t owner;
    bool children_only;  // the mask's content layer: the owner's later children
    std::uint32_t record;
  };
  std::vector<OpenLayer> layers;
  // Filter lookups.
  std::vector<StableId> show, hide;

  // Where the node being drawn goes and how opaque it is: its own world
  // matrix and opacity, or, inside an instance, its component layer's place
  // in the instance.
  struct Placement {
    Affine world;
    float opacity = 1;
  } place;
  std::uint32_t instance_depth = 0;

  // What the page's content needs from the cull pass, kept while the page
  // is unchanged: how far any node draws beyond its box (strokes, arrow
  // heads, shadows, blur), in page units, and each parent's visible masks.
  struct PageFacts {
    const Page* page = nullptr;
    std::uint64_t version = 0;
    double reach = 0;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> masks;  // parent slot -> mask children
  } facts;
  std::vector<std::pair<std::uint32_t, double>> walk;  // scratch: slot, scale
  Rect cull_view;  // the page area in view
  std::vector<std::uint32_t> band;  // scratch: nodes just outside the view

  // Tessellation cache by stable id.
  std::unordered_map<StableId, CacheEntry, Id128Hash> cache;
  std::uint64_t pruned_frame = 0;
  GlyphAtlas atlas;
  // Scratch.
  std::vector<Pt> outline, shape_outline;
  geometry::Contours paths;
  std::vector<geometry::Contours> region_loops;
  std::vector<FillItem> fills;
  LocalMesh scratch_mesh, cover_scratch;

  const Document& doc() const { return *in->doc; }

  // ------------------------------------------------------------ node info

  SlotInfo& resolve(std::uint32_t slot) {
    if (slot < info.size() && info[slot].stamp == frame) return info[slot];
    chain.clear();
    std::uint32_t s = slot;
    while (s != kNoSlot && (s >= info.size() || info[s].stamp != frame)) {
      if (s >= info.size()) info.resize(std::max<std::size_t>(std::size_t{s} + 1, info.size() * 2));
      chain.push_back(s);
      s = doc().node(s).parent;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const Node& n = doc().node(*it);
      SlotInfo& si = info[*it];
      si.stamp = frame;
      si.listed = false;
      if (n.parent == kNoSlot) {  // the page root
        si.world = Affine{};
        si.opacity = 1;
        si.visible = true;
        si.shown = 0;
        si.clip_frame = kNoSlot;
        si.depth = 0;
        continue;
      }
      const SlotInfo& p = info[n.parent];
      si.world = p.world * local_matrix(n.data.transform);
      si.opacity = p.opacity * (std::isfinite(n.data.opacity) ? std::clamp(n.data.opacity, 0.0f, 1.0f) : 1.0f);
      si.visible = p.visible && n.data.visible;
      si.depth = p.depth + 1;
      const Node& pn = doc().node(n.parent);
      const auto* pf = std::get_if<node_kind::Frame>(&pn.data.kind);
      si.clip_frame = pf && pf->clip_content && pn.parent != kNoSlot ? n.parent : p.clip_frame;
      si.shown = p.shown;
      if (!show.empty() && std::binary_search(show.begin(), show.end(), n.data.stable_id) && si.shown == 0)
        si.shown = 1;
      if (!hide.empty() && std::binary_search(hide.begin(), hide.end(), n.data.stable_id)) si.shown = -1;
    }
    return info[slot];
  }

  bool drawn(const SlotInfo& si) const {
    if (!si.visible || si.shown < 0) return false;
    return show.empty() || si.shown > 0;
  }

  // Paint order: parents before children, siblings in order.
  bool before(std::uint32_t a, std::uint32_t b) {
    if (a == b) return false;
    std::uint32_t da = info[a].depth, db = info[b].depth;
    std::uint32_t x = a, y = b;
    while (da > db) {
      x = doc().node(x).parent;
      --da;
    }
    while (db > da) {
      y = doc().node(y).parent;
      --db;
    }
    if (x == y) return info[a].depth < info[b].depth;  // an ancestor comes first
    while (doc().node(x).parent != doc().node(y).parent) {
      x = doc().node(x).parent;
      y = doc().node(y).parent;
    }
    return doc().node(x).index < doc().node(y).index;
  }

  // Sorts `order` into paint order; `order_parent` and `order_index` hold
  // each entry's parent and index, noted by the cull pass while the node was
  // in cache.
  void sort_order() {
    if (order.size() < 2) return;
    const std::uint32_t parent = order_parent.front();
    const bool siblings = std::all_of(order_parent.begin(), order_parent.end(),
                                      [&](std::uint32_t p) { return p == parent; });
    if (!siblings) {
      std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return before(a, b); });
      return;
    }
    // Siblings (the common case) go by their index: placed straight into
    // their slots when most of the parent's children are in view, otherwise
    // sorted as packed (index, slot) keys.
    const std::size_t children = doc().node(parent).children.size();
    if (children <= 4 * order.size()) {
      buckets.assign(children, kNoSlot);
      for (std::size_t i = 0; i < order.size(); ++i) buckets[order_index[i]] = order[i];
      order.clear();
      for (std::uint32_t s : buckets)
        if (s != kNoSlot) order.push_back(s);
      return;
    }
    keys.clear();
    for (std::size_t i = 0; i < order.size(); ++i) keys.push_back(std::uint64_t{order_index[i]} << 32 | order[i]);
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = static_cast<std::uint32_t>(keys[i]);
  }

  // ------------------------------------------------------------ clips

  void start_clip_group() {
    // Pad to the group boundary: every group holds exactly 256 entries.
    const std::size_t used = out->clips.size() % kClipGroupEntries;
    if (used != 0 || out->clips.empty()) {
      if (!out->clips.empty()) out->clips.resize(out->clips.size() + (kClipGroupEntries - used), ClipRect{});
    }
    clip_group = static_cast<std::uint32_t>(out->clips.size() / kClipGroupEntries);
    ++clip_epoch;
  }

  std::uint32_t free_in_group() const {
    const std::size_t base = static_cast<std::size_t>(clip_group) * kClipGroupEntries;
    return static_cast<std::uint32_t>(base + kClipGroupEntries - out->clips.size());
  }

  ClipRect clip_rect_of(std::uint32_t frame_slot) {
    const Node& n = doc().node(frame_slot);
    const Affine& w = info[frame_slot].world;
    // Camera-relative placement of the frame's unit box, inverted.
    const Affine m{w.a * n.data.width, w.b * n.data.width, w.c * n.data.height, w.d * n.data.height,
                   w.e - cam_x, w.f - cam_y};
    ClipRect r{};
    const double det = m.determinant();
    if (!(std::fabs(det) > 1e-300) || !std::isfinite(det)) {
      // A frame without area shows nothing of its content.
      r.inv_origin[0] = r.inv_origin[1] = -1;
    } else {
      const Affine inv = m.inverse();
      r.inv_col0[0] = static_cast<float>(inv.a);
      r.inv_col0[1] = static_cast<float>(inv.b);
      r.inv_col1[0] = static_cast<float>(inv.c);
      r.inv_col1[1] = static_cast<float>(inv.d);
      r.inv_origin[0] = static_cast<float>(inv.e);
      r.inv_origin[1] = static_cast<float>(inv.f);
    }
    r.parent_idx = -1;
    return r;
  }

  // The entry of a clipping frame in the current group, emitted with up to
  // `budget` levels of its chain.
  std::int32_t ensure_clip(std::uint32_t frame_slot, std::uint32_t budget) {
    SlotInfo& si = info[frame_slot];
    if (si.clip_stamp == clip_epoch && si.clip_group == clip_group) return si.clip_idx;
    ClipRect r = clip_rect_of(frame_slot);
    if (budget > 1 && si.clip_frame != kNoSlot) r.parent_idx = ensure_clip(si.clip_frame, budget - 1);
    out->clips.push_back(r);
    si.clip_stamp = clip_epoch;
    si.clip_group = clip_group;
    si.clip_idx = static_cast<std::int32_t>(out->clips.size() - 1 - std::size_t{clip_group} * kClipGroupEntries);
    stats->clip_rect_count++;
    return si.clip_idx;
  }

  // The clip index a node's primitives use (its nearest clipping ancestor).
  std::int32_t clip_for(std::uint32_t slot) {
    const std::uint32_t f = info[slot].clip_frame;
    if (f == kNoSlot) return -1;
    SlotInfo& fi = info[f];
    if (fi.clip_stamp == clip_epoch && fi.clip_group == clip_group) return fi.clip_idx;
    if (free_in_group() < kMaxClipDepth) start_clip_group();
    return ensure_clip(f, kMaxClipDepth);
  }

  // ------------------------------------------------------------ emitting

  void push_command(DrawKind kind, std::uint32_t first, std::uint32_t count) {
    auto& cmds = out->commands;
    if (kind == DrawKind::Shapes || kind == DrawKind::Vectors) {
      if (!cmds.empty()) {
        DrawCommand& last = cmds.back();
        if (last.kind == kind && last.clip_group == clip_group && last.first + last.count == first) {
          last.count += count;
          return;
        }
      }
    }
    cmds.push_back({kind, first, count, clip_group});
  }

  void add_instance(const ShapeInstance& inst) {
    out->instances.push_back(inst);
    push_command(DrawKind::Shapes, static_cast<std::uint32_t>(out->instances.size() - 1), 1);
  }

  // A shape instance for a local box (x, y, w, h) under a world matrix.
  ShapeInstance instance(const Affine& w, double x, double y, double bw, double bh, const float* color, ShapeType type,
                         double param, std::int32_t clip) const {
    ShapeInstance s{};
    s.col0[0] = static_cast<float>(w.a);
    s.col0[1] = static_cast<float>(w.b);
    s.col1[0] = static_cast<float>(w.c);
    s.col1[1] = static_cast<float>(w.d);
    double tx, ty;
    w.apply(x, y, tx, ty);
    s.translation[0] = static_cast<float>(tx - cam_x);
    s.translation[1] = static_cast<float>(ty - cam_y);
    s.size[0] = static_cast<float>(bw);
    s.size[1] = static_cast<float>(bh);
    set4(s.color, color);
    s.shape_type = static_cast<std::uint32_t>(type);
    s.param = static_cast<float>(param);
    s.clip_idx = clip;
    return s;
  }

  // Axis-aligned document rectangle (overlays).
  void doc_rect(double x0, double y0, double x1, double y1, const float* color, ShapeType type = ShapeType::Rect,
                double param = 0) {
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    add_instance(instance(Affine{}, x0, y0, x1 - x0, y1 - y0, color, type, param, -1));
  }

  void emit_mesh(const LocalMesh& mesh, const Affine& w, float opacity, std::int32_t clip) {
    if (mesh.indices.empty()) return;
    const std::size_t first_index = out->indices.size();
    emit_vertices(mesh, w, opacity, clip);
    push_command(DrawKind::Vectors, static_cast<std::uint32_t>(first_index),
                 static_cast<std::uint32_t>(mesh.indices.size()));
  }

  // Appends a mesh's vertices (placed, camera-relative) and indices.
  void emit_vertices(const LocalMesh& mesh, const Affine& w, float opacity, std::int32_t clip) {
    const auto base = static_cast<std::uint32_t>(out->vertices.size());
    for (const auto& v : mesh.vertices) {
      VectorVertex o{};
      const double x = w.a * v.x + w.c * v.y + w.e - cam_x;
      const double y = w.b * v.x + w.d * v.y + w.f - cam_y;
      o.world_rel[0] = static_cast<float>(x);
      o.world_rel[1] = static_cast<float>(y);
      o.color[0] = v.color[0];
      o.color[1] = v.color[1];
      o.color[2] = v.color[2];
      o.color[3] = v.color[3] * opacity;
      o.clip_idx = clip;
      out->vertices.push_back(o);
    }
    for (std::uint32_t i : mesh.indices) out->indices.push_back(base + i);
  }

  // ------------------------------------------------------------ node paint

  // Visible fills, bottom first: the appearance's, or the kind's own colour.
  void collect_fills(const NodeSnapshotData& d) {
    fills.clear();
    if (d.appearance) {
      for (const FillPaint& f : d.appearance->fills) {
        if (!f.visible) continue;
        const float op = std::isfinite(f.opacity) ? std::clamp(f.opacity, 0.0f, 1.0f) : 1.0f;
        if (const auto* s = std::get_if<fill_kind::Solid>(&f.kind)) {
          if (finite_color(s->color)) fills.push_back({FillItem::Solid, s->color, &f, op});
        } else if (std::holds_alternative<fill_kind::Gradient>(f.kind)) {
          fills.push_back({FillItem::Gradient, {}, &f, op});
        } else {
          fills.push_back({FillItem::Image, {}, &f, op});
        }
      }
      return;
    }
    const Color* c = nullptr;
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, node_kind::Rectangle> || std::is_same_v<K, node_kind::Ellipse>) {
            c = &k.fill.color;
          } else if constexpr (std::is_same_v<K, node_kind::Frame>) {
            if (k.fill) c = &k.fill->color;
          } else if constexpr (std::is_same_v<K, node_kind::Polygon> || std::is_same_v<K, node_kind::Star> ||
                               std::is_same_v<K, node_kind::Vector> || std::is_same_v<K, node_kind::BooleanOp>) {
            if (k.data->fill) c = &k.data->fill->color;
          }
        },
        d.kind);
    if (c && finite_color(*c)) fills.push_back({FillItem::Solid, *c, nullptr, 1.0f});
  }

  // The strokes of a node with their paint: f(params, colour, gradient or
  // null, stroke opacity). A gradient stroke's colour is opaque white.
  template <class F>
  void for_each_stroke(const NodeSnapshotData& d, F&& f) {
    geometry::for_each_stroke(d, [&](const StrokeParams& p, const StrokeEntry* s, const StrokeStyle* st) {
      if (s) {
        Color c{0, 0, 0, 1};
        const GradientData* gradient = nullptr;
        if (const auto* solid = std::get_if<stroke_paint::Solid>(&s->paint)) {
          c = solid->color;
        } else if (const auto* g = std::get_if<stroke_paint::Gradient>(&s->paint)) {
          gradient = &g->gradient;
          c = Color{1, 1, 1, 1};
        }
        const float opacity = std::isfinite(s->opacity) ? std::clamp(s->opacity, 0.0f, 1.0f) : 1.0f;
        c.a *= opacity;
        if (finite_color(c)) f(p, c, gradient, opacity);
        return;
      }
      Color c = st->color;
      c.a *= std::clamp(st->opacity, 0.0f, 1.0f);
      if (finite_color(c)) f(p, c, static_cast<const GradientData*>(nullptr), 1.0f);
    });
  }

  // Records the mesh's indices from `first_index` (vertices from
  // `first_vertex`) as a painted span.
  static void add_span(const LocalMesh& mesh, std::size_t first_index, std::size_t first_vertex, bool stroke,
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
  void tessellate_strokes(const NodeSnapshotData& d, LocalMesh& mesh, std::vector<CacheEntry::PaintSpan>& spans,
                          F&& f) {
    std::uint32_t ordinal = 0;
    for_each_stroke(d, [&](const StrokeParams& p, const Color& c, const GradientData* g, float) {
      const std::uint32_t n = ordinal++;
      if (!g) {
        f(p, c);
        return;
      }
      const std::size_t first_index = mesh.indices.size(), first_vertex = mesh.vertices.size();
      f(p, Color{1, 1, 1, 1});
      add_span(mesh, first_index, first_vertex, true, n, spans);
    });
  }

  void hash_node(const NodeSnapshotData& d, Hasher& h) {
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
        bytes_of(h, s.dash_pattern);
        if (const auto* g = std::get_if<stroke_paint::Gradient>(&s.paint))
          if (!g->gradient.stops.empty()) h.add(g->gradient.stops.front().color);
      }
  }
  static void bytes_of(Hasher& h, const std::vector<float>& v) {
    h.bytes(v.data(), v.size() * sizeof(float));
    h.add(v.size());
  }

  // True when the fills of the node are drawn as instances and paint quads
  // (rectangles, frames and ellipses with one radius for every corner).
  static bool instance_filled(const NodeSnapshotData& d) {
    if (std::holds_alternative<node_kind::Ellipse>(d.kind)) return true;
    if (std::holds_alternative<node_kind::Rectangle>(d.kind) || std::holds_alternative<node_kind::Frame>(d.kind))
      return uniform_radii(d.corner_radii);
    return false;
  }

  static double corner_radius(const NodeSnapshotData& d) {
    if (const auto* r = std::get_if<node_kind::Rectangle>(&d.kind))
      if (r->corner_radius > 0) return r->corner_radius;
    return d.corner_radii.top_left;
  }

  // The node's mesh (fills of mesh shapes, then strokes), from the cache.
  const CacheEntry& node_mesh(std::uint32_t slot, bool fills_in_mesh) {
    const NodeSnapshotData& d = doc().node(slot).data;
    Hasher h;
    hash_node(d, h);
    h.add(fills_in_mesh);
    auto it = cache.find(d.stable_id);
    if (it != cache.end() && it->second.hash == h.h && it->second.level == level) {
      it->second.last_frame = frame;
      return it->second;
    }
    // Pruned once a frame at most: what this frame uses stays, even past the
    // limit.
    if (it == cache.end() && cache.size() >= kCacheLimit && pruned_frame != frame) {
      pruned_frame = frame;
      prune_cache();
    }
    CacheEntry& e = cache[d.stable_id];
    e.hash = h.h;
    e.level = level;
    e.last_frame = frame;
    e.mesh.clear();
    e.regions.clear();
    stats->tessellations++;
    e.spans.clear();
    tessellate(d, fills_in_mesh, e.mesh, e.spans);
    if (const auto* vec = std::get_if<node_kind::Vector>(&d.kind)) vector_regions(*vec->data, e.regions);
    return e;
  }

  void prune_cache() {
    // Entries not used by this frame go first; the cache never outgrows what
    // one frame shows.
    for (auto it = cache.begin(); it != cache.end();) {
      if (it->second.last_frame != frame)
        it = cache.erase(it);
      else
        ++it;
    }
  }

  void tessellate(const NodeSnapshotData& d, bool fills_in_mesh, LocalMesh& mesh,
                  std::vector<CacheEntry::PaintSpan>& spans) {
    std::vector<Pt>& pts = shape_outline;
    const bool closed = geometry::node_outline(d, tolerance, pts, outline);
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
          add_span(mesh, first_index, first_vertex, false, static_cast<std::uint32_t>(i), spans);
        }
      }
    }
    if (const auto* line = std::get_if<node_kind::Line>(&d.kind)) {
      const LineData& ld = *line->data;
      tessellate_strokes(d, mesh, spans, [&](const StrokeParams& p, const Color& c) {
        Pt a, b;
        geometry::line_shaft(ld, p.width, a, b);
        const Pt shaft[2] = {a, b};
        stroke_polyline(shaft, false, p, tolerance, c, mesh);
        arrow_head(ld.end_arrow, {ld.dx, ld.dy}, ld.dx, ld.dy, p.width, tolerance, c, mesh);
        arrow_head(ld.start_arrow, {0, 0}, -ld.dx, -ld.dy, p.width, tolerance, c, mesh);
      });
      return;
    }
    if (const auto* vec = std::get_if<node_kind::Vector>(&d.kind)) {
      tessellate_vector_strokes(d, *vec->data, mesh, spans);
      return;
    }
    if (closed) tessellate_strokes(d, mesh, spans, [&](const StrokeParams& p, const Color& c) {
      stroke_polyline(pts, true, p, tolerance, c, mesh);
    });
  }

  // Strokes along a vector network's paths.
  void tessellate_vector_strokes(const NodeSnapshotData& d, const VectorData& v, LocalMesh& mesh,
                                 std::vector<CacheEntry::PaintSpan>& spans) {
    geometry::vector_stroke_paths(v, tolerance, paths);
    tessellate_strokes(d, mesh, spans, [&](const StrokeParams& p, const Color& c) {
      for (std::size_t i = 0; i < paths.size(); ++i)
        stroke_polyline(paths.contour(i), paths.closed[i] != 0, p, tolerance, c, mesh);
    });
  }

  // Each region's loops as fans whose triangles count windings in the
  // stencil.
  void vector_regions(const VectorData& v, std::vector<CacheEntry::Region>& out) {
    if (v.regions.empty()) return;
    geometry::vector_region_loops(v, tolerance, region_loops);
    for (std::size_t ri = 0; ri < region_loops.size(); ++ri) {
      const geometry::Contours& loops = region_loops[ri];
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

  void emit_stencil_fill(const CacheEntry::Region& r, const FillItem& f, const Affine& w, float opacity,
                         std::int32_t clip, const NodeSnapshotData& d) {
    const std::size_t first_mask = out->indices.size();
    emit_vertices(r.fans, w, 1.0f, clip);
    out->commands.push_back({DrawKind::StencilMask, static_cast<std::uint32_t>(first_mask),
                             static_cast<std::uint32_t>(r.fans.indices.size()), clip_group,
                             r.rule == FillRule::EvenOdd ? 1u : 0u});
    if (f.kind != FillItem::Solid) {
      PaintUniforms u = placed_paint(d, f.opacity * opacity, clip);
      set_fill_paint(u, f, d);
      cover_paint(u, r.bounds);
      return;
    }
    // A solid cover: the region's bounds in the fill's colour.
    cover_scratch.clear();
    Color c = f.color;
    c.a *= f.opacity;
    cover_scratch.add(r.bounds.min_x, r.bounds.min_y, c);
    cover_scratch.add(r.bounds.max_x, r.bounds.min_y, c);
    cover_scratch.add(r.bounds.max_x, r.bounds.max_y, c);
    cover_scratch.add(r.bounds.min_x, r.bounds.max_y, c);
    cover_scratch.tri(0, 1, 2);
    cover_scratch.tri(0, 2, 3);
    const std::size_t first_cover = out->indices.size();
    emit_vertices(cover_scratch, w, opacity, clip);
    out->commands.push_back({DrawKind::StencilCover, static_cast<std::uint32_t>(first_cover), 6, clip_group, 0});
  }

  // Paints `u` over the local rectangle `bounds` where the stencil the
  // previous StencilMask drew says inside.
  void cover_paint(PaintUniforms& u, const Rect& bounds) {
    u.cover[0] = static_cast<float>(bounds.min_x), u.cover[1] = static_cast<float>(bounds.min_y);
    u.cover[2] = static_cast<float>(bounds.max_x), u.cover[3] = static_cast<float>(bounds.max_y);
    out->paints.push_back(u);
    out->commands.push_back(
        {DrawKind::StencilPaint, static_cast<std::uint32_t>(out->paints.size() - 1), 1, clip_group, 0});
  }

  // Draws a node's mesh; its painted spans go through the stencil in their
  // place among the plain triangles.
  void emit_painted_mesh(const CacheEntry& entry, const NodeSnapshotData& d, bool with_fills, float opacity,
                         std::int32_t clip) {
    if (entry.spans.empty()) {
      emit_mesh(entry.mesh, place.world, opacity, clip);
      return;
    }
    const auto base = static_cast<std::uint32_t>(out->indices.size());
    emit_vertices(entry.mesh, place.world, opacity, clip);
    std::uint32_t at = 0;
    for (const CacheEntry::PaintSpan& span : entry.spans) {
      if (span.first > at) push_command(DrawKind::Vectors, base + at, span.first - at);
      at = span.first + span.count;
      std::optional<PaintUniforms> u;
      if (span.stroke) {
        std::uint32_t n = 0;
        for_each_stroke(d, [&](const StrokeParams&, const Color&, const GradientData* g, float stroke_opacity) {
          if (n++ != span.ordinal || !g) return;
          u = placed_paint(d, stroke_opacity * opacity, clip);
          set_gradient(*u, *g);
        });
      } else if (with_fills && span.ordinal < fills.size()) {
        u = placed_paint(d, fills[span.ordinal].opacity * opacity, clip);
        set_fill_paint(*u, fills[span.ordinal], d);
      }
      if (!u) continue;  // the cache and the node disagree: draw nothing rather than the stencil colour
      out->commands.push_back({DrawKind::StencilMask, base + span.first, span.count, clip_group, 2});
      cover_paint(*u, span.bounds);
    }
    if (at < entry.mesh.indices.size())
      push_command(DrawKind::Vectors, base + at, static_cast<std::uint32_t>(entry.mesh.indices.size()) - at);
  }

  // A paint record placed like the node where `place` puts it.
  PaintUniforms placed_paint(const NodeSnapshotData& d, float opacity, std::int32_t clip) const {
    const Affine& w = place.world;
    PaintUniforms u{};
    u.size[0] = static_cast<float>(d.width);
    u.size[1] = static_cast<float>(d.height);
    u.opacity = opacity;
    u.col0[0] = static_cast<float>(w.a), u.col0[1] = static_cast<float>(w.b);
    u.col1[0] = static_cast<float>(w.c), u.col1[1] = static_cast<float>(w.d);
    u.translation[0] = static_cast<float>(w.e - cam_x);
    u.translation[1] = static_cast<float>(w.f - cam_y);
    u.clip_idx = clip;
    return u;
  }

  static void set_gradient(PaintUniforms& u, const GradientData& g) {
    u.mode = static_cast<std::int32_t>(PaintMode::Gradient);
    u.sub_kind = static_cast<std::int32_t>(g.kind);
    u.stop_count = static_cast<std::int32_t>(std::min<std::size_t>(g.stops.size(), kMaxGradientStops));
    u.start_uv[0] = g.start[0], u.start_uv[1] = g.start[1];
    u.end_uv[0] = g.end[0], u.end_uv[1] = g.end[1];
    u.width_handle[0] = g.width_handle[0], u.width_handle[1] = g.width_handle[1];
    for (int i = 0; i < u.stop_count; ++i) {
      set4(u.stop_colors[i], g.stops[i].color);
      u.stop_offsets[i] = std::clamp(g.stops[i].offset, 0.0f, 1.0f);
    }
  }

  // A gradient or image fill's paint.
  static void set_fill_paint(PaintUniforms& u, const FillItem& f, const NodeSnapshotData& d) {
    if (f.kind == FillItem::Gradient) {
      set_gradient(u, std::get<fill_kind::Gradient>(f.paint->kind).gradient);
      return;
    }
    const auto& img = std::get<fill_kind::Image>(f.paint->kind).image;
    u.mode = static_cast<std::int32_t>(PaintMode::Image);
    u.sub_kind = img.mode == ImageScaleMode::Tile ? 3 : static_cast<std::int32_t>(img.mode);
    const double rad = img.rotation_deg * 0.01745329238474369;
    u.img_scale_rot[0] = std::max(img.scale, 0.001f);
    u.img_scale_rot[1] = static_cast<float>(std::cos(rad));
    u.img_scale_rot[2] = static_cast<float>(std::sin(rad));
    u.img_scale_rot[3] = d.height > 0 ? static_cast<float>(d.width / d.height) : 1.0f;
    u.img_offset[0] = img.offset_x, u.img_offset[1] = img.offset_y;
    std::copy(img.crop_rect.begin(), img.crop_rect.end(), u.crop_rect);
    u.adjustments[0] = img.adjustments.exposure, u.adjustments[1] = img.adjustments.contrast;
    u.adjustments[2] = img.adjustments.saturation, u.adjustments[3] = img.adjustments.brightness;
  }

  // A gradient or image fill over the node's own box, cut to its shape.
  void paint_quad(std::uint32_t slot, const FillItem& f, float opacity, std::int32_t clip) {
    const NodeSnapshotData& d = doc().node(slot).data;
    PaintUniforms u = placed_paint(d, f.opacity * opacity, clip);
    u.shape_type = std::holds_alternative<node_kind::Ellipse>(d.kind) ? 1 : 0;
    u.param = static_cast<float>(u.shape_type == 0 ? corner_radius(d) : 0.0);
    set_fill_paint(u, f, d);
    out->paints.push_back(u);
    push_command(DrawKind::Paint, static_cast<std::uint32_t>(out->paints.size() - 1), 1);
  }

  // ------------------------------------------------------------ layers

  std::uint32_t push_layer(const LayerRecord& rec, std::uint32_t owner, bool children_only) {
    out->layers.push_back(rec);
    const auto idx = static_cast<std::uint32_t>(out->layers.size() - 1);
    out->commands.push_back({DrawKind::PushLayer, idx, 0, clip_group});
    layers.push_back({owner, children_only, idx});
    return idx;
  }

  // Closes the innermost open layer (the backend pairs PopLayer with the
  // latest open PushLayer).
  void pop_layer() {
    out->commands.push_back({DrawKind::PopLayer, layers.back().record, 0, clip_group});
    layers.pop_back();
  }

  // Closes the layers whose nodes' subtrees end before `slot`. When a mask's
  // layer closes and `slot` is a later sibling (or inside one), the rest of
  // the parent's children draw into a layer that the mask cuts out.
  void close_layers_before(std::uint32_t slot, std::size_t floor = 0) {
    while (layers.size() > floor) {
      const OpenLayer l = layers.back();
      const bool inside = slot != kNoSlot && (l.children_only ? doc().is_ancestor(l.owner, slot)
                                                              : (l.owner == slot || doc().is_ancestor(l.owner, slot)));
      if (inside) return;
      pop_layer();
      if (!out->layers[l.record].keep || slot == kNoSlot) continue;
      const std::uint32_t parent = doc().node(l.owner).parent;
      if (parent != kNoSlot && doc().is_ancestor(parent, slot)) {
        LayerRecord content;
        content.mask_layer = static_cast<std::int32_t>(l.record);
        push_layer(content, parent, true);
      }
    }
  }

  std::uint32_t record_blur(const NodeSnapshotData& d, const Affine& w, double radius, double grow) {
    BlurWork b;
    b.node_width = d.width;
    b.node_height = d.height;
    b.radius = radius;
    Rect r = transformed_box(w, d.width, d.height);
    r.min_x -= grow, r.min_y -= grow, r.max_x += grow, r.max_y += grow;
    b.region = r;
    out->blur_work.push_back(b);
    return static_cast<std::uint32_t>(out->blur_work.size() - 1);
  }

  // Shadows beneath a node, halo of a layer blur.
  void emit_effects(std::uint32_t slot, std::int32_t clip) {
    const Node& n = doc().node(slot);
    const NodeSnapshotData& d = n.data;
    if (!d.appearance) return;
    const Placement& si = place;
    const bool ellipse = std::holds_alternative<node_kind::Ellipse>(d.kind);
    const double radius0 = ellipse ? 0 : corner_radius(d);
    for (const EffectEntry& e : d.appearance->effects) {
      if (!e.visible) continue;
      if (const auto* ds = std::get_if<effect_kind::DropShadow>(&e.kind)) {
        if (!finite_color(ds->color) || !std::isfinite(ds->offset_x) || !std::isfinite(ds->offset_y)) continue;
        const double r = std::isfinite(ds->blur_radius) ? std::max(0.0f, ds->blur_radius) : 0.0;
        const double spread = std::isfinite(ds->spread) ? ds->spread : 0.0;
        auto rect = [&](double grow, double weight) {
          float c[4] = {ds->color.r, ds->color.g, ds->color.b,
                        static_cast<float>(ds->color.a * si.opacity * weight)};
          const double w = std::max(1.0, d.width + 2 * grow), h = std::max(1.0, d.height + 2 * grow);
          const ShapeType type = ellipse ? ShapeType::Ellipse : ShapeType::Rect;
          add_instance(instance(si.world, -grow + ds->offset_x, -grow + ds->offset_y, w, h, c, type,
                                std::max(0.0, radius0 + grow), clip));
        };
        if (r <= 0.5) {
          rect(spread, 1.0);
          continue;
        }
        // Five widening rectangles give the shadow its falloff; the layer
        // they are drawn in is then blurred, so that the shadow is soft
        // while the node above it stays sharp.
        LayerRecord lr;
        lr.blur = static_cast<std::int32_t>(record_blur(d, si.world, r, r + std::fabs(spread) +
                                                        std::max(std::fabs(ds->offset_x), std::fabs(ds->offset_y))));
        push_layer(lr, slot, false);
        static constexpr double kSteps[5][2] = {{0, 0.28}, {0.25, 0.22}, {0.5, 0.16}, {0.75, 0.10}, {1.0, 0.05}};
        for (const auto& s : kSteps) rect(spread + r * s[0], s[1]);
        pop_layer();
      } else if (std::holds_alternative<effect_kind::InnerShadow>(e.kind)) {
        continue;  // drawn over the fills (emit_inner_shadows)
      } else if (const auto* lb = std::get_if<effect_kind::LayerBlur>(&e.kind)) {
        if (!(lb->radius > 0)) continue;
        if (lb->radius > 0.5) {
          collect_fills(d);
          if (!fills.empty() && fills.front().kind == FillItem::Solid) {
            const Color fc = fills.front().color;
            static constexpr double kHalo[3][2] = {{0.35, 0.22}, {0.7, 0.12}, {1.0, 0.05}};
            for (const auto& hstep : kHalo) {
              const double grow = lb->radius * hstep[0];
              float c[4] = {fc.r, fc.g, fc.b, static_cast<float>(fc.a * si.opacity * hstep[1])};
              add_instance(instance(si.world, -grow, -grow, std::max(1.0, d.width + 2 * grow),
                                    std::max(1.0, d.height + 2 * grow), c,
                                    ellipse ? ShapeType::Ellipse : ShapeType::Rect, std::max(0.0, radius0 + grow),
                                    clip));
            }
          }
        }
      } else if (const auto* bb = std::get_if<effect_kind::BackgroundBlur>(&e.kind)) {
        if (!(bb->radius > 0) || !std::isfinite(bb->radius)) continue;
        // What lies beneath, inside the node's shape, is blurred.
        const std::uint32_t blur = record_blur(d, si.world, bb->radius, 0);
        const std::uint32_t mask = shape_mask(slot, 0, 0, 0, clip);
        out->commands.push_back({DrawKind::BackdropBlur, blur, mask, clip_group});
      }
    }
  }

  // A kept layer holding the node's shape in white (its box, rounded or
  // elliptical), moved by (dx, dy) and grown by `grow`.
  std::uint32_t shape_mask(std::uint32_t slot, double dx, double dy, double grow, std::int32_t clip) {
    const NodeSnapshotData& d = doc().node(slot).data;
    const bool ellipse = std::holds_alternative<node_kind::Ellipse>(d.kind);
    LayerRecord mask;
    mask.keep = true;
    const std::uint32_t idx = push_layer(mask, slot, false);
    const double w = d.width + 2 * grow, h = d.height + 2 * grow;
    if (w > 0 && h > 0)
      add_instance(instance(place.world, dx - grow, dy - grow, w, h, kWhite,
                            ellipse ? ShapeType::Ellipse : ShapeType::Rect,
                            ellipse ? 0.0 : std::max(0.0, corner_radius(d) + grow), clip));
    pop_layer();
    return idx;
  }

  // Inner shadows: the shadow colour outside the node's shape moved by the
  // offset and shrunk by the spread, blurred, and kept inside the shape.
  void emit_inner_shadows(std::uint32_t slot, std::int32_t clip) {
    const NodeSnapshotData& d = doc().node(slot).data;
    if (!d.appearance) return;
    const Placement& si = place;
    for (const EffectEntry& e : d.appearance->effects) {
      const auto* is = std::get_if<effect_kind::InnerShadow>(&e.kind);
      if (!e.visible || !is || !finite_color(is->color) || !std::isfinite(is->offset_x) ||
          !std::isfinite(is->offset_y) || !std::isfinite(is->spread) || !std::isfinite(is->blur_radius))
        continue;
      const double r = std::max(0.0f, is->blur_radius);
      const std::uint32_t inside = shape_mask(slot, 0, 0, 0, clip);
      const std::uint32_t hole = shape_mask(slot, is->offset_x, is->offset_y, -is->spread, clip);
      LayerRecord blurred;
      blurred.mask_layer = static_cast<std::int32_t>(inside);
      if (r > 0) blurred.blur = static_cast<std::int32_t>(record_blur(d, si.world, r, r));
      push_layer(blurred, slot, false);
      LayerRecord shadow;
      shadow.mask_layer = static_cast<std::int32_t>(hole);
      shadow.invert_mask = true;
      push_layer(shadow, slot, false);
      const double grow = r + std::fabs(is->spread) + std::max(std::fabs(is->offset_x), std::fabs(is->offset_y));
      const float c[4] = {is->color.r, is->color.g, is->color.b, is->color.a * si.opacity};
      add_instance(instance(si.world, -grow, -grow, d.width + 2 * grow, d.height + 2 * grow, c, ShapeType::Rect, 0,
                            clip));
      pop_layer();
      pop_layer();
    }
  }

  // Opens the layers a node's own look needs (blend mode, layer blur, mask)
  // before its content is drawn.
  void open_node_layers(std::uint32_t slot) {
    const NodeSnapshotData& d = doc().node(slot).data;
    if (d.is_mask) {
      LayerRecord mask;
      mask.keep = true;
      push_layer(mask, slot, false);
      return;
    }
    if (!d.appearance) return;
    double layer_blur = 0;
    for (const EffectEntry& e : d.appearance->effects)
      if (const auto* lb = std::get_if<effect_kind::LayerBlur>(&e.kind); lb && e.visible && lb->radius > 0)
        layer_blur = std::max<double>(layer_blur, lb->radius);
    const bool blend = d.appearance->blend_mode != BlendMode::Normal;
    if (!blend && layer_blur <= 0) return;
    LayerRecord lr;
    lr.blend_mode = static_cast<std::int32_t>(d.appearance->blend_mode);
    if (layer_blur > 0) lr.blur = static_cast<std::int32_t>(record_blur(d, place.world, layer_blur, layer_blur));
    push_layer(lr, slot, false);
  }

  void draw_node(std::uint32_t slot) {
    place = {info[slot].world, info[slot].opacity};
    const std::int32_t clip = clip_for(slot);
    draw_placed(slot, clip);
    if (std::holds_alternative<node_kind::Instance>(doc().node(slot).data.kind)) draw_instance_content(slot, clip);
  }

  // Until instances are resolved with their overrides, an instance shows its
  // main component's layers as they are, in its own box: the component's
  // source node maps onto the instance.
  void draw_instance_content(std::uint32_t inst_slot, std::int32_t inst_clip) {
    constexpr std::uint32_t kMaxInstanceDepth = 8;  // instances inside components inside instances...
    const auto& inst = std::get<node_kind::Instance>(doc().node(inst_slot).data.kind);
    const auto def = doc().components.find(inst.data->component_id);
    if (def == doc().components.end() || instance_depth >= kMaxInstanceDepth) return;
    const std::uint32_t source = doc().find(def->second.source_node);
    if (source == kNoSlot || doc().is_root(source) || !doc().node(source).data.visible) return;
    const Placement outer = place;
    const Affine base = outer.world * resolve(source).world.inverse();
    // A clipping source frame clips to the instance's box (to the outer
    // instance's clip inside nested ones).
    std::int32_t clip = inst_clip;
    const auto* frame = std::get_if<node_kind::Frame>(&doc().node(source).data.kind);
    if (frame && frame->clip_content && instance_depth == 0) {
      if (free_in_group() < kMaxClipDepth) start_clip_group();
      clip = ensure_clip(inst_slot, kMaxClipDepth);
    }
    ++instance_depth;
    const std::size_t layer_floor = layers.size();
    struct Item {
      std::uint32_t slot;
      float opacity;
    };
    std::vector<Item> stack{{source, outer.opacity}};
    while (!stack.empty()) {
      const Item item = stack.back();
      stack.pop_back();
      const Node& n = doc().node(item.slot);
      if (!n.data.visible) continue;
      const float opacity =
          item.opacity * (std::isfinite(n.data.opacity) ? std::clamp(n.data.opacity, 0.0f, 1.0f) : 1.0f);
      close_layers_before(item.slot, layer_floor);
      place = {base * resolve(item.slot).world, opacity};
      draw_placed(item.slot, clip);
      if (std::holds_alternative<node_kind::Instance>(n.data.kind)) draw_instance_content(item.slot, clip);
      for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back({*it, opacity});
    }
    close_layers_before(kNoSlot, layer_floor);
    --instance_depth;
    place = outer;
  }

  // Draws one node where `place` says, its primitives using `clip`.
  void draw_placed(std::uint32_t slot, std::int32_t clip) {
    const NodeSnapshotData& d = doc().node(slot).data;
    const Placement& si = place;
    emit_effects(slot, clip);
    open_node_layers(slot);
    collect_fills(d);
    const bool instanced = instance_filled(d);
    const float opacity = si.opacity;
    if (instanced) {
      const bool ellipse = std::holds_alternative<node_kind::Ellipse>(d.kind);
      const double radius = ellipse ? 0.0 : corner_radius(d);
      for (const FillItem& f : fills) {
        if (f.kind == FillItem::Solid) {
          float c[4] = {f.color.r, f.color.g, f.color.b, f.color.a * f.opacity * opacity};
          add_instance(instance(si.world, 0, 0, d.width, d.height, c,
                                ellipse ? ShapeType::Ellipse : ShapeType::Rect, radius, clip));
        } else {
          paint_quad(slot, f, opacity, clip);
        }
      }
      emit_inner_shadows(slot, clip);
    }
    const bool has_mesh_content = !instanced || d.stroke || d.appearance;
    if (has_mesh_content && (std::holds_alternative<node_kind::Rectangle>(d.kind) ||
                             std::holds_alternative<node_kind::Ellipse>(d.kind) ||
                             std::holds_alternative<node_kind::Frame>(d.kind) ||
                             std::holds_alternative<node_kind::Polygon>(d.kind) ||
                             std::holds_alternative<node_kind::Star>(d.kind) ||
                             std::holds_alternative<node_kind::Line>(d.kind) ||
                             std::holds_alternative<node_kind::Vector>(d.kind))) {
      const CacheEntry& entry = node_mesh(slot, !instanced);
      for (const CacheEntry::Region& r : entry.regions)
        for (const FillItem& f : fills) emit_stencil_fill(r, f, si.world, opacity, clip, d);
      emit_painted_mesh(entry, d, !instanced, opacity, clip);
      if (!instanced) emit_inner_shadows(slot, clip);
    }
  }

  // ------------------------------------------------------------ overlays

  double px(double screen_pixels) const { return screen_pixels / zoom; }

  void outline_node(std::uint32_t slot, const float* color, double width) {
    const Node& n = doc().node(slot);
    if (std::holds_alternative<node_kind::Group>(n.data.kind) || std::holds_alternative<node_kind::BooleanOp>(n.data.kind) ||
        std::holds_alternative<node_kind::Line>(n.data.kind)) {
      const Rect b = doc().world_bounds(slot);
      doc_rect(b.min_x, b.min_y, b.max_x, b.max_y, color, ShapeType::Outline, width);
      return;
    }
    add_instance(instance(resolve(slot).world, 0, 0, n.data.width, n.data.height, color, ShapeType::Outline, width, -1));
  }

  // A resize handle: an 8-pixel white square with a 1-pixel blue edge.
  void handle_at(double x, double y) {
    const double s = px(8);
    doc_rect(x - s / 2, y - s / 2, x + s / 2, y + s / 2, kWhite);
    doc_rect(x - s / 2, y - s / 2, x + s / 2, y + s / 2, kSelectColor, ShapeType::Outline, 1);
  }

  void emit_overlays() {
    const Overlay& ov = *in->overlay;
    const Camera& cam = in->camera;
    const Rect view = cam.visible_rect();
    // Grid: lines every spacing units, doubled until they are 8 pixels apart.
    if (in->options.show_grid && std::isfinite(ov.grid_spacing) && ov.grid_spacing > 0) {
      double step = ov.grid_spacing;
      while (step * zoom < 8) step *= 2;
      const double w = px(1);
      for (double x = std::floor(view.min_x / step) * step; x <= view.max_x; x += step)
        doc_rect(x - w / 2, view.min_y, x + w / 2, view.max_y, kGridColor);
      for (double y = std::floor(view.min_y / step) * step; y <= view.max_y; y += step)
        doc_rect(view.min_x, y - w / 2, view.max_x, y + w / 2, kGridColor);
    }
    if (in->options.show_guides) {
      const double w = px(1);
      for (const CustomGuide& g : in->page->guides) {
        if (!std::isfinite(g.position)) continue;
        if (g.axis == GuideAxis::Vertical)
          doc_rect(g.position - w / 2, view.min_y, g.position + w / 2, view.max_y, kGuideColor);
        else
          doc_rect(view.min_x, g.position - w / 2, view.max_x, g.position + w / 2, kGuideColor);
      }
    }
    // Hover, then selection outlines and handles.
    bool hovered_selected = false;
    for (StableId id : ov.selection) hovered_selected |= id == ov.hovered;
    if (ov.hovered != 0 && !hovered_selected) {
      const std::uint32_t s = doc().find(ov.hovered);
      if (s != kNoSlot && doc().node(s).page == in->page && !doc().is_root(s)) outline_node(s, kHoverColor, 1.5);
    }
    Rect sel{INFINITY, INFINITY, -INFINITY, -INFINITY};
    std::uint32_t single = kNoSlot;
    std::size_t count = 0;
    for (StableId id : ov.selection) {
      const std::uint32_t s = doc().find(id);
      if (s == kNoSlot || doc().node(s).page != in->page || doc().is_root(s)) continue;
      const Rect b = doc().world_bounds(s);
      sel.unite(b);
      single = s;
      ++count;
      if (b.max_x >= view.min_x && b.min_x <= view.max_x && b.max_y >= view.min_y && b.min_y <= view.max_y)
        outline_node(s, kSelectColor, 2);
    }
    if (count > 0 && ov.show_handles && sel.is_finite()) {
      const Node& n = doc().node(single);
      if (count == 1 && !std::holds_alternative<node_kind::Group>(n.data.kind) &&
          !std::holds_alternative<node_kind::Line>(n.data.kind)) {
        // The node's own (possibly rotated) box.
        const Affine w = resolve(single).world;
        const double bw = n.data.width, bh = n.data.height;
        for (int i = 0; i < 8; ++i) {
          static constexpr double kAt[8][2] = {{0, 0}, {0.5, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0.5, 1}, {0, 1}, {0, 0.5}};
          double x, y;
          w.apply(kAt[i][0] * bw, kAt[i][1] * bh, x, y);
          handle_at(x, y);
        }
      } else {
        const double mx = (sel.min_x + sel.max_x) / 2, my = (sel.min_y + sel.max_y) / 2;
        if (count > 1) doc_rect(sel.min_x, sel.min_y, sel.max_x, sel.max_y, kSelectColor, ShapeType::Outline, 1);
        const double xs[3] = {sel.min_x, mx, sel.max_x}, ys[3] = {sel.min_y, my, sel.max_y};
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j)
            if (i != 1 || j != 1) handle_at(xs[i], ys[j]);
      }
    }
    if (ov.marquee && ov.marquee->is_finite()) {
      const Rect& m = *ov.marquee;
      doc_rect(m.min_x, m.min_y, m.max_x, m.max_y, kMarqueeFill);
      doc_rect(m.min_x, m.min_y, m.max_x, m.max_y, kMarqueeEdge, ShapeType::Outline, 1);
    }
    const double sw = px(1.25);
    for (const SnapLineOverlay& l : ov.snap_lines) {
      double a = std::min(l.from, l.to), b = std::max(l.from, l.to);
      if (b - a < 1) {
        const double mid = (a + b) / 2;
        a = mid - 0.5, b = mid + 0.5;
      }
      if (l.axis == 0)
        doc_rect(l.position - sw / 2, a, l.position + sw / 2, b, kSnapColor);
      else
        doc_rect(a, l.position - sw / 2, b, l.position + sw / 2, kSnapColor);
    }
    for (const auto& h : ov.layout_handles) {
      const double lw = px(h.vertical ? 3.5 : 14), lh = px(h.vertical ? 14 : 3.5);
      add_instance(instance(Affine{}, h.x - lw / 2, h.y - lh / 2, lw, lh, kLayoutHandleColor, ShapeType::Rect,
                            px(1.75), -1));
    }
    for (const VertexMarker& m : ov.vertex_markers) {
      const double outer = px(m.smooth ? 7 : 6), inner = outer * 0.65;
      const float* oc = m.selected || m.hovered ? kWhite : kVertexBlue;
      const float* ic = m.hovered && !m.selected ? kVertexHover : (m.selected ? kVertexBlue : kWhite);
      const ShapeType t = m.smooth ? ShapeType::Ellipse : ShapeType::Rect;
      add_instance(instance(Affine{}, m.x - outer / 2, m.y - outer / 2, outer, outer, oc, t, 0, -1));
      add_instance(instance(Affine{}, m.x - inner / 2, m.y - inner / 2, inner, inner, ic, t, 0, -1));
    }
    if (ov.pen_preview.size() >= 2) {
      scratch_mesh.clear();
      std::vector<Pt> pts;
      for (const auto& p : ov.pen_preview) pts.push_back({p[0], p[1]});
      StrokeParams sp;
      sp.width = px(1.5);
      sp.join = StrokeJoin::Round;
      stroke_polyline(pts, false, sp, px(0.25), Color{0.22f, 0.56f, 1.0f, 1.0f}, scratch_mesh);
      emit_mesh(scratch_mesh, Affine{}, 1.0f, -1);
    }
  }

  // ------------------------------------------------------------ culling

  // Walks the visible part of the page once per change of its content.
  void update_page_facts(const Document& d, const Page& page) {
    if (facts.page == &page && facts.version == page.version) return;
    facts.page = &page;
    facts.version = page.version;
    facts.reach = 0;
    facts.masks.clear();
    walk.clear();
    for (std::uint32_t c : d.node(page.root).children) walk.emplace_back(c, 1.0);
    while (!walk.empty()) {
      const auto [slot, parent_scale] = walk.back();
      walk.pop_back();
      const Node& n = d.node(slot);
      if (!n.data.visible) continue;
      const Transform2D& t = n.data.transform;
      const double own = std::fmax(std::fabs(t.scale_x), std::fabs(t.scale_y));
      const double scale = parent_scale * (std::isfinite(own) ? own : 1.0);
      const bool plain = !n.data.appearance && !n.data.stroke && !std::holds_alternative<node_kind::Line>(n.data.kind);
      if (!plain) facts.reach = std::max(facts.reach, geometry::paint_reach(n.data) * scale);
      if (n.data.is_mask) facts.masks[n.parent].push_back(slot);
      for (std::uint32_t c : n.children) walk.emplace_back(c, scale);
    }
    if (!std::isfinite(facts.reach)) facts.reach = 0;
  }

  static bool meets(const Rect& a, const Rect& b, double grow = 0) {
    return a.min_x - grow <= b.max_x && a.max_x + grow >= b.min_x && a.min_y - grow <= b.max_y &&
           a.max_y + grow >= b.min_y;
  }

  // Whether the node's area, grown by `reach` page units, meets the view
  // (touching counts, as in the spatial query).
  bool in_view(std::uint32_t slot, double reach = 0) {
    const Rect r = transformed_rect(resolve(slot).world, node_local_bounds(doc().node(slot).data));
    return meets(r, cull_view, reach);
  }

  // Lists a node for this frame's paint order when it is drawn at all.
  void list(std::uint32_t s) {
    SlotInfo& si = resolve(s);
    if (si.listed || !drawn(si)) return;
    si.listed = true;
    const Node& n = doc().node(s);
    order.push_back(s);
    order_parent.push_back(n.parent);
    order_index.push_back(n.index);
  }

  // Lists the nodes outside the view whose strokes or effects reach into
  // it: the strips around the view as wide as the page's furthest reach are
  // queried, and each node found there is measured by its own.
  void list_reaching_nodes(const SpatialIndex& index) {
    const double r = facts.reach;
    const Rect& v = cull_view;
    band.clear();
    index.query_rect(Rect{v.min_x - r, v.min_y - r, v.max_x + r, v.min_y}, band);
    index.query_rect(Rect{v.min_x - r, v.max_y, v.max_x + r, v.max_y + r}, band);
    index.query_rect(Rect{v.min_x - r, v.min_y, v.min_x, v.max_y}, band);
    index.query_rect(Rect{v.max_x, v.min_y, v.max_x + r, v.max_y}, band);
    std::sort(band.begin(), band.end());
    band.erase(std::unique(band.begin(), band.end()), band.end());
    for (std::uint32_t s : band) {
      const SlotInfo& si = resolve(s);
      if (si.listed || !drawn(si)) continue;
      const Affine& w = si.world;
      const double scale = std::sqrt(std::max(w.a * w.a + w.b * w.b, w.c * w.c + w.d * w.d));
      const double own = geometry::paint_reach(doc().node(s).data) * (std::isfinite(scale) ? scale : 1.0);
      if (own > 0 && in_view(s, own)) list(s);
    }
  }

  // True when a visible mask before the node or one of its ancestors lies
  // out of view: what it masks shows nowhere in view.
  bool masked_out_of_view(std::uint32_t slot) {
    for (std::uint32_t x = slot; doc().node(x).parent != kNoSlot; x = doc().node(x).parent) {
      const auto it = facts.masks.find(doc().node(x).parent);
      if (it == facts.masks.end()) continue;
      for (std::uint32_t m : it->second)
        if (m != x && doc().node(m).index < doc().node(x).index && drawn(resolve(m)) && !in_view(m)) return true;
    }
    return false;
  }

  // ------------------------------------------------------------ the frame

  void build(const SceneInput& input, FrameData& o, FrameStats& st) {
    in = &input;
    out = &o;
    stats = &st;
    ++frame;
    o.clear();
    o.atlas = &atlas;
    const Camera& cam = input.camera;
    cam_x = cam.x;
    cam_y = cam.y;
    zoom = cam.zoom > 0 && std::isfinite(cam.zoom) ? cam.zoom : 1;
    level = lod_level(zoom);
    tolerance = lod_tolerance(level);
    o.viewport_width = cam.viewport_width;
    o.viewport_height = cam.viewport_height;
    o.device_pixel_ratio = input.device_pixel_ratio;
    o.zoom = zoom;
    o.camera_x = cam_x;
    o.camera_y = cam_y;
    std::memset(&o.camera, 0, sizeof(o.camera));
    o.camera.view_proj[0] = static_cast<float>(2 * zoom / cam.viewport_width);
    o.camera.view_proj[5] = static_cast<float>(-2 * zoom / cam.viewport_height);
    o.camera.view_proj[10] = 1;
    o.camera.view_proj[15] = 1;
    o.camera.zoom = static_cast<float>(zoom);
    clip_group = 0;
    ++clip_epoch;
    layers.clear();
    st.visible_nodes = st.culled_nodes = st.rendered_instances = st.draw_calls = st.clip_rect_count = 0;
    st.tessellations = 0;

    show.clear();
    hide.clear();
    if (input.filter) {
      show = input.filter->show;
      hide = input.filter->hide;
      std::sort(show.begin(), show.end());
      std::sort(hide.begin(), hide.end());
    }

    const Document& d = *input.doc;
    const Page& page = *input.page;
    st.total_nodes = static_cast<std::uint32_t>(d.page_node_count(page));
    const auto t0 = Clock::now();
    update_page_facts(d, page);
    // Nodes whose box lies just outside the view may still draw into it.
    cull_view = cam.visible_rect();
    hits.clear();
    const SpatialIndex& index = d.spatial_index(page);
    index.query_rect(cull_view, hits);
    st.spatial_query_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    st.culled_nodes = st.total_nodes - std::min<std::uint32_t>(st.total_nodes, static_cast<std::uint32_t>(hits.size()));

    order.clear();
    order_parent.clear();
    order_index.clear();
    // The index answers in its own order, not the nodes' memory order:
    // fetch a few nodes ahead.
    constexpr std::size_t kAhead = 12;
    for (std::size_t i = 0; i < hits.size(); ++i) {
      if (i + kAhead < hits.size()) {
        const std::uint32_t next = hits[i + kAhead];
        const Node& n = d.node(next);
        __builtin_prefetch(&n.data.opacity);
        __builtin_prefetch(&n.data.transform);
        __builtin_prefetch(&n.data.visible);
        __builtin_prefetch(&n.parent);
        if (next < info.size()) __builtin_prefetch(&info[next]);
      }
      list(hits[i]);
    }
    if (facts.reach > 0) {
      const std::size_t listed = order.size();
      list_reaching_nodes(index);
      st.culled_nodes -= std::min<std::uint32_t>(st.culled_nodes, static_cast<std::uint32_t>(order.size() - listed));
    }
    st.visible_nodes = static_cast<std::uint32_t>(order.size());
    sort_order();
    for (std::uint32_t s : order) {
      if (!facts.masks.empty() && masked_out_of_view(s)) continue;
      close_layers_before(s);
      draw_node(s);
    }
    close_layers_before(kNoSlot);
    if (!input.options.clean && input.overlay) emit_overlays();
    for (const DrawCommand& c : o.commands) {
      if (c.kind == DrawKind::Shapes) st.rendered_instances += c.count;
      if (c.kind != DrawKind::PushLayer && c.kind != DrawKind::PopLayer && c.kind != DrawKind::BackdropBlur)
        st.draw_calls++;
    }
  }

};

SceneBuilder::SceneBuilder() : impl_(std::make_unique<Impl>()) {}
SceneBuilder::~SceneBuilder() = default;
void SceneBuilder::build(const SceneInput& in, FrameData& out, FrameStats& stats) { impl_->build(in, out, stats); }
std::size_t SceneBuilder::cache_size() const { return impl_->cache.size(); }
GlyphAtlas& SceneBuilder::glyph_atlas() { return impl_->atlas; }
void SceneBuilder::clear_cache() { impl_->cache.clear(); }

}  // namespace tavro::render
