// Images by what the engine makes of them: their format and size from the
// header, the limits' messages in their order, and pixels decoded from PNG,
// JPEG and WebP files encoded here by the formats' own libraries.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <algorithm>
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
  // Row-major RGBA, four bytes per pixel; widening w before multiplying keeps the product from
  // wrapping in 32 bits.
  Bytes px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      // Red spans 0 to 255 across the row: with w = 7, x = 3 gives 3 * 255 / 6 = 127. The w > 1
      // guard avoids dividing by zero for a one-column picture, which stays 0.
      p[0] = static_cast<std::uint8_t>(w > 1 ? x * 255 / (w - 1) : 0);
      p[1] = static_cast<std::uint8_t>(h > 1 ? y * 255 / (h - 1) : 0);
      p[2] = 64;
      // The one transparent pixel lets the decode test check that alpha survives, while its colour
      // channels are skipped there for the lossless formats.
      p[3] = x == 0 && y == 0 ? 0 : 255;
    }
  return px;
}

Bytes png_encode(const Bytes& px, std::uint32_t w, std::uint32_t h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call only measures the encoded size and the second writes into a buffer of that
  // size. EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
  // returning void.
  EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, px.data(), 0, nullptr));
  Bytes out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// With an APP1 segment of the given bytes (an Exif block) when not empty.
Bytes jpeg_encode(const Bytes& px, std::uint32_t w, std::uint32_t h, const Bytes& app1 = {}) {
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
  // The input is four-channel RGBA, as the other encoders get, but a JPEG keeps no alpha, so the
  // decoded alpha is expected to be 255.
  info.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  // A marker must be written after jpeg_start_compress and before the first scanline, which places
  // this APP1 ahead of the frame header, where jpeg_size looks for Exif before it returns at the
  // frame.
  if (!app1.empty()) jpeg_write_marker(&info, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
  while (info.next_scanline < h) {
    // libjpeg takes non-const rows; next_scanline says which row is due, so rows go in top to
    // bottom.
    JSAMPROW row = const_cast<std::uint8_t*>(&px[std::size_t{info.next_scanline} * w * 4]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes out(mem, mem + size);
  // The buffer that jpeg_mem_dest grew is allocated with malloc and belongs to the caller once
  // compression ends.
  std::free(mem);
  return out;
}

Bytes webp_encode(const Bytes& px, std::uint32_t w, std::uint32_t h) {
  std::uint8_t* mem = nullptr;
  // Lossless, so the decoded pixels must match exactly; the stride is w * 4 bytes per row.
  const std::size_t size = WebPEncodeLosslessRGBA(px.data(), static_cast<int>(w), static_cast<int>(h),
                                                  static_cast<int>(w * 4), &mem);
  Bytes out(mem, mem + size);
  WebPFree(mem);
  return out;
}

Bytes png_of(std::uint32_t w, std::uint32_t h) { return png_encode(picture(w, h), w, h); }
Bytes jpeg_of(std::uint32_t w, std::uint32_t h) { return jpeg_encode(picture(w, h), w, h); }
Bytes webp_of(std::uint32_t w, std::uint32_t h) { return webp_encode(picture(w, h), w, h); }

// Exif as a TIFF block in either byte order: one directory holding an
// ImageWidth entry (skipped) and the Orientation tag. 38 bytes: header 0-7,
// directory offset 4-7, entry count 8-9, Orientation's value 30-31.
Bytes tiff_block(std::uint32_t orientation, bool little) {
  Bytes b;
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> 8 * (little ? i : bytes - 1 - i)));
  };
  b.insert(b.end(), 2, little ? 'I' : 'M');
  put(42, 2);
  put(8, 4);  // the directory right after the header
  put(2, 2);
  // The first entry, bytes 10 to 21, is not the Orientation tag, so exif_orientation has to step
  // over a whole 12-byte entry to find it.
  put(0x0100, 2), put(4, 2), put(1, 4), put(24, 4);                      // ImageWidth: one LONG
  // The SHORT fills the first two bytes of the 4-byte value field and two zero bytes pad it; the
  // reader takes only those first two bytes, in the block's byte order.
  put(0x0112, 2), put(3, 2), put(1, 4), put(orientation, 2), put(0, 2);  // Orientation: one SHORT
  put(0, 4);                                                             // no next directory
  return b;
}

