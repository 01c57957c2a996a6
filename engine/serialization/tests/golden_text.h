// The read-out that golden files are compared with: a record's JSON form
// (history/json_codec.h) laid out over lines, so that a difference shows as
// one changed line.
// - Objects and arrays whose one-line form fits in the line width stay on
//   one line; others put each member on a line of its own, indented by two.
// - Arrays of plain values (bytes, digests) that do not fit are filled line
//   by line.
// Members keep the records' field order; maps are ordered by key.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "tavro/core/json_writer.h"
#include "tavro/history/json_codec.h"

namespace tavro::testing {

namespace golden_detail {

inline constexpr std::size_t kLineWidth = 100;

using json::Tree;
using json::Type;

inline bool is_container(const Tree& t, Tree::Index n) { return t.type(n) == Type::Array || t.type(n) == Type::Object; }

inline void write_scalar(const Tree& t, Tree::Index n, std::string& out) {
  switch (t.type(n)) {
    case Type::Null: out += "null"; break;
    case Type::Bool: out += t.boolean(n) ? "true" : "false"; break;
    case Type::Number: out += t.text(n); break;
    case Type::String: append_json_string(out, t.text(n)); break;
    default: break;
  }
}

inline void write_inline(const Tree& t, Tree::Index n, std::string& out) {
  if (t.type(n) == Type::Array) {
    out.push_back('[');
    for (std::size_t i = 0; i < t.size(n); ++i) {
      if (i) out += ", ";
      write_inline(t, t.element(n, i), out);
    }
    out.push_back(']');
  } else if (t.type(n) == Type::Object) {
    out.push_back('{');
    for (std::size_t i = 0; i < t.size(n); ++i) {
      if (i) out += ", ";
      append_json_string(out, t.key(n, i));
      out += ": ";
      write_inline(t, t.value(n, i), out);
    }
    out.push_back('}');
  } else {
    write_scalar(t, n, out);
  }
}

// Writes the value of `n` starting at `column` of the current line, in a
// block indented by `indent`.
inline void write_block(const Tree& t, Tree::Index n, std::size_t indent, std::size_t column, std::string& out) {
  std::string one_line;
  write_inline(t, n, one_line);
  if (!is_container(t, n) || column + one_line.size() <= kLineWidth) {
    out += one_line;
    return;
  }
  const std::string inner(indent + 2, ' ');
  const bool is_array = t.type(n) == Type::Array;
  bool plain = is_array;
  for (std::size_t i = 0; plain && i < t.size(n); ++i) plain = !is_container(t, t.element(n, i));
  out += is_array ? "[\n" : "{\n";
  if (plain) {
    // Filled lines of plain values.
    std::size_t line_start = out.size();
    out += inner;
    for (std::size_t i = 0; i < t.size(n); ++i) {
      std::string item;
      write_scalar(t, t.element(n, i), item);
      if (i + 1 < t.size(n)) item.push_back(',');
      if (out.size() - line_start > inner.size() && out.size() - line_start + 1 + item.size() > kLineWidth) {
        out.push_back('\n');
        line_start = out.size();
        out += inner;
      } else if (out.size() - line_start > inner.size()) {
        out.push_back(' ');
      }
      out += item;
    }
  } else {
    for (std::size_t i = 0; i < t.size(n); ++i) {
      if (i) out += ",\n";
      out += inner;
      std::size_t start = inner.size();
      if (!is_array) {
        const std::size_t before = out.size();
        append_json_string(out, t.key(n, i));
        out += ": ";
        start += out.size() - before;
      }
      write_block(t, is_array ? t.element(n, i) : t.value(n, i), indent + 2, start, out);
    }
  }
  out.push_back('\n');
  out.append(indent, ' ');
  out.push_back(is_array ? ']' : '}');
}

}  // namespace golden_detail

// The read-out of any reflected record, ending with a newline.
template <class T>
std::string golden_text(const T& record) {
  const std::string compact = json::encode(record);
  const json::Tree tree = json::Tree::parse(compact, "golden text");
  std::string out;
  golden_detail::write_block(tree, tree.root(), 0, 0, out);
  out.push_back('\n');
  return out;
}

// Empty when the texts are equal; otherwise the first line that differs,
// with its number, as the expected and the actual text have it.
inline std::string first_difference(std::string_view expected, std::string_view actual) {
  if (expected == actual) return {};
  std::size_t line = 1;
  std::size_t e = 0, a = 0;
  while (true) {
    const std::size_t e_end = std::min(expected.find('\n', e), expected.size());
    const std::size_t a_end = std::min(actual.find('\n', a), actual.size());
    const std::string_view e_line = e < expected.size() ? expected.substr(e, e_end - e) : "<end of text>";
    const std::string_view a_line = a < actual.size() ? actual.substr(a, a_end - a) : "<end of text>";
    if (e >= expected.size() && a >= actual.size())
      return "the texts differ only in their line ends after line " + std::to_string(line - 1);
    if (e_line != a_line || e >= expected.size() || a >= actual.size()) {
      return "line " + std::to_string(line) + ":\n  expected: " + std::string(e_line) +
             "\n  actual:   " + std::string(a_line);
    }
    e = e_end + 1;
    a = a_end + 1;
    ++line;
  }
}

}  // namespace tavro::testing
