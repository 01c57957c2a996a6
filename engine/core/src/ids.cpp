/*
 * Converts Id128 values to and from decimal text, as used in error messages and JSON.
 */
#include "tavro/core/ids.h"

#include <algorithm>

namespace tavro {

std::string id_to_string(Id128 v) {
  if (v == 0) return "0";
  char buf[40];
  int n = 0;
  while (v != 0) {
    buf[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  std::reverse(buf, buf + n);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::optional<Id128> parse_id(std::string_view text) {
  if (text.empty() || text.size() > 39) return std::nullopt;
  constexpr Id128 kMax = ~static_cast<Id128>(0);
  Id128 v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned d = static_cast<unsigned>(c - '0');
    // Rejects the digit if v * 10 + d would pass kMax; signs and non-digits are refused, and
    // leading zeros are accepted.
    if (v > (kMax - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace tavro