// As JPEG's APP1 segment carries it.
Bytes exif_block(const Bytes& tiff) {
  // exif_orientation strips this prefix when present, so one TIFF block serves both bare (PNG,
  // some WebP cases) and prefixed.
  Bytes b = {'E', 'x', 'i', 'f', 0, 0};
  b.insert(b.end(), tiff.begin(), tiff.end());
  return b;
}

std::uint32_t crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0xFFFFFFFFu) {
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // Bitwise CRC-32 with the reflected polynomial PNG chunks use; 0u - (crc & 1u) is all ones
    // when the low bit is set and zero otherwise, so the polynomial is XORed in only then.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

// The PNG with an eXIf chunk right after IHDR or, if `late`, before IEND.
Bytes png_with_exif(Bytes png, const Bytes& tiff, bool late) {
  Bytes chunk;
  const auto put_be = [&](std::uint32_t v) {
    for (int i = 3; i >= 0; --i) chunk.push_back(static_cast<std::uint8_t>(v >> 8 * i));
  };
  put_be(static_cast<std::uint32_t>(tiff.size()));
  chunk.insert(chunk.end(), {'e', 'X', 'I', 'f'});
  chunk.insert(chunk.end(), tiff.begin(), tiff.end());
  // The CRC covers the chunk type and data but not the length, hence the four bytes skipped; the
  // final XOR completes it.
  put_be(crc32(chunk.data() + 4, chunk.size() - 4) ^ 0xFFFFFFFFu);
  // 33 is the 8-byte signature plus the 25-byte IHDR chunk (length 4, type 4, data 13, CRC 4).
  // With `late`, size - 12 is the start of the empty IEND chunk, so the eXIf lands after IDAT,
  // where png_size has already stopped.
  png.insert(png.begin() + static_cast<std::ptrdiff_t>(late ? png.size() - 12 : 33), chunk.begin(), chunk.end());
  return png;
}

// A simple lossless WebP rewritten in the extended format: a VP8X header
// chunk flagging Exif (and alpha), the image chunk, then an EXIF chunk.
Bytes webp_with_exif(const Bytes& simple, std::uint32_t w, std::uint32_t h, const Bytes& exif) {
  // The RIFF size is patched once the length is known; VP8X carries a 10-byte payload whose flags
  // byte 0x18 sets the Exif bit (0x08) that webp_size tests, plus 0x10, followed by three zero
  // bytes.
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0x18, 0, 0, 0};
  const auto put_le = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> 8 * i));
  };
  // VP8X stores the canvas width and height minus one, each in three little-endian bytes.
  put_le(w - 1, 3);
  put_le(h - 1, 3);
  // Drops the simple file's 12-byte RIFF header and keeps its image chunk unchanged.
  b.insert(b.end(), simple.begin() + 12, simple.end());
  b.insert(b.end(), {'E', 'X', 'I', 'F'});
  put_le(static_cast<std::uint32_t>(exif.size()), 4);
  b.insert(b.end(), exif.begin(), exif.end());
  // Chunks pad to even length; the size field keeps the unpadded length and the reader adds length
  // & 1.
  if (exif.size() % 2) b.push_back(0);
  // The RIFF size counts everything after "RIFF" and the size field itself.
  const auto riff = static_cast<std::uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(riff >> 8 * i);
  return b;
}

