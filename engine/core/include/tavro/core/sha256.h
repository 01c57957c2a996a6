// SHA-256 (FIPS 180-4).
//
// Written here rather than taken from OpenSSL: the engine builds to
// WebAssembly as well, where OpenSSL is not available, and the digest is part
// of the image asset id rule, so both builds must hash with the same code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavro {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental hasher: update() any number of times, then finish() once.
// finish() resets the hasher, so it can be reused for the next message.
class Sha256 {
 public:
  Sha256() { reset(); }

  void reset();
  void update(std::span<const std::uint8_t> data);
  void update(std::string_view text);
  Sha256Digest finish();

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_{};
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t total_bytes_ = 0;
};

Sha256Digest sha256(std::span<const std::uint8_t> data);
Sha256Digest sha256(std::string_view text);

// Lower-case hexadecimal form (64 characters).
std::string digest_to_hex(const Sha256Digest& digest);

}  // namespace tavro
