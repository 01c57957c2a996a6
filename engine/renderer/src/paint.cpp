/*
 * Turns a node's fills and gradient strokes into paint records and stencil draw commands in the
 * frame output. collect_fills gathers a node's usable fills into a reused list. Painter then draws
 * non-solid fills either as a paint quad over the node's box, or as a stencil mask plus cover,
 * over a vector region or a painted span of a cached mesh. Each paint record is built by
 * placed_paint from ctx.place, so the caller must set the placement first. push_paint appends each
 * record together with its image id, keeping paints and paint_images index-aligned, and the
 * frame's image list holds each asset at most once.
 */
#include "paint.h"

#include <optional>

namespace tavro::render {
namespace {

// A paint record placed like the node where `ctx.place` puts it.
PaintUniforms placed_paint(const SceneContext& ctx, const NodeSnapshotData& d, float opacity, std::int32_t clip) {
  // Copies the world matrix's linear part as two columns, and its translation made relative to the
  // camera, matching the camera-relative vertices that emit_vertices writes.
  const Affine& w = ctx.place.world;
  PaintUniforms u{};
  u.size[0] = static_cast<float>(d.width);
  u.size[1] = static_cast<float>(d.height);
  u.opacity = opacity;
  u.col0[0] = static_cast<float>(w.a), u.col0[1] = static_cast<float>(w.b);
  u.col1[0] = static_cast<float>(w.c), u.col1[1] = static_cast<float>(w.d);
  u.translation[0] = static_cast<float>(w.e - ctx.cam_x);
  u.translation[1] = static_cast<float>(w.f - ctx.cam_y);
  u.clip_idx = clip;
  return u;
}

void set_gradient(PaintUniforms& u, const GradientData& g) {
  u.mode = static_cast<std::int32_t>(PaintMode::Gradient);
  u.sub_kind = static_cast<std::int32_t>(g.kind);
  // Stops beyond kMaxGradientStops are dropped.
  u.stop_count = static_cast<std::int32_t>(std::min<std::size_t>(g.stops.size(), kMaxGradientStops));
  u.start_uv[0] = g.start[0], u.start_uv[1] = g.start[1];
  u.end_uv[0] = g.end[0], u.end_uv[1] = g.end[1];
  u.width_handle[0] = g.width_handle[0], u.width_handle[1] = g.width_handle[1];
  for (int i = 0; i < u.stop_count; ++i) {
    set4(u.stop_colors[i], g.stops[i].color);
    // Offsets are clamped into [0, 1].
    u.stop_offsets[i] = std::clamp(g.stops[i].offset, 0.0f, 1.0f);
  }
}

// A gradient or image fill's paint.
void set_fill_paint(PaintUniforms& u, const FillItem& f, const NodeSnapshotData& d) {
  // Anything that is not a gradient is read as an image fill.
  if (f.kind == FillItem::Gradient) {
    set_gradient(u, std::get<fill_kind::Gradient>(f.paint->kind).gradient);
    return;
  }
  const auto& img = std::get<fill_kind::Image>(f.paint->kind).image;
  u.mode = static_cast<std::int32_t>(PaintMode::Image);
  // Tile maps to sub_kind 3. Other scale modes pass their enum value.
  u.sub_kind = img.mode == ImageScaleMode::Tile ? 3 : static_cast<std::int32_t>(img.mode);
  const double rad = img.rotation_deg * 0.01745329238474369;
  // Scale is floored at 0.001.
  u.img_scale_rot[0] = std::max(img.scale, 0.001f);
  u.img_scale_rot[1] = static_cast<float>(std::cos(rad));
  u.img_scale_rot[2] = static_cast<float>(std::sin(rad));
  // The box's aspect ratio, 1 when height is not positive. For example, 200 by 100 gives 2.
  u.img_scale_rot[3] = d.height > 0 ? static_cast<float>(d.width / d.height) : 1.0f;
  u.img_offset[0] = img.offset_x, u.img_offset[1] = img.offset_y;
  std::copy(img.crop_rect.begin(), img.crop_rect.end(), u.crop_rect);
  u.adjustments[0] = img.adjustments.exposure, u.adjustments[1] = img.adjustments.contrast;
  u.adjustments[2] = img.adjustments.saturation, u.adjustments[3] = img.adjustments.brightness;
}

// The image asset an image fill samples, its pixels listed with the frame
// once; 0 (the white fallback) for other fills, for an asset the document
// lacks and for one that does not decode.
std::uint64_t sampled_image(SceneContext& ctx, const FillItem* f) {
  // Returns 0 with no fill, a non-image fill, or no image source in the input.
  if (!f || f->kind != FillItem::Image || !ctx.in->images) return 0;
  const std::uint64_t id = std::get<fill_kind::Image>(f->paint->kind).image.asset_id;
  // An asset already listed this frame returns its id without decoding again.
  for (const auto& listed : ctx.out->images)
    if (listed.first == id) return id;
  // A null result from the image source, for a missing or undecodable asset, gives 0.
  std::shared_ptr<const media::DecodedImage> pixels = ctx.in->images->get(ctx.doc().assets, id);
  if (!pixels) return 0;
  ctx.out->images.emplace_back(id, std::move(pixels));
  return id;
}

// Adds the paint record (with the image it samples); returns its index.
std::uint32_t push_paint(SceneContext& ctx, const PaintUniforms& u, const FillItem* f) {
  // The image id is pushed before the record, so paint_images[i] always belongs to paints[i].
  ctx.out->paint_images.push_back(sampled_image(ctx, f));
  ctx.out->paints.push_back(u);
  return static_cast<std::uint32_t>(ctx.out->paints.size() - 1);
}

// Paints `u` over the local rectangle `bounds` where the stencil the
// previous StencilMask drew says inside.
void cover_paint(SceneContext& ctx, PaintUniforms& u, const Rect& bounds, const FillItem* f) {
  // The cover rectangle is in node-local units, and placed_paint's matrix maps it to the screen.
  u.cover[0] = static_cast<float>(bounds.min_x), u.cover[1] = static_cast<float>(bounds.min_y);
  u.cover[2] = static_cast<float>(bounds.max_x), u.cover[3] = static_cast<float>(bounds.max_y);
  // For paint commands, `first` carries the paint index and the count is 1.
  ctx.push_raw(DrawKind::StencilPaint, push_paint(ctx, u, f), 1);
}

}  // namespace

// With an appearance, keeps each visible fill in order. Opacity is clamped to [0, 1], with
// non-finite values becoming 1, and solids with non-finite colours are dropped. Without one, reads
// at most one solid from the node kind's own fill.
void collect_fills(const NodeSnapshotData& d, std::vector<FillItem>& fills) {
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
  // Rectangles and ellipses always carry a fill. Frames and path-like kinds may lack one, and
  // other kinds have none.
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
  // Legacy fills have no FillPaint pointer and full fill opacity.
  if (c && finite_color(*c)) fills.push_back({FillItem::Solid, *c, nullptr, 1.0f});
}

void Painter::stencil_fill(SceneContext& ctx, const CacheEntry::Region& r, const FillItem& f, float opacity,
                           std::int32_t clip, const NodeSnapshotData& d) {
  const Affine& w = ctx.place.world;
  // Indices are recorded before emitting so the mask command covers exactly the region's fans.
  const std::size_t first_mask = ctx.out->indices.size();
  ctx.emit_vertices(r.fans, w, 1.0f, clip);
  // Fill rule 1 marks even-odd, 0 non-zero.
  ctx.push_raw(DrawKind::StencilMask, static_cast<std::uint32_t>(first_mask),
               static_cast<std::uint32_t>(r.fans.indices.size()), r.rule == FillRule::EvenOdd ? 1u : 0u);
  if (f.kind != FillItem::Solid) {
    // Gradient and image fills cover with a paint record whose opacity is the fill's opacity times
    // the node's.
    PaintUniforms u = placed_paint(ctx, d, f.opacity * opacity, clip);
    set_fill_paint(u, f, d);
    cover_paint(ctx, u, r.bounds, &f);
    return;
  }
  // A solid cover: the region's bounds in the fill's colour.
  cover_.clear();
  Color c = f.color;
  // Solid covers take the fill's opacity in the colour here, and the node's opacity in
  // emit_vertices.
  c.a *= f.opacity;
  cover_.add(r.bounds.min_x, r.bounds.min_y, c);
  cover_.add(r.bounds.max_x, r.bounds.min_y, c);
  cover_.add(r.bounds.max_x, r.bounds.max_y, c);
  cover_.add(r.bounds.min_x, r.bounds.max_y, c);
  // Two triangles, 0-1-2 and 0-2-3, over the four corners.
  cover_.tri(0, 1, 2);
  cover_.tri(0, 2, 3);
  const std::size_t first_cover = ctx.out->indices.size();
  ctx.emit_vertices(cover_, w, opacity, clip);
  ctx.push_raw(DrawKind::StencilCover, static_cast<std::uint32_t>(first_cover), 6);
}

void Painter::painted_mesh(SceneContext& ctx, const CacheEntry& entry, const NodeSnapshotData& d,
                           const std::vector<FillItem>& fills, bool with_fills, float opacity, std::int32_t clip) {
  // Without painted spans, the whole mesh is one plain vectors draw.
  if (entry.spans.empty()) {
    ctx.emit_mesh(entry.mesh, ctx.place.world, opacity, clip);
    return;
  }
  // Span offsets are mesh-relative, so base rebases them into the frame's index list.
  const auto base = static_cast<std::uint32_t>(ctx.out->indices.size());
  ctx.emit_vertices(entry.mesh, ctx.place.world, opacity, clip);
  std::uint32_t at = 0;
  for (const CacheEntry::PaintSpan& span : entry.spans) {
    // Plain triangles between the previous span and this one keep their draw order.
    if (span.first > at) ctx.push_command(DrawKind::Vectors, base + at, span.first - at);
    // For example, a span at 12 with count 30 moves `at` to 42.
    at = span.first + span.count;
    std::optional<PaintUniforms> u;
    const FillItem* fill = nullptr;
    if (span.stroke) {
      std::uint32_t n = 0;
      // Counts painted strokes, and only the ordinal-th one with a gradient gives a paint.
      for_each_painted_stroke(d, [&](const StrokeParams&, const Color&, const GradientData* g, float stroke_opacity) {
        if (n++ != span.ordinal || !g) return;
        u = placed_paint(ctx, d, stroke_opacity * opacity, clip);
        set_gradient(*u, *g);
      });
    } else if (with_fills && span.ordinal < fills.size()) {
      u = placed_paint(ctx, d, fills[span.ordinal].opacity * opacity, clip);
      fill = &fills[span.ordinal];
      set_fill_paint(*u, *fill, d);
    }
    if (!u) continue;  // the cache and the node disagree: draw nothing rather than the stencil colour
    // Spans use fill rule 2 for their mask.
    ctx.push_raw(DrawKind::StencilMask, base + span.first, span.count, 2);
    cover_paint(ctx, *u, span.bounds, fill);
  }
  // Draws any triangles after the last span.
  if (at < entry.mesh.indices.size())
    ctx.push_command(DrawKind::Vectors, base + at, static_cast<std::uint32_t>(entry.mesh.indices.size()) - at);
}

void Painter::paint_quad(SceneContext& ctx, const NodeSnapshotData& d, const FillItem& f, float opacity,
                         std::int32_t clip) {
  PaintUniforms u = placed_paint(ctx, d, f.opacity * opacity, clip);
  // Ellipses use shape type 1 and no radius. Every other node is a rectangle with its corner
  // radius.
  u.shape_type = std::holds_alternative<node_kind::Ellipse>(d.kind) ? 1 : 0;
  u.param = static_cast<float>(u.shape_type == 0 ? corner_radius(d) : 0.0);
  set_fill_paint(u, f, d);
  ctx.push_command(DrawKind::Paint, push_paint(ctx, u, &f), 1);
}

}  // namespace tavro::render
