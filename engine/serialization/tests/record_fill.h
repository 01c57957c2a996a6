// Test helpers that work on any record through the field reflection:
// - Filler gives every field a non-default value, takes the variants and
//   enumeration values of each type in turn, and picks numbers at the
//   varint byte boundaries and texts with multi-byte UTF-8;
// - Coverage lists the variants and enumeration values that a value never
//   uses, for every such type reachable from its type.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "tavro/serialization/compact.h"

namespace tavro::testing {

namespace traits = compact::detail;

// Builds and inspects test values of any record type by walking fields through the compact codec's
// type traits and each record's visit_fields. Filler recurses into every field and picks values
// from a seeded generator. A per-type turn counter makes repeated fills of the same variant or
// enumeration step through its alternatives in order. Coverage first registers every variant and
// enumeration type reachable from a type, with its number of alternatives. It then marks the
// indices a given value uses, so missing() can list the rest.
class Filler {
 public:
  // The same seed gives the same draws, and so the same filled records.
  explicit Filler(std::uint64_t seed = 1) : state_(seed) {}

  // Elements put in each list and map.
  std::size_t list_size = 2;

  template <class T>
  T make() {
    T v{};
    fill(v);
    return v;
  }

  // Dispatches on the type at compile time. Records recurse through visit_fields, so one call
  // fills a whole document tree.
  template <class T>
  void fill(T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      v = (next() & 1) != 0;
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
      v = static_cast<std::uint8_t>(next());
    } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                         std::is_same_v<T, std::uint64_t> || std::is_same_v<T, Id128>) {
      v = boundary_value<T>();
    } else if constexpr (std::is_same_v<T, float>) {
      // Every float and double picked is finite. The lists include values near the ends of each
      // type's range as well as ordinary ones.
      static constexpr float kValues[] = {0.5f, -1.25f, 3.4028235e38f, 1e-40f, 1234.5678f, 0.1f, -7.0f};
      v = kValues[next() % std::size(kValues)];
    } else if constexpr (std::is_same_v<T, double>) {
      static constexpr double kValues[] = {0.5, -1.25, 1.7976931348623157e308, 5e-324, 0.1, 123456789.125, -3.0};
      v = kValues[next() % std::size(kValues)];
    } else if constexpr (is_tavro_enum_v<T>) {
      // Enumeration values step from 0 to count - 1 per enum type across calls instead of being
      // drawn at random.
      v = static_cast<T>(turn(typeid(T), EnumInfo<T>::count));
    } else if constexpr (std::is_same_v<T, std::string>) {
      static const std::string kTexts[] = {"Frame 1",          "h\xC3\xA9llo",        "\xE2\x9C\x93 done",
                                           "\xF0\x9F\x98\x80", std::string(200, 'x'), ""};
      v = kTexts[next() % std::size(kTexts)];
    } else if constexpr (std::is_same_v<T, OptId>) {
      // One draw in four leaves the id empty; the rest draw a nonzero id.
      v = next() % 4 ? OptId(nonzero_id()) : OptId();
    } else if constexpr (traits::is_optional<T>::value || traits::is_box<T>::value) {
      if (next() % 4) {
        fill(v.emplace());
      } else {
        v = std::nullopt;
      }
    } else if constexpr (traits::is_heap<T>::value) {
      fill(*v);
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
      // Byte vectors get 0 to 49 random bytes instead of list_size elements.
      v.resize(next() % 50);
      for (auto& b : v) b = static_cast<std::uint8_t>(next());
    } else if constexpr (traits::is_vector<T>::value) {
      v.clear();
      for (std::size_t i = 0; i < list_size; ++i) fill(v.emplace_back());
    } else if constexpr (traits::is_map<T>::value) {
      v.clear();
      // A drawn key can repeat. In that case its entry is filled again, and the map ends with
      // fewer than list_size entries.
      for (std::size_t i = 0; i < list_size; ++i) {
        typename T::key_type key{};
        fill(key);
        fill(v[key]);
      }
    } else if constexpr (traits::is_array<T>::value) {
      for (auto& e : v) fill(e);
    } else if constexpr (traits::is_variant<T>::value) {
      // Variants also take their alternatives in turn, and the chosen alternative is then filled.
      fill_variant(v, turn(typeid(T), std::variant_size_v<T>), std::make_index_sequence<std::variant_size_v<T>>{});
    } else if constexpr (is_record_v<T>) {
      T::visit_fields(v, [this](std::string_view, auto& field) { fill(field); });
    } else {
      // Any type not handled above fails to compile here.
      static_assert(traits::dependent_false<T>, "Filler: unsupported type");
    }
  }

 private:
  // Adds a fixed increment to the state and mixes the result with xor-shifts and multiplications,
  // so the sequence depends only on the seed.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // Setting the low bit of the second half keeps the id nonzero.
  Id128 nonzero_id() { return make_id128(next(), next() | 1); }

  // 1, the edges of the one- and two-byte varints, the type's maximum, or
  // any value.
  template <class T>
  T boundary_value() {
    const T max = std::numeric_limits<T>::max();
    switch (next() % 6) {
      case 0: return 1;
      case 1: return 127;
      case 2: return 128;
      case 3: return 16384;
      case 4: return max;
      default: return static_cast<T>(make_id128(next(), next()) | 1);
    }
  }

  // Returns how many earlier turns this type has had, modulo count, then counts this one.
  std::size_t turn(std::type_index type, std::size_t count) { return turns_[type]++ % count; }

  template <class V, std::size_t... I>
  void fill_variant(V& v, std::size_t index, std::index_sequence<I...>) {
    ((index == I ? (fill(v.template emplace<I>()), 0) : 0), ...);
  }

  std::uint64_t state_;
  // Per-type counters behind turn(). They last for the life of the Filler, across fill calls.
  std::map<std::type_index, std::size_t> turns_;
};

