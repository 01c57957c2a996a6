/*
 * Converts between JSON text and engine values. The writers append numbers to an output string.
 * Tree::parse runs rapidjson's SAX reader with TreeBuilder as the handler, which lays the document
 * out as flat node, link and string-pool tables. Decoder then reads typed values from that tree by
 * node index. Every failed check goes through fail, which throws an EngineError naming the context
 * and the path being decoded.
 */
#include "tavro/history/json_codec.h"

#include "tavro/core/utf8.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <fmt/format.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "tavro/core/errors.h"

namespace tavro::json {

namespace {

// The parser checks raw bytes itself; strings are checked again because it
// writes a lone surrogate given as a \u escape as is.
bool valid_utf8(const char* s, std::size_t len) { return is_valid_utf8(std::string_view(s, len)); }

// Phrases with an article for messages such as "found a string"; the fallback covers values
// outside the listed enumerators.
const char* type_phrase(Type t) {
  switch (t) {
    case Type::Null: return "null";
    case Type::Bool: return "a boolean";
    case Type::Number: return "a number";
    case Type::String: return "a string";
    case Type::Array: return "an array";
    case Type::Object: return "an object";
  }
  return "a value";
}

// The parser's message in the style of the engine's texts: "Invalid value."
// becomes "invalid value".
std::string parser_reason(rapidjson::ParseErrorCode code) {
  std::string reason = rapidjson::GetParseError_En(code);
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  // Casting to unsigned char first keeps tolower defined for bytes above 127.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

// strtod and strtof follow the current C locale's decimal point; JSON's is
// always '.', so the text is adapted when the locale differs.
// `text` is a number checked by the parser and followed by a NUL in the pool.
template <class F>
F parse_decimal(std::string_view text, F (*convert)(const char*, char**)) {
  // Only a locale whose point is not "." takes the copying path. Otherwise text.data() goes
  // straight to the converter, and the NUL written after each pool entry stops it at the end of
  // the number.
  const char* point = std::localeconv()->decimal_point;
  char* end = nullptr;
  if (point == nullptr || std::strcmp(point, ".") == 0) return convert(text.data(), &end);
  std::string buffer(text);
  const std::size_t dot = buffer.find('.');
  // A JSON number holds at most one '.', so replacing the first is enough; under a ',' locale
  // "2.5" becomes "2,5".
  if (dot != std::string::npos) buffer.replace(dot, 1, point);
  return convert(buffer.c_str(), &end);
}

// JSON writes fractions with '.' and exponents with e or E, so their absence means plain integer
// syntax; "1e2" is refused even though it equals 100.
bool is_whole_number_text(std::string_view text) { return text.find_first_of(".eE") == std::string_view::npos; }

}  // namespace

// ---------------------------------------------------------------------------
// Writing

void append_float(std::string& out, float v) { append_json_number(out, v); }

// Non-finite values have no JSON form and are written as null; fmt's "{}" gives the shortest text
// that reads back to the same double.
void append_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  fmt::format_to(std::back_inserter(out), "{}", v);
}

void append_id(std::string& out, Id128 v) {
  char buf[40];
  int n = 0;
  // Digits come out least significant first into buf and are then pushed in reverse; the do-while
  // makes zero write "0". For 120, buf holds "021" and "120" is appended.
  do {
    buf[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  while (n > 0) out.push_back(buf[--n]);
}

void append_unsigned(std::string& out, std::uint64_t v) { fmt::format_to(std::back_inserter(out), "{}", v); }

void append_signed(std::string& out, std::int64_t v) { fmt::format_to(std::back_inserter(out), "{}", v); }

// ---------------------------------------------------------------------------
// Parsing

// Receives the parser's events and lays the values out in the tree's flat
// tables. A container's children are collected on a stack and copied into
// the link table, contiguously, when the container closes.
class TreeBuilder {
 public:
  using Ch = char;
  using SizeType = rapidjson::SizeType;

  explicit TreeBuilder(Tree& tree) : t_(tree) {}

  bool Null() { return add({Type::Null, 0, 0}); }
  bool Bool(bool b) { return add({Type::Bool, b ? 1u : 0u, 0}); }
  // Numbers arrive as text (RawNumber); the typed callbacks are never used.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }
  // The number's text is copied into the pool unconverted; the Decoder converts it to whatever
  // type it expects.
  bool RawNumber(const char* s, SizeType len, bool) { return add_text(Type::Number, s, len); }
  bool String(const char* s, SizeType len, bool) {
    // Returning false stops the parser with a termination error; the flag lets Tree::parse report
    // the real cause.
    if (!valid_utf8(s, len)) {
      invalid_utf8 = true;
      return false;
    }
    return add_text(Type::String, s, len);
  }
  // Keys become ordinary string nodes, so an object's children alternate key, value in the link
  // table.
  bool Key(const char* s, SizeType len, bool copy) { return String(s, len, copy); }
  bool StartObject() { return open(Type::Object); }
  bool EndObject(SizeType) { return close(); }
  bool StartArray() { return open(Type::Array); }
  bool EndArray(SizeType) { return close(); }

  // On success pending_ holds just the root's index; node 0 is the fallback when it is empty.
  void finish() { t_.root_ = pending_.empty() ? 0 : pending_.front(); }

  bool invalid_utf8 = false;

 private:
  // Every value, including keys and containers, becomes a child of the enclosing open container by
  // having its index pushed on pending_.
  bool add(Tree::Node node) {
    pending_.push_back(static_cast<Tree::Index>(t_.nodes_.size()));
    t_.nodes_.push_back(node);
    return true;
  }
  bool add_text(Type type, const char* s, SizeType len) {
    const auto offset = static_cast<Tree::Index>(t_.pool_.size());
    t_.pool_.append(s, len);
    // The trailing NUL lets parse_decimal hand the text to strtod or strtof as a C string; it is
    // not counted in the stored length.
    t_.pool_.push_back('\0');
    return add({type, offset, len});
  }
  bool open(Type type) {
    // The container's own index goes onto pending_ as a child of its parent before any of its
    // children, and open_ remembers where those children will start.
    const auto node = static_cast<Tree::Index>(t_.nodes_.size());
    add({type, 0, 0});
    open_.push_back({node, pending_.size()});
    return true;
  }
  bool close() {
    const auto [node, first_child] = open_.back();
    open_.pop_back();
    Tree::Node& n = t_.nodes_[node];
    n.a = static_cast<Tree::Index>(t_.links_.size());
    n.b = static_cast<Tree::Index>(pending_.size() - first_child);
    // Children are copied as one contiguous run and popped, leaving the container as its parent's
    // last pending child. Example: [1,[2]] gives nodes 0 array, 1 number, 2 array, 3 number; the
    // inner close writes link 3, then the outer close writes links 1 and 2.
    t_.links_.insert(t_.links_.end(), pending_.begin() + static_cast<std::ptrdiff_t>(first_child), pending_.end());
    pending_.resize(first_child);
    return true;
  }

  Tree& t_;
  std::vector<Tree::Index> pending_;
  std::vector<std::pair<Tree::Index, std::size_t>> open_;
};

Tree Tree::parse(std::string_view text, std::string_view context) {
  // Offsets and lengths are 32-bit: refuse what could overflow them.
  if (text.size() >= (std::size_t{1} << 31)) throw EngineError::other(std::string(context) + ": text too large");
  Tree tree;
  // Capacities are rough guesses from the text length to cut reallocations; the vectors still grow
  // past them.
  tree.nodes_.reserve(text.size() / 8 + 4);
  tree.pool_.reserve(text.size() / 2 + 16);
  TreeBuilder builder(tree);
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::Reader reader;
  // Iterative: deep nesting costs heap, not stack. Numbers stay text, so
  // 128-bit ids and 64-bit integers are read exactly.
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                              rapidjson::kParseValidateEncodingFlag;
  const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, builder);
  if (result.IsError()) {
    // A stop caused by String is reported as invalid UTF-8, anything else with the parser's own
    // message, e.g. "invalid operation batch: invalid value at offset 17".
    const std::string reason = builder.invalid_utf8 ? std::string("invalid UTF-8 in string")
                                                    : parser_reason(result.Code());
    throw EngineError::other(fmt::format("{}: {} at offset {}", context, reason, result.Offset()));
  }
  builder.finish();
  return tree;
}

// ---------------------------------------------------------------------------
// Decoding

void Decoder::fail(const std::string& reason) const {
  // The message is the context, the reason, then the path. Indices print as [i] and keys are
  // joined by dots with none before the first, so key pages, index 2, key name reads
  // "pages[2].name".
  std::string message(context_);
  message += ": ";
  message += reason;
  if (!path_.empty()) {
    message += " at ";
    bool first = true;
    for (const Segment& s : path_) {
      if (s.is_index) {
        fmt::format_to(std::back_inserter(message), "[{}]", s.index);
      } else {
        if (!first) message.push_back('.');
        message += s.key;
      }
      first = false;
    }
  }
  throw EngineError::other(std::move(message));
}

void Decoder::fail_type(Index n, std::string_view expected) const {
  fail(fmt::format("expected {}, found {}", expected, type_phrase(tree_.type(n))));
}

void Decoder::fail_unknown_variant(std::string_view name, std::string_view type_name) const {
  std::string reason = fmt::format("unknown variant \"{}\"", name);
  if (!type_name.empty()) reason += fmt::format(" of {}", type_name);
  fail(reason);
}

bool Decoder::read_bool(Index n) const {
  expect(n, Type::Bool, "a boolean");
  return tree_.boolean(n);
}

Id128 Decoder::read_id(Index n) const {
  expect(n, Type::Number, "an id number");
  const std::string_view text = tree_.text(n);
  // The whole-number check comes first, so "1.5" is reported as not whole rather than as out of
  // range.
  if (!is_whole_number_text(text)) fail(fmt::format("expected a whole number, found {}", text));
  const std::optional<Id128> id = parse_id(text);
  if (!id) fail(fmt::format("number out of range: {}", text));
  return *id;
}

std::uint64_t Decoder::read_unsigned(Index n, std::uint64_t max) const {
  expect(n, Type::Number, "a number");
  const std::string_view text = tree_.text(n);
  if (!is_whole_number_text(text)) fail(fmt::format("expected a whole number, found {}", text));
  const std::optional<Id128> v = parse_id(text);  // digits only: a sign is out of range
  // With max 255, both "256" and "-1" fail as out of range.
  if (!v || *v > max) fail(fmt::format("number out of range: {}", text));
  return static_cast<std::uint64_t>(*v);
}

std::int64_t Decoder::read_signed(Index n, std::int64_t min, std::int64_t max) const {
  expect(n, Type::Number, "a number");
  const std::string_view text = tree_.text(n);
  if (!is_whole_number_text(text)) fail(fmt::format("expected a whole number, found {}", text));
  const bool negative = !text.empty() && text.front() == '-';
  const std::optional<Id128> magnitude = parse_id(negative ? text.substr(1) : text);
  // The negative limit is |min|, computed without overflow: for INT64_MIN, -(min + 1) is
  // INT64_MAX, and adding 1 as Id128 gives 2^63.
  const Id128 limit = negative ? static_cast<Id128>(-(min + 1)) + 1 : static_cast<Id128>(max);
  if (!magnitude || *magnitude > limit) fail(fmt::format("number out of range: {}", text));
  if (!negative) return static_cast<std::int64_t>(*magnitude);
  // Negating magnitude - 1 and then subtracting 1 keeps 2^63 from overflowing int64 and yields
  // INT64_MIN; "-0" returns 0.
  return *magnitude == 0 ? 0 : -static_cast<std::int64_t>(*magnitude - 1) - 1;
}

float Decoder::read_float(Index n) const {
  expect(n, Type::Number, "a number");
  const float v = parse_decimal<float>(tree_.text(n), &std::strtof);
  // Overflow is refused; underflow to a subnormal or zero is the nearest float.
  if (std::isinf(v)) fail(fmt::format("number out of range: {}", tree_.text(n)));
  return v;
}

double Decoder::read_double(Index n) const {
  expect(n, Type::Number, "a number");
  const double v = parse_decimal<double>(tree_.text(n), &std::strtod);
  if (std::isinf(v)) fail(fmt::format("number out of range: {}", tree_.text(n)));
  return v;
}

std::string_view Decoder::read_string(Index n) const {
  expect(n, Type::String, "a string");
  return tree_.text(n);
}

// Object keys arrive as strings, so id-keyed maps parse the key text directly, with no node type
// to check.
Id128 Decoder::read_id_key(std::string_view key) const {
  const std::optional<Id128> id = parse_id(key);
  if (!id) fail(fmt::format("invalid id key \"{}\"", key));
  return *id;
}

std::uint64_t Decoder::read_unsigned_key(std::string_view key, std::uint64_t max) const {
  const std::optional<Id128> v = parse_id(key);
  if (!v || *v > max) fail(fmt::format("invalid number key \"{}\"", key));
  return static_cast<std::uint64_t>(*v);
}

void Decoder::check_array_size(Index n, std::size_t expected) const {
  expect(n, Type::Array, "an array");
  if (tree_.size(n) != expected)
    fail(fmt::format("expected an array of {} elements, found {}", expected, tree_.size(n)));
}

// Variants are encoded as an object whose single key is the variant name; only the count is
// checked here, not the node's type.
void Decoder::expect_single_key(Index n) const {
  if (tree_.size(n) != 1)
    fail(fmt::format("expected an object with one key (the variant name), found {} keys", tree_.size(n)));
}

}  // namespace tavro::json
