// The compact binary encoding of records: the document payload, the recovery
// journal and the clipboard all use it.
//
// Values are written in field declaration order with no names and no padding:
// - unsigned integers of 16, 32, 64 and 128 bits and lengths are unsigned
//   LEB128 varints of at most 3, 5, 10 and 19 bytes (lengths: 64-bit); the
//   last permitted byte carries only the bits that remain;
// - 8-bit integers are one byte; f32 and f64 are IEEE 754 little-endian;
// - bool is one byte 0 or 1; an optional value (std::optional, Box, OptId) is
//   one byte 0 (absent) or 1 followed by the value; Heap<T> is the value;
// - texts and byte strings: varint length then the bytes (texts in UTF-8);
// - lists: varint count then the elements; maps: count then key, value pairs;
// - fixed-size arrays: the elements, no count;
// - plain enumerations: the variant index as a 32-bit varint; data-carrying
//   enumerations (std::variant): the index, then the alternative's fields.
//
// encode() and decode() below are one generic implementation driven by the
// field reflection of the records, so every record gets the same rules.
// Decoding never trusts a length: counts are checked against what is left
// of the input before anything is reserved, and the lists whose length a
// document rule limits (pages, nodes, guides, text runs, vector vertices and
// segments) against that limit as soon as their count is read, so that a
// small file declaring millions of pages costs what the file weighs.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tavro/core/box.h"
#include "tavro/core/document.h"
#include "tavro/core/enums.h"
#include "tavro/core/ids.h"
#include "tavro/core/records.h"
#include "tavro/core/reflect.h"
#include "tavro/core/type_traits.h"
#include "tavro/core/utf8.h"
#include "tavro/core/validation.h"
#include "tavro/history/delta_op.h"

namespace tavro::compact {

// A decoding fault. The message is the inner text; the file reader reports
// it as "codec error: {message}".
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A list longer than a document rule allows, met while decoding. The message
// is the rule's inner text; the file and clipboard readers report it as
// "validation failed: {message}". Other callers may treat it as any decoding
// fault.
class ListLimitError : public DecodeError {
 public:
  using DecodeError::DecodeError;
};

// The longest list of E a valid document holds (none by default), and the
// refusal of a longer one.
template <class E>
struct ListLimit {
  static constexpr std::size_t max = static_cast<std::size_t>(-1);
  static std::string message(std::size_t) { return {}; }
};
template <>
struct ListLimit<PageRecord> {
  static constexpr std::size_t max = kMaxPages;
  static std::string message(std::size_t n) { return limit_message("page count", n, max); }
};
template <>
struct ListLimit<NodeSnapshotData> {
  static constexpr std::size_t max = kMaxNodesPerPage;
  static std::string message(std::size_t n) { return limit_message("page node count", n, max); }
};
template <>
struct ListLimit<CustomGuide> {
  static constexpr std::size_t max = kMaxGuidesPerPage;
  static std::string message(std::size_t n) { return limit_message("guide count", n, max); }
};
template <>
struct ListLimit<TextStyleRun> {
  static constexpr std::size_t max = kMaxTextRuns;
  static std::string message(std::size_t) { return "text content or style runs exceed limits"; }
};
template <>
struct ListLimit<VectorVertex> {
  static constexpr std::size_t max = kMaxVectorVertices;
  static std::string message(std::size_t) { return "invalid vector geometry or topology"; }
};
template <>
struct ListLimit<VectorSegment> {
  static constexpr std::size_t max = kMaxVectorSegments;
  static std::string message(std::size_t) { return "invalid vector geometry or topology"; }
};

// Throws ListLimitError when `count` elements of E are more than allowed.
template <class E>
void check_list_limit(std::size_t count) {
  if (count > ListLimit<E>::max) throw ListLimitError(ListLimit<E>::message(count));
}

// A value that cannot be written (a text that is not UTF-8); reported by
// the file writer as "codec error: {message}".
class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The decoding faults' messages (those with a number are built by the
// helpers below).
inline constexpr const char* kUnexpectedEnd = "unexpected end of input";
inline constexpr const char* kInvalidUtf8 = "invalid UTF-8 in text";
std::string varint_too_long_message(unsigned bits);     // "varint longer than 5 bytes for a 32-bit value"
std::string varint_too_large_message(unsigned bits);    // "varint too large for a 32-bit value"
std::string invalid_bool_message(std::uint8_t byte);    // "invalid bool byte: 2"
std::string invalid_option_message(std::uint8_t byte);  // "invalid option byte: 2"
// "invalid variant index: 5 (expected below 3)"
std::string invalid_variant_message(std::uint64_t index, std::size_t count);
std::string trailing_bytes_message(std::size_t count);  // "3 unexpected bytes after the end of the value"

// Maximum length of a varint of each width.
constexpr std::size_t max_varint_bytes(unsigned bits) { return (bits + 6) / 7; }

using tavro::is_valid_utf8;

// The writer's per-value members sit on the hottest path of saving; the
// compilers' own inlining limits leave some of them as calls.
#if defined(__GNUC__) || defined(__clang__)
#define TAVRO_INLINE [[gnu::always_inline]] inline
#else
#define TAVRO_INLINE inline
#endif

// Fixed-width little-endian values as the host holds them.
inline std::uint32_t host_order(std::uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap32(v);
#else
  return v;
#endif
}
inline std::uint64_t host_order(std::uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap64(v);
#else
  return v;
#endif
}

// Appends encoded values to a byte buffer. The buffer is grown ahead of the
// values (zero-filled past what was written) and trimmed when read, so that
// a value costs a bounds check and plain stores rather than a checked
// append per byte; reserve() with the exact size (encoded_size) makes the
// whole payload one allocation.
class Writer {
 public:
  Writer() = default;
  // Continues `buffer`: values go after its present content.
  explicit Writer(std::vector<std::uint8_t> buffer);

