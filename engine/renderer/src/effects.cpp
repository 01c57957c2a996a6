/*
 * Turns a node's effects into frame records: each layer goes into the frame's layer list with a
 * PushLayer draw and is later closed by a PopLayer draw that carries the same record index, while
 * open_ tracks which node's subtree each open layer holds. The caller opens a node's layers
 * through open_node_layers before its content and closes them through close_layers_before once a
 * later slot lies outside that subtree. Blurs are recorded as BlurWork entries that layers or
 * BackdropBlur draws refer to by index. Shape masks are kept layers that other layers name as
 * mask_layer.
 */
#include "effects.h"

#include <cmath>

namespace tavro::render {
namespace {

constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Returns the new BlurWork's index. Its region is the node's transformed box grown by `grow` on
// every side, so that blurred colour spreading past the node is kept.
std::uint32_t record_blur(SceneContext& ctx, const NodeSnapshotData& d, const Affine& w, double radius, double grow) {
  BlurWork b;
  b.node_width = d.width;
  b.node_height = d.height;
  b.radius = radius;
  Rect r = transformed_box(w, d.width, d.height);
  r.min_x -= grow, r.min_y -= grow, r.max_x += grow, r.max_y += grow;
  b.region = r;
  ctx.out->blur_work.push_back(b);
  return static_cast<std::uint32_t>(ctx.out->blur_work.size() - 1);
}

}  // namespace

// Returns the layer's index in the frame's layers, which is also the index that later PopLayer
// draws and mask_layer fields refer to.
std::uint32_t Effects::push_layer(SceneContext& ctx, const LayerRecord& rec, std::uint32_t owner, bool children_only) {
  ctx.out->layers.push_back(rec);
  const auto idx = static_cast<std::uint32_t>(ctx.out->layers.size() - 1);
  ctx.push_raw(DrawKind::PushLayer, idx, 0);
  open_.push_back({owner, children_only, idx});
  return idx;
}

// Closes the innermost open layer (the backend pairs PopLayer with the
// latest open PushLayer).
void Effects::pop_layer(SceneContext& ctx) {
  // open_ must not be empty here: back() on an empty vector is undefined.
  ctx.push_raw(DrawKind::PopLayer, open_.back().record, 0);
  open_.pop_back();
}

// Pops from the innermost layer outward and stops at the first layer whose subtree still holds
// `slot`. Layers beneath it were opened earlier, for outer nodes, so they are left open too.
void Effects::close_open_layers(SceneContext& ctx, std::uint32_t slot, std::size_t floor) {
  const Document& doc = ctx.doc();
  while (open_.size() > floor) {
    const OpenLayer l = open_.back();
    // A children_only layer holds only strict descendants of its owner. Any other layer also holds
    // the owner itself.
    const bool inside = slot != kNoSlot && (l.children_only ? doc.is_ancestor(l.owner, slot)
                                                            : (l.owner == slot || doc.is_ancestor(l.owner, slot)));
    if (inside) return;
    pop_layer(ctx);
    // Only kept (mask) layers lead to a content layer. With kNoSlot, every layer above `floor` is
    // simply popped.
    if (!ctx.out->layers[l.record].keep || slot == kNoSlot) continue;
    const std::uint32_t parent = doc.node(l.owner).parent;
    // The owner's later siblings draw into a content layer masked by this mask. The next pass of
    // the loop finds `slot` inside that new layer and stops there.
    if (parent != kNoSlot && doc.is_ancestor(parent, slot)) {
      LayerRecord content;
      content.mask_layer = static_cast<std::int32_t>(l.record);
      push_layer(ctx, content, parent, true);
    }
  }
}

void Effects::beneath(SceneContext& ctx, std::uint32_t slot, std::int32_t clip) {
  const NodeSnapshotData& d = ctx.doc().node(slot).data;
  if (!d.appearance) return;
  const Placement& si = ctx.place;
  const bool ellipse = std::holds_alternative<node_kind::Ellipse>(d.kind);
  // Ellipses take no corner radius. Every grown rectangle below widens the rounding by its growth,
  // so the outline keeps its shape.
  const double radius0 = ellipse ? 0 : corner_radius(d);
  for (const EffectEntry& e : d.appearance->effects) {
    if (!e.visible) continue;
    if (const auto* ds = std::get_if<effect_kind::DropShadow>(&e.kind)) {
      if (!finite_color(ds->color) || !std::isfinite(ds->offset_x) || !std::isfinite(ds->offset_y)) continue;
      // A blur radius that is NaN or negative counts as 0, which draws the shadow as one sharp
      // rectangle.
      const double r = std::isfinite(ds->blur_radius) ? std::max(0.0f, ds->blur_radius) : 0.0;
      const double spread = std::isfinite(ds->spread) ? ds->spread : 0.0;
      auto rect = [&](double grow, double weight) {
        float c[4] = {ds->color.r, ds->color.g, ds->color.b, static_cast<float>(ds->color.a * si.opacity * weight)};
        // Widths and heights are held to at least 1, so a negative spread never makes a rectangle
        // vanish or flip.
        const double w = std::max(1.0, d.width + 2 * grow), h = std::max(1.0, d.height + 2 * grow);
        const ShapeType type = ellipse ? ShapeType::Ellipse : ShapeType::Rect;
        ctx.add_instance(ctx.instance(si.world, -grow + ds->offset_x, -grow + ds->offset_y, w, h, c, type,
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
      // The blur region is grown by the radius plus the spread and the larger offset, so it covers
      // the shadow wherever it has moved.
      lr.blur = static_cast<std::int32_t>(record_blur(
          ctx, d, si.world, r, r + std::fabs(spread) + std::max(std::fabs(ds->offset_x), std::fabs(ds->offset_y))));
      push_layer(ctx, lr, slot, false);
      // Each pair is (fraction of the radius added to the spread, alpha weight). With r = 8 and
      // spread 2, the rectangles grow by 2, 4, 6, 8 and 10 with alphas 0.28 down to 0.05, and they
      // stack into a falloff.
      static constexpr double kSteps[5][2] = {{0, 0.28}, {0.25, 0.22}, {0.5, 0.16}, {0.75, 0.10}, {1.0, 0.05}};
      for (const auto& s : kSteps) rect(spread + r * s[0], s[1]);
      pop_layer(ctx);
    } else if (std::holds_alternative<effect_kind::InnerShadow>(e.kind)) {
      continue;  // drawn over the fills (inner_shadows)
    } else if (const auto* lb = std::get_if<effect_kind::LayerBlur>(&e.kind)) {
      // Written as !(radius > 0) so that a NaN radius is skipped too.
      if (!(lb->radius > 0)) continue;
      if (lb->radius > 0.5) {
        collect_fills(d, fills_);
        // A halo is drawn only when the first fill is solid, in that fill's colour and at 35%, 70%
        // and 100% of the radius.
        if (!fills_.empty() && fills_.front().kind == FillItem::Solid) {
          const Color fc = fills_.front().color;
          static constexpr double kHalo[3][2] = {{0.35, 0.22}, {0.7, 0.12}, {1.0, 0.05}};
          for (const auto& hstep : kHalo) {
            const double grow = lb->radius * hstep[0];
            float c[4] = {fc.r, fc.g, fc.b, static_cast<float>(fc.a * si.opacity * hstep[1])};
            ctx.add_instance(ctx.instance(
                si.world, -grow, -grow, std::max(1.0, d.width + 2 * grow), std::max(1.0, d.height + 2 * grow), c,
                ellipse ? ShapeType::Ellipse : ShapeType::Rect, std::max(0.0, radius0 + grow), clip));
          }
        }
      }
    } else if (const auto* bb = std::get_if<effect_kind::BackgroundBlur>(&e.kind)) {
      if (!(bb->radius > 0) || !std::isfinite(bb->radius)) continue;
      // What lies beneath, inside the node's shape, is blurred.
      const std::uint32_t blur = record_blur(ctx, d, si.world, bb->radius, 0);
      // The mask layer is emitted before the BackdropBlur draw that names it by index, together
      // with the blur's index.
      const std::uint32_t mask = shape_mask(ctx, slot, 0, 0, 0, clip);
      ctx.push_raw(DrawKind::BackdropBlur, blur, mask);
    }
  }
}

std::uint32_t Effects::shape_mask(SceneContext& ctx, std::uint32_t slot, double dx, double dy, double grow,
                                  std::int32_t clip) {
  const NodeSnapshotData& d = ctx.doc().node(slot).data;
  const bool ellipse = std::holds_alternative<node_kind::Ellipse>(d.kind);
  LayerRecord mask;
  mask.keep = true;
  const std::uint32_t idx = push_layer(ctx, mask, slot, false);
  // When a negative grow shrinks the shape to nothing, the layer stays empty, so nothing passes
  // the mask.
  const double w = d.width + 2 * grow, h = d.height + 2 * grow;
  if (w > 0 && h > 0)
    ctx.add_instance(ctx.instance(ctx.place.world, dx - grow, dy - grow, w, h, kWhite,
                                  ellipse ? ShapeType::Ellipse : ShapeType::Rect,
                                  ellipse ? 0.0 : std::max(0.0, corner_radius(d) + grow), clip));
  pop_layer(ctx);
  return idx;
}

// The shadow colour outside the node's shape moved by the offset and shrunk
// by the spread, blurred, and kept inside the shape.
void Effects::inner_shadows(SceneContext& ctx, std::uint32_t slot, std::int32_t clip) {
  const NodeSnapshotData& d = ctx.doc().node(slot).data;
  if (!d.appearance) return;
  const Placement& si = ctx.place;
  for (const EffectEntry& e : d.appearance->effects) {
    const auto* is = std::get_if<effect_kind::InnerShadow>(&e.kind);
    if (!e.visible || !is || !finite_color(is->color) || !std::isfinite(is->offset_x) || !std::isfinite(is->offset_y) ||
        !std::isfinite(is->spread) || !std::isfinite(is->blur_radius))
      continue;
    const double r = std::max(0.0f, is->blur_radius);
    const std::uint32_t inside = shape_mask(ctx, slot, 0, 0, 0, clip);
    // The hole is the shape moved by the offset and shrunk by the spread. For a 100 x 50 node with
    // offset (4, 4) and spread 2 it is 96 x 46 at (6, 6).
    const std::uint32_t hole = shape_mask(ctx, slot, is->offset_x, is->offset_y, -is->spread, clip);
    LayerRecord blurred;
    // The outer layer blurs its content and then keeps only what lies inside the shape. The inner
    // layer keeps what lies outside the hole.
    blurred.mask_layer = static_cast<std::int32_t>(inside);
    if (r > 0) blurred.blur = static_cast<std::int32_t>(record_blur(ctx, d, si.world, r, r));
    push_layer(ctx, blurred, slot, false);
    LayerRecord shadow;
    shadow.mask_layer = static_cast<std::int32_t>(hole);
    shadow.invert_mask = true;
    push_layer(ctx, shadow, slot, false);
    // The colour rectangle is grown far enough to cover every part of the shape that the moved
    // hole no longer covers, including after blurring.
    const double grow = r + std::fabs(is->spread) + std::max(std::fabs(is->offset_x), std::fabs(is->offset_y));
    const float c[4] = {is->color.r, is->color.g, is->color.b, is->color.a * si.opacity};
    ctx.add_instance(
        ctx.instance(si.world, -grow, -grow, d.width + 2 * grow, d.height + 2 * grow, c, ShapeType::Rect, 0, clip));
    // The two pops close the layers in reverse order: first the inverted-hole layer, then the
    // blurred layer.
    pop_layer(ctx);
    pop_layer(ctx);
  }
}

void Effects::open_node_layers(SceneContext& ctx, std::uint32_t slot) {
  const NodeSnapshotData& d = ctx.doc().node(slot).data;
  // A mask node's own content is drawn into a kept layer. When that layer closes, the node's later
  // siblings are cut out by it.
  if (d.is_mask) {
    LayerRecord mask;
    mask.keep = true;
    push_layer(ctx, mask, slot, false);
    return;
  }
  if (!d.appearance) return;
  double layer_blur = 0;
  // The largest radius among the visible layer blurs is the one used, and one layer serves all of
  // them.
  for (const EffectEntry& e : d.appearance->effects)
    if (const auto* lb = std::get_if<effect_kind::LayerBlur>(&e.kind); lb && e.visible && lb->radius > 0)
      layer_blur = std::max<double>(layer_blur, lb->radius);
  const bool blend = d.appearance->blend_mode != BlendMode::Normal;
  // Without a blend mode or a layer blur, no layer is opened and the node draws straight into the
  // layer that is already open.
  if (!blend && layer_blur <= 0) return;
  LayerRecord lr;
  lr.blend_mode = static_cast<std::int32_t>(d.appearance->blend_mode);
  if (layer_blur > 0) lr.blur = static_cast<std::int32_t>(record_blur(ctx, d, ctx.place.world, layer_blur, layer_blur));
  push_layer(ctx, lr, slot, false);
}

}  // namespace tavro::render
