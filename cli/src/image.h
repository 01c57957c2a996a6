// Images the tool writes: RGBA pixels with straight alpha, recovered from two
// frames of the renderer, laid over a background and encoded as PNG, JPEG or
// WebP.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "options.h"

namespace tavro::cli {

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows top first, straight alpha
};

// The quality of lossy encodings, as the editor's exports use it (0.92).
inline constexpr int kExportQuality = 92;

// The same drawing over an opaque black and an opaque white backdrop gives
// each pixel's coverage (what the white shows through) and its colour (the
// pixel over black divided by the coverage).
Image unmatte(std::span<const std::uint8_t> over_black, std::span<const std::uint8_t> over_white, std::uint32_t width,
              std::uint32_t height);

// Lays the image over the background (source-over, straight alpha).
void lay_over(Image& image, Rgba8 background);

// Encoders; they throw a rendering error with the library's reason.
std::vector<std::uint8_t> encode_png(const Image& image);
// JPEG has no alpha: the colour channels are written as they are.
std::vector<std::uint8_t> encode_jpeg(const Image& image, int quality = kExportQuality);
// Lossy WebP; its alpha is kept when the image has any transparency.
std::vector<std::uint8_t> encode_webp(const Image& image, int quality = kExportQuality);

}  // namespace tavro::cli
