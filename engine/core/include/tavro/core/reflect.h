// Field reflection for the document records.
//
// Every record declares its fields once with TAVRO_RECORD; the declaration
// gives the field names and the normative field order. Equality, the JSON
// form and the compact binary form are all derived from that one list, so a
// field added to a record reaches every encoder at once.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

namespace tavro {
// The serialised name of a field: the C++ name without a trailing underscore
// (so that a field can be called `new` in files and `new_` in code).
constexpr std::string_view field_key(std::string_view name) {
  return !name.empty() && name.back() == '_' ? name.substr(0, name.size() - 1) : name;
}
}  // namespace tavro

#define TAVRO_PP_CAT_(a, b) a##b
#define TAVRO_PP_CAT(a, b) TAVRO_PP_CAT_(a, b)

#define TAVRO_PP_EXPAND(...) TAVRO_PP_EXPAND4(TAVRO_PP_EXPAND4(TAVRO_PP_EXPAND4(TAVRO_PP_EXPAND4(__VA_ARGS__))))
#define TAVRO_PP_EXPAND4(...) TAVRO_PP_EXPAND3(TAVRO_PP_EXPAND3(TAVRO_PP_EXPAND3(TAVRO_PP_EXPAND3(__VA_ARGS__))))
#define TAVRO_PP_EXPAND3(...) TAVRO_PP_EXPAND2(TAVRO_PP_EXPAND2(TAVRO_PP_EXPAND2(TAVRO_PP_EXPAND2(__VA_ARGS__))))
#define TAVRO_PP_EXPAND2(...) TAVRO_PP_EXPAND1(TAVRO_PP_EXPAND1(TAVRO_PP_EXPAND1(TAVRO_PP_EXPAND1(__VA_ARGS__))))
#define TAVRO_PP_EXPAND1(...) __VA_ARGS__
#define TAVRO_PP_PARENS ()
#define TAVRO_PP_FOR_EACH(macro, ...) __VA_OPT__(TAVRO_PP_EXPAND(TAVRO_PP_FOR_EACH_HELPER(macro, __VA_ARGS__)))
#define TAVRO_PP_FOR_EACH_HELPER(macro, a1, ...) \
  macro(a1) __VA_OPT__(TAVRO_PP_FOR_EACH_AGAIN TAVRO_PP_PARENS(macro, __VA_ARGS__))
#define TAVRO_PP_FOR_EACH_AGAIN() TAVRO_PP_FOR_EACH_HELPER

#define TAVRO_PP_VISIT_FIELD(name) visitor(::tavro::field_key(#name), self.name);
#define TAVRO_PP_COUNT_FIELD(name) +1

// Declares the record's name, its fields in order, and member-wise equality.
//   struct Color { float r, g, b, a; TAVRO_RECORD(Color, r, g, b, a) };
// `visit_fields(self, visitor)` calls visitor(key, field) for each field,
// key being the field's serialised name (a std::string_view).
#define TAVRO_RECORD(Type, ...)                                                                      \
  static constexpr const char* record_name = #Type;                                                  \
  static constexpr std::size_t field_count = 0 TAVRO_PP_FOR_EACH(TAVRO_PP_COUNT_FIELD, __VA_ARGS__); \
  template <class Self, class Visitor>                                                               \
  static void visit_fields(Self& self, Visitor&& visitor) {                                          \
    TAVRO_PP_FOR_EACH(TAVRO_PP_VISIT_FIELD, __VA_ARGS__)                                             \
  }                                                                                                  \
  bool operator==(const Type&) const = default;

// A record without fields (a unit variant such as NodeKind::Root).
#define TAVRO_UNIT_RECORD(Type)                     \
  static constexpr const char* record_name = #Type; \
  static constexpr std::size_t field_count = 0;     \
  template <class Self, class Visitor>              \
  static void visit_fields(Self&, Visitor&&) {}     \
  bool operator==(const Type&) const = default;

// A variant alternative that wraps exactly one record (NodeKind::Text wraps
// TextData). The binary form of a one-field record is the field itself; the
// JSON form writes the wrapped record directly under the variant name.
#define TAVRO_NEWTYPE_RECORD(Type, field)  \
  static constexpr bool is_newtype = true; \
  TAVRO_RECORD(Type, field)

namespace tavro {

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(T::record_name)>> : std::true_type {};
template <class T>
inline constexpr bool is_record_v = is_record<T>::value;

template <class T, class = void>
struct is_newtype : std::false_type {};
template <class T>
struct is_newtype<T, std::void_t<decltype(T::is_newtype)>> : std::bool_constant<T::is_newtype> {};

}  // namespace tavro
