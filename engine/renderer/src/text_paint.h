// Text nodes' glyphs: each laid-out glyph rasterised once per raster size
// into the glyph atlas and drawn as a glyph instance, with the runs'
// underlines and strikethroughs.
#pragma once

#include <cstdint>

#include "scene_context.h"
#include "tavro/renderer/glyph_atlas.h"
#include "tavro/text/font_registry.h"

namespace tavro::render {

class TextPainter {
 public:
  // Draws the text node `slot` where `ctx.place` says.
  void draw(SceneContext& ctx, GlyphAtlas& atlas, std::uint32_t slot, std::int32_t clip);

 private:
  text::GlyphBitmap bitmap_;  // reused by every rasterisation
};

}  // namespace tavro::render
