/*
 * Keeps one TextLayout per StableId and rebuilds it only when the font generation, the text, or a
 * box size the sizing mode uses changes: width unless AutoWidth, and height only for FixedSize. A
 * rebuild passes the old layout on, so unchanged paragraphs are reused.
 */
#include "tavro/text/layout_cache.h"

namespace tavro::text {

const TextLayout& LayoutCache::get(StableId id, const TextData& text, float width, float height, FontRegistry& fonts) {
  auto [it, fresh] = entries_.try_emplace(id);
  Entry& e = it->second;
  const bool width_matters = text.sizing_mode != TextSizingMode::AutoWidth;
  const bool height_matters = text.sizing_mode == TextSizingMode::FixedSize;
  if (!fresh && e.generation == fonts.generation() && (!width_matters || e.width == width) &&
      (!height_matters || e.height == height) && e.text == text)
    return e.layout;
  // Paragraphs that did not change come from the node's last layout.
  TextLayout next = layout_text(text, width, height, fonts, fresh ? nullptr : &e.layout);
  e.text = text;
  e.width = width;
  e.height = height;
  e.generation = fonts.generation();
  e.layout = std::move(next);
  ++made_;
  return e.layout;
}

}  // namespace tavro::text
