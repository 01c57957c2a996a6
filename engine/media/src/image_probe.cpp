// Image signatures and headers. The pixel size is read from the header
// itself, so that an image over the limits is refused before any decoder
// allocates for it; the Exif orientation beside it says which way up the
// stored pixels go.
#include <fmt/format.h>
#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "tavro/core/errors.h"
#include "tavro/media/image.h"

namespace tavro::media {

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

[[noreturn]] void undecodable(std::string_view why) {
  throw EngineError::other(fmt::format("failed to decode image: {}", why));
}

std::uint32_t big_endian(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | b[at + i];
  return v;
}

// The Orientation tag (0x0112) of the first image directory of an Exif
// block, which is a TIFF file without pixels: a byte-order mark ("II"
// little-endian, "MM" big-endian), 42, the directory's offset, then the
// directory: an entry count and 12-byte entries (tag, type, count, value).
// Some writers put JPEG's "Exif\0\0" before it in PNG and WebP files too.
// Anything missing, out of range or cut short reads as 1 (as stored).
//
// Read by hand: only this one tag matters, and it takes a few dozen
// bounds-checked lines; Debian's Exif library (libexif) carries the whole
// tag catalogue and would have to be built for WebAssembly as well.
std::uint8_t exif_orientation(std::span<const std::uint8_t> b) {
  if (b.size() >= 6 && std::memcmp(b.data(), "Exif\0\0", 6) == 0) b = b.subspan(6);
  if (b.size() < 8 || b[0] != b[1] || (b[0] != 'I' && b[0] != 'M')) return 1;
  const bool little = b[0] == 'I';
  // Offsets are 32-bit in the block: 64-bit arithmetic cannot wrap on them.
  const auto read = [&](std::uint64_t at, int bytes) -> std::uint32_t {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const std::uint32_t byte = b[static_cast<std::size_t>(at) + (little ? bytes - 1 - i : i)];
      v = (v << 8) | byte;
    }
    return v;
  };
  if (read(2, 2) != 42) return 1;
  const std::uint64_t dir = read(4, 4);
  if (dir + 2 > b.size()) return 1;
  const std::uint32_t entries = read(dir, 2);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint64_t e = dir + 2 + std::uint64_t{i} * 12;
    if (e + 12 > b.size()) return 1;
    if (read(e, 2) != 0x0112) continue;
    // One SHORT (type 3), kept in the first two bytes of the value field.
    if (read(e + 2, 2) != 3 || read(e + 4, 4) != 1) return 1;
    const std::uint32_t v = read(e + 8, 2);
    return v >= 1 && v <= 8 ? static_cast<std::uint8_t>(v) : 1;
  }
  return 1;
}

// At most `length` bytes from `at`, fewer where the file ends first.
std::span<const std::uint8_t> clipped(std::span<const std::uint8_t> b, std::uint64_t at, std::uint64_t length) {
  if (at >= b.size()) return {};
  return b.subspan(static_cast<std::size_t>(at),
                   static_cast<std::size_t>(std::min<std::uint64_t>(length, b.size() - at)));
}

// PNG: the IHDR chunk comes first, right after the signature; an eXIf chunk
// counts only before the image data (IDAT), as browsers read it.
void png_size(std::span<const std::uint8_t> b, ImageInfo& info) {
  if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) undecodable("truncated PNG header");
  info.width = big_endian(b, 16, 4);
  info.height = big_endian(b, 20, 4);
  std::uint64_t at = 8;
  while (at + 8 <= b.size()) {
    const std::uint64_t length = big_endian(b, static_cast<std::size_t>(at), 4);
    const std::uint8_t* type = b.data() + at + 4;
    if (std::memcmp(type, "IDAT", 4) == 0) break;
    if (std::memcmp(type, "eXIf", 4) == 0) {
      info.orientation = exif_orientation(clipped(b, at + 8, length));
      break;
    }
    at += 12 + length;  // length, type, data, CRC
  }
}

