// The JSON form of any reflected record.
//
// One generic writer and one generic reader walk the TAVRO_RECORD field lists,
// so every record (delta operations, clipboard diagnostics, live transforms)
// gets the same JSON shape without per-record code:
// - bool → true/false; integers → numbers; float and double → the shortest
//   number text that reads back as the same bits;
// - Id128 → an exact decimal number (up to 39 digits); OptId → number or null;
// - std::string → string (UTF-8); std::vector and std::array → arrays;
// - std::map → object (integer and id keys as decimal text);
// - std::optional and Box → value or null; Heap → the value;
// - plain enumerations → the variant name as a string;
// - std::variant of records → a unit alternative is its name as a string,
//   others are {"Name": value}, value being the wrapped field of a newtype
//   alternative or the alternative's object;
// - records → objects keyed by their fields' serialised names.
//
// Reading keeps numbers as their source text, so ids and 64-bit integers are
// exact. Errors are EngineError::other texts: "<context>: <reason> at offset N"
// for malformed JSON, "<context>: <reason> at <path>" for a value of the wrong
// shape (path like `[0].SetName.page_id`).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tavro/core/box.h"
#include "tavro/core/enums.h"
#include "tavro/core/ids.h"
#include "tavro/core/json_writer.h"
#include "tavro/core/reflect.h"
#include "tavro/core/type_traits.h"

namespace tavro::json {

// ---------------------------------------------------------------------------
// Type classification

using traits::is_array;
using traits::is_box;
using traits::is_heap;
using traits::is_map;
using traits::is_optional;
using traits::is_variant;
using traits::is_vector;

// Id128 is checked before the integer types: whether the standard library
// counts unsigned __int128 as integral depends on the dialect.
template <class T>
inline constexpr bool is_plain_integer_v = std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                           !std::is_same_v<T, Id128> && sizeof(T) <= 8;

template <class T>
inline constexpr bool is_unit_alternative_v = T::field_count == 0;

// ---------------------------------------------------------------------------
// Writing

// Shortest round-trip text of a finite float or double; "null" otherwise
// (JSON has no non-finite numbers, and a reader refuses them).
void append_float(std::string& out, float v);
void append_double(std::string& out, double v);
void append_id(std::string& out, Id128 v);
void append_unsigned(std::string& out, std::uint64_t v);
void append_signed(std::string& out, std::int64_t v);

template <class T>
void append(std::string& out, const T& v);

template <class K>
void append_key(std::string& out, const K& k) {
  if constexpr (std::is_same_v<K, std::string>) {
    append_json_string(out, k);
  } else if constexpr (std::is_same_v<K, Id128>) {
    out.push_back('"');
    append_id(out, k);
    out.push_back('"');
  } else if constexpr (is_plain_integer_v<K> && std::is_unsigned_v<K>) {
    out.push_back('"');
    append_unsigned(out, k);
    out.push_back('"');
  } else {
    static_assert(sizeof(K) == 0, "map keys are strings, ids or unsigned integers");
  }
}

template <class T>
void append_record(std::string& out, const T& v) {
  out.push_back('{');
  bool first = true;
  T::visit_fields(v, [&](std::string_view key, const auto& field) {
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, key);
    out.push_back(':');
    append(out, field);
  });
  out.push_back('}');
}

template <class A>
void append_alternative(std::string& out, const A& alt) {
  static_assert(is_record_v<A>, "variant alternatives are records");
  if constexpr (is_unit_alternative_v<A>) {
    append_json_string(out, A::record_name);
  } else {
    out.push_back('{');
    append_json_string(out, A::record_name);
    out.push_back(':');
    if constexpr (is_newtype<A>::value) {
      A::visit_fields(alt, [&](std::string_view, const auto& field) { append(out, field); });
    } else {
      append_record(out, alt);
    }
    out.push_back('}');
  }
}

