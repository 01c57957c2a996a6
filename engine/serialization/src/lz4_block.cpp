// LZ4 blocks: compressed by the LZ4 library, decompressed here.
//
// The decoder is our own so that every fault reports the reader's message
// and the output is bounded by the container's raw length; it accepts every
// block that the library's safe decoder accepts.
#include <lz4.h>

#include <algorithm>
#include <cstring>

#include "lz4_block.h"
#include "tavro/core/memory.h"
#include "tavro/serialization/container.h"

namespace tavro {
namespace {

constexpr const char* kLiteralOutOfBounds = "literal is out of bounds of the input";
constexpr const char* kExpectedAnotherByte = "expected another byte, found none";
constexpr const char* kOffsetZero = "0 is not a valid match offset";
constexpr const char* kOffsetOutOfBounds = "the offset to copy is not contained in the decompressed buffer";

[[noreturn]] void output_too_small(std::uint64_t actual, std::uint64_t expected) {
  throw Lz4Error("provided output is too small for the decompressed data, actual " + std::to_string(actual) +
                 ", expected " + std::to_string(expected));
}

}  // namespace

std::vector<std::uint8_t> lz4_compress(std::span<const std::uint8_t> input) {
  if (input.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE))
    throw Lz4Error("input of " + std::to_string(input.size()) + " bytes is too large for one LZ4 block");
  const int n = static_cast<int>(input.size());
  std::vector<std::uint8_t> out(static_cast<std::size_t>(LZ4_compressBound(n)));
  const int written = LZ4_compress_default(reinterpret_cast<const char*>(input.data()),
                                           reinterpret_cast<char*>(out.data()), n, static_cast<int>(out.size()));
  if (written <= 0) throw Lz4Error("LZ4 compression failed");
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::size_t lz4_output_room(std::size_t block_bytes, std::uint64_t max_output) {
  // One input byte yields at most 255 output bytes, so a block cannot fill
  // more than this; a header that claims more does not cost memory.
  const std::uint64_t bound = static_cast<std::uint64_t>(block_bytes) * 255 + 64;
  return static_cast<std::size_t>(std::min(max_output, bound));
}

std::size_t lz4_decompress_into(std::span<const std::uint8_t> block, std::uint8_t* out, std::size_t room,
                                std::uint64_t max_output) {
  const std::uint8_t* ip = block.data();
  const std::uint8_t* const iend = ip + block.size();
  std::uint64_t pos = 0;
  auto make_room = [&](std::uint64_t needed) {
    if (needed > max_output) output_too_small(max_output, needed);
    // Not reached with room from lz4_output_room (see the bound there).
    if (needed > room) output_too_small(room, needed);
  };
  // The 255-runs that extend a literal or match length.
  auto extended_length = [&](std::uint64_t length) {
    for (;;) {
      if (ip == iend) throw Lz4Error(kExpectedAnotherByte);
      const std::uint8_t b = *ip++;
      length += b;
      if (b != 255) return length;
    }
  };

  while (ip < iend) {
    const std::uint8_t token = *ip++;

    std::uint64_t literals = token >> 4;
    if (literals == 15) literals = extended_length(literals);
    if (literals > static_cast<std::uint64_t>(iend - ip)) throw Lz4Error(kLiteralOutOfBounds);
    make_room(pos + literals);
    std::memcpy(out + pos, ip, static_cast<std::size_t>(literals));
    ip += literals;
    pos += literals;
    if (ip == iend) break;  // the last sequence has literals only

    if (iend - ip < 2) throw Lz4Error(kExpectedAnotherByte);
    const std::uint64_t offset = static_cast<std::uint64_t>(ip[0]) | static_cast<std::uint64_t>(ip[1]) << 8;
    ip += 2;
    if (offset == 0) throw Lz4Error(kOffsetZero);
    std::uint64_t match = token & 15;
    if (match == 15) match = extended_length(match);
    match += 4;
    if (offset > pos) throw Lz4Error(kOffsetOutOfBounds);
    make_room(pos + match);
    std::uint8_t* dst = out + pos;
    const std::uint8_t* src = dst - offset;
    if (offset == 1) {
      std::memset(dst, *src, static_cast<std::size_t>(match));
    } else if (offset >= match) {
      std::memcpy(dst, src, static_cast<std::size_t>(match));
    } else {
      // Overlapping: the first `offset` bytes repeat. Whatever has been
      // copied is a whole number of repeats, so it can be copied again
      // after itself, doubling each time.
      std::memcpy(dst, src, static_cast<std::size_t>(offset));
      std::uint64_t done = offset;
      while (done < match) {
        const std::uint64_t n = std::min(done, match - done);
        std::memcpy(dst + done, dst, static_cast<std::size_t>(n));
        done += n;
      }
    }
    pos += match;
  }
  return static_cast<std::size_t>(pos);
}

std::vector<std::uint8_t> lz4_decompress(std::span<const std::uint8_t> block, std::uint64_t max_output) {
  std::vector<std::uint8_t> out;
  const std::size_t room = lz4_output_room(block.size(), max_output);
  reserve_large(out, room);
  out.resize(room);
  out.resize(lz4_decompress_into(block, out.data(), room, max_output));
  return out;
}

}  // namespace tavro