  // Room for `n` bytes in all (large buffers get huge pages).
  void reserve(std::size_t n);
  TAVRO_INLINE void byte(std::uint8_t b) {
    room(1);
    out_[used_++] = b;
  }
  void raw(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    room(bytes.size());
    std::memcpy(out_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  void u16(std::uint16_t v) { u64(v); }
  void u32(std::uint32_t v) { u64(v); }
  TAVRO_INLINE void u64(std::uint64_t v) {
    room(10);
    std::uint8_t* const start = out_.data() + used_;
    std::uint8_t* p = start;
    while (v >= 0x80) {
      *p++ = static_cast<std::uint8_t>(v | 0x80);
      v >>= 7;
    }
    *p++ = static_cast<std::uint8_t>(v);
    used_ += static_cast<std::size_t>(p - start);
  }
  TAVRO_INLINE void u128(Id128 v) {
    // On two 64-bit halves: 128-bit shifts cost several instructions each.
    std::uint64_t lo = id_low(v), hi = id_high(v);
    if (hi == 0) return u64(lo);
    room(19);
    std::uint8_t* const start = out_.data() + used_;
    std::uint8_t* p = start;
    while (hi != 0 || lo >= 0x80) {
      *p++ = static_cast<std::uint8_t>(lo | 0x80);
      lo = (lo >> 7) | (hi << 57);
      hi >>= 7;
    }
    *p++ = static_cast<std::uint8_t>(lo);
    used_ += static_cast<std::size_t>(p - start);
  }
  TAVRO_INLINE void f32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    little_endian(bits, 4);
  }
  TAVRO_INLINE void f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    little_endian(bits, 8);
  }
  void boolean(bool v) { byte(v ? 1 : 0); }
  void option(bool present) { byte(present ? 1 : 0); }
  void length(std::size_t n) { u64(n); }
  // Throws EncodeError when the text is not UTF-8 (it could not be read back).
  void text(std::string_view s);
  void bytes(std::span<const std::uint8_t> b);

