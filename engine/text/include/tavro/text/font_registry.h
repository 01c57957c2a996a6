// The fonts the engine lays text out with: faces registered at run time from
// font file bytes (fonts are never stored in documents), their names, styles
// and metrics, face matching for a style run, per-character fallback, the
// shaping fonts and the glyph rasteriser.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/records.h"

struct hb_font_t;

namespace tavro::text {

inline constexpr std::size_t kMaxFontBytes = 33554432;  // 32 MiB
inline constexpr int kMaxCollectionFaces = 64;
// The largest glyph bitmap side rasterised, in pixels (the glyph atlas's).
inline constexpr std::uint32_t kMaxGlyphPixels = 1024;

struct FontAxis {
  std::string tag;
  std::string name;
  double min = 0, def = 0, max = 0;
};

struct FaceInfo {
  std::string family;
  std::string style;  // the style name, "Regular" when the font names none
  std::uint16_t weight = 400;
  bool italic = false;
  FontSource source = FontSource::Bundled;
  std::uint32_t units_per_em = 1000;
  // From the horizontal header, in font units (descender is negative).
  std::int32_t ascender = 0, descender = 0, line_gap = 0;
  std::vector<FontAxis> axes;
  bool has_axis(std::string_view tag) const;
};

using FaceId = std::uint32_t;
// A face at one set of variation coordinates; glyph caches key on it.
using InstanceId = std::uint32_t;
inline constexpr std::uint32_t kNoFace = 0xFFFFFFFFu;

// A glyph's 8-bit coverage at a raster size: `left` and `top` are the
// bearings from the pen position on the baseline, in pixels (top upward).
struct GlyphBitmap {
  std::uint32_t width = 0, height = 0;
  std::int32_t left = 0, top = 0;
  std::vector<std::uint8_t> coverage;  // rows top first, `width` bytes each
};

class FontRegistry {
 public:
  FontRegistry();
  ~FontRegistry();
  FontRegistry(const FontRegistry&) = delete;
  FontRegistry& operator=(const FontRegistry&) = delete;

  // Adds every face of a font file (a collection gives up to 64). Returns
  // the error text and changes nothing when the bytes are refused. Source
  // values other than 0, 1 and 2 count as 0; `family` replaces the font's
  // own family name when given and not empty.
  std::optional<std::string> register_font_bytes(std::span<const std::uint8_t> bytes, std::uint32_t source,
                                                 std::optional<std::string> family = std::nullopt);

  // Grows with every registration: text laid out with an older generation
  // is laid out again.
  std::uint64_t generation() const { return generation_; }
  std::size_t face_count() const { return faces_.size(); }
  const FaceInfo& face(FaceId id) const;

  // One object per family: family, source, weights, styles, isVariable,
  // axes (tag, name, min, default, max).
  std::string families_json() const;

  // The face of a registered family that suits the weight and style best;
  // kNoFace when the family is not registered.
  FaceId match(std::string_view family, std::uint16_t weight, FontStyle style) const;
  bool has_family(std::string_view family) const { return find_family(family) != nullptr; }

  // The face that draws `cp`: `preferred` when it has the glyph, else the
  // first fallback face that has it, else `preferred` (or the default face
  // when there is none; kNoFace for an empty registry).
  FaceId face_for(FaceId preferred, char32_t cp) const;
  // The default face: the first face registered from the bundled source,
  // else the first registered.
  FaceId default_face() const;
  bool has_glyph(FaceId face, char32_t cp) const { return glyph_index(face, cp) != 0; }
  // The face's glyph for a character; 0 (notdef) when it has none.
  std::uint32_t glyph_index(FaceId face, char32_t cp) const;

  // The face at the coordinates of `variations` (a variable face with a
  // weight axis also takes `weight` there unless the variations name it).
  InstanceId instance(FaceId face, const std::map<std::string, float>& variations, std::uint16_t weight);
  FaceId instance_face(InstanceId id) const;
  // The shaping font of an instance, at a scale of one font unit per unit.
  hb_font_t* shaping_font(InstanceId id);

  // Rasterises one glyph at `pixel_size` pixels per em (unhinted 8-bit
  // coverage); false when the glyph has no outline or bitmap to draw, or
  // would be wider or taller than kMaxGlyphPixels.
  bool rasterize(InstanceId id, std::uint32_t glyph, double pixel_size, GlyphBitmap& out);

 private:
  struct Face;
  struct Instance;
  struct Family {
    std::string key;  // lower-cased name
    std::vector<FaceId> faces;
  };
  const Family* find_family(std::string_view family) const;

  struct Library;
  std::unique_ptr<Library> lib_;
  std::vector<std::unique_ptr<Face>> faces_;
  std::vector<Family> families_;
  std::vector<FaceId> fallbacks_;  // the first face of each bundled family, in order
  std::vector<std::unique_ptr<Instance>> instances_;
  std::uint64_t generation_ = 0;
  std::uint32_t unnamed_families_ = 0;
};

// Lower-cases a family name for comparison (simple case mappings of the
// Latin, Greek and Cyrillic letters; other text is kept as it is).
std::string fold_family_name(std::string_view name);

}  // namespace tavro::text
