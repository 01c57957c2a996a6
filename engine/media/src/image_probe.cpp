// Image signatures and headers. The pixel size is read from the header
// itself, so that an image over the limits is refused before any decoder
// allocates for it.
#include <fmt/format.h>
#include <webp/decode.h>

#include <array>
#include <cstring>
#include <string_view>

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

// PNG: the IHDR chunk comes first, right after the signature.
void png_size(std::span<const std::uint8_t> b, ImageInfo& info) {
  if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) undecodable("truncated PNG header");
  info.width = big_endian(b, 16, 4);
  info.height = big_endian(b, 20, 4);
}

// JPEG: the first start-of-frame segment, walking the segments from the
// start of the image.
void jpeg_size(std::span<const std::uint8_t> b, ImageInfo& info) {
  std::size_t i = 2;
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

void webp_size(std::span<const std::uint8_t> b, ImageInfo& info) {
  int w = 0, h = 0;
  if (!WebPGetInfo(b.data(), b.size(), &w, &h)) undecodable("invalid WebP header");
  info.width = static_cast<std::uint32_t>(w);
  info.height = static_cast<std::uint32_t>(h);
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
  if (info.width < 1 || info.height < 1 || info.width > kMaxImageSide || info.height > kMaxImageSide)
    throw EngineError::other(
        fmt::format("image dimensions {}x{} are invalid or exceed limit", info.width, info.height));
  const std::uint64_t decoded = std::uint64_t{info.width} * info.height * 4;
  if (decoded > kMaxDecodedBytes)
    throw EngineError::other(fmt::format("decoded RGBA image size ({} bytes) exceeds memory limit", decoded));
  return info;
}

}  // namespace tavro::media