  std::size_t size() const { return used_; }
  const std::vector<std::uint8_t>& data() const {
    out_.resize(used_);
    return out_;
  }
  std::vector<std::uint8_t> take() {
    out_.resize(used_);
    used_ = 0;
    return std::move(out_);
  }

 private:
  // More than the longest room() request.
  static constexpr std::size_t kRoomSlack = 32;
  TAVRO_INLINE void room(std::size_t n) {
    if (out_.size() - used_ < n) grow(n);
  }
  void grow(std::size_t n);
  // The low `n` bytes of `bits`, least significant first.
  TAVRO_INLINE void little_endian(std::uint64_t bits, std::size_t n) {
    room(8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (std::size_t i = 0; i < n; ++i) out_[used_ + i] = static_cast<std::uint8_t>(bits >> (8 * i));
#else
    std::memcpy(out_.data() + used_, &bits, 8);  // the bytes past n are room, overwritten later
#endif
    used_ += n;
  }

  // Written bytes are [0, used_); the rest of out_ is room.
  mutable std::vector<std::uint8_t> out_;
  std::size_t used_ = 0;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> input)
      : begin_(input.data()), p_(input.data()), end_(input.data() + input.size()) {}

  std::uint8_t byte() {
    if (p_ == end_) unexpected_end();
    return *p_++;
  }
  std::span<const std::uint8_t> raw(std::size_t n) {
    if (remaining() < n) unexpected_end();
    std::span<const std::uint8_t> out(p_, n);
    p_ += n;
    return out;
  }

