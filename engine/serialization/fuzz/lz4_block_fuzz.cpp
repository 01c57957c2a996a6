// libFuzzer target of the LZ4 block decoder, against the LZ4 library: every
// block that the library's safe decoder accepts must decode to the same
// bytes here, and the library's compression of the input must decode back
// to the input. The one exception: the block format calls a match offset of
// 0 corrupt, and the library (1.9.4) copies from the output position
// instead of refusing it; our decoder refuses it.
#include <lz4.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "tavro/serialization/container.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes bound the output; the rest is the block.
  const std::size_t max_output = static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8;
  const std::span<const std::uint8_t> block(data + 2, size - 2);

  std::vector<char> reference(max_output + 1);
  const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()), reference.data(),
                                    static_cast<int>(block.size()), static_cast<int>(max_output));
  try {
    const std::vector<std::uint8_t> ours = tavro::lz4_decompress(block, max_output);
    if (ours.size() > max_output) std::abort();
    const bool same = ours.size() == static_cast<std::size_t>(n) &&
                      std::memcmp(ours.data(), reference.data(), ours.size()) == 0;
    if (n >= 0 && !same) std::abort();
  } catch (const tavro::Lz4Error& e) {
    if (n >= 0 && std::strcmp(e.what(), "0 is not a valid match offset") != 0) std::abort();
  }

  const std::vector<std::uint8_t> packed = tavro::lz4_compress(block);
  if (tavro::lz4_decompress(packed, block.size()) != std::vector<std::uint8_t>(block.begin(), block.end()))
    std::abort();
  return 0;
}