template <class T>
void append(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, Id128>) {
    append_id(out, v);
  } else if constexpr (std::is_same_v<T, OptId>) {
    if (v.has_value()) append_id(out, v.value);
    else out += "null";
  } else if constexpr (is_plain_integer_v<T>) {
    if constexpr (std::is_unsigned_v<T>) append_unsigned(out, v);
    else append_signed(out, v);
  } else if constexpr (std::is_same_v<T, float>) {
    append_float(out, v);
  } else if constexpr (std::is_same_v<T, double>) {
    append_double(out, v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    append_json_string(out, v);
  } else if constexpr (is_tavro_enum_v<T>) {
    append_json_string(out, enum_name(v));
  } else if constexpr (is_vector<T>::value || is_array<T>::value) {
    out.push_back('[');
    bool first = true;
    for (const auto& e : v) {
      if (!first) out.push_back(',');
      first = false;
      append(out, e);
    }
    out.push_back(']');
  } else if constexpr (is_map<T>::value) {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, e] : v) {
      if (!first) out.push_back(',');
      first = false;
      append_key(out, k);
      out.push_back(':');
      append(out, e);
    }
    out.push_back('}');
  } else if constexpr (is_optional<T>::value || is_box<T>::value) {
    if (v) append(out, *v);
    else out += "null";
  } else if constexpr (is_heap<T>::value) {
    append(out, *v);
  } else if constexpr (is_variant<T>::value) {
    std::visit([&](const auto& alt) { append_alternative(out, alt); }, v);
  } else if constexpr (is_record_v<T>) {
    append_record(out, v);
  } else {
    static_assert(sizeof(T) == 0, "no JSON form for this type");
  }
}

template <class T>
std::string encode(const T& v) {
  std::string out;
  out.reserve(256);
  append(out, v);
  return out;
}

// ---------------------------------------------------------------------------
// Reading: a parsed JSON text

enum class Type : std::uint8_t { Null, Bool, Number, String, Array, Object };

// A parsed JSON text held in flat tables (no recursion to build or free it,
// however deeply the input nests). Numbers keep their source text.
class Tree {
 public:
  using Index = std::uint32_t;

  // Parses `text`; throws EngineError "<context>: <reason> at offset N" when
  // it is not well-formed JSON or holds a string that is not valid UTF-8.
  static Tree parse(std::string_view text, std::string_view context);

  Index root() const { return root_; }
  Type type(Index n) const { return nodes_[n].type; }
  bool boolean(Index n) const { return nodes_[n].a != 0; }
  // The content of a string or the source text of a number.
  std::string_view text(Index n) const { return {pool_.data() + nodes_[n].a, nodes_[n].b}; }
  // Elements of an array, members of an object.
  std::size_t size(Index n) const { return nodes_[n].type == Type::Object ? nodes_[n].b / 2 : nodes_[n].b; }
  Index element(Index array, std::size_t i) const { return links_[nodes_[array].a + i]; }
  std::string_view key(Index object, std::size_t i) const { return text(links_[nodes_[object].a + 2 * i]); }
  Index value(Index object, std::size_t i) const { return links_[nodes_[object].a + 2 * i + 1]; }

 private:
  friend class TreeBuilder;
  struct Node {
    Type type;
    Index a;  // bool value, text offset in pool_, or first link
    Index b;  // text length or link count (two per object member)
  };
  std::vector<Node> nodes_;
  std::vector<Index> links_;
  std::string pool_;  // texts, each followed by a NUL
  Index root_ = 0;
};

// ---------------------------------------------------------------------------
// Reading: typed decoding of a tree

class Decoder {
 public:
  using Index = Tree::Index;
  Decoder(const Tree& tree, std::string_view context) : tree_(tree), context_(context) {}

  const Tree& tree() const { return tree_; }

  // Throws "<context>: <reason> at <path>" (without " at" for the root).
  [[noreturn]] void fail(const std::string& reason) const;
  [[noreturn]] void fail_type(Index n, std::string_view expected) const;

  void push(std::string_view key) { path_.push_back({key, 0, false}); }
  void push(std::size_t index) { path_.push_back({{}, index, true}); }
  void pop() { path_.pop_back(); }