// The engine's message, or "accepted" when decoding succeeds, so a case that should fail shows up
// as a mismatched message; other exception types escape and fail the test.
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
    // probe_image and decode_image must agree on format and size, and the expected pixels are
    // rebuilt from the decoded size.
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
      // For PNG and WebP, skips only the first pixel's colour bytes (0 to 2), so its zero alpha at
      // byte 3 is still compared.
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
      // Overwrites IHDR's big-endian width (bytes 16 to 19) and height (20 to 23); the stale chunk
      // CRC does not matter, because these cases expect the size refusal.
      b[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
      b[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
    }
    return b;
  };
  Bytes huge = png_of(2, 2);
  // Zero padding past the limit; the PNG signature stays valid, so the size refusal has to come
  // before format detection.
  huge.resize(kMaxEncodedBytes + 1);
  Bytes corrupt = png_of(32, 32);
  // Scrambles everything from byte 40 up to the 12-byte IEND chunk, leaving signature and IHDR
  // intact, so probing passes and only decoding fails.
  for (std::size_t i = 40; i < corrupt.size() - 12; ++i) corrupt[i] ^= 0x5A;
  const Bytes png = png_of(2, 2);
  const Bytes jpeg = jpeg_of(8, 8);
  // The first 20 bytes end well before any frame header, so the segment walk runs out and is
  // refused.
  const Bytes jpeg_head(jpeg.begin(), jpeg.begin() + 20);
  const std::string gif = "GIF89a\x01\x00\x01\x00";
  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;  // a prefix for decoding failures
  };
  // The cases follow the checks in order: empty, encoded size, format, dimensions, then decoding.
  // The turned JPEG, stored 9000 x 8 with orientation 6, is reported as 8x9000, which shows the
  // swap comes before the limit.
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
      {"9000 wide, turned upright", jpeg_encode(Bytes(9000 * 8 * 4, 128), 9000, 8, exif_block(tiff_block(6, false))),
       "image dimensions 8x9000 are invalid or exceed limit"},
      {"RIFF that is not WebP inside", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P', 0, 0},
       "failed to decode image: invalid WebP header"},
  };
  for (const Case& c : cases) {
    const std::string got = refusal(c.bytes);
    // Only the expected length is compared, so every message works as a prefix, and the decoder's
    // own text after "failed to decode image: " is not pinned.
    EXPECT_EQ(got.substr(0, c.message.size()), c.message) << c.name << ": " << got;
  }
  // The largest allowed image passes every limit (its 256 MiB of RGBA
  // included).
  const ImageInfo largest = probe_image(png_claiming(8192, 8192));
  EXPECT_EQ(largest.width, 8192u);
}

// Six 8 x 8 blocks of distinct colours, named by letter, laid out as rows of
// letters separated by '/': the stored picture is "ABC/DEF" (24 x 16).
struct Grid {
  std::vector<std::string> rows;
  explicit Grid(const std::string& text) {
    std::string row;
    // The extra '/' flushes the last row: "ABC/DEF" gives rows "ABC" and "DEF".
    for (char c : text + "/") {
      if (c != '/') {
        row += c;
      } else {
        rows.push_back(row);
        row.clear();
      }
    }
  }
  std::uint32_t width() const { return static_cast<std::uint32_t>(rows[0].size()) * 8; }
  std::uint32_t height() const { return static_cast<std::uint32_t>(rows.size()) * 8; }
  static const std::uint8_t* color(char letter) {
    static const std::uint8_t kColors[6][3] = {{220, 30, 30},  {30, 200, 30},  {30, 30, 220},
                                               {230, 220, 40}, {220, 40, 220}, {40, 210, 220}};
    // Only the letters A to F index the table.
    return kColors[letter - 'A'];
  }
  // Each letter covers an 8 x 8 block, so pixel (17, 9) reads row 1, column 2: 'F' in "ABC/DEF".
  char at(std::uint32_t x, std::uint32_t y) const { return rows[y / 8][x / 8]; }
  Bytes pixels() const {
    Bytes px(std::size_t{width()} * height() * 4);
    for (std::uint32_t y = 0; y < height(); ++y)
      for (std::uint32_t x = 0; x < width(); ++x) {
        std::uint8_t* p = &px[(std::size_t{y} * width() + x) * 4];
        std::copy_n(color(at(x, y)), 3, p);
        p[3] = 255;
      }
    return px;
  }
};

