#include "texture_fit.h"

#include <algorithm>
#include <cstdint>

namespace tavro::render {

namespace {

// Measured in units where a source pixel is `to` long and a texture pixel
// `from` long, every overlap is a whole number. Calls f(source index,
// overlap) for each source pixel that texture pixel `i` covers; the
// overlaps add up to `from`.
template <typename F>
void covered(std::uint32_t i, std::uint32_t from, std::uint32_t to, F&& f) {
  const std::uint64_t begin = std::uint64_t{i} * from, end = begin + from;
  for (std::uint64_t s = begin / to; s * to < end; ++s)
    f(static_cast<std::size_t>(s), std::min((s + 1) * to, end) - std::max(s * to, begin));
}

}  // namespace

TextureSize fitted_texture_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_side) {
  max_side = std::max(max_side, 1u);
  if (width <= max_side && height <= max_side) return {width, height};
  const bool wide = width >= height;
  const std::uint64_t longer = wide ? width : height, shorter = wide ? height : width;
  const auto side = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>((shorter * max_side + longer / 2) / longer, 1, max_side));
  return wide ? TextureSize{max_side, side} : TextureSize{side, max_side};
}

void downscale_rgba(const std::uint8_t* src, std::uint32_t width, std::uint32_t height, TextureSize to,
                    std::vector<std::uint8_t>& out) {
  const std::size_t row_sums = std::size_t{to.width} * 4;
  out.assign(row_sums * to.height, 0);
  // Per texture column: red, green and blue times alpha, and alpha, each
  // times the covered width; `across` for one source row, `down` for the
  // source rows one texture row covers (times their covered height).
  std::vector<std::uint64_t> across(row_sums), down(row_sums);
  std::size_t across_row = SIZE_MAX;
  const std::uint64_t area = std::uint64_t{width} * height;
  for (std::uint32_t ty = 0; ty < to.height; ++ty) {
    std::fill(down.begin(), down.end(), 0);
    covered(ty, height, to.height, [&](std::size_t y, std::uint64_t dy) {
      if (y != across_row) {  // a source row on a texture row's edge serves both
        const std::uint8_t* row = src + y * width * 4;
        for (std::uint32_t tx = 0; tx < to.width; ++tx) {
          std::uint64_t* sum = &across[std::size_t{tx} * 4];
          std::fill_n(sum, 4, 0);
          covered(tx, width, to.width, [&](std::size_t x, std::uint64_t dx) {
            const std::uint8_t* p = row + x * 4;
            const std::uint64_t a = p[3] * dx;
            sum[0] += p[0] * a, sum[1] += p[1] * a, sum[2] += p[2] * a, sum[3] += a;
          });
        }
        across_row = y;
      }
      for (std::size_t k = 0; k < row_sums; ++k) down[k] += across[k] * dy;
    });
    std::uint8_t* px = out.data() + ty * row_sums;
    for (std::size_t k = 0; k < row_sums; k += 4) {
      const std::uint64_t a = down[k + 3];
      px[k + 3] = static_cast<std::uint8_t>((a + area / 2) / area);
      if (a == 0) continue;
      for (int c = 0; c < 3; ++c) px[k + c] = static_cast<std::uint8_t>((down[k + c] + a / 2) / a);
    }
  }
}

}  // namespace tavro::render
