// libFuzzer target of font registration: the input is a font file handed to
// FontRegistry::register_font_bytes (the source it is registered from is the
// input's size modulo 4, so real font files work as seeds unchanged).
//
// A refused file gets one of the registry's error texts and adds nothing. An
// accepted one is used the way the editor uses it: the family list, face
// matching, per-character fallback, instances at the default and at the
// extreme coordinates of its axes, glyphs rasterised at two sizes, and a
// short mixed-script text laid out in its family.
#include <hb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "tavro/text/font_registry.h"
#include "tavro/text/layout.h"

namespace {

using namespace tavro;
using namespace tavro::text;

// The registry's texts for a refused file.
constexpr std::array<std::string_view, 4> kRefusals = {"empty font binary", "font binary exceeds maximum allowed size",
                                                       "invalid or corrupted font file: ", "units_per_em is 0"};

bool known_refusal(const std::string& error) {
  return std::any_of(kRefusals.begin(), kRefusals.end(),
                     [&](std::string_view prefix) { return error.rfind(prefix, 0) == 0; });
}

// Latin, a ligature, Arabic, digits, CJK, an emoji and a character no font
// has: fallback, shaping and both directions.
constexpr char32_t kProbes[] = {U'A', U'f', U'\u0627', U'1', U'\u4E2D', U'\U0001F600', U'\U0010FFFD'};
constexpr const char* kText = "Affi \xD8\xA7\xD9\x84\xD8\xB9 12\n\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 end";

void exercise_instance(FontRegistry& fonts, InstanceId id) {
  if (fonts.instance_face(id) >= fonts.face_count()) std::abort();
  hb_font_t* font = fonts.shaping_font(id);
  if (!font) std::abort();
  const unsigned glyph_count = hb_face_get_glyph_count(hb_font_get_face(font));
  const FaceId face = fonts.instance_face(id);
  std::array<std::uint32_t, 5> glyphs = {0, 1, glyph_count > 0 ? glyph_count - 1 : 0, glyph_count,
                                         fonts.glyph_index(face, U'A')};
  GlyphBitmap bitmap;
  for (std::uint32_t glyph : glyphs) {
    for (double size : {11.0, 48.0}) {
      if (fonts.rasterize(id, glyph, size, bitmap) &&
          bitmap.coverage.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height)
        std::abort();
    }
  }
}

void exercise(FontRegistry& fonts) {
  const std::size_t faces = fonts.face_count();
  if (faces == 0 || faces > static_cast<std::size_t>(kMaxCollectionFaces) || fonts.generation() != 1) std::abort();
  const std::string json = fonts.families_json();
  if (json.size() < 2 || json.front() != '[' || json.back() != ']') std::abort();

  // The faces of a collection share most of their work: the first two.
  for (FaceId face = 0; face < std::min<std::size_t>(faces, 2); ++face) {
    const FaceInfo& info = fonts.face(face);
    if (info.family.empty() || info.units_per_em == 0) std::abort();
    for (FontStyle style : {FontStyle::Normal, FontStyle::Italic}) {
      const FaceId matched = fonts.match(info.family, info.weight, style);
      if (matched >= faces) std::abort();
    }
    for (char32_t cp : kProbes)
      if (fonts.face_for(face, cp) >= faces) std::abort();

    exercise_instance(fonts, fonts.instance(face, {}, info.weight));
    std::map<std::string, float> low, high;
    for (const FontAxis& axis : info.axes) {
      low[axis.tag] = static_cast<float>(axis.min);
      high[axis.tag] = static_cast<float>(axis.max);
    }
    if (!info.axes.empty()) {
      exercise_instance(fonts, fonts.instance(face, low, 100));
      exercise_instance(fonts, fonts.instance(face, high, 900));
    }
  }

  const FaceInfo& first = fonts.face(0);
  TextData text;
  text.content = kText;
  text.sizing_mode = TextSizingMode::AutoHeight;
  text.default_style.font.family = first.family;
  text.default_style.font.weight = first.weight;
  text.default_style.font.style = first.italic ? FontStyle::Italic : FontStyle::Normal;
  text.default_style.font_size = 14;
  const TextLayout layout = layout_text(text, 90, 40, fonts);
  if (layout.lines.empty() || !layout.missing_families.empty()) std::abort();
  for (const LineLayout& line : layout.lines)
    for (const GlyphRun& run : line.runs)
      if (run.has_font && fonts.instance_face(run.font) >= faces) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FontRegistry fonts;
  const std::optional<std::string> error = fonts.register_font_bytes(std::span<const std::uint8_t>(data, size),
                                                                     static_cast<std::uint32_t>(size % 4));
  if (error) {
    // A refused file changes nothing.
    if (!known_refusal(*error) || fonts.face_count() != 0 || fonts.generation() != 0) std::abort();
    return 0;
  }
  exercise(fonts);
  return 0;
}