  std::uint16_t u16() { return varint<std::uint16_t, 16>(); }
  std::uint32_t u32() { return varint<std::uint32_t, 32>(); }
  std::uint64_t u64() { return varint<std::uint64_t, 64>(); }
  Id128 u128() { return varint<Id128, 128>(); }
  float f32() {
    std::uint32_t bits;
    std::memcpy(&bits, raw(4).data(), 4);
    bits = host_order(bits);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  double f64() {
    std::uint64_t bits;
    std::memcpy(&bits, raw(8).data(), 8);
    bits = host_order(bits);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  bool boolean() {
    const std::uint8_t b = byte();
    if (b > 1) invalid_bool(b);
    return b == 1;
  }
  bool option() {
    const std::uint8_t b = byte();
    if (b > 1) invalid_option(b);
    return b == 1;
  }
  // A count of elements that each take at least `min_element_bytes` (taken
  // as 1 when 0): a count that cannot fit in the rest of the input is an
  // unexpected end of input.
  std::size_t length(std::size_t min_element_bytes = 1) {
    const std::uint64_t n = u64();
    const std::size_t min = min_element_bytes == 0 ? 1 : min_element_bytes;
    if (n > remaining() / min) unexpected_end();
    return static_cast<std::size_t>(n);
  }
  std::string text();
  std::vector<std::uint8_t> bytes();
  // A variant index below `count`.
  std::size_t variant_index(std::size_t count) {
    const std::uint32_t i = u32();
    if (i >= count) invalid_variant(i, count);
    return i;
  }

  std::size_t position() const { return static_cast<std::size_t>(p_ - begin_); }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  bool at_end() const { return p_ == end_; }
  // Throws when bytes are left after the value.
  void expect_end() const;

 private:
  // One byte is the common case; longer varints take the loop.
  template <class U, unsigned Bits>
  U varint() {
    if (p_ != end_ && *p_ < 0x80) return static_cast<U>(*p_++);
    return long_varint<U, Bits>();
  }
  template <class U, unsigned Bits>
  U long_varint();
  [[noreturn]] static void unexpected_end();
  [[noreturn]] static void invalid_bool(std::uint8_t b);
  [[noreturn]] static void invalid_option(std::uint8_t b);
  [[noreturn]] static void invalid_variant(std::uint64_t index, std::size_t count);

  const std::uint8_t* begin_;
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

template <>
Id128 Reader::long_varint<Id128, 128>();

// ---------------------------------------------------------------------------
// Generic encoding

namespace detail {

template <class>
inline constexpr bool dependent_false = false;

using traits::is_array;
using traits::is_box;
using traits::is_heap;
using traits::is_map;
using traits::is_optional;
using traits::is_variant;
using traits::is_vector;

}  // namespace detail

template <class T>
void encode(Writer& w, const T& v);
template <class T>
void decode(Reader& r, T& v);

// The fewest bytes any value of T encodes to (bounds the counts of lists).
template <class T>
std::size_t min_encoded_size() {
  if constexpr (std::is_same_v<T, float>) {
    return 4;
  } else if constexpr (std::is_same_v<T, double>) {
    return 8;
  } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, Id128> || is_tavro_enum_v<T> ||
                       std::is_same_v<T, std::string> || std::is_same_v<T, OptId> || detail::is_vector<T>::value ||
                       detail::is_map<T>::value || detail::is_optional<T>::value || detail::is_box<T>::value ||
                       detail::is_variant<T>::value) {
    return 1;
  } else if constexpr (detail::is_heap<T>::value) {
    return min_encoded_size<typename T::value_type>();
  } else if constexpr (detail::is_array<T>::value) {
    return std::tuple_size_v<T> * min_encoded_size<typename T::value_type>();
  } else if constexpr (is_record_v<T>) {
    static const std::size_t size = [] {
      std::size_t n = 0;
      T probe{};
      T::visit_fields(probe, [&n](std::string_view, auto& field) {
        n += min_encoded_size<std::remove_cv_t<std::remove_reference_t<decltype(field)>>>();
      });
      return n;
    }();
    return size;
  } else {
    static_assert(detail::dependent_false<T>, "type without a compact encoding");
    return 0;
  }
}

template <class T>
void encode(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    w.byte(v);
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    w.u16(v);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    w.u32(v);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    w.u64(v);
  } else if constexpr (std::is_same_v<T, Id128>) {
    w.u128(v);
  } else if constexpr (std::is_same_v<T, float>) {
    w.f32(v);
  } else if constexpr (std::is_same_v<T, double>) {
    w.f64(v);
  } else if constexpr (is_tavro_enum_v<T>) {
    w.u32(static_cast<std::uint32_t>(v));
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.text(v);
  } else if constexpr (std::is_same_v<T, OptId>) {
    w.option(v.has_value());
    if (v.has_value()) w.u128(*v);
  } else if constexpr (detail::is_optional<T>::value || detail::is_box<T>::value) {
    w.option(v.has_value());
    if (v.has_value()) encode(w, *v);
  } else if constexpr (detail::is_heap<T>::value) {
    encode(w, *v);
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    w.bytes(v);
  } else if constexpr (detail::is_vector<T>::value) {
    w.length(v.size());
    for (const auto& e : v) encode(w, e);
  } else if constexpr (detail::is_map<T>::value) {
    w.length(v.size());
    for (const auto& [key, value] : v) {
      encode(w, key);
      encode(w, value);
    }
  } else if constexpr (detail::is_array<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
      w.raw(v);
    } else {
      for (const auto& e : v) encode(w, e);
    }
  } else if constexpr (detail::is_variant<T>::value) {
    w.u32(static_cast<std::uint32_t>(v.index()));
    std::visit([&w](const auto& alternative) { encode(w, alternative); }, v);
  } else if constexpr (is_record_v<T>) {
    T::visit_fields(v, [&w](std::string_view, const auto& field) { encode(w, field); });
  } else {
    static_assert(detail::dependent_false<T>, "type without a compact encoding");
  }
}

// Bytes of a varint: a byte per started group of 7 significant bits.
inline std::size_t varint_size(std::uint64_t v) {
#if defined(__GNUC__) || defined(__clang__)
  return v == 0 ? 1 : static_cast<std::size_t>(70 - __builtin_clzll(v)) / 7;
#else
  std::size_t n = 1;
  for (; v >= 0x80; v >>= 7) ++n;
  return n;
#endif
}
inline std::size_t varint_size(Id128 v) {
  const std::uint64_t hi = id_high(v);
  if (hi == 0) return varint_size(id_low(v));
#if defined(__GNUC__) || defined(__clang__)
  return static_cast<std::size_t>(134 - __builtin_clzll(hi)) / 7;
#else
  std::size_t n = 10;
  for (v >>= 70; v != 0; v >>= 7) ++n;
  return n;
#endif
}

// The number of bytes encode(w, v) writes, without writing them (so that a
// large payload can be written into a buffer of its final size).
template <class T>
std::size_t encoded_size(const T& v) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::uint8_t>) {
    return 1;
  } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                       std::is_same_v<T, std::uint64_t>) {
    return varint_size(static_cast<std::uint64_t>(v));
  } else if constexpr (std::is_same_v<T, Id128>) {
    return varint_size(v);
  } else if constexpr (std::is_same_v<T, float>) {
    return 4;
  } else if constexpr (std::is_same_v<T, double>) {
    return 8;
  } else if constexpr (is_tavro_enum_v<T>) {
    return varint_size(static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return varint_size(static_cast<std::uint64_t>(v.size())) + v.size();
  } else if constexpr (std::is_same_v<T, OptId>) {
    return v.has_value() ? 1 + varint_size(*v) : 1;
  } else if constexpr (detail::is_optional<T>::value || detail::is_box<T>::value) {
    return v.has_value() ? 1 + encoded_size(*v) : 1;
  } else if constexpr (detail::is_heap<T>::value) {
    return encoded_size(*v);
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    return varint_size(static_cast<std::uint64_t>(v.size())) + v.size();
  } else if constexpr (detail::is_vector<T>::value) {
    std::size_t n = varint_size(static_cast<std::uint64_t>(v.size()));
    for (const auto& e : v) n += encoded_size(e);
    return n;
  } else if constexpr (detail::is_map<T>::value) {
    std::size_t n = varint_size(static_cast<std::uint64_t>(v.size()));
    for (const auto& [key, value] : v) n += encoded_size(key) + encoded_size(value);
    return n;
  } else if constexpr (detail::is_array<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
      return v.size();
    } else {
      std::size_t n = 0;
      for (const auto& e : v) n += encoded_size(e);
      return n;
    }
  } else if constexpr (detail::is_variant<T>::value) {
    return varint_size(static_cast<std::uint64_t>(v.index())) +
           std::visit([](const auto& alternative) { return encoded_size(alternative); }, v);
  } else if constexpr (is_record_v<T>) {
    std::size_t n = 0;
    T::visit_fields(v, [&n](std::string_view, const auto& field) { n += encoded_size(field); });
    return n;
  } else {
    static_assert(detail::dependent_false<T>, "type without a compact encoding");
    return 0;
  }
}

