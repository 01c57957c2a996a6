// Unicode text segmentation: line break opportunities (UAX #14) and extended
// grapheme clusters (UAX #29), both as of Unicode 15.0.
//
// The property tables are generated at build time from the Unicode Character
// Database, so native and WebAssembly builds give the same answers. Offsets
// are byte offsets into UTF-8 text. Invalid UTF-8 is read one byte at a time,
// each invalid byte standing for U+FFFD.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tavro::text {

enum class LineBreak : std::uint8_t { None = 0, Allowed = 1, Mandatory = 2 };

// UAX #14 break opportunities of UTF-8 text: one entry per byte offset
// 0..size inclusive, the status of a break *before* that offset. Offsets
// inside a UTF-8 sequence and offset 0 are None; offset size is Mandatory
// (LB3) unless the text is empty, where the one entry is None. Invalid UTF-8
// bytes count as U+FFFD, one byte each. `out` is overwritten.
void line_breaks(std::string_view utf8, std::vector<LineBreak>& out);

// Extended grapheme cluster boundaries (UAX #29): sorted byte offsets, always
// holding 0 and size (just {0} for empty text). `out` is overwritten.
void grapheme_boundaries(std::string_view utf8, std::vector<std::uint32_t>& out);

// The boundary after / before `offset` (clamped to the text; an offset inside
// a cluster moves to that cluster's end / start). Only the neighbourhood of
// `offset` is read: back to the nearest position that is a boundary whatever
// precedes it, and forward to the answer.
std::uint32_t next_grapheme_boundary(std::string_view utf8, std::uint32_t offset);
std::uint32_t previous_grapheme_boundary(std::string_view utf8, std::uint32_t offset);

}  // namespace tavro::text