TEST(Image, ExifOrientationTurnsThePictureUpright) {
  const Grid stored("ABC/DEF");
  const Bytes px = stored.pixels();
  const std::uint32_t w = stored.width(), h = stored.height();
  const auto jpeg = [&](const Bytes& exif) { return jpeg_encode(px, w, h, exif); };
  const auto png = [&](const Bytes& tiff, bool late = false) {
    return png_with_exif(png_encode(px, w, h), tiff, late);
  };
  const auto webp = [&](const Bytes& exif) { return webp_with_exif(webp_encode(px, w, h), w, h, exif); };
  const auto mm = [](std::uint32_t o) { return tiff_block(o, false); };
  const auto ii = [](std::uint32_t o) { return tiff_block(o, true); };
  // Damaged blocks, each read as orientation 1.
  Bytes cut = exif_block(mm(6));
  // Leaves 24 TIFF bytes after the prefix: the second entry would end at byte 34, past the end, so
  // the read gives 1.
  cut.resize(30);
  Bytes far_directory = exif_block(ii(6));
  // Bytes 10 to 13 are the TIFF directory offset; 0xFFFFFFFF plus 2 is still past the end in
  // 64-bit arithmetic, so the result is 1.
  std::fill_n(far_directory.begin() + 10, 4, 0xFF);
  Bytes many_entries = exif_block(mm(6));  // and no Orientation among them
  // Byte 14 is the high byte of the big-endian entry count, now 0x7F02; byte 29 turns tag 0x0112
  // into 0x0113, so the walk reaches a third entry at 34, which would end past 38.
  many_entries[14] = 0x7F;
  many_entries[29] = 0x13;
  Bytes garbage = {'E', 'x', 'i', 'f', 0, 0};
  // Thirty-four 0xA5 bytes after the prefix, so no "II" or "MM" byte-order mark.
  garbage.resize(40, 0xA5);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* upright;
  };
  const Case cases[] = {
      {"JPEG 1 as stored", jpeg(exif_block(mm(1))), "ABC/DEF"},
      {"JPEG 2 mirrored", jpeg(exif_block(mm(2))), "CBA/FED"},
      {"JPEG 3 turned half", jpeg(exif_block(mm(3))), "FED/CBA"},
      {"JPEG 4 flipped", jpeg(exif_block(mm(4))), "DEF/ABC"},
      {"JPEG 5 transposed", jpeg(exif_block(mm(5))), "AD/BE/CF"},
      {"JPEG 6 turned clockwise", jpeg(exif_block(mm(6))), "DA/EB/FC"},
      {"JPEG 7 transversed", jpeg(exif_block(mm(7))), "FC/EB/DA"},
      {"JPEG 8 turned counter-clockwise", jpeg(exif_block(mm(8))), "CF/BE/AD"},
      {"JPEG 6 little-endian", jpeg(exif_block(ii(6))), "DA/EB/FC"},
      {"JPEG 3 little-endian", jpeg(exif_block(ii(3))), "FED/CBA"},
      {"PNG 6", png(ii(6)), "DA/EB/FC"},
      {"PNG 8", png(mm(8)), "CF/BE/AD"},
      {"PNG eXIf after the image data", png(mm(6), true), "ABC/DEF"},
      {"WebP 5", webp(ii(5)), "AD/BE/CF"},
      {"WebP 7 behind Exif\\0\\0", webp(exif_block(mm(7))), "FC/EB/DA"},
      {"no Exif", jpeg({}), "ABC/DEF"},
      {"Exif cut short", jpeg(cut), "ABC/DEF"},
      {"directory past the end", jpeg(far_directory), "ABC/DEF"},
      {"entry count past the end", jpeg(many_entries), "ABC/DEF"},
      {"orientation 9", jpeg(exif_block(mm(9))), "ABC/DEF"},
      {"garbage after Exif", jpeg(garbage), "ABC/DEF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Grid want(c.upright);
    // Both calls must report the upright size, which for orientations 5 to 8 swaps 24 x 16 to 16 x
    // 24.
    const ImageInfo info = probe_image(c.bytes);
    EXPECT_EQ(info.width, want.width());
    EXPECT_EQ(info.height, want.height());
    const DecodedImage d = decode_image(c.bytes);
    ASSERT_EQ(d.width, want.width());
    ASSERT_EQ(d.height, want.height());
    // Lossless formats match everywhere; JPEG inside each block, away from
    // the edges that chroma subsampling blurs.
    const bool lossy = d.format == ImageFormat::Jpeg;
    int worst = 0;
    for (std::uint32_t y = 0; y < d.height; ++y)
      for (std::uint32_t x = 0; x < d.width; ++x) {
        // For JPEG, checks only the 4 x 4 centre of each block, skipping two pixels next to every
        // block edge.
        if (lossy && (x % 8 < 2 || x % 8 > 5 || y % 8 < 2 || y % 8 > 5)) continue;
        const std::uint8_t* got = &d.rgba[(std::size_t{y} * d.width + x) * 4];
        // Only RGB is compared; the grid is opaque everywhere.
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(got[k] - Grid::color(want.at(x, y))[k]));
      }
    EXPECT_LE(worst, lossy ? 40 : 0);
  }
}

}  // namespace
}  // namespace tavro::media