namespace detail {

template <class V, std::size_t I>
void decode_alternative(Reader& r, V& v) {
  decode(r, v.template emplace<I>());
}

template <class V, std::size_t... I>
void decode_variant(Reader& r, V& v, std::index_sequence<I...>) {
  using Fn = void (*)(Reader&, V&);
  static constexpr Fn table[] = {&decode_alternative<V, I>...};
  table[r.variant_index(sizeof...(I))](r, v);
}

// Room reserved for a list of `count` elements: never more than the rest of
// the input could hold.
template <class T>
std::size_t reserve_count(const Reader& r, std::size_t count) {
  const std::size_t min = min_encoded_size<T>();
  const std::size_t fits = r.remaining() / (min == 0 ? 1 : min);
  return count < fits ? count : fits;
}

}  // namespace detail

template <class T>
void decode(Reader& r, T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    v = r.boolean();
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    v = r.byte();
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    v = r.u16();
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    v = r.u32();
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    v = r.u64();
  } else if constexpr (std::is_same_v<T, Id128>) {
    v = r.u128();
  } else if constexpr (std::is_same_v<T, float>) {
    v = r.f32();
  } else if constexpr (std::is_same_v<T, double>) {
    v = r.f64();
  } else if constexpr (is_tavro_enum_v<T>) {
    v = static_cast<T>(r.variant_index(EnumInfo<T>::count));
  } else if constexpr (std::is_same_v<T, std::string>) {
    v = r.text();
  } else if constexpr (std::is_same_v<T, OptId>) {
    v = r.option() ? OptId(r.u128()) : OptId();
  } else if constexpr (detail::is_optional<T>::value || detail::is_box<T>::value) {
    if (r.option()) {
      decode(r, v.emplace());
    } else {
      v = std::nullopt;
    }
  } else if constexpr (detail::is_heap<T>::value) {
    decode(r, *v);
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    v = r.bytes();
  } else if constexpr (detail::is_vector<T>::value) {
    using E = typename T::value_type;
    const std::size_t n = r.length(min_encoded_size<E>());
    check_list_limit<E>(n);
    v.clear();
    v.reserve(detail::reserve_count<E>(r, n));
    for (std::size_t i = 0; i < n; ++i) decode(r, v.emplace_back());
  } else if constexpr (detail::is_map<T>::value) {
    using K = typename T::key_type;
    using M = typename T::mapped_type;
    const std::size_t n = r.length(min_encoded_size<K>() + min_encoded_size<M>());
    v.clear();
    for (std::size_t i = 0; i < n; ++i) {
      K key{};
      decode(r, key);
      M value{};
      decode(r, value);
      // A repeated key keeps the last value (maps carry no order or identity
      // of their own).
      v.insert_or_assign(std::move(key), std::move(value));
    }
  } else if constexpr (detail::is_array<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
      const auto bytes = r.raw(v.size());
      std::copy(bytes.begin(), bytes.end(), v.begin());
    } else {
      for (auto& e : v) decode(r, e);
    }
  } else if constexpr (detail::is_variant<T>::value) {
    detail::decode_variant(r, v, std::make_index_sequence<std::variant_size_v<T>>{});
  } else if constexpr (is_record_v<T>) {
    T::visit_fields(v, [&r](std::string_view, auto& field) { decode(r, field); });
  } else {
    static_assert(detail::dependent_false<T>, "type without a compact encoding");
  }
}

