// Image textures within the GPU's size limit. WebGL 2 promises only 2048
// texels a side (browsers commonly give 4096 to 16384) while images may be
// 8192 a side: an image over the limit is uploaded downscaled to fit, its
// decoded pixels (and the asset's bytes) left as they are.
#pragma once

#include <cstdint>
#include <vector>

namespace tavro::render {

class GpuBackend;

struct TextureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The texture size of a width x height image under a limit on each side:
// its own size when it fits, else scaled so that the longer side is the
// limit and the aspect kept (the shorter side rounded, at least 1).
TextureSize fitted_texture_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_side);

// Area average (box filter) of straight 8-bit RGBA `src`, width x height,
// into `out` of the smaller size `to`: each pixel the mean of the source
// area it covers, pixels cut by its edges counted by the part inside.
// Colour is averaged weighted by alpha, so transparent pixels lend their
// coverage and not their colour. Integer arithmetic: the same result in
// every build.
void downscale_rgba(const std::uint8_t* src, std::uint32_t width, std::uint32_t height, TextureSize to,
                    std::vector<std::uint8_t>& out);

// For tests: the GLES backend treats `max_side` as its texture size limit,
// as on a GPU with that GL_MAX_TEXTURE_SIZE (for images uploaded after).
void cap_texture_size(GpuBackend& backend, std::uint32_t max_side);

}  // namespace tavro::render
