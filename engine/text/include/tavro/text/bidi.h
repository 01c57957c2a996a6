// Bidirectional levels of one paragraph (UAX #9, through FriBidi).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tavro/core/records.h"

namespace tavro::text {

// Reusable buffers of the bidirectional algorithm.
struct BidiScratch {
  std::vector<std::uint32_t> types, brackets;
  std::vector<std::int8_t> levels;
};

// Resolves the embedding level of each code point of a paragraph (even: left
// to right, odd: right to left) into `levels`. `Auto` takes the direction of
// the first strong character (left to right without one). Returns whether the
// paragraph runs right to left.
bool bidi_levels(std::span<const char32_t> paragraph, TextDirection direction, std::vector<std::uint8_t>& levels,
                 BidiScratch& scratch);

}  // namespace tavro::text