// One value as a whole byte string, and back (every byte must be used).
template <class T>
std::vector<std::uint8_t> encode_value(const T& v) {
  Writer w;
  encode(w, v);
  return w.take();
}

template <class T>
T decode_value(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  T v{};
  decode(r, v);
  r.expect_end();
  return v;
}

// ---------------------------------------------------------------------------
// Payloads

// The document payload (schema 7). Encoding throws EncodeError; decoding
// throws DecodeError. Decoding does not validate the document.
std::vector<std::uint8_t> encode_document(const DocumentSnapshot& doc);
// The same bytes, written straight from a live document without building a
// snapshot first (saving a large document touches half the memory).
std::vector<std::uint8_t> encode_document(const Document& doc);
DocumentSnapshot decode_document(std::span<const std::uint8_t> payload);

// The length of encode_document(doc), counted without writing it.
std::size_t encoded_document_size(const Document& doc);
// encode_document(doc) appended to `w`.
void encode_document_to(Writer& w, const Document& doc);

// Reads a payload straight into `doc`, a new empty document: node records
// are decoded in place in the node store and each is checked as it is
// linked (Document::read_node), so no list of records is built. A decoding
// fault throws the DecodeError that decode_document throws for the same
// bytes. Returns false when the document would be refused by check_document
// or by Document::load_snapshot; `doc` is then to be dropped, and the
// reason is found by those two (they report the first failing rule, which
// may lie further on, or be a decoding fault further on).
bool read_document(std::span<const std::uint8_t> payload, Document& doc);

// A list of delta operations (varint count, then each operation as its
// variant index and fields), as the journal and collaboration carry them.
std::vector<std::uint8_t> encode_ops(const std::vector<DeltaOp>& ops);
std::vector<DeltaOp> decode_ops(std::span<const std::uint8_t> bytes);

}  // namespace tavro::compact
