// Identifier types shared by every engine module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// 128-bit identity (StableId, page, guide and registry ids). 0 is never valid.
using Id128 = unsigned __int128;
using StableId = Id128;
using PageId = Id128;

inline constexpr Id128 make_id128(std::uint64_t high, std::uint64_t low) {
  return (static_cast<Id128>(high) << 64) | low;
}
inline constexpr std::uint64_t id_high(Id128 v) { return static_cast<std::uint64_t>(v >> 64); }
inline constexpr std::uint64_t id_low(Id128 v) { return static_cast<std::uint64_t>(v); }

// Decimal text form ("0" to "340282366920938463463374607431768211455").
std::string id_to_string(Id128 v);
// Strict decimal parse: digits only, no sign or blanks, no overflow.
std::optional<Id128> parse_id(std::string_view text);

// Run-time handle of a live node: generation in the high 32 bits, slot in the
// low 32 bits. Never stored; a handle whose slot has been reused is refused.
using NodeId = std::uint64_t;
inline constexpr NodeId make_node_id(std::uint32_t slot, std::uint32_t generation) {
  return (static_cast<std::uint64_t>(generation) << 32) | slot;
}
inline constexpr std::uint32_t node_id_slot(NodeId id) { return static_cast<std::uint32_t>(id); }
inline constexpr std::uint32_t node_id_generation(NodeId id) { return static_cast<std::uint32_t>(id >> 32); }

// An optional 128-bit id. Ids are never 0, so 0 stands for "absent" and the
// field costs no more than the id itself; encoders write it as an option.
struct OptId {
  Id128 value = 0;
  constexpr OptId() = default;
  constexpr OptId(Id128 v) : value(v) {}  // NOLINT: implicit by design
  constexpr bool has_value() const { return value != 0; }
  constexpr explicit operator bool() const { return value != 0; }
  constexpr Id128 operator*() const { return value; }
  bool operator==(const OptId&) const = default;
};

}  // namespace tavro
