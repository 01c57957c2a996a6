// Glyph raster sizes and the atlas's shelf packing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tavro/renderer/glyph_atlas.h"

namespace tavro::render {
namespace {

TEST(GlyphRasterSize, RoundingSteps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double zoom, font, ratio, want;
  };
  const Case cases[] = {
      {1, 16, 1, 16},   {1, 16.5, 1, 17}, {1, 16.4, 1, 16},   // whole pixels up to 24
      {1, 30, 1, 32},   {1, 29.9, 1, 28}, {1, 26, 1, 28},     // multiples of 4 up to 64
      {1, 100, 1, 96},  {1, 104, 1, 112}, {1, 1000, 1, 192},  // multiples of 16 above, at most 192
      {0.01, 16, 1, 6}, {nan, 16, 1, 6},  {1, 16, nan, 16},   // zoom at least 0.1, at least 6 px
      {1, 16, 0.5, 16}, {2, 16, 2, 64},   {1, 2, 1, 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(glyph_raster_size(c.zoom, c.font, c.ratio), c.want) << c.zoom << " " << c.font << " " << c.ratio;
  EXPECT_EQ(glyph_size_key(16), 32);
  EXPECT_EQ(glyph_size_key(2), 8);
  EXPECT_EQ(glyph_size_key(300), 512);
}

std::vector<std::uint8_t> bitmap(std::uint32_t w, std::uint32_t h) { return std::vector<std::uint8_t>(w * h, 200); }

TEST(GlyphAtlas, ShelvesStartOnePixelBelowTheTallestGlyph) {
  GlyphAtlas atlas;
  auto a = atlas.add({1, 1, 32}, 10, 20, bitmap(10, 20));
  auto b = atlas.add({1, 2, 32}, 30, 12, bitmap(30, 12));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->x, 1);
  EXPECT_EQ(a->y, 1);
  EXPECT_EQ(b->x, 12);  // one pixel apart
  EXPECT_EQ(b->y, 1);
  // Fill the rest of the shelf: a glyph needing more than what is left
  // starts a new shelf at x = 1 below the tallest (20) plus one pixel.
  auto c = atlas.add({1, 3, 32}, 1024 - 43 - 1, 5, bitmap(980, 5));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->x, 43);
  auto d = atlas.add({1, 4, 32}, 2, 2, bitmap(2, 2));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->x, 1);
  EXPECT_EQ(d->y, 22);
  EXPECT_EQ(atlas.find({1, 2, 32})->x, 12);
  EXPECT_EQ(atlas.pixels()[1 * GlyphAtlas::kSize + 1], 200);
  EXPECT_EQ(atlas.dirty_first_row(), 1u);
  EXPECT_EQ(atlas.dirty_end_row(), 24u);
}

TEST(GlyphAtlas, AFullAtlasIsClearedAndTheGlyphPlacedAgain) {
  GlyphAtlas atlas;
  // Shelves of 100-pixel glyphs: 10 a shelf, 10 shelves (y up to 910).
  std::uint32_t n = 0;
  while (atlas.generation() == 0) {
    ASSERT_TRUE(atlas.add({0, n, 200}, 100, 100, bitmap(100, 100)));
    ++n;
  }
  EXPECT_EQ(n, 101u);  // the 101st does not fit and clears the atlas
  EXPECT_EQ(atlas.glyph_count(), 1u);
  EXPECT_EQ(atlas.find({0, 0, 200}), nullptr);
  const GlyphAtlas::Slot* last = atlas.find({0, 100, 200});
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->x, 1);
  EXPECT_EQ(last->y, 1);
}

TEST(GlyphAtlas, EmptyAndOversizedGlyphs) {
  GlyphAtlas atlas;
  auto space = atlas.add({0, 32, 32}, 0, 0, {});
  ASSERT_TRUE(space);
  EXPECT_TRUE(space->empty());
  auto next = atlas.add({0, 65, 32}, 4, 4, bitmap(4, 4));
  EXPECT_EQ(next->x, 1) << "a space takes no place";
  EXPECT_FALSE(atlas.add({0, 1, 32}, 1023, 4, bitmap(1023, 4)));
  EXPECT_EQ(atlas.generation(), 0u) << "a glyph that can never fit clears nothing";
  EXPECT_TRUE(atlas.add({0, 2, 32}, 1022, 4, bitmap(1022, 4)));
}

}  // namespace
}  // namespace tavro::render