  void expect(Index n, Type t, std::string_view expected) const {
    if (tree_.type(n) != t) fail_type(n, expected);
  }
  bool read_bool(Index n) const;
  Id128 read_id(Index n) const;
  std::uint64_t read_unsigned(Index n, std::uint64_t max) const;
  std::int64_t read_signed(Index n, std::int64_t min, std::int64_t max) const;
  float read_float(Index n) const;
  double read_double(Index n) const;
  std::string_view read_string(Index n) const;
  // Map keys: ids and unsigned integers in decimal text.
  Id128 read_id_key(std::string_view key) const;
  std::uint64_t read_unsigned_key(std::string_view key, std::uint64_t max) const;
  void check_array_size(Index n, std::size_t expected) const;
  // The one member of a variant object; fails unless there is exactly one.
  void expect_single_key(Index n) const;
  [[noreturn]] void fail_unknown_variant(std::string_view name, std::string_view type_name = {}) const;

 private:
  struct Segment {
    std::string_view key;
    std::size_t index;
    bool is_index;
  };
  const Tree& tree_;
  std::string_view context_;
  std::vector<Segment> path_;
};

template <class T>
void read(Decoder& d, Tree::Index n, T& out);

// Fields are looked up by name; members usually come in field order, which is
// tried first. Members that name no field are ignored, so that a newer writer
// can add fields that this reader does not know. A missing field is an error.
template <class T>
void read_record(Decoder& d, Tree::Index n, T& out) {
  d.expect(n, Type::Object, "an object");
  const Tree& tree = d.tree();
  const std::size_t members = tree.size(n);
  bool in_order = members == T::field_count;
  std::size_t position = 0;
  T::visit_fields(out, [&](std::string_view key, auto& field) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t found = kNone;
    if (in_order && tree.key(n, position) == key) {
      found = position;
    } else {
      in_order = false;
      for (std::size_t i = 0; i < members; ++i) {
        if (tree.key(n, i) != key) continue;
        if (found != kNone) d.fail("duplicate key \"" + std::string(key) + "\"");
        found = i;
      }
    }
    ++position;
    if (found == kNone) d.fail("missing field \"" + std::string(key) + "\"");
    d.push(key);
    read(d, tree.value(n, found), field);
    d.pop();
  });
}

template <class A>
void read_alternative_value(Decoder& d, Tree::Index n, A& alt) {
  if constexpr (is_newtype<A>::value) {
    A::visit_fields(alt, [&](std::string_view, auto& field) { read(d, n, field); });
  } else {
    read_record(d, n, alt);
  }
}

// Finds the alternative called `name` and reads it; false when none is.
// `value` is the member's value for the object form, or none for the string form.
template <class V, std::size_t... I>
bool read_variant_named(Decoder& d, std::string_view name, std::optional<Tree::Index> value, V& out,
                        std::index_sequence<I...>) {
  bool matched = false;
  const auto try_one = [&](auto index_constant) {
    constexpr std::size_t kI = decltype(index_constant)::value;
    using A = std::variant_alternative_t<kI, V>;
    static_assert(is_record_v<A>, "variant alternatives are records");
    if (matched || name != A::record_name) return;
    matched = true;
    if constexpr (is_unit_alternative_v<A>) {
      if (value)
        d.fail("variant \"" + std::string(name) + "\" has no fields: expected the string \"" + std::string(name) +
               "\"");
      out.template emplace<kI>();
    } else {
      if (!value)
        d.fail("variant \"" + std::string(name) + "\" has fields: expected an object with the key \"" +
               std::string(name) + "\"");
      A& alt = out.template emplace<kI>();
      d.push(name);
      read_alternative_value(d, *value, alt);
      d.pop();
    }
  };
  (try_one(std::integral_constant<std::size_t, I>{}), ...);
  return matched;
}

template <class V>
void read_variant(Decoder& d, Tree::Index n, V& out) {
  const Tree& tree = d.tree();
  constexpr auto kAll = std::make_index_sequence<std::variant_size_v<V>>{};
  if (tree.type(n) == Type::String) {
    const std::string_view name = tree.text(n);
    if (!read_variant_named(d, name, std::nullopt, out, kAll)) d.fail_unknown_variant(name);
  } else if (tree.type(n) == Type::Object) {
    d.expect_single_key(n);
    const std::string_view name = tree.key(n, 0);
    if (!read_variant_named(d, name, tree.value(n, 0), out, kAll)) d.fail_unknown_variant(name);
  } else {
    d.fail_type(n, "a variant name or an object with one key");
  }
}

