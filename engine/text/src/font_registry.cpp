/*
 * Loads font binaries into a registry of faces grouped by case-folded family name, matches a
 * family, weight and slant to a face, chooses fallback faces for characters a face lacks, creates
 * shaping instances per face and variation settings, and rasterizes glyphs into one-channel
 * coverage bitmaps. register_font_bytes reads every face of a file through both HarfBuzz and
 * FreeType before adding any of them, then hands out FaceIds as indices in order and bumps the
 * generation. This code only appends faces and instances, so FaceId and InstanceId are vector
 * indices. families_json summarises the families as JSON.
 */
#include "tavro/text/font_registry.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>

#include "tavro/core/json_writer.h"
#include "utf8.h"

namespace tavro::text {

namespace {

// FreeType's error texts (its FT_Error_String needs a build option that
// Debian's library does not set).
const char* freetype_error_text(FT_Error error) {
#undef FTERRORS_H_
// Including FreeType's error header with these three macros defined turns each listed error into
// one case of a switch returning its text; undefining the header guard first lets the header be
// read again.
#define FT_ERRORDEF(e, v, s) \
  case v:                    \
    return s;
#define FT_ERROR_START_LIST switch (error) {
#define FT_ERROR_END_LIST }
#include FT_ERRORS_H
  return "unknown error";
}

// OpenType tables store integers big-endian; reads the 16 bits at p, most significant byte first.
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// A table's bytes, or an empty span when the face has none.
struct Table {
  // Owns one reference to the table blob and releases it on destruction, so every early return and
  // break in the loader frees the table; copying is deleted so the reference is never released
  // twice.
  hb_blob_t* blob;
  explicit Table(hb_face_t* face, hb_tag_t tag) : blob(hb_face_reference_table(face, tag)) {}
  ~Table() { hb_blob_destroy(blob); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  std::span<const std::uint8_t> bytes() const {
    unsigned len = 0;
    const char* data = hb_blob_get_data(blob, &len);
    return {reinterpret_cast<const std::uint8_t*>(data), len};
  }
};

// The first call, with no buffer, only asks for the length; the buffer gets one more byte for the
// terminating NUL, and the size written back is used to trim the string to the characters actually
// copied.
std::string name_of(hb_face_t* face, hb_ot_name_id_t id) {
  unsigned len = hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, nullptr, nullptr);
  if (len == 0) return {};
  std::string out(len + 1, '\0');
  unsigned size = len + 1;
  hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &size, out.data());
  out.resize(size);
  return out;
}

// Unpacks a tag most significant byte first, so HB_TAG('w','g','h','t') becomes "wght".
std::string tag_text(hb_tag_t tag) {
  char t[5] = {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16), static_cast<char>(tag >> 8),
               static_cast<char>(tag), 0};
  return t;
}

// A small fixed case folding: ASCII and Latin-1 capitals (not the multiplication sign), Greek and
// Cyrillic capitals move by 32, the Cyrillic block 0x400-0x40F by 80, and Latin Extended-A pairs
// move to their odd or even partner. Examples: 'A' to 'a', 0x100 to 0x101, 0x139 to 0x13A, and
// 0x178 to 0xFF. Other characters stay as they are.
char32_t lower_case(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x178) {
    // Latin Extended-A pairs: even upper, odd lower, shifted by one in the
    // stretches 0x139-0x148 and 0x179-0x17E.
    const bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (shifted ? (c % 2 == 1) : (c % 2 == 0)) return c + 1;
  }
  if (c == 0x178) return 0xFF;
  return c;
}

}  // namespace

// decode_utf8 advances i itself; the fold makes "Inter" and "INTER" share one family key.
std::string fold_family_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::uint32_t i = 0; i < name.size();) append_utf8(out, lower_case(decode_utf8(name, i)));
  return out;
}

bool FaceInfo::has_axis(std::string_view tag) const {
  return std::any_of(axes.begin(), axes.end(), [&](const FontAxis& a) { return a.tag == tag; });
}

