/*
 * Computes the Unicode bidirectional embedding level of every character of one paragraph with
 * FriBidi and reports whether the paragraph's resolved base direction is right to left. The
 * caller's BidiScratch supplies the buffers for character types, bracket types and FriBidi's raw
 * levels, so repeated calls reuse their storage.
 */
#include "tavro/text/bidi.h"

#include <fribidi.h>

#include <algorithm>

namespace tavro::text {

// These size checks let the char32_t span and the scratch vectors be passed to FriBidi directly,
// by reinterpret_cast, without converting or copying.
static_assert(sizeof(FriBidiChar) == sizeof(char32_t));
static_assert(sizeof(FriBidiCharType) == sizeof(std::uint32_t));
static_assert(sizeof(FriBidiBracketType) == sizeof(std::uint32_t));
static_assert(sizeof(FriBidiLevel) == sizeof(std::int8_t));

bool bidi_levels(std::span<const char32_t> paragraph, TextDirection direction, std::vector<std::uint8_t>& levels,
                 BidiScratch& s) {
  const std::size_t n = paragraph.size();
  // Filling with the base level first means the empty and failure returns still leave one level
  // per character.
  levels.assign(n, direction == TextDirection::Rtl ? 1 : 0);
  if (n == 0) return direction == TextDirection::Rtl;
  s.types.resize(n);
  s.brackets.resize(n);
  s.levels.resize(n);
  const auto* chars = reinterpret_cast<const FriBidiChar*>(paragraph.data());
  const auto len = static_cast<FriBidiStrIndex>(n);
  fribidi_get_bidi_types(chars, len, s.types.data());
  fribidi_get_bracket_types(chars, len, s.types.data(), s.brackets.data());
  // For neither Ltr nor Rtl the neutral type lets FriBidi take the base from the paragraph's first
  // strong character.
  FriBidiParType base = direction == TextDirection::Ltr   ? FRIBIDI_PAR_LTR
                        : direction == TextDirection::Rtl ? FRIBIDI_PAR_RTL
                                                          : FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(s.types.data(), s.brackets.data(), len, &base, s.levels.data()) == 0)
    return direction == TextDirection::Rtl;  // out of memory: one direction throughout
  // FriBidi's levels are signed; anything below zero becomes 0.
  std::transform(s.levels.begin(), s.levels.end(), levels.begin(),
                 [](std::int8_t l) { return static_cast<std::uint8_t>(std::max<int>(l, 0)); });
  // FriBidi rewrites `base` with the direction it resolved, so an automatic paragraph reports its
  // actual direction.
  return FRIBIDI_IS_RTL(base);
}

}  // namespace tavro::text
