/*
 * Writes JSON text into a string: free functions escape strings and format numbers, and JsonWriter
 * builds nested output through chained calls. Its has_item_ stack holds one flag per open object
 * or array, and separate() uses that flag to place commas, while after_key_ lets the value after
 * key() follow its colon directly. Callers must balance each begin with its end and follow every
 * key with exactly one value or container.
 */
#include "tavro/core/json_writer.h"

#include <cmath>
#include <fmt/format.h>

namespace tavro {

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void append_json_number(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // 3.0 prints as 3, but -0.0 also prints as 0 because the cast drops its sign; values at or
  // beyond 1e15 use fmt's double form.
  if (d == std::floor(d) && std::fabs(d) < 1e15) {
    // Whole numbers without a fraction or exponent ("12", not "12.0").
    fmt::format_to(std::back_inserter(out), "{}", static_cast<std::int64_t>(d));
    return;
  }
  fmt::format_to(std::back_inserter(out), "{}", d);
}

void append_json_number(std::string& out, float f) {
  if (!std::isfinite(f)) {
    out += "null";
    return;
  }
  // fmt writes the shortest text that reads back as the same float, the
  // sign of a negative zero included.
  fmt::format_to(std::back_inserter(out), "{}", f);
}

void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // With no open container nothing is separated, so a top-level value gets no comma.
  if (!has_item_.empty()) {
    if (has_item_.back()) out_.push_back(',');
    has_item_.back() = true;
  }
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_.push_back('{');
  has_item_.push_back(false);
  return *this;
}

// Ends never call separate(): the closing bracket follows the last item, and popping restores the
// enclosing level's flag.
JsonWriter& JsonWriter::end_object() {
  out_.push_back('}');
  has_item_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  separate();
  out_.push_back('[');
  has_item_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_.push_back(']');
  has_item_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view k) {
  separate();
  append_json_string(out_, k);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view s) {
  separate();
  append_json_string(out_, s);
  return *this;
}

JsonWriter& JsonWriter::value(bool b) {
  separate();
  out_ += b ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::value(double d) {
  separate();
  append_json_number(out_, d);
  return *this;
}

JsonWriter& JsonWriter::value(float f) {
  separate();
  append_json_number(out_, f);
  return *this;
}

JsonWriter& JsonWriter::value(std::int64_t i) {
  separate();
  fmt::format_to(std::back_inserter(out_), "{}", i);
  return *this;
}

JsonWriter& JsonWriter::value(std::uint64_t u) {
  separate();
  fmt::format_to(std::back_inserter(out_), "{}", u);
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

// Writes the id as a quoted decimal string; id_number writes the same digits bare.
JsonWriter& JsonWriter::id_text(Id128 id) {
  separate();
  out_.push_back('"');
  out_ += id_to_string(id);
  out_.push_back('"');
  return *this;
}

JsonWriter& JsonWriter::id_number(Id128 id) {
  separate();
  out_ += id_to_string(id);
  return *this;
}

// Inserted verbatim, so the text must already be one complete JSON value.
JsonWriter& JsonWriter::raw(std::string_view json) {
  separate();
  out_ += json;
  return *this;
}

}  // namespace tavro