struct FontRegistry::Library {
  FT_Library ft = nullptr;
  Library() {
    // A null library marks a failed start; register_font_bytes then refuses every file.
    if (FT_Init_FreeType(&ft) != 0) ft = nullptr;
  }
  ~Library() {
    if (ft) FT_Done_FreeType(ft);
  }
};

struct FontRegistry::Face {
  FaceInfo info;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // shared by a collection's faces
  hb_face_t* hb = nullptr;
  hb_font_t* probe = nullptr;  // glyph lookups at the default coordinates
  FT_Face ft = nullptr;
  ~Face() {
    if (probe) hb_font_destroy(probe);
    if (hb) hb_face_destroy(hb);
    if (ft) FT_Done_Face(ft);
  }
};

struct FontRegistry::Instance {
  FaceId face = kNoFace;
  std::vector<hb_variation_t> variations;
  hb_font_t* font = nullptr;
  ~Instance() {
    if (font) hb_font_destroy(font);
  }
};

FontRegistry::FontRegistry() : lib_(std::make_unique<Library>()) {}
FontRegistry::~FontRegistry() = default;

const FaceInfo& FontRegistry::face(FaceId id) const { return faces_.at(id)->info; }

// Source values 0 to 2 map to FontSource; any other number is treated as Bundled.
std::optional<std::string> FontRegistry::register_font_bytes(std::span<const std::uint8_t> bytes, std::uint32_t source,
                                                             std::optional<std::string> family) {
  if (bytes.empty()) return "empty font binary";
  if (bytes.size() > kMaxFontBytes)
    return fmt::format("font binary exceeds maximum allowed size ({} bytes)", kMaxFontBytes);
  if (!lib_->ft) return "invalid or corrupted font file: the font library could not start";
  const FontSource src = source <= 2 ? static_cast<FontSource>(source) : FontSource::Bundled;
  // One shared copy of the bytes backs the read-only blob and every FreeType face of the file,
  // which point into it without copying; each Face keeps the shared_ptr so the memory outlives
  // them.
  auto data = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());

  // Every face is read before any is added, so a refused file adds nothing.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data->data()), static_cast<unsigned>(data->size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  // A count of at least 1 sends an unrecognised file on to FreeType, which then reports the error;
  // the upper bound caps how many faces one collection may add.
  const int count = static_cast<int>(std::clamp(hb_face_count(blob), 1u, static_cast<unsigned>(kMaxCollectionFaces)));
  std::vector<std::unique_ptr<Face>> added;
  std::optional<std::string> error;
  // Any error ends the loop, and nothing read so far is registered.
  for (int index = 0; index < count && !error; ++index) {
    auto face = std::make_unique<Face>();
    face->bytes = data;
    face->hb = hb_face_create(blob, static_cast<unsigned>(index));
    // The header's units per em is checked before the parser sees the face
    // (FreeType refuses a zero there as a broken table).
    std::uint16_t head_upem = 0;
    {
      Table head(face->hb, HB_TAG('h', 'e', 'a', 'd'));
      const auto head_bytes = head.bytes();
      // Offset 18 of head holds unitsPerEm; a table too short to hold it skips this check.
      if (head_bytes.size() >= 20) {
        head_upem = be16(head_bytes.data() + 18);
        if (head_upem == 0) {
          error = "units_per_em is 0";
          break;
        }
      }
    }
    if (FT_Error e = FT_New_Memory_Face(lib_->ft, data->data(), static_cast<FT_Long>(data->size()), index, &face->ft)) {
      face->ft = nullptr;
      error = fmt::format("invalid or corrupted font file: {}", freetype_error_text(e));
      break;
    }
    FT_Face ft = face->ft;
    // FreeType gives 0 for faces of bitmaps only, so only a scalable face with 0 is refused.
    if (ft->units_per_EM == 0 && FT_IS_SCALABLE(ft)) {
      error = "units_per_em is 0";
      break;
    }
    FaceInfo& info = face->info;
    // The header's value: FreeType reports none for a face of bitmaps only
    // (colour emoji) when it is built without PNG support.
    info.units_per_em = head_upem != 0 ? head_upem : ft->units_per_EM != 0 ? ft->units_per_EM : 1000;
    info.source = src;
    Table hhea(face->hb, HB_TAG('h', 'h', 'e', 'a'));
    // hhea offsets 4, 6 and 8 hold ascender, descender and line gap. Without it the gap comes from
    // FreeType's height: height 1200, ascender 900, descender -250 gives a gap of 50, and a
    // negative result becomes 0.
    if (const auto h = hhea.bytes(); h.size() >= 10) {
      info.ascender = static_cast<std::int16_t>(be16(h.data() + 4));
      info.descender = static_cast<std::int16_t>(be16(h.data() + 6));
      info.line_gap = static_cast<std::int16_t>(be16(h.data() + 8));
    } else {
      info.ascender = ft->ascender;
      info.descender = ft->descender;
      info.line_gap = std::max(0, ft->height - ft->ascender + ft->descender);
    }
    // A family name given by the caller overrides the name table, where the typographic family is
    // preferred to the legacy family name.
    if (family && !family->empty()) {
      info.family = *family;
    } else {
      info.family = name_of(face->hb, HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY);
      if (info.family.empty()) info.family = name_of(face->hb, HB_OT_NAME_ID_FONT_FAMILY);
    }
    info.style = name_of(face->hb, HB_OT_NAME_ID_TYPOGRAPHIC_SUBFAMILY);
    if (info.style.empty()) info.style = name_of(face->hb, HB_OT_NAME_ID_FONT_SUBFAMILY);
    if (info.style.empty()) info.style = "Regular";
    face->probe = hb_font_create(face->hb);
    const float weight = hb_style_get_value(face->probe, HB_STYLE_TAG_WEIGHT);
    // A non-finite weight counts as 400, and any weight is clamped to 1..1000 to fit the
    // registry's range.
    info.weight = static_cast<std::uint16_t>(std::clamp(std::isfinite(weight) ? weight : 400.0f, 1.0f, 1000.0f));
    info.italic = hb_style_get_value(face->probe, HB_STYLE_TAG_ITALIC) > 0.5f ||
                  (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    // The first call only counts the axes; the second fills the vector and writes back how many it
    // filled, and the loop uses that count.
    unsigned axis_count = hb_ot_var_get_axis_count(face->hb);
    std::vector<hb_ot_var_axis_info_t> axes(axis_count);
    hb_ot_var_get_axis_infos(face->hb, 0, &axis_count, axes.data());
    for (unsigned a = 0; a < axis_count; ++a) {
      info.axes.push_back({tag_text(axes[a].tag), name_of(face->hb, axes[a].name_id), axes[a].min_value,
                           axes[a].default_value, axes[a].max_value});
    }
    added.push_back(std::move(face));
  }
  hb_blob_destroy(blob);
  if (error) return error;  // `added` releases the faces read so far

  for (auto& face : added) {
    // Each face without a family name gets a family of its own, numbered across the registry's
    // lifetime: CustomFont-1, CustomFont-2 and so on.
    if (face->info.family.empty()) face->info.family = fmt::format("CustomFont-{}", ++unnamed_families_);
    const FaceId id = static_cast<FaceId>(faces_.size());
    const std::string key = fold_family_name(face->info.family);
    auto it = std::find_if(families_.begin(), families_.end(), [&](const Family& f) { return f.key == key; });
    if (it == families_.end()) {
      families_.push_back({key, {}});
      it = families_.end() - 1;
      // Only a family created by a bundled file adds a fallback, its first face, so fallbacks_
      // lists bundled families in the order they arrived.
      if (src == FontSource::Bundled) fallbacks_.push_back(id);
    }
    it->faces.push_back(id);
    faces_.push_back(std::move(face));
  }
  // The generation changes with each registered file, which is what lets cached layouts notice new
  // fonts.
  ++generation_;
  return std::nullopt;
}

