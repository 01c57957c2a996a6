/*
 * Tests the host's image helpers. decode_image turns encoded bytes into tight RGBA rows, and
 * load_image does the same for a file. image_from_rgba checks that a raw buffer matches its stated
 * size, and ResourceTable hands out ids for stored images. The png helper builds real PNG input
 * with GdkPixbuf, so decoding is checked against a known encoder. Failures are checked by message
 * prefix or by full message text.
 */
#include "tavro/host/images.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace tavro::host {
namespace {

// A PNG of the given tight rows (3 or 4 bytes a pixel), encoded by GdkPixbuf.
std::vector<std::uint8_t> png(const std::vector<std::uint8_t>& rows, int width, int height, bool alpha) {
  const int channels = alpha ? 4 : 3;
  // GdkPixbuf pads rows to 4 bytes; copy into a padded buffer.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y)
    std::copy_n(rows.begin() + y * width * channels, width * channels, pixels + y * stride);
  gchar* buffer = nullptr;
  gsize size = 0;
  // If the save fails, the test is marked failed but still returns: buffer stays null and size
  // stays 0, which gives an empty vector.
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  std::vector<std::uint8_t> out(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return out;
}

TEST(Images, DecodeToTightRgbaRows) {
  // Three pixels a row: RGB rows of 9 bytes are padded to 12 inside GdkPixbuf.
  const std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  // Opaque input gains an alpha of 255 for each pixel and loses the row padding, so 18 RGB bytes
  // become 24 RGBA bytes.
  auto opaque = decode_image(png(rgb, 3, 2, false));
  ASSERT_TRUE(opaque.ok()) << opaque.error();
  EXPECT_EQ(opaque.value().width, 3);
  EXPECT_EQ(opaque.value().height, 2);
  EXPECT_EQ(opaque.value().rgba, (std::vector<std::uint8_t>{1,  2,  3,  255, 4,  5,  6,  255, 7,  8,  9,  255,
                                                            10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255}));

  // Alpha values 0 and 128 must come back unchanged, together with their colour bytes, so decoding
  // may not premultiply or clear transparent pixels.
  const std::vector<std::uint8_t> rgba = {9, 8, 7, 0, 6, 5, 4, 128};
  auto translucent = decode_image(png(rgba, 1, 2, true));
  ASSERT_TRUE(translucent.ok()) << translucent.error();
  EXPECT_EQ(translucent.value().width, 1);
  EXPECT_EQ(translucent.value().height, 2);
  EXPECT_EQ(translucent.value().rgba, rgba);
}

TEST(Images, LoadFromAFile) {
  testing::TempDir dir;
  const std::vector<std::uint8_t> encoded = png({200, 100, 50}, 1, 1, false);
  const std::string path = dir.write("dot.png", std::string(encoded.begin(), encoded.end()));
  auto image = load_image(path);
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image.value().rgba, (std::vector<std::uint8_t>{200, 100, 50, 255}));
  // A path that does not exist yields an error, not an empty image.
  EXPECT_FALSE(load_image(dir / "none.png").ok());
}

TEST(Images, RefuseWhatDoesNotDecode) {
  // Halving the encoded PNG cuts it off partway. The loop then covers empty input, bytes that are
  // not an image, and an incomplete image.
  std::vector<std::uint8_t> truncated = png({1, 2, 3}, 1, 1, false);
  truncated.resize(truncated.size() / 2);
  for (const std::vector<std::uint8_t>& bytes :
       {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{1, 2, 3}, truncated}) {
    const auto image = decode_image(bytes);
    ASSERT_FALSE(image.ok()) << bytes.size();
    // rfind at position 0 checks that the message starts with the prefix. The streamed size tells
    // which input failed.
    EXPECT_EQ(image.error().rfind("Failed to decode image: ", 0), 0u) << image.error();
  }
}

// One image_from_rgba case: buffer length, requested size, and whether the buffer must be
// accepted.
struct RgbaCase {
  std::size_t bytes;
  std::int64_t width, height;
  bool fits;
};

TEST(Images, PixelsMustMatchTheSize) {
  // Only width*height*4 bytes with both sides positive fits. 8 bytes make 2x1 or 1x2. Refused are
  // 7 bytes, a zero or negative side, 8 bytes for 1x1 (which needs 4), 12 bytes for 1x2 (which
  // needs 8), 2^62 by 4 (whose byte count overflows 64 bits), and an empty 0x0.
  const RgbaCase cases[] = {
      {8, 2, 1, true},  {8, 1, 2, true},   {7, 2, 1, false},         {8, 0, 2, false}, {8, -2, -1, false},
      {8, 1, 1, false}, {12, 1, 2, false}, {8, 1ll << 62, 4, false}, {0, 0, 0, false},
  };
  for (const RgbaCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    // Every byte is 7; only the count matters.
    const auto image = image_from_rgba(std::vector<std::uint8_t>(c.bytes, 7), c.width, c.height);
    EXPECT_EQ(image.ok(), c.fits);
    if (!c.fits) {
      EXPECT_EQ(image.error(), "Image data of " + std::to_string(c.bytes) + " bytes does not make a " +
                                   std::to_string(c.width) + "x" + std::to_string(c.height) + " RGBA image");
    }
  }
}

TEST(Resources, IdsAreNeverReused) {
  ResourceTable resources;
  // Ids must stay distinct even after a close, so a closed id never comes back for a later image.
  const std::int64_t a = resources.add(Image{1, 1, {1, 2, 3, 4}});
  const std::int64_t b = resources.add(Image{1, 1, {5, 6, 7, 8}});
  EXPECT_NE(a, b);
  EXPECT_TRUE(resources.close(a));
  // Closing an id a second time reports false, and looking up a closed id gives nullptr.
  EXPECT_FALSE(resources.close(a));
  EXPECT_EQ(resources.image(a), nullptr);
  // Even an empty Image gets a fresh id, different from the closed one.
  const std::int64_t c = resources.add(Image{});
  EXPECT_NE(c, a);
  EXPECT_EQ(resources.image(b)->rgba, (std::vector<std::uint8_t>{5, 6, 7, 8}));
}

}  // namespace
}  // namespace tavro::host
