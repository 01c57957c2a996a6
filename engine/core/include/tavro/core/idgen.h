// The document's 128-bit id generator (SplitMix64 based).
#pragma once

#include <cstdint>

#include "tavro/core/ids.h"

namespace tavro {

inline constexpr std::uint64_t kSplitMixGamma = 0x9E3779B97F4A7C15ull;

// The SplitMix64 output function.
constexpr std::uint64_t splitmix_mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

class IdGenerator {
 public:
  static constexpr std::uint64_t kNewDocumentState = 0xF19D202600000001ull;
  static constexpr std::uint64_t kFoldSeed = 0xF19D2026D0C05EEDull;

  IdGenerator() = default;
  IdGenerator(std::uint64_t state, std::uint64_t counter) : state_(state), counter_(counter) {}

  // Draws the next id; never 0. Callers that need an id unused in the
  // document draw again while the id is taken.
  Id128 next() {
    const std::uint64_t s = state_;
    const std::uint64_t c = counter_;
    state_ = s + 2 * kSplitMixGamma;
    counter_ = c + 1;
    std::uint64_t low = splitmix_mix(s + 2 * kSplitMixGamma) ^ c;
    const std::uint64_t high = splitmix_mix(s + kSplitMixGamma);
    if (low == 0 && high == 0) low = 1;
    return make_id128(high, low);
  }

  // Stirs two random words into the state; the counter is unchanged.
  void mix_entropy(std::uint32_t a, std::uint32_t b) {
    const std::uint64_t t = state_ + (static_cast<std::uint64_t>(a) + (static_cast<std::uint64_t>(b) << 32)) +
                            kSplitMixGamma;
    state_ = t == 0 ? kSplitMixGamma : splitmix_mix(t);
  }

  std::uint64_t state() const { return state_; }
  std::uint64_t counter() const { return counter_; }

 private:
  std::uint64_t state_ = kNewDocumentState;
  std::uint64_t counter_ = 1;
};

// Folds values into a generator state the way an opened document seeds its
// generator: z := mix(z + v + gamma) for each value.
class IdFold {
 public:
  void add(std::uint64_t v) { z_ = splitmix_mix(z_ + v + kSplitMixGamma); }
  void add_id(Id128 v) {
    add(id_low(v));
    add(id_high(v));
  }
  IdGenerator generator() const { return IdGenerator(z_ == 0 ? kSplitMixGamma : z_, 1); }

 private:
  std::uint64_t z_ = IdGenerator::kFoldSeed;
};

}  // namespace tavro
