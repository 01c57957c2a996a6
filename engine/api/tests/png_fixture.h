// PNG files made in tests: a picture of two halves encoded by libpng.
#pragma once

#include <png.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tavro::testing {

using Bytes = std::vector<std::uint8_t>;

// A w x h PNG whose left half is `left` and right half `right` (RGBA).
inline Bytes png_of(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> left = {255, 0, 0, 255},
                    std::array<std::uint8_t, 4> right = {0, 0, 255, 255}) {
  Bytes px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) px[(std::size_t{y} * w + x) * 4 + c] = x < w / 2 ? left[c] : right[c];
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_get_memory_size(image, size, 0, px.data(), 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr);
  out.resize(size);
  return out;
}

}  // namespace tavro::testing