// JPEG: the first start-of-frame segment, walking the segments from the
// start of the image.
void jpeg_size(std::span<const std::uint8_t> b, ImageInfo& info) {
  std::size_t i = 2;
  bool exif_seen = false;
  while (i < b.size()) {
    if (b[i] != 0xFF) undecodable("corrupt JPEG segment");
    while (i < b.size() && b[i] == 0xFF) ++i;  // fill bytes
    if (i >= b.size()) break;
    const std::uint8_t marker = b[i++];
    // Markers without a length: TEM, restart markers, start and end of image.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
      if (marker == 0xD9) break;
      continue;
    }
    if (i + 2 > b.size()) break;
    const std::uint32_t length = big_endian(b, i, 2);
    if (length < 2) undecodable("corrupt JPEG segment");
    // The first APP1 segment holding Exif, before the frame as writers put it.
    if (marker == 0xE1 && !exif_seen && length >= 8 && i + 8 <= b.size() &&
        std::memcmp(b.data() + i + 2, "Exif\0\0", 6) == 0) {
      info.orientation = exif_orientation(clipped(b, i + 2, length - 2));
      exif_seen = true;
    }
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 7 || i + 7 > b.size()) break;
      info.height = big_endian(b, i + 3, 2);
      info.width = big_endian(b, i + 5, 2);
      return;
    }
    i += length;
  }
  undecodable("no JPEG frame header");
}

// WebP: libwebp reads the size; Exif sits in an EXIF chunk of the extended
// format, whose VP8X header chunk comes first and flags it (bit 3). Chunks
// are a FourCC, a little-endian size and the data padded to even length.
void webp_size(std::span<const std::uint8_t> b, ImageInfo& info) {
  int w = 0, h = 0;
  if (!WebPGetInfo(b.data(), b.size(), &w, &h)) undecodable("invalid WebP header");
  info.width = static_cast<std::uint32_t>(w);
  info.height = static_cast<std::uint32_t>(h);
  constexpr std::uint8_t kExifFlag = 0x08;
  if (b.size() < 21 || std::memcmp(b.data() + 12, "VP8X", 4) != 0 || (b[20] & kExifFlag) == 0) return;
  std::uint64_t at = 12;
  while (at + 8 <= b.size()) {
    const std::uint8_t* size = b.data() + at + 4;
    const std::uint64_t length = size[0] | size[1] << 8 | size[2] << 16 | std::uint64_t{size[3]} << 24;
    if (std::memcmp(b.data() + at, "EXIF", 4) == 0) {
      info.orientation = exif_orientation(clipped(b, at + 8, length));
      return;
    }
    at += 8 + length + (length & 1);
  }
}

}  // namespace

ImageInfo probe_image(std::span<const std::uint8_t> b) {
  if (b.empty()) throw EngineError::other("image payload is empty");
  if (b.size() > kMaxEncodedBytes)
    throw EngineError::other(fmt::format("encoded image exceeds maximum allowed size ({} bytes)", kMaxEncodedBytes));
  ImageInfo info;
  if (b.size() >= 8 && std::memcmp(b.data(), kPngSignature.data(), 8) == 0) {
    info.format = ImageFormat::Png;
    png_size(b, info);
  } else if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
    info.format = ImageFormat::Jpeg;
    jpeg_size(b, info);
  } else if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0) {
    info.format = ImageFormat::WebP;
    webp_size(b, info);
  } else {
    throw EngineError::other("unsupported or unrecognized image format (only PNG, JPEG, WebP are supported)");
  }
  // Orientations 5 to 8 turn the picture a quarter turn.
  if (info.orientation >= 5) std::swap(info.width, info.height);
  if (info.width < 1 || info.height < 1 || info.width > kMaxImageSide || info.height > kMaxImageSide)
    throw EngineError::other(
        fmt::format("image dimensions {}x{} are invalid or exceed limit", info.width, info.height));
  const std::uint64_t decoded = std::uint64_t{info.width} * info.height * 4;
  if (decoded > kMaxDecodedBytes)
    throw EngineError::other(fmt::format("decoded RGBA image size ({} bytes) exceeds memory limit", decoded));
  return info;
}

}  // namespace tavro::media
