// The LZ4 block decoder writing into a buffer of the caller's (the file
// reader decodes into memory that is never zero-filled).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavro {

// The room a block of `block_bytes` can need when bounded by `max_output`.
std::size_t lz4_output_room(std::size_t block_bytes, std::uint64_t max_output);

// lz4_decompress into `out`, which has `room` bytes, room being
// lz4_output_room(block.size(), max_output); returns the bytes decoded.
// Throws Lz4Error as lz4_decompress does.
std::size_t lz4_decompress_into(std::span<const std::uint8_t> block, std::uint8_t* out, std::size_t room,
                                std::uint64_t max_output);

}  // namespace tavro
