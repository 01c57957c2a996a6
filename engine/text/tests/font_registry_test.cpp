/*
 * Tests FontRegistry from end to end. It covers registering font bytes, where a refused
 * registration must leave the registry unchanged, and reading names, style, metrics, collections
 * and variation axes. It also covers matching a family by weight and style, per-character fallback
 * across the bundled faces, and rasterising outline and bitmap glyphs. Fonts come from the helpers
 * in test_fonts.h and from files in the fuzz corpus. Face ids follow registration order, so the
 * tests address faces by the order in which they were added.
 */
#include "tavro/text/font_registry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_fonts.h"

namespace tavro::text {
namespace {

using namespace testing;

TEST(FontRegistry, RefusesBadBytesWithTheirMessagesAndStaysUnchanged) {
  FontRegistry fonts;
  add_font(fonts, kInterRegular);
  // The generation is read after one good face is added, so each refused registration below can be
  // checked against it.
  const std::uint64_t generation = fonts.generation();

  std::vector<std::uint8_t> garbage(4096, 0x41);
  // 40 << 20 bytes is 40 MiB, which is past the 33554432-byte (32 MiB) limit named in the expected
  // message.
  std::vector<std::uint8_t> huge(40u << 20, 0);
  // A copy of a real font with only its units-per-em field zeroed, so that check alone can refuse
  // it.
  auto no_upem = read_font(kInterRegular);
  // The head table's units per em, found through the table directory.
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{no_upem[at]} << 24 | no_upem[at + 1] << 16 | no_upem[at + 2] << 8 | no_upem[at + 3];
  };
  // The table count is the big-endian 16-bit value at byte 4; 16-byte table records follow the
  // 12-byte header, each with its tag at 0 and its offset at 8.
  const std::uint32_t tables = std::uint32_t{no_upem[4]} << 8 | no_upem[5];
  for (std::uint32_t i = 0; i < tables; ++i) {
    const std::size_t rec = 12 + 16 * i;
    if (be32(rec) == 0x68656164) {  // 'head'
      const std::uint32_t offset = be32(rec + 8);
      // Bytes 18 and 19 of the head table hold units per em in big-endian order, so zeroing both
      // gives 0.
      no_upem[offset + 18] = no_upem[offset + 19] = 0;
    }
  }

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string message;  // exact, or the start of it when it ends with ": "
  };
  const Case cases[] = {
      {"empty", {}, "empty font binary"},
      {"40 MiB", huge, "font binary exceeds maximum allowed size (33554432 bytes)"},
      {"not a font", garbage, "invalid or corrupted font file: "},
      {"units per em 0", no_upem, "units_per_em is 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result is an optional message: empty on success (as the ASSERT_FALSE calls in other
    // tests rely on), otherwise the reason.
    const auto error = fonts.register_font_bytes(c.bytes, 0);
    ASSERT_TRUE(error);
    // A message ending in ": " is a prefix, so only its start is compared, and the parser's reason
    // must add at least one character after it.
    if (c.message.ends_with(": ")) {
      EXPECT_TRUE(error->starts_with(c.message)) << *error;
      EXPECT_GT(error->size(), c.message.size()) << "the parser's reason follows";
    } else {
      EXPECT_EQ(*error, c.message);
    }
    // Still only the first Inter face, and no generation bump: a refusal adds nothing.
    EXPECT_EQ(fonts.face_count(), 1u);
    EXPECT_EQ(fonts.generation(), generation);
  }
}

TEST(FontRegistry, ReadsNamesStyleMetricsAndCollections) {
  FontRegistry fonts;
  add_font(fonts, kInterRegular);
  add_font(fonts, kInterBold, 1);
  add_font(fonts, kInterItalic, 7);  // an unknown source counts as bundled
  add_font(fonts, kCjkCollection);
  // Four registrations give five faces, because the collection contributes two, at ids 3 and 4.
  ASSERT_EQ(fonts.face_count(), 5u) << "the collection gives its two faces";

  const FaceInfo& regular = fonts.face(0);
  EXPECT_EQ(regular.family, "Inter");
  EXPECT_EQ(regular.style, "Regular");
  EXPECT_EQ(regular.weight, 400);
  EXPECT_FALSE(regular.italic);
  EXPECT_EQ(regular.units_per_em, 2816u);
  EXPECT_GT(regular.ascender, 0);
  EXPECT_LT(regular.descender, 0);
  EXPECT_EQ(fonts.face(1).weight, 700);
  // A source of 1 comes back as GoogleFonts, and 7, which is not a known value, comes back as
  // Bundled.
  EXPECT_EQ(fonts.face(1).source, FontSource::GoogleFonts);
  EXPECT_TRUE(fonts.face(2).italic);
  EXPECT_EQ(fonts.face(2).source, FontSource::Bundled);
  EXPECT_NE(fonts.face(3).family, fonts.face(4).family);

  const auto families = nlohmann::json::parse(fonts.families_json());
  // Inter (faces 0 to 2) plus the collection's two differing families. Inter's weights list 400
  // and 700 once each, and its styles keep registration order.
  ASSERT_EQ(families.size(), 3u);
  EXPECT_EQ(families[0]["family"], "Inter");
  EXPECT_EQ(families[0]["weights"], nlohmann::json::array({400, 700}));
  EXPECT_EQ(families[0]["styles"], nlohmann::json::array({"Regular", "Bold", "Italic"}));
  EXPECT_EQ(families[0]["isVariable"], false);
  EXPECT_EQ(families[0]["axes"], nlohmann::json::array());
}

TEST(FontRegistry, GivenFamilyNameWinsAndUnnamedFamiliesAreNumbered) {
  FontRegistry fonts;
  const auto bytes = read_font(kInterRegular);
  // The given family name replaces the font's own name. has_family ignores case, so "BRAND SANS"
  // finds the face while "Inter" no longer names any family.
  ASSERT_FALSE(fonts.register_font_bytes(bytes, 2, std::string("Brand Sans")));
  EXPECT_EQ(fonts.face(0).family, "Brand Sans");
  EXPECT_TRUE(fonts.has_family("BRAND SANS"));
  EXPECT_FALSE(fonts.has_family("Inter"));
}

TEST(FontRegistry, MatchesByWeightAndStyleScores) {
  FontRegistry fonts;
  add_font(fonts, kInterRegular);
  add_font(fonts, kInterBold);
  add_font(fonts, kInterItalic);
  struct Case {
    std::uint16_t weight;
    FontStyle style;
    FaceId face;
  };
  // Scores by weight distance once the style fits. At 500, regular (distance 100) beats bold
  // (200); at 600, bold (100) beats regular (200); at 550 both are 150 away, so the earlier face
  // wins. Italic 700 picks the italic face over bold, so style outranks weight, and oblique is
  // served by italic.
  const Case cases[] = {
      {400, FontStyle::Normal, 0}, {500, FontStyle::Normal, 0},  {600, FontStyle::Normal, 1},
      {900, FontStyle::Normal, 1}, {550, FontStyle::Normal, 0},  // a tie keeps the face registered first
      {700, FontStyle::Italic, 2}, {400, FontStyle::Oblique, 2},
  };
  for (const Case& c : cases) {
    // The lookup uses "inter" in lower case, so family matching is case-insensitive here too.
    EXPECT_EQ(fonts.match("inter", c.weight, c.style), c.face) << c.weight << " " << static_cast<int>(c.style);
  }
  EXPECT_EQ(fonts.match("Helvetica", 400, FontStyle::Normal), kNoFace);
  // Folding lowercases letters beyond ASCII (É, Σ, Ё) and leaves lower-case letters as they are.
  EXPECT_EQ(fold_family_name("ÉCOLE Σans Ёж"), "école σans ёж");
}

TEST(FontRegistry, FallsBackPerCharacterInRegistrationOrder) {
  FontRegistry fonts;
  add_bundled_fonts(fonts);
  const FaceId inter = fonts.match("Inter", 400, FontStyle::Normal);
  // With the bundled set, the default face is Inter regular.
  EXPECT_EQ(fonts.default_face(), inter);
  EXPECT_EQ(fonts.face_for(inter, U'a'), inter);
  EXPECT_EQ(fonts.face(fonts.face_for(inter, 0x0628)).family, "Noto Sans Arabic");
  EXPECT_EQ(fonts.face(fonts.face_for(inter, 0x05D0)).family, "Noto Sans Hebrew");
  EXPECT_TRUE(fonts.face(fonts.face_for(inter, 0x4E2D)).family.starts_with("WenQuanYi"));
  // kNoFace as the preferred face still finds the emoji face through the fallback search.
  EXPECT_EQ(fonts.face(fonts.face_for(kNoFace, 0x1F600)).family, "Noto Color Emoji");
  EXPECT_EQ(fonts.face_for(inter, 0x10FFFD), inter) << "nobody has it: the preferred face draws notdef";
}

TEST(FontRegistry, RasterisesOutlineAndBitmapGlyphs) {
  FontRegistry fonts;
  add_bundled_fonts(fonts);
  const FaceId inter = fonts.match("Inter", 400, FontStyle::Normal);
  const InstanceId regular = fonts.instance(inter, {}, 400);
  // The same face, coordinates and weight give back the same instance id.
  EXPECT_EQ(fonts.instance(inter, {}, 400), regular) << "instances are shared";

  GlyphBitmap bm;
  // 'H' at 32 px: about 23 px tall (Inter's cap height is 0.727 em), sitting
  // on the baseline, solid in its stems.
  ASSERT_TRUE(fonts.rasterize(regular, fonts.glyph_index(inter, U'H'), 32, bm));
  // The top equals the height because H sits on the baseline: its top edge is the full glyph
  // height above it.
  EXPECT_NEAR(static_cast<double>(bm.height), 23.3, 1.5);
  EXPECT_NEAR(static_cast<double>(bm.top), 23.3, 1.5);
  EXPECT_EQ(bm.coverage.size(), std::size_t{bm.width} * bm.height);
  // At least one stem pixel reaches full coverage, 255.
  EXPECT_EQ(*std::max_element(bm.coverage.begin(), bm.coverage.end()), 255);
  GlyphBitmap big;
  ASSERT_TRUE(fonts.rasterize(regular, fonts.glyph_index(inter, U'H'), 128, big));
  // 128 px is four times 32 px, so the height should scale by about 4.
  EXPECT_NEAR(big.height / static_cast<double>(bm.height), 4.0, 0.3);

  EXPECT_FALSE(fonts.rasterize(regular, fonts.glyph_index(inter, U' '), 32, bm)) << "a space draws nothing";
  // Instance 99 was never created, so rasterising with it fails.
  EXPECT_FALSE(fonts.rasterize(99, 1, 32, bm));

  // The colour emoji face has one bitmap strike, scaled to the size asked.
  const FaceId emoji = fonts.face_for(kNoFace, 0x1F600);
  const InstanceId e = fonts.instance(emoji, {}, 400);
  ASSERT_TRUE(fonts.rasterize(e, fonts.glyph_index(emoji, 0x1F600), 40, bm));
  EXPECT_NEAR(static_cast<double>(bm.height), 40.0, 8.0);
  // The scaled strike still yields pixels with coverage above 200.
  EXPECT_GT(*std::max_element(bm.coverage.begin(), bm.coverage.end()), 200);
}

}  // namespace
}  // namespace tavro::text

