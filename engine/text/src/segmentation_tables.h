// Character properties used by line breaking and grapheme clustering.
//
// The tables are generated at build time by tools/unicode_tables.mjs from the
// Unicode Character Database (unicode.cmake runs it); this header declares
// them and the lookup. The generated source names the enumerators, so their
// order here is free; the block size is fixed here and checked there.
#pragma once

#include <cstdint>

namespace tavro::text::detail {

// Line_Break classes after the default resolution of LB1: AI, SG and XX are
// read as AL, SA as CM (Mn, Mc) or AL, CJ as NS.
enum class Lb : std::uint8_t {
  AL,
  B2,
  BA,
  BB,
  BK,
  CB,
  CL,
  CM,
  CP,
  CR,
  EB,
  EM,
  EX,
  GL,
  H2,
  H3,
  HL,
  HY,
  ID,
  IN,
  IS,
  JL,
  JT,
  JV,
  LF,
  NL,
  NS,
  NU,
  OP,
  PO,
  PR,
  QU,
  RI,
  SP,
  SY,
  WJ,
  ZW,
  ZWJ
};

// Grapheme_Cluster_Break values, with Extended_Pictographic (a separate
// property that never overlaps them; the generator checks) as one more.
enum class Gcb : std::uint8_t {
  Other,
  CR,
  LF,
  Control,
  Extend,
  ZWJ,
  RegionalIndicator,
  Prepend,
  SpacingMark,
  L,
  V,
  T,
  LV,
  LVT,
  ExtendedPictographic
};

// East_Asian_Width is F, W or H (LB30 leaves such OP and CP out).
inline constexpr std::uint8_t kEastAsianWide = 1;
// Extended_Pictographic and unassigned (LB30b).
inline constexpr std::uint8_t kPictographicUnassigned = 2;

struct CharProps {
  Lb line;
  Gcb grapheme;
  std::uint8_t flags;
};

// Two-stage lookup: code points in blocks of 2^kBlockShift; kBlockIndex gives
// each block's number among the distinct blocks stored in kBlockProps (fewer
// than 256 of 8,704 in Unicode 15.0), whose bytes index kProps.
inline constexpr unsigned kBlockShift = 7;

extern const std::uint8_t kBlockIndex[];
extern const std::uint8_t kBlockProps[];
extern const CharProps kProps[];

// `cp` is at most U+10FFFF.
inline const CharProps& char_props(char32_t cp) {
  return kProps[kBlockProps[(std::uint32_t{kBlockIndex[cp >> kBlockShift]} << kBlockShift) |
                            (cp & ((1u << kBlockShift) - 1))]];
}

}  // namespace tavro::text::detail
