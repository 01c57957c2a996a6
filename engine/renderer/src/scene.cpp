// The scene builder sequences one frame: the culler lists what to draw in
// paint order, each node is drawn (effects beneath, layers, fills, cached
// mesh, inner shadows), then the overlays.
#include "tavro/renderer/scene.h"

#include <algorithm>
#include <cmath>

#include "culling.h"
#include "effects.h"
#include "mesh_cache.h"
#include "overlays.h"
#include "paint.h"
#include "scene_context.h"
#include "text_paint.h"

namespace tavro::render {

// Written with `!(zoom >= 0.25)` so NaN also lands on level 0. For example, zoom 1 gives level 2.
int lod_level(double zoom) {
  if (!(zoom >= 0.25)) return 0;
  if (zoom < 0.75) return 1;
  if (zoom < 2.5) return 2;
  if (zoom < 8) return 3;
  return 4;
}

double lod_tolerance(int level) {
  static constexpr double kTol[5] = {1.0, 0.5, 0.3, 0.1, 0.03};
  // Out-of-range levels are clamped into the table. For example, level 2 gives tolerance 0.3.
  return kTol[std::clamp(level, 0, 4)];
}

struct SceneBuilder::Impl {
  SceneContext ctx;
  Culler culler;
  MeshCache meshes;
  Painter painter;
  Effects effects;
  Overlays overlays;
  GlyphAtlas atlas;
  TextPainter text;
  // Reused for each node so the list's storage is kept between nodes.
  std::vector<FillItem> fills;  // of the node being drawn
  // How many instance contents are being drawn inside one another.
  std::uint32_t instance_depth = 0;

  const Document& doc() const { return ctx.doc(); }

  void build(const SceneInput& input, FrameData& o, FrameStats& st) {
    o.clear();
    // The frame output points at the builder's own glyph atlas.
    o.atlas = &atlas;
    ctx.begin(input, o, st);
    effects.begin();
    // The culler gives slots in paint order. Layers opened by earlier nodes are closed before the
    // next node when its position requires it.
    for (std::uint32_t s : culler.run(ctx)) {
      if (culler.masked_out_of_view(ctx, s)) continue;
      effects.close_layers_before(ctx, s);
      draw_node(s);
    }
    // Closes every layer still open after the last node.
    effects.close_layers_before(ctx, kNoSlot);
    // Clean mode and inputs without an overlay skip the overlays.
    if (!input.options.clean && input.overlay) overlays.emit(ctx);
    for (const DrawCommand& c : o.commands) {
      // Shape commands count their instances. Layer pushes and pops and backdrop blurs are not
      // counted as draw calls.
      if (c.kind == DrawKind::Shapes) st.rendered_instances += c.count;
      if (c.kind != DrawKind::PushLayer && c.kind != DrawKind::PopLayer && c.kind != DrawKind::BackdropBlur)
        st.draw_calls++;
    }
  }

  void draw_node(std::uint32_t slot) {
    const SlotInfo& si = ctx.info(slot);
    // Placement comes from the node's resolved world matrix and inherited opacity.
    ctx.place = {si.world, si.opacity};
    const std::int32_t clip = ctx.clip_for(slot);
    draw_placed(slot, clip);
    // An instance draws its own fills first, then its component's content over them.
    if (std::holds_alternative<node_kind::Instance>(doc().node(slot).data.kind)) draw_instance_content(slot, clip);
  }

