/*
 * Turns a text node's cached layout into instances. For each glyph run with visible colour, it
 * looks each glyph up in the atlas at the run's raster size, rasterising and adding it on a miss.
 * It then emits a glyph instance scaled from atlas pixels back to layout units. Underlines and
 * strikethroughs become rectangles. `bitmap_` is reused by each rasterisation.
 */
#include "text_paint.h"

#include <algorithm>
#include <cmath>

#include "tavro/text/layout_cache.h"

namespace tavro::render {

void TextPainter::draw(SceneContext& ctx, GlyphAtlas& atlas, std::uint32_t slot, std::int32_t clip) {
  const SceneInput& in = *ctx.in;
  if (!in.fonts || !in.text_layouts) return;
  const NodeSnapshotData& d = ctx.doc().node(slot).data;
  const auto* kind = std::get_if<node_kind::Text>(&d.kind);
  if (!kind) return;
  const text::TextLayout& layout = in.text_layouts->get(d.stable_id, *kind->data, d.width, d.height, *in.fonts);
  const Affine& w = ctx.place.world;
  const float opacity = ctx.place.opacity;
  for (const text::LineLayout& line : layout.lines) {
    for (const text::GlyphRun& run : line.runs) {
      const float color[4] = {run.color.r, run.color.g, run.color.b, run.color.a * opacity};
      // Written as a negated comparison so that a NaN alpha is skipped too.
      if (!(color[3] > 0)) continue;
      if (run.has_font) {
        const double raster = glyph_raster_size(ctx.zoom, run.font_size, in.device_pixel_ratio);
        const std::uint16_t size_key = glyph_size_key(raster);
        // For example, raster 32 for font size 16 gives k = 2, so a glyph 10 atlas pixels wide
        // spans 5 units. The floor of 1 avoids dividing by a zero font size.
        const double k = raster / std::max<double>(run.font_size, 1.0);  // atlas pixels per unit
        for (const text::PositionedGlyph& g : run.glyphs) {
          const GlyphKey key{run.font, g.glyph, size_key};
          const GlyphAtlas::Slot* placed = atlas.find(key);
          std::optional<GlyphAtlas::Slot> added;
          if (!placed) {
            if (in.fonts->rasterize(run.font, g.glyph, raster, bitmap_))
              added = atlas.add(key, bitmap_.width, bitmap_.height, bitmap_.coverage, bitmap_.left, bitmap_.top);
            // A glyph without coverage, or one even the empty atlas cannot
            // hold, is remembered as drawing nothing.
            if (!added) added = atlas.add(key, 0, 0, {}, 0, 0);
            placed = &*added;
          }
          // Null only if both adds failed; empty slots draw nothing.
          if (!placed || placed->empty()) continue;
          ShapeInstance s = ctx.instance(w, g.x + placed->left / k, g.y - placed->top / k, placed->width / k,
                                         placed->height / k, color, ShapeType::Glyph, 0, clip);
          placed->uv(s.uv_rect);
          ctx.add_instance(s);
        }
      }
      if (run.width > 0 && (run.underline || run.strikethrough)) {
        const double size = run.font_size;
        double thickness = std::max(0.07 * size, 1.0);
        // max() returns NaN for a NaN size, so this catches it.
        if (!std::isfinite(thickness)) thickness = 1;
        // Underlines sit 0.12 size below the baseline; strikethroughs sit 0.28 size above it.
        if (run.underline)
          ctx.add_instance(ctx.instance(w, run.x, run.baseline + 0.12 * size, run.width, thickness, color,
                                        ShapeType::Rect, 0, clip));
        if (run.strikethrough)
          ctx.add_instance(ctx.instance(w, run.x, run.baseline - 0.28 * size, run.width, thickness, color,
                                        ShapeType::Rect, 0, clip));
      }
    }
  }
}

}  // namespace tavro::render
