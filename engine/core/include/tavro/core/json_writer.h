// A small streaming JSON writer for the engine's read-outs.
//
// Read-outs are written in a fixed key order and are on hot paths (the layer
// window, frame titles), so they are appended straight into one string
// instead of going through a document tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/ids.h"

namespace tavro {

class JsonWriter {
 public:
  JsonWriter() { out_.reserve(256); }

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // Object key; the next call writes its value.
  JsonWriter& key(std::string_view k);

  JsonWriter& value(std::string_view s);
  JsonWriter& value(const char* s) { return value(std::string_view(s)); }
  JsonWriter& value(bool b);
  JsonWriter& value(double d);  // non-finite numbers are written as null
  JsonWriter& value(float f);   // the shortest text of the float itself, not of its double
  JsonWriter& value(std::int64_t i);
  JsonWriter& value(std::uint64_t u);
  JsonWriter& value(int i) { return value(static_cast<std::int64_t>(i)); }
  JsonWriter& value(unsigned u) { return value(static_cast<std::uint64_t>(u)); }
  JsonWriter& null();
  // A 128-bit id as decimal text in quotes (the read-outs' id form).
  JsonWriter& id_text(Id128 id);
  // A 128-bit id as an exact decimal number (operation batches).
  JsonWriter& id_number(Id128 id);
  // Pre-formatted JSON.
  JsonWriter& raw(std::string_view json);

  template <class T>
  JsonWriter& field(std::string_view k, const T& v) {
    key(k);
    return value(v);
  }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();
  std::string out_;
  // One entry per open container: whether something was written in it.
  std::vector<bool> has_item_;
  bool after_key_ = false;
};

// Appends `s` as a quoted JSON string.
void append_json_string(std::string& out, std::string_view s);
// Shortest text that reads back as the same double ("null" when not finite).
void append_json_number(std::string& out, double d);
// Shortest text that reads back as the same float: 0.23f is "0.23", not the
// "0.23000000417232513" of its double ("null" when not finite).
void append_json_number(std::string& out, float f);

}  // namespace tavro
