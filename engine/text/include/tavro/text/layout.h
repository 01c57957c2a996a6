// Layout of one text node: paragraphs, bidirectional levels, runs of one
// style, face, script and direction shaped with their fonts, lines broken at
// the line-break opportunities, line metrics, box size, alignment and
// overflow. All positions are in the node's own units, from its top left.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavro/core/records.h"
#include "tavro/text/font_registry.h"

namespace tavro::text {

struct PositionedGlyph {
  std::uint32_t glyph = 0;
  float x = 0, y = 0;  // pen position on the baseline
};

// Glyphs of one font, size and colour on one line, in visual order.
struct GlyphRun {
  InstanceId font = 0;
  bool has_font = false;  // false: no face at all, nothing to draw
  float font_size = 16;
  Color color;
  bool underline = false, strikethrough = false;
  float x = 0, width = 0;  // where the run starts on the line and its advance
  float baseline = 0;
  std::vector<PositionedGlyph> glyphs;
};

// A cluster's extent on its line: caret stops and selection highlights are
// made of these.
struct ClusterBox {
  std::uint32_t start = 0, end = 0;  // bytes of the content
  float x0 = 0, x1 = 0;
  bool rtl = false;
};

struct LineLayout {
  float top = 0, baseline = 0, ascent = 0, descent = 0, height = 0;
  float x = 0, width = 0;            // where the line starts after alignment, and its width
  std::uint32_t start = 0, end = 0;  // bytes; a line feed ending the line is not included
  bool paragraph_end = false;        // the last line of its paragraph
  std::vector<GlyphRun> runs;
  std::vector<ClusterBox> clusters;  // visual order
};

// One paragraph as laid out before alignment and stacking; a later layout of
// the same node takes it over when the paragraph did not change.
struct LaidOutParagraph;

struct TextLayout {
  std::vector<LineLayout> lines;
  float width = 8, height = 16;  // the node's box
  float content_height = 0;      // the stacked lines
  bool overflows = false;
  std::vector<std::string> missing_families;  // named by the text, not registered
  // The caret's height and top on an empty node.
  float empty_ascent = 12.8f, empty_descent = 3.2f, empty_line_height = 19.2f;
  std::vector<std::shared_ptr<const LaidOutParagraph>> paragraphs;
};

// Lays the text out in its box. With `previous` (an earlier layout of the
// same node), paragraphs whose text, styles and wrap width are unchanged are
// taken from it rather than shaped again.
TextLayout layout_text(const TextData& text, float box_width, float box_height, FontRegistry& fonts,
                       const TextLayout* previous = nullptr);

struct CaretRect {
  float x = 0, top = 0, bottom = 0;
};
// Where the caret stands before the byte at `offset`.
CaretRect caret_rect(const TextLayout& layout, std::uint32_t offset);
// The index of the line the caret before `offset` stands on (0 when there
// are no lines).
std::size_t caret_line(const TextLayout& layout, std::uint32_t offset);
// The caret offset nearest to a point of the node.
std::uint32_t offset_at_point(const TextLayout& layout, float x, float y);
// The highlight of a selected range, one rectangle per line piece
// (min x, min y, max x, max y).
void selection_rects(const TextLayout& layout, std::uint32_t from, std::uint32_t to,
                     std::vector<std::array<float, 4>>& out);

}  // namespace tavro::text
