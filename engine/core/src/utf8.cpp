/*
 * Checks that bytes form well-formed UTF-8, rejecting stray continuation bytes, overlong forms,
 * surrogates and code points above U+10FFFF. ASCII runs are skipped eight bytes at a time. Every
 * other lead byte sets the sequence length and the allowed range of the second byte, and the later
 * bytes must be continuation bytes.
 */
#include "tavro/core/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavro {

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    // Runs of ASCII, eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      // Any byte with its top bit set ends the fast path; memcpy avoids an unaligned 64-bit load.
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    std::size_t continuation;
    unsigned low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // The lead byte plus all its continuation bytes must lie before end.
    if (static_cast<std::size_t>(end - p) <= continuation) return false;
    if (p[1] < low || p[1] > high) return false;
    for (std::size_t i = 2; i <= continuation; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    p += continuation + 1;
  }
  return true;
}

}  // namespace tavro
