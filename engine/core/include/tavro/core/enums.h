// Plain enumerations with their serialised variant names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tavro/core/reflect.h"

namespace tavro {

template <class E>
struct EnumInfo;  // specialised by TAVRO_ENUM: names in variant order

#define TAVRO_PP_ENUM_NAME(name) #name,

// Declares `enum class Name : std::uint8_t { ... }` and its name table; the
// order of the variants is the order of their indices in every encoding.
#define TAVRO_ENUM(Name, ...)                                                                 \
  enum class Name : std::uint8_t { __VA_ARGS__ };                                             \
  template <>                                                                                 \
  struct EnumInfo<Name> {                                                                     \
    static constexpr const char* type_name = #Name;                                           \
    static constexpr std::array names = {TAVRO_PP_FOR_EACH(TAVRO_PP_ENUM_NAME, __VA_ARGS__)}; \
    static constexpr std::size_t count = names.size();                                        \
  };

template <class E, class = void>
struct is_tavro_enum : std::false_type {};
template <class E>
struct is_tavro_enum<E, std::void_t<decltype(EnumInfo<E>::count)>> : std::true_type {};
template <class E>
inline constexpr bool is_tavro_enum_v = is_tavro_enum<E>::value;

template <class E>
constexpr std::string_view enum_name(E e) {
  auto i = static_cast<std::size_t>(e);
  return i < EnumInfo<E>::count ? std::string_view(EnumInfo<E>::names[i]) : std::string_view();
}

template <class E>
constexpr std::optional<E> enum_from_index(std::uint64_t i) {
  if (i >= EnumInfo<E>::count) return std::nullopt;
  return static_cast<E>(i);
}

template <class E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
  for (std::size_t i = 0; i < EnumInfo<E>::count; ++i)
    if (name == EnumInfo<E>::names[i]) return static_cast<E>(i);
  return std::nullopt;
}

}  // namespace tavro