  // Until instances are resolved with their overrides, an instance shows its
  // main component's layers as they are, in its own box: the component's
  // source node maps onto the instance.
  void draw_instance_content(std::uint32_t inst_slot, std::int32_t inst_clip) {
    // Caps nesting so instances that contain themselves through components stop.
    constexpr std::uint32_t kMaxInstanceDepth = 8;  // instances inside components inside instances...
    const auto& inst = std::get<node_kind::Instance>(doc().node(inst_slot).data.kind);
    const auto def = doc().components.find(inst.data->component_id);
    if (def == doc().components.end() || instance_depth >= kMaxInstanceDepth) return;
    const std::uint32_t source = doc().find(def->second.source_node);
    // A missing, root or hidden source draws nothing.
    if (source == kNoSlot || doc().is_root(source) || !doc().node(source).data.visible) return;
    const Placement outer = ctx.place;
    // base times the source's world equals the instance's world. For example, a source at (100, 0)
    // and an instance at (300, 50) give a base shifting by (200, 50).
    const Affine base = outer.world * ctx.resolve(source).world.inverse();
    // A clipping source frame clips to the instance's box (to the outer
    // instance's clip inside nested ones).
    std::int32_t clip = inst_clip;
    const auto* frame = std::get_if<node_kind::Frame>(&doc().node(source).data.kind);
    // Only the outermost instance adds its own clip. Nested ones keep the clip they were given.
    if (frame && frame->clip_content && instance_depth == 0) {
      ctx.reserve_clip_chain();
      clip = ctx.ensure_clip(inst_slot, kMaxClipDepth);
    }
    ++instance_depth;
    // Layers opened inside this content are closed only down to this floor, leaving outer layers
    // open.
    const std::size_t layer_floor = effects.open_layers();
    struct Item {
      std::uint32_t slot;
      float opacity;
    };
    // A depth-first walk from the source, carrying the opacity multiplied along each path.
    std::vector<Item> stack{{source, outer.opacity}};
    while (!stack.empty()) {
      const Item item = stack.back();
      stack.pop_back();
      const Node& n = doc().node(item.slot);
      if (!n.data.visible) continue;
      const float opacity = item.opacity *
                            (std::isfinite(n.data.opacity) ? std::clamp(n.data.opacity, 0.0f, 1.0f) : 1.0f);
      effects.close_layers_before(ctx, item.slot, layer_floor);
      ctx.place = {base * ctx.resolve(item.slot).world, opacity};
      draw_placed(item.slot, clip);
      if (std::holds_alternative<node_kind::Instance>(n.data.kind)) draw_instance_content(item.slot, clip);
      // Children are pushed in reverse so the first child is popped first, drawing in document
      // order.
      for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back({*it, opacity});
    }
    effects.close_layers_before(ctx, kNoSlot, layer_floor);
    --instance_depth;
    // Restores the instance's placement for the caller.
    ctx.place = outer;
  }

  // Draws one node where `ctx.place` says, its primitives using `clip`.
  void draw_placed(std::uint32_t slot, std::int32_t clip) {
    const NodeSnapshotData& d = doc().node(slot).data;
    const Placement& si = ctx.place;
    // Effects and layers come from a node's appearance (or its being a mask).
    if (d.appearance) effects.beneath(ctx, slot, clip);
    if (d.appearance || d.is_mask) effects.open_node_layers(ctx, slot);
    collect_fills(d, fills);
    // Instanced nodes draw each fill as a shape instance or a paint quad over their box.
    const bool instanced = instance_filled(d);
    const float opacity = si.opacity;
    if (instanced) {
      const bool ellipse = std::holds_alternative<node_kind::Ellipse>(d.kind);
      const double radius = ellipse ? 0.0 : corner_radius(d);
      for (const FillItem& f : fills) {
        if (f.kind == FillItem::Solid) {
          // Alpha combines colour, fill opacity and node opacity.
          float c[4] = {f.color.r, f.color.g, f.color.b, f.color.a * f.opacity * opacity};
          ctx.add_instance(ctx.instance(si.world, 0, 0, d.width, d.height, c,
                                        ellipse ? ShapeType::Ellipse : ShapeType::Rect, radius, clip));
        } else {
          painter.paint_quad(ctx, d, f, opacity, clip);
        }
      }
      if (d.appearance) effects.inner_shadows(ctx, slot, clip);
    }
    // The mesh path runs for non-instanced nodes, or for instanced ones with strokes or an
    // appearance.
    const bool has_mesh_content = !instanced || d.stroke || d.appearance;
    if (has_mesh_content && has_mesh_kind(d)) {
      // Fills are tessellated into the mesh only when they were not drawn as instances.
      const CacheEntry& entry = meshes.get(ctx, slot, fills, !instanced);
      for (const CacheEntry::Region& r : entry.regions)
        for (const FillItem& f : fills) painter.stencil_fill(ctx, r, f, opacity, clip, d);
      painter.painted_mesh(ctx, entry, d, fills, !instanced, opacity, clip);
      if (!instanced && d.appearance) effects.inner_shadows(ctx, slot, clip);
    }
    if (std::holds_alternative<node_kind::Text>(d.kind)) text.draw(ctx, atlas, slot, clip);
  }
};

SceneBuilder::SceneBuilder() : impl_(std::make_unique<Impl>()) {}
SceneBuilder::~SceneBuilder() = default;
void SceneBuilder::build(const SceneInput& in, FrameData& out, FrameStats& stats) { impl_->build(in, out, stats); }
std::size_t SceneBuilder::cache_size() const { return impl_->meshes.size(); }
GlyphAtlas& SceneBuilder::glyph_atlas() { return impl_->atlas; }
void SceneBuilder::clear_cache() { impl_->meshes.clear(); }

}  // namespace tavro::render