const FontRegistry::Family* FontRegistry::find_family(std::string_view family) const {
  const std::string key = fold_family_name(family);
  for (const Family& f : families_)
    if (f.key == key) return &f;
  return nullptr;
}

// Returns kNoFace for an unknown family, else the face with the lowest score.
FaceId FontRegistry::match(std::string_view family, std::uint16_t weight, FontStyle style) const {
  const Family* fam = find_family(family);
  if (!fam) return kNoFace;
  FaceId best = kNoFace;
  double best_score = 0;
  for (FaceId id : fam->faces) {
    const FaceInfo& f = faces_[id]->info;
    // A face with a weight axis scores 0 on weight, since its instance is set to the wanted
    // weight; a static face scores the distance, e.g. 300 for a 400 face when 700 is asked for.
    double score = f.has_axis("wght") ? 0.0 : std::abs(static_cast<double>(f.weight) - weight);
    const bool face_upright = !f.italic;
    const bool run_upright = style == FontStyle::Normal;
    // A face records only whether it slants, so it stands for both of the
    // slanted styles.
    if (face_upright != run_upright) score += 10000;
    // The strict comparison keeps the earliest registered face on a tie.
    if (best == kNoFace || score < best_score) {
      best = id;
      best_score = score;
    }
  }
  return best;
}

