#include "tavro/serialization/compact.h"

#include <cstring>

namespace tavro::compact {

std::string varint_too_long_message(unsigned bits) {
  return "varint longer than " + std::to_string(max_varint_bytes(bits)) + " bytes for a " + std::to_string(bits) +
         "-bit value";
}

std::string varint_too_large_message(unsigned bits) {
  return "varint too large for a " + std::to_string(bits) + "-bit value";
}

std::string invalid_bool_message(std::uint8_t byte) { return "invalid bool byte: " + std::to_string(byte); }

std::string invalid_option_message(std::uint8_t byte) { return "invalid option byte: " + std::to_string(byte); }

std::string invalid_variant_message(std::uint64_t index, std::size_t count) {
  return "invalid variant index: " + std::to_string(index) + " (expected below " + std::to_string(count) + ")";
}

std::string trailing_bytes_message(std::size_t count) {
  return std::to_string(count) + " unexpected bytes after the end of the value";
}


// ---------------------------------------------------------------------------
// Writer

void Writer::u64(std::uint64_t v) {
  while (v >= 0x80) {
    out_.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out_.push_back(static_cast<std::uint8_t>(v));
}

void Writer::u128(Id128 v) {
  while (v >= 0x80) {
    out_.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out_.push_back(static_cast<std::uint8_t>(v));
}

void Writer::f32(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void Writer::f64(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void Writer::text(std::string_view s) {
  if (!is_valid_utf8(s)) throw EncodeError(kInvalidUtf8);
  length(s.size());
  out_.insert(out_.end(), s.begin(), s.end());
}

void Writer::bytes(std::span<const std::uint8_t> b) {
  length(b.size());
  raw(b);
}

// ---------------------------------------------------------------------------
// Reader

template <class U, unsigned Bits>
U Reader::varint() {
  constexpr unsigned kMaxBytes = static_cast<unsigned>(max_varint_bytes(Bits));
  constexpr unsigned kLastBits = Bits - 7 * (kMaxBytes - 1);  // bits the last byte may carry
  U value = 0;
  for (unsigned i = 0;; ++i) {
    if (p_ == end_) throw DecodeError(kUnexpectedEnd);
    const std::uint8_t b = *p_++;
    if (i == kMaxBytes - 1) {
      if (b & 0x80) throw DecodeError(varint_too_long_message(Bits));
      if (b >> kLastBits) throw DecodeError(varint_too_large_message(Bits));
    }
    value |= static_cast<U>(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) return value;
  }
}

std::uint16_t Reader::u16() { return varint<std::uint16_t, 16>(); }
std::uint32_t Reader::u32() { return varint<std::uint32_t, 32>(); }
std::uint64_t Reader::u64() { return varint<std::uint64_t, 64>(); }
Id128 Reader::u128() { return varint<Id128, 128>(); }

std::span<const std::uint8_t> Reader::raw(std::size_t n) {
  if (remaining() < n) throw DecodeError(kUnexpectedEnd);
  std::span<const std::uint8_t> out(p_, n);
  p_ += n;
  return out;
}

float Reader::f32() {
  const auto b = raw(4);
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(b[i]) << (8 * i);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

double Reader::f64() {
  const auto b = raw(8);
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(b[i]) << (8 * i);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

bool Reader::boolean() {
  const std::uint8_t b = byte();
  if (b > 1) throw DecodeError(invalid_bool_message(b));
  return b == 1;
}

bool Reader::option() {
  const std::uint8_t b = byte();
  if (b > 1) throw DecodeError(invalid_option_message(b));
  return b == 1;
}

std::size_t Reader::length(std::size_t min_element_bytes) {
  const std::uint64_t n = u64();
  const std::size_t min = min_element_bytes == 0 ? 1 : min_element_bytes;
  if (n > remaining() / min) throw DecodeError(kUnexpectedEnd);
  return static_cast<std::size_t>(n);
}

std::string Reader::text() {
  const auto b = raw(length());
  std::string s(reinterpret_cast<const char*>(b.data()), b.size());
  if (!is_valid_utf8(s)) throw DecodeError(kInvalidUtf8);
  return s;
}

std::vector<std::uint8_t> Reader::bytes() {
  const auto b = raw(length());
  return {b.begin(), b.end()};
}

std::size_t Reader::variant_index(std::size_t count) {
  const std::uint32_t i = u32();
  if (i >= count) throw DecodeError(invalid_variant_message(i, count));
  return i;
}

void Reader::expect_end() const {
  if (!at_end()) throw DecodeError(trailing_bytes_message(remaining()));
}

// ---------------------------------------------------------------------------
// Payloads

std::vector<std::uint8_t> encode_document(const DocumentSnapshot& doc) {
  Writer w;
  // Most of a document is image bytes and node records; a first guess that
  // avoids the early reallocations.
  std::size_t guess = 256;
  for (const ImageAsset& asset : doc.image_assets) guess += asset.bytes.size() + 64;
  for (const PageRecord& page : doc.pages) guess += page.nodes.size() * 128;
  w.reserve(guess);
  encode(w, doc);
  return w.take();
}

std::vector<std::uint8_t> encode_document(const Document& doc) {
  // Field by field in the order of DocumentSnapshot; a test checks that both
  // writers give the same bytes.
  Writer w;
  std::size_t guess = 256;
  for (const auto& [id, asset] : doc.assets) guess += asset.bytes.size() + 64;
  for (std::size_t i = 0; i < doc.page_count(); ++i) guess += doc.page_node_count(doc.page_at(i)) * 128;
  w.reserve(guess);
  encode(w, doc.id());
  encode(w, doc.name());
  encode(w, doc.document_stamp);
  encode(w, doc.last_change_stamp);
  encode(w, doc.revision);
  encode(w, doc.saved_revision);
  encode(w, doc.autosaved_revision);
  encode(w, doc.schema_version);
  encode(w, doc.page_count() == 0 ? Id128{0} : doc.active_page().id);
  w.length(doc.page_count());
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    const Page& page = doc.page_at(i);
    encode(w, page.id);
    encode(w, page.name);
    encode(w, page.visible);
    encode(w, doc.node(page.root).data.stable_id);
    w.length(doc.page_node_count(page));
    doc.visit_records(page, [&](const NodeSnapshotData& node) { encode(w, node); });
    encode(w, page.guides);
    encode(w, page.mode_assignments);
  }
  w.length(doc.assets.size());
  for (const auto& [id, asset] : doc.assets) encode(w, asset);
  encode(w, doc.components);
  encode(w, doc.component_sets);
  encode(w, doc.source_node_index);
  encode(w, doc.component_order);
  encode(w, doc.component_set_order);
  encode(w, doc.collections);
  encode(w, doc.variables);
  encode(w, doc.collection_order);
  encode(w, doc.variable_order);
  encode(w, doc.styles);
  encode(w, doc.style_order);
  encode(w, doc.mode_assignments);
  return w.take();
}

DocumentSnapshot decode_document(std::span<const std::uint8_t> payload) {
  return decode_value<DocumentSnapshot>(payload);
}

std::vector<std::uint8_t> encode_ops(const std::vector<DeltaOp>& ops) { return encode_value(ops); }

std::vector<DeltaOp> decode_ops(std::span<const std::uint8_t> bytes) {
  return decode_value<std::vector<DeltaOp>>(bytes);
}

}  // namespace tavro::compact
