// Visiting every value of one type inside a record: through nested records,
// variants, lists, fixed arrays, map values, optionals, boxes and heap
// payloads. Used to find or rewrite what a copied subtree refers to (image
// fills, instances) and to check every number of outside input.
#pragma once

#include <string_view>
#include <type_traits>
#include <variant>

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

}  // namespace tavro
