// The GLES backend drawing hand-made frames offscreen (EGL on Mesa).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "../src/texture_fit.h"
#include "tavro/renderer/renderer.h"

namespace tavro::render {
namespace {

// A 64 x 64 canvas at zoom 1 around the origin.
FrameData frame_64() {
  FrameData f;
  f.viewport_width = f.viewport_height = 64;
  f.zoom = 1;
  f.camera.view_proj[0] = 2.0f / 64;
  f.camera.view_proj[5] = -2.0f / 64;
  f.camera.view_proj[10] = f.camera.view_proj[15] = 1;
  f.camera.zoom = 1;
  return f;
}

TEST(GlesBackend, GlyphInstancesSampleTheAtlasCoverage) {
  auto backend = create_gles_backend(RenderTarget{}, 64, 64);
  GlyphAtlas atlas;
  // An 8 x 8 glyph: the left half full coverage, the right half none.
  std::vector<std::uint8_t> coverage(64, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x) coverage[y * 8 + x] = 255;
  const auto slot = atlas.add({1, 7, 32}, 8, 8, coverage);
  ASSERT_TRUE(slot);
  FrameData f = frame_64();
  f.atlas = &atlas;
  ShapeInstance g{};
  g.col0[0] = 1;
  g.col1[1] = 1;
  g.translation[0] = -16;  // canvas (16, 16)
  g.translation[1] = -16;
  g.size[0] = g.size[1] = 32;   // drawn 4x
  g.color[2] = g.color[3] = 1;  // blue
  g.shape_type = static_cast<std::uint32_t>(ShapeType::Glyph);
  g.clip_idx = -1;
  slot->uv(g.uv_rect);
  f.instances.push_back(g);
  f.commands.push_back({DrawKind::Shapes, 0, 1, 0});
  FrameStats stats;
  ASSERT_EQ(backend->draw(f, stats), "");
  EXPECT_EQ(atlas.dirty_end_row(), 0u) << "uploaded with the frame";
  std::vector<std::uint8_t> px;
  std::uint32_t w, h;
  ASSERT_TRUE(backend->read_pixels(px, w, h));
  auto at = [&](int x, int y) { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; };
  EXPECT_LT(at(20, 32)[0], 10);  // covered: blue
  EXPECT_GT(at(20, 32)[2], 245);
  EXPECT_GT(at(44, 32)[0], 220);  // uncovered: the canvas colour
  EXPECT_GT(at(4, 4)[0], 220);
}

TEST(TextureFit, SizesKeepTheAspectUnderTheLimit) {
  struct Case {
    std::uint32_t width, height, max_side;
    TextureSize want;
  };
  const Case cases[] = {
      {8192, 4096, 2048, {2048, 1024}},
      {3000, 8192, 4096, {1500, 4096}},  // 1500.0: rounded exactly
      {8192, 3001, 4096, {4096, 1501}},  // 1500.5 rounds up
      {100, 3, 16, {16, 1}},             // never thinner than a pixel
      {16, 10, 16, {16, 10}},            // fits as it is
  };
  for (const Case& c : cases) {
    const TextureSize got = fitted_texture_size(c.width, c.height, c.max_side);
    EXPECT_EQ(got.width, c.want.width) << c.width << "x" << c.height;
    EXPECT_EQ(got.height, c.want.height) << c.width << "x" << c.height;
  }
}

TEST(TextureFit, DownscalingAveragesTheCoveredArea) {
  using Px = std::vector<std::uint8_t>;
  struct Case {
    const char* name;
    Px src;
    std::uint32_t width, height;
    TextureSize to;
    Px want;
  };
  const Case cases[] = {
      {"2 x 2 blocks",
       {0,   0, 0, 255, 100, 0, 0, 255, 50, 50, 50, 255, 90, 90, 90, 255,  // row 0
        200, 0, 0, 255, 100, 0, 0, 255, 10, 10, 10, 255, 30, 30, 30, 255},
       4,
       2,
       {2, 1},
       {100, 0, 0, 255, 45, 45, 45, 255}},
      // A texture pixel covers one source pixel and half the next.
      {"3 to 2", {0, 30, 0, 255, 90, 60, 255, 255, 30, 0, 0, 255}, 3, 1, {2, 1}, {30, 40, 85, 255, 50, 20, 85, 255}},
      // Transparent pixels thin the alpha but lend no colour.
      {"alpha weighted", {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 85, 0, 0, 0, 0}, 2, 2, {1, 1}, {191, 64, 0, 85}},
      {"all transparent", {9, 9, 9, 0, 7, 7, 7, 0}, 2, 1, {1, 1}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Px out;
    downscale_rgba(c.src.data(), c.width, c.height, c.to, out);
    EXPECT_EQ(out, c.want) << c.name;
  }
}

// An image paint stretched over the 64 x 64 canvas.
FrameData image_frame(std::shared_ptr<const media::DecodedImage> image, std::int32_t scale_mode) {
  FrameData f = frame_64();
  PaintUniforms u{};
  u.mode = static_cast<std::int32_t>(PaintMode::Image);
  u.sub_kind = scale_mode;
  u.size[0] = u.size[1] = 64;
  u.col0[0] = u.col1[1] = 1;
  u.translation[0] = u.translation[1] = -32;
  f.paints.push_back(u);
  f.paint_images.push_back(7);
  f.images.emplace_back(7, std::move(image));
  f.commands.push_back({DrawKind::Paint, 0, 0, 0});
  return f;
}

// The canvas after one frame, with the texture limit lowered to `cap` (0:
// the GPU's own).
std::vector<std::uint8_t> drawn(const FrameData& f, std::uint32_t cap) {
  auto backend = create_gles_backend(RenderTarget{}, 64, 64);
  if (cap) cap_texture_size(*backend, cap);
  FrameStats stats;
  EXPECT_EQ(backend->draw(f, stats), "");
  std::vector<std::uint8_t> px;
  std::uint32_t w, h;
  EXPECT_TRUE(backend->read_pixels(px, w, h));
  return px;
}

std::shared_ptr<media::DecodedImage> image_of(std::uint32_t w, std::uint32_t h) {
  auto image = std::make_shared<media::DecodedImage>();
  image->width = w;
  image->height = h;
  image->rgba.assign(std::size_t{w} * h * 4, 255);
  return image;
}

// Images over the texture limit draw as the image itself would, from a
// downscaled texture: each image is red on its first quarter along one
// axis and blue on the rest, sized so the change falls between texels of
// the 16-texel texture. Away from the change (where the full-size drawing
// is flat along that axis) the two drawings agree.
TEST(GlesBackend, ImagesOverTheTextureLimitDrawDownscaled) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    std::int32_t scale_mode;  // 0 fill, 1 fit, 2 crop (stretch), 3 tile
    bool along_x;
  };
  const Case cases[] = {
      {"stretched", 40, 20, 2, true},
      {"tiled at the image's own size", 32, 16, 3, true},
      {"tiled, tall", 16, 48, 3, false},
      {"a wide strip fitted (its texture's height rounded)", 48, 7, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = image_of(c.width, c.height);
    const std::uint32_t length = c.along_x ? c.width : c.height;
    for (std::uint32_t y = 0; y < c.height; ++y)
      for (std::uint32_t x = 0; x < c.width; ++x) {
        std::uint8_t* p = &image->rgba[(std::size_t{y} * c.width + x) * 4];
        const bool first = (c.along_x ? x : y) < length / 4;
        p[0] = first ? 255 : 0;
        p[1] = 0;
        p[2] = first ? 0 : 255;
      }
    const FrameData f = image_frame(image, c.scale_mode);
    const std::vector<std::uint8_t> full = drawn(f, 0), fitted = drawn(f, 16);
    const auto at = [](const std::vector<std::uint8_t>& px, int x, int y) { return &px[(y * 64 + x) * 4]; };
    int compared = 0, worst = 0;
    for (int y = 4; y < 60; ++y)
      for (int x = 4; x < 60; ++x) {
        const int dx = c.along_x ? 4 : 0, dy = c.along_x ? 0 : 4;
        const std::uint8_t* p = at(full, x, y);
        if (std::memcmp(p, at(full, x - dx, y - dy), 4) != 0 || std::memcmp(p, at(full, x + dx, y + dy), 4) != 0)
          continue;
        ++compared;
        for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(p[k] - at(fitted, x, y)[k]));
      }
    EXPECT_GT(compared, 56 * 56 / 4);
    EXPECT_LE(worst, 3);
  }
}

// The texture is an area average: a one-pixel checkerboard at half size is
// an even grey (sampling the full image would show black and white).
TEST(GlesBackend, DownscaledTexturesAverageTheirArea) {
  auto image = image_of(32, 32);
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 32; ++x)
      std::fill_n(&image->rgba[(std::size_t{y} * 32 + x) * 4], 3, (x + y) % 2 ? 255 : 0);
  const std::vector<std::uint8_t> px = drawn(image_frame(image, 2), 16);
  for (const auto& [x, y] : {std::pair{20, 20}, {33, 40}, {50, 9}})
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[(y * 64 + x) * 4 + k], 128, 2) << x << "," << y;
}

}  // namespace
}  // namespace tavro::render