std::uint32_t FontRegistry::glyph_index(FaceId face, char32_t cp) const {
  if (face >= faces_.size()) return 0;
  hb_codepoint_t g = 0;
  // Glyph 0 doubles as "not found", both for an unknown face and a character the face does not
  // map.
  return hb_font_get_nominal_glyph(faces_[face]->probe, cp, &g) ? g : 0;
}

FaceId FontRegistry::default_face() const {
  // The first bundled family's face, else the first face registered, else kNoFace on an empty
  // registry.
  if (!fallbacks_.empty()) return fallbacks_.front();
  return faces_.empty() ? kNoFace : 0;
}

// The preferred face wins when it has the character; otherwise the fallbacks are tried in order,
// and when none has it the preferred face is kept or, without one, the default face.
FaceId FontRegistry::face_for(FaceId preferred, char32_t cp) const {
  if (preferred != kNoFace && has_glyph(preferred, cp)) return preferred;
  for (FaceId f : fallbacks_)
    if (has_glyph(f, cp)) return f;
  return preferred != kNoFace ? preferred : default_face();
}

InstanceId FontRegistry::instance(FaceId face, const std::map<std::string, float>& variations, std::uint16_t weight) {
  const FaceInfo& info = faces_.at(face)->info;
  std::vector<hb_variation_t> vars;
  for (const auto& [tag, value] : variations) {
    // Entries whose tag is not four characters, whose value is not finite, or whose axis the face
    // lacks are dropped.
    if (tag.size() != 4 || !std::isfinite(value) || !info.has_axis(tag)) continue;
    vars.push_back({HB_TAG(tag[0], tag[1], tag[2], tag[3]), value});
  }
  // Unless the settings name wght, the requested weight fills it in: a variable face with no
  // settings and weight 700 gets wght=700.
  if (info.has_axis("wght") && !variations.contains("wght"))
    vars.push_back({HB_TAG('w', 'g', 'h', 't'), static_cast<float>(weight)});
  // Sorting by tag lets equal settings match an existing instance whatever order they were built
  // in.
  std::sort(vars.begin(), vars.end(), [](const hb_variation_t& a, const hb_variation_t& b) { return a.tag < b.tag; });
  // A linear search reuses an instance of the same face with identical tags and values, so equal
  // requests get the same InstanceId.
  for (InstanceId i = 0; i < instances_.size(); ++i) {
    const Instance& in = *instances_[i];
    if (in.face != face || in.variations.size() != vars.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < vars.size() && same; ++k)
      same = in.variations[k].tag == vars[k].tag && in.variations[k].value == vars[k].value;
    if (same) return i;
  }
  auto in = std::make_unique<Instance>();
  in->face = face;
  in->variations = std::move(vars);
  in->font = hb_font_create(faces_[face]->hb);
  const int upem = static_cast<int>(info.units_per_em);
  // A scale of units per em makes HarfBuzz report advances and offsets in font units.
  hb_font_set_scale(in->font, upem, upem);
  if (!in->variations.empty())
    hb_font_set_variations(in->font, in->variations.data(), static_cast<unsigned>(in->variations.size()));
  instances_.push_back(std::move(in));
  return static_cast<InstanceId>(instances_.size() - 1);
}