// Several add() calls accumulate into the same sets before missing() is read.
class Coverage {
 public:
  // Registers every variant and enumeration type reachable from T, then
  // records the values that `v` uses.
  template <class T>
  void add(const T& v) {
    register_type<T>();
    visit(v);
  }

  // "type index" for each value never used.
  std::vector<std::string> missing() const {
    // Names come out in seen_'s sorted order, with indices ascending within each name.
    std::vector<std::string> out;
    for (const auto& [name, seen] : seen_)
      for (std::size_t i = 0; i < seen.count; ++i)
        if (!seen.indices.count(i)) out.push_back(name + " " + std::to_string(i));
    return out;
  }

 private:
  struct Seen {
    std::size_t count = 0;
    std::set<std::size_t> indices;
  };

  template <class T>
  void register_type() {
    // Each type is walked once, however many fields lead to it.
    if (!registered_.insert(typeid(T)).second) return;
    if constexpr (is_tavro_enum_v<T>) {
      seen_[EnumInfo<T>::type_name].count = EnumInfo<T>::count;
    } else if constexpr (traits::is_optional<T>::value || traits::is_box<T>::value || traits::is_heap<T>::value ||
                         traits::is_vector<T>::value || traits::is_array<T>::value) {
      register_type<typename T::value_type>();
    } else if constexpr (traits::is_map<T>::value) {
      register_type<typename T::key_type>();
      register_type<typename T::mapped_type>();
    } else if constexpr (traits::is_variant<T>::value) {
      // Variants are keyed by typeid's implementation-defined name, enumerations by their
      // type_name.
      seen_[typeid(T).name()].count = std::variant_size_v<T>;
      register_alternatives<T>(std::make_index_sequence<std::variant_size_v<T>>{});
    } else if constexpr (is_record_v<T>) {
      // A default-constructed probe lets visit_fields reach the field types without a real value,
      // so T must be default-constructible.
      T probe{};
      T::visit_fields(probe, [this](std::string_view, auto& field) {
        register_type<std::remove_cv_t<std::remove_reference_t<decltype(field)>>>();
      });
    }
  }

  template <class V, std::size_t... I>
  void register_alternatives(std::index_sequence<I...>) {
    (register_type<std::variant_alternative_t<I, V>>(), ...);
  }

  template <class T>
  void visit(const T& v) {
    if constexpr (is_tavro_enum_v<T>) {
      // The enumerator's underlying value is taken as its index, matching the 0 to count - 1 range
      // that missing() checks.
      seen_[EnumInfo<T>::type_name].indices.insert(static_cast<std::size_t>(v));
    } else if constexpr (traits::is_optional<T>::value || traits::is_box<T>::value) {
      if (v.has_value()) visit(*v);
    } else if constexpr (traits::is_heap<T>::value) {
      visit(*v);
    } else if constexpr (traits::is_vector<T>::value || traits::is_array<T>::value) {
      for (const auto& e : v) visit(e);
    } else if constexpr (traits::is_map<T>::value) {
      for (const auto& [key, value] : v) {
        visit(key);
        visit(value);
      }
    } else if constexpr (traits::is_variant<T>::value) {
      seen_[typeid(T).name()].indices.insert(v.index());
      // Only the active alternative is walked further.
      std::visit([this](const auto& alternative) { visit(alternative); }, v);
    } else if constexpr (is_record_v<T>) {
      T::visit_fields(v, [this](std::string_view, const auto& field) { visit(field); });
    }
  }

  std::set<std::type_index> registered_;
  std::map<std::string, Seen> seen_;
};

}  // namespace tavro::testing