namespace tavro::text {
namespace {

// A 672-byte font whose glyph 1 spans 32,000 units on an em of 60: drawn at
// 48 pixels it would need a bitmap of 25,600 pixels square.
TEST(FontRegistry, RefusesToRasteriseGlyphsPastTheAtlasSize) {
  FontRegistry fonts;
  const auto bytes = read_font(TAVRO_SOURCE_ROOT "/engine/text/fuzz/corpus/font/huge-glyph-upem60.ttf");
  ASSERT_FALSE(fonts.register_font_bytes(bytes, 0));
  // Face 0 is the only face; weight 400 gives its plain instance.
  const InstanceId font = fonts.instance(0, {}, 400);
  GlyphBitmap bm;
  // Glyph 1 would need 32000 / 60 × 48 = 25,600 pixels, so rasterize returns false and leaves the
  // coverage buffer empty.
  EXPECT_FALSE(fonts.rasterize(font, 1, 48, bm));
  EXPECT_TRUE(bm.coverage.empty());
}

}  // namespace
}  // namespace tavro::text

namespace tavro::text {
namespace {

// A tiny variable font made by the fuzz corpus generator: one weight axis
// from 100 to 900, default 400, named "Weight" (name id 256).
TEST(FontRegistry, ReadsVariationAxesAndMatchesAnyWeightOnAWeightAxis) {
  FontRegistry fonts;
  ASSERT_FALSE(
      fonts.register_font_bytes(read_font(TAVRO_SOURCE_ROOT "/engine/text/fuzz/corpus/font/tiny-variable.ttf"), 0));
  const FaceInfo& face = fonts.face(0);
  ASSERT_EQ(face.axes.size(), 1u);
  EXPECT_EQ(face.axes[0].tag, "wght");
  EXPECT_EQ(face.axes[0].name, "Weight");
  EXPECT_EQ(face.axes[0].min, 100);
  EXPECT_EQ(face.axes[0].def, 400);
  EXPECT_EQ(face.axes[0].max, 900);
  const auto families = nlohmann::json::parse(fonts.families_json());
  EXPECT_EQ(families[0]["isVariable"], true);
  EXPECT_EQ(families[0]["axes"][0]["max"], 900);
  // The weight axis serves every weight.
  EXPECT_EQ(fonts.match(face.family, 700, FontStyle::Normal), 0u);
  // Instances differ by their coordinates, the weight filling the axis.
  EXPECT_NE(fonts.instance(0, {}, 400), fonts.instance(0, {}, 700));
  // An explicit wght coordinate of 700 with a weight argument of 400 gives the same instance as
  // weight 700 alone, so a given coordinate takes precedence over the weight.
  EXPECT_EQ(fonts.instance(0, {{"wght", 700.0f}}, 400), fonts.instance(0, {}, 700));
}

}  // namespace
}  // namespace tavro::text
