// Visiting every value of one type inside a record: through nested records,
// variants, lists, fixed arrays, map values, optionals, boxes and heap
// payloads. Used to find or rewrite what a copied subtree refers to (image
// fills, instances) and to check every number of outside input.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "tavro/core/ids.h"
#include "tavro/core/reflect.h"
#include "tavro/core/type_traits.h"

namespace tavro {

// Calls f(value) for every value of type Target inside `v` (v itself
// included). Constness follows `v`. Lists of plain numbers of another type
// (image bytes) are skipped without looking at each element.
template <class Target, class T, class F>
void for_each_value(T& v, F&& f) {
  using U = std::remove_const_t<T>;
  if constexpr (std::is_same_v<U, Target>) {
    f(v);
  } else if constexpr (traits::is_vector<U>::value || traits::is_array<U>::value) {
    using E = typename U::value_type;
    if constexpr (!std::is_arithmetic_v<E> || std::is_same_v<E, Target>)
      for (auto& e : v) for_each_value<Target>(e, f);
  } else if constexpr (traits::is_map<U>::value) {
    for (auto& entry : v) for_each_value<Target>(entry.second, f);
  } else if constexpr (traits::is_optional<U>::value || traits::is_box<U>::value) {
    if (v) for_each_value<Target>(*v, f);
  } else if constexpr (traits::is_heap<U>::value) {
    for_each_value<Target>(*v, f);
  } else if constexpr (traits::is_variant<U>::value) {
    std::visit([&](auto& alt) { for_each_value<Target>(alt, f); }, v);
  } else if constexpr (is_record_v<U>) {
    U::visit_fields(v, [&](std::string_view, auto& field) { for_each_value<Target>(field, f); });
  }
}

namespace detail {

template <class K>
std::string map_key_text(const K& key) {
  if constexpr (std::is_same_v<K, Id128>) {
    return id_to_string(key);
  } else if constexpr (std::is_same_v<K, std::string>) {
    return key;
  } else {
    return std::to_string(key);
  }
}

// Depth first, fields in order. On a find, `where` receives the steps from
// the number outwards (the caller reverses them).
template <class T>
bool find_non_finite(const T& v, std::vector<std::string>& where) {
  using U = std::remove_const_t<T>;
  if constexpr (std::is_floating_point_v<U>) {
    return !std::isfinite(v);
  } else if constexpr (traits::is_vector<U>::value || traits::is_array<U>::value) {
    using E = typename U::value_type;
    if constexpr (std::is_arithmetic_v<E> && !std::is_floating_point_v<E>) {
      return false;
    } else {
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (find_non_finite(v[i], where)) {
          where.push_back("[" + std::to_string(i) + "]");
          return true;
        }
      }
      return false;
    }
  } else if constexpr (traits::is_map<U>::value) {
    for (const auto& [key, value] : v) {
      if (find_non_finite(value, where)) {
        where.push_back("[" + map_key_text(key) + "]");
        return true;
      }
    }
    return false;
  } else if constexpr (traits::is_optional<U>::value || traits::is_box<U>::value) {
    return v && find_non_finite(*v, where);
  } else if constexpr (traits::is_heap<U>::value) {
    return find_non_finite(*v, where);
  } else if constexpr (traits::is_variant<U>::value) {
    return std::visit(
        [&](const auto& alt) {
          using A = std::remove_cvref_t<decltype(alt)>;
          if (!find_non_finite(alt, where)) return false;
          if constexpr (is_record_v<A>) where.push_back(std::string(".") + A::record_name);
          return true;
        },
        v);
  } else if constexpr (is_record_v<U>) {
    bool found = false;
    U::visit_fields(v, [&](std::string_view key, const auto& field) {
      if (found || !find_non_finite(field, where)) return;
      found = true;
      // A one-field wrapper is named by its variant alternative alone.
      if constexpr (!is_newtype<U>::value) where.push_back("." + std::string(key));
    });
    return found;
  } else {
    return false;
  }
}

}  // namespace detail

// The place of the first float or double inside `v` that is NaN or
// infinite, written as field keys, list positions, map keys and variant
// alternatives from `v` inwards ("kind.Text.runs[2].font_size");
// nothing when every number is finite.
template <class T>
std::optional<std::string> non_finite_field(const T& v) {
  std::vector<std::string> where;
  if (!detail::find_non_finite(v, where)) return std::nullopt;
  std::string path;
  for (auto it = where.rbegin(); it != where.rend(); ++it) path += *it;
  if (!path.empty() && path.front() == '.') path.erase(0, 1);
  return path;
}

}  // namespace tavro