template <class K>
K read_key(Decoder& d, std::string_view key) {
  if constexpr (std::is_same_v<K, std::string>) {
    return std::string(key);  // valid UTF-8: checked by the parser
  } else if constexpr (std::is_same_v<K, Id128>) {
    return d.read_id_key(key);
  } else if constexpr (is_plain_integer_v<K> && std::is_unsigned_v<K>) {
    return static_cast<K>(d.read_unsigned_key(key, std::numeric_limits<K>::max()));
  } else {
    static_assert(sizeof(K) == 0, "map keys are strings, ids or unsigned integers");
  }
}

template <class T>
void read(Decoder& d, Tree::Index n, T& out) {
  const Tree& tree = d.tree();
  if constexpr (std::is_same_v<T, bool>) {
    out = d.read_bool(n);
  } else if constexpr (std::is_same_v<T, Id128>) {
    out = d.read_id(n);
  } else if constexpr (std::is_same_v<T, OptId>) {
    out = tree.type(n) == Type::Null ? OptId{} : OptId{d.read_id(n)};
  } else if constexpr (is_plain_integer_v<T>) {
    if constexpr (std::is_unsigned_v<T>) out = static_cast<T>(d.read_unsigned(n, std::numeric_limits<T>::max()));
    else out = static_cast<T>(d.read_signed(n, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  } else if constexpr (std::is_same_v<T, float>) {
    out = d.read_float(n);
  } else if constexpr (std::is_same_v<T, double>) {
    out = d.read_double(n);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out = std::string(d.read_string(n));
  } else if constexpr (is_tavro_enum_v<T>) {
    d.expect(n, Type::String, "a string");
    const std::optional<T> e = enum_from_name<T>(tree.text(n));
    if (!e) d.fail_unknown_variant(tree.text(n), EnumInfo<T>::type_name);
    out = *e;
  } else if constexpr (is_vector<T>::value) {
    d.expect(n, Type::Array, "an array");
    const std::size_t count = tree.size(n);
    out.clear();
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      d.push(i);
      read(d, tree.element(n, i), out[i]);
      d.pop();
    }
  } else if constexpr (is_array<T>::value) {
    d.check_array_size(n, out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      d.push(i);
      read(d, tree.element(n, i), out[i]);
      d.pop();
    }
  } else if constexpr (is_map<T>::value) {
    d.expect(n, Type::Object, "an object");
    out.clear();
    const std::size_t count = tree.size(n);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view key = tree.key(n, i);
      auto k = read_key<typename T::key_type>(d, key);
      d.push(key);
      typename T::mapped_type value{};
      read(d, tree.value(n, i), value);
      d.pop();
      if (!out.emplace(std::move(k), std::move(value)).second) d.fail("duplicate key \"" + std::string(key) + "\"");
    }
  } else if constexpr (is_optional<T>::value || is_box<T>::value) {
    if (tree.type(n) == Type::Null) {
      out.reset();
    } else {
      out.emplace();
      read(d, n, *out);
    }
  } else if constexpr (is_heap<T>::value) {
    read(d, n, *out);
  } else if constexpr (is_variant<T>::value) {
    read_variant(d, n, out);
  } else if constexpr (is_record_v<T>) {
    read_record(d, n, out);
  } else {
    static_assert(sizeof(T) == 0, "no JSON form for this type");
  }
}

// Parses `text` and reads it into `out`; errors are prefixed with `context`.
template <class T>
void decode_into(std::string_view text, T& out, std::string_view context) {
  const Tree tree = Tree::parse(text, context);
  Decoder d(tree, context);
  read(d, tree.root(), out);
}

template <class T>
T decode(std::string_view text, std::string_view context) {
  T out{};
  decode_into(text, out, context);
  return out;
}

}  // namespace tavro::json