FaceId FontRegistry::instance_face(InstanceId id) const { return instances_.at(id)->face; }

hb_font_t* FontRegistry::shaping_font(InstanceId id) { return instances_.at(id)->font; }

bool FontRegistry::rasterize(InstanceId id, std::uint32_t glyph, double pixel_size, GlyphBitmap& out) {
  out = {};
  if (id >= instances_.size()) return false;
  const Instance& in = *instances_[id];
  FT_Face ft = faces_[in.face]->ft;
  const FaceInfo& info = faces_[in.face]->info;
  // The FreeType face is shared by every instance of the face, so the design coordinates are set
  // again on each call; each axis takes the instance's value clamped to its range, or its default,
  // as 16.16 fixed point, e.g. 700 becomes 45875200.
  if (!info.axes.empty()) {
    // Design coordinates for every axis: the instance's value or the default.
    std::vector<FT_Fixed> coords(info.axes.size());
    for (std::size_t a = 0; a < info.axes.size(); ++a) {
      double v = info.axes[a].def;
      const std::string& t = info.axes[a].tag;
      for (const hb_variation_t& var : in.variations)
        if (var.tag == HB_TAG(t[0], t[1], t[2], t[3]))
          v = std::clamp<double>(var.value, info.axes[a].min, info.axes[a].max);
      coords[a] = static_cast<FT_Fixed>(std::lround(v * 65536.0));
    }
    FT_Set_Var_Design_Coordinates(ft, static_cast<FT_UInt>(coords.size()), coords.data());
  }
  bool scaled_bitmap = false;
  if (FT_IS_SCALABLE(ft)) {
    // At 72 dpi points equal pixels; the size is 26.6 fixed point, so 16 px is passed as 1024.
    if (FT_Set_Char_Size(ft, 0, static_cast<FT_F26Dot6>(std::lround(pixel_size * 64.0)), 72, 72) != 0) return false;
  } else if (ft->num_fixed_sizes > 0) {
    // Bitmap-only faces (colour emoji) draw their one strike, scaled below.
    if (FT_Select_Size(ft, 0) != 0) return false;
    scaled_bitmap = true;
  } else {
    return false;
  }
  // FT_LOAD_COLOR loads colour bitmap glyphs as BGRA instead of grey.
  if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_HINTING | FT_LOAD_COLOR) != 0) return false;
  if (ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    // An outline far larger than its em (a hostile font) would make a
    // bitmap of gigabytes; nothing past the atlas's size can be drawn anyway.
    FT_BBox box;
    FT_Outline_Get_CBox(&ft->glyph->outline, &box);
    constexpr FT_Pos kMaxSide = static_cast<FT_Pos>(kMaxGlyphPixels) * 64;  // 26.6 fixed point
    // 26.6 units, so the limit is kMaxGlyphPixels pixels per side of the control box.
    if (box.xMax - box.xMin > kMaxSide || box.yMax - box.yMin > kMaxSide) return false;
  }
  // Bitmap glyphs arrive already rendered; only other formats need rendering.
  if (ft->glyph->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) != 0)
    return false;
  const FT_Bitmap& bm = ft->glyph->bitmap;
  // A glyph without pixels, such as a space, returns false with `out` left empty.
  if (bm.width == 0 || bm.rows == 0) return false;
  const auto src_w = static_cast<std::uint32_t>(bm.width);
  const auto src_h = static_cast<std::uint32_t>(bm.rows);
  // The source as coverage: grey levels as they are; a colour bitmap by its
  // alpha (the atlas holds one channel).
  auto sample = [&](std::uint32_t x, std::uint32_t y) -> std::uint8_t {
    const std::uint8_t* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
    switch (bm.pixel_mode) {
      case FT_PIXEL_MODE_GRAY: return row[x];
      // In a one-bit bitmap the most significant bit of each byte is the leftmost pixel.
      case FT_PIXEL_MODE_MONO: return (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      case FT_PIXEL_MODE_BGRA: return row[x * 4 + 3];
      default: return 0;
    }
  };
  if (!scaled_bitmap) {
    out.width = src_w;
    out.height = src_h;
    out.left = ft->glyph->bitmap_left;
    out.top = ft->glyph->bitmap_top;
    out.coverage.resize(static_cast<std::size_t>(src_w) * src_h);
    for (std::uint32_t y = 0; y < src_h; ++y)
      for (std::uint32_t x = 0; x < src_w; ++x) out.coverage[static_cast<std::size_t>(y) * src_w + x] = sample(x, y);
    return true;
  }
  // A strike of another size: box-filtered to the wanted size.
  const double strike = ft->size->metrics.y_ppem > 0 ? ft->size->metrics.y_ppem : src_h;
  const double s = pixel_size / strike;
  out.width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(src_w * s)));
  out.height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(src_h * s)));
  out.left = static_cast<std::int32_t>(std::lround(ft->glyph->bitmap_left * s));
  out.top = static_cast<std::int32_t>(std::lround(ft->glyph->bitmap_top * s));
  out.coverage.resize(static_cast<std::size_t>(out.width) * out.height);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    // Each output row averages the source rows from y/s up to (y+1)/s, at least one row and never
    // past the bitmap; columns work the same way below.
    const auto y0 = static_cast<std::uint32_t>(y / s),
               y1 = std::max(y0 + 1, std::min(src_h, static_cast<std::uint32_t>((y + 1) / s)));
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const auto x0 = static_cast<std::uint32_t>(x / s),
                 x1 = std::max(x0 + 1, std::min(src_w, static_cast<std::uint32_t>((x + 1) / s)));
      std::uint32_t sum = 0, n = 0;
      for (std::uint32_t yy = y0; yy < y1 && yy < src_h; ++yy)
        for (std::uint32_t xx = x0; xx < x1 && xx < src_w; ++xx, ++n) sum += sample(xx, yy);
      out.coverage[static_cast<std::size_t>(y) * out.width + x] = static_cast<std::uint8_t>(n ? sum / n : 0);
    }
  }
  return true;
}

