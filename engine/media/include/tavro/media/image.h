// Encoded images (PNG, JPEG, WebP) as the engine takes them in: what they
// are and how large, checked against the engine's limits before anything is
// decoded, and decoded to 8-bit RGBA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tavro/core/assets.h"

namespace tavro::media {

inline constexpr std::size_t kMaxEncodedBytes = 33'554'432;     // 32 MiB
inline constexpr std::uint32_t kMaxImageSide = 8192;            // pixels
inline constexpr std::uint64_t kMaxDecodedBytes = 268'435'456;  // 256 MiB of RGBA

// The size is the upright one: a photo whose Exif orientation says it is
// stored turned a quarter turn reports its width and height swapped.
struct ImageInfo {
  ImageFormat format = ImageFormat::Png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The Exif orientation the decoder applies (1 to 8; 1: shown as stored),
  // from JPEG's Exif segment, PNG's eXIf chunk or WebP's EXIF chunk. A
  // damaged or truncated Exif block counts as 1.
  std::uint8_t orientation = 1;
};

// The format (from the signature), pixel size (from the header) and
// orientation of an encoded image, checked in this order: not empty, not
// over 32 MiB, a PNG, JPEG or WebP signature, each upright side 1 to 8192
// pixels, at most 256 MiB once decoded. Throws EngineError with the limit's
// message; a header that cannot be read fails as decoding does ("failed to
// decode image: ...").
ImageInfo probe_image(std::span<const std::uint8_t> bytes);

// Straight (not premultiplied) 8-bit RGBA, upright (the Exif orientation
// applied), rows top to bottom, and the format it was decoded from.
struct DecodedImage {
  ImageFormat format = ImageFormat::Png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Probes the image as above, then decodes it. Throws the probe's messages
// and "failed to decode image: ..." with the decoder's reason.
DecodedImage decode_image(std::span<const std::uint8_t> bytes);

}  // namespace tavro::media
