// Classification of the container types that records are made of, shared by
// the generic encoders (JSON, compact binary) and the history's size
// estimate.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "tavro/core/box.h"

namespace tavro::traits {

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
struct is_array : std::false_type {};
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};

template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_box : std::false_type {};
template <class T>
struct is_box<Box<T>> : std::true_type {};

template <class T>
struct is_heap : std::false_type {};
template <class T>
struct is_heap<Heap<T>> : std::true_type {};

template <class T>
struct is_variant : std::false_type {};
template <class... A>
struct is_variant<std::variant<A...>> : std::true_type {};

}  // namespace tavro::traits