// Writes one object per family in registration order: name and source from its first face, the
// distinct weights sorted, the distinct style names in face order, and the axes of the first face
// that has any.
std::string FontRegistry::families_json() const {
  JsonWriter w;
  w.begin_array();
  for (const Family& fam : families_) {
    const FaceInfo& first = faces_[fam.faces.front()]->info;
    std::vector<std::uint16_t> weights;
    std::vector<std::string> styles;
    bool variable = false;
    std::vector<FontAxis> axes;
    for (FaceId id : fam.faces) {
      const FaceInfo& f = faces_[id]->info;
      if (std::find(weights.begin(), weights.end(), f.weight) == weights.end()) weights.push_back(f.weight);
      if (std::find(styles.begin(), styles.end(), f.style) == styles.end()) styles.push_back(f.style);
      if (!f.axes.empty() && !variable) {
        variable = true;
        axes = f.axes;
      }
    }
    std::sort(weights.begin(), weights.end());
    w.begin_object();
    w.key("family").value(first.family);
    w.key("source").value(static_cast<int>(first.source));
    w.key("weights").begin_array();
    for (auto v : weights) w.value(static_cast<unsigned>(v));
    w.end_array();
    w.key("styles").begin_array();
    for (const auto& s : styles) w.value(s);
    w.end_array();
    w.key("isVariable").value(variable);
    w.key("axes").begin_array();
    for (const FontAxis& a : axes) {
      w.begin_object();
      w.key("tag").value(a.tag);
      w.key("name").value(a.name);
      w.key("min").value(a.min);
      w.key("default").value(a.def);
      w.key("max").value(a.max);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace tavro::text
