// Images by what the engine makes of them: their format and size from the
// header, the limits' messages in their order, and pixels decoded from PNG,
// JPEG and WebP files encoded here by the formats' own libraries.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavro/core/errors.h"
#include "tavro/media/image.h"

namespace tavro::media {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A w x h picture: red rising to the right, green downwards, blue 64, alpha
// 255 but for a transparent first pixel.
Bytes picture(std::uint32_t w, std::uint32_t h) {
  Bytes px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(w > 1 ? x * 255 / (w - 1) : 0);
      p[1] = static_cast<std::uint8_t>(h > 1 ? y * 255 / (h - 1) : 0);
      p[2] = 64;
      p[3] = x == 0 && y == 0 ? 0 : 255;
    }
  return px;
}

Bytes png_of(std::uint32_t w, std::uint32_t h) {
  const Bytes px = picture(w, h);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, px.data(), 0, nullptr));
  Bytes out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr));
  out.resize(size);
  return out;
}

Bytes jpeg_of(std::uint32_t w, std::uint32_t h) {
  const Bytes px = picture(w, h);
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &mem, &size);
  info.image_width = w;
  info.image_height = h;
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < h) {
    JSAMPROW row = const_cast<std::uint8_t*>(&px[std::size_t{info.next_scanline} * w * 4]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes out(mem, mem + size);
  std::free(mem);
  return out;
}

Bytes webp_of(std::uint32_t w, std::uint32_t h) {
  const Bytes px = picture(w, h);
  std::uint8_t* mem = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(px.data(), static_cast<int>(w), static_cast<int>(h),
                                                  static_cast<int>(w * 4), &mem);
  Bytes out(mem, mem + size);
  WebPFree(mem);
  return out;
}

std::string refusal(const Bytes& bytes) {
  try {
    (void)decode_image(bytes);
  } catch (const EngineError& e) {
    return e.what();
  }
  return "accepted";
}

TEST(Image, DecodesEachFormatToStraightRgba) {
  struct Case {
    const char* name;
    Bytes bytes;
    ImageFormat format;
    int tolerance;  // JPEG is lossy and has no alpha
  };
  const Case cases[] = {
      {"png", png_of(7, 5), ImageFormat::Png, 0},
      {"jpeg", jpeg_of(16, 8), ImageFormat::Jpeg, 24},
      {"webp", webp_of(7, 5), ImageFormat::WebP, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageInfo info = probe_image(c.bytes);
    EXPECT_EQ(info.format, c.format);
    const DecodedImage d = decode_image(c.bytes);
    EXPECT_EQ(d.format, c.format);
    EXPECT_EQ(d.width, info.width);
    EXPECT_EQ(d.height, info.height);
    const Bytes want = picture(d.width, d.height);
    ASSERT_EQ(d.rgba.size(), want.size());
    int worst = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (i % 4 == 3 && c.format == ImageFormat::Jpeg) {
        EXPECT_EQ(d.rgba[i], 255) << "a JPEG is opaque";
        continue;
      }
      if (i < 4 && c.format != ImageFormat::Jpeg && i != 3) continue;  // colour under zero alpha
      worst = std::max(worst, std::abs(d.rgba[i] - want[i]));
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST(Image, LimitsAreCheckedInOrderWithTheirMessages) {
  // A PNG whose header claims the given size (the rest is not read).
  const auto png_claiming = [](std::uint32_t w, std::uint32_t h) {
    Bytes b = png_of(2, 2);
    for (int i = 0; i < 4; ++i) {
      b[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
      b[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
    }
    return b;
  };
  Bytes huge = png_of(2, 2);
  huge.resize(kMaxEncodedBytes + 1);
  Bytes corrupt = png_of(32, 32);
  for (std::size_t i = 40; i < corrupt.size() - 12; ++i) corrupt[i] ^= 0x5A;
  const Bytes png = png_of(2, 2);
  const Bytes jpeg = jpeg_of(8, 8);
  const Bytes jpeg_head(jpeg.begin(), jpeg.begin() + 20);
  const std::string gif = "GIF89a\x01\x00\x01\x00";
  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;  // a prefix for decoding failures
  };
  const Case cases[] = {
      {"empty", {}, "image payload is empty"},
      {"over 32 MiB", huge, "encoded image exceeds maximum allowed size (33554432 bytes)"},
      {"a GIF", Bytes(gif.begin(), gif.end()),
       "unsupported or unrecognized image format (only PNG, JPEG, WebP are supported)"},
      {"9000 wide", png_claiming(9000, 10), "image dimensions 9000x10 are invalid or exceed limit"},
      {"no height", png_claiming(5, 0), "image dimensions 5x0 are invalid or exceed limit"},
      {"PNG cut in its header", Bytes(png.begin(), png.begin() + 20), "failed to decode image: truncated PNG header"},
      {"PNG with corrupt data", corrupt, "failed to decode image: "},
      {"JPEG without a frame", jpeg_head, "failed to decode image: "},
      {"RIFF that is not WebP inside", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P', 0, 0},
       "failed to decode image: invalid WebP header"},
  };
  for (const Case& c : cases) {
    const std::string got = refusal(c.bytes);
    EXPECT_EQ(got.substr(0, c.message.size()), c.message) << c.name << ": " << got;
  }
  // The largest allowed image passes every limit (its 256 MiB of RGBA
  // included).
  const ImageInfo largest = probe_image(png_claiming(8192, 8192));
  EXPECT_EQ(largest.width, 8192u);
}

}  // namespace
}  // namespace tavro::media
