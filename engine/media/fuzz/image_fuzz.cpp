// libFuzzer target of image probing and decoding: any bytes either decode
// to the size their header claims or fail with the engine's error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tavro/core/errors.h"
#include "tavro/media/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const tavro::media::DecodedImage image = tavro::media::decode_image({data, size});
    if (image.rgba.size() != std::size_t{image.width} * image.height * 4) std::abort();
  } catch (const tavro::EngineError&) {
  }
  return 0;
}
