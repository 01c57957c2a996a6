// The GLES backend drawing hand-made frames offscreen (EGL on Mesa).
#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace tavro::render
