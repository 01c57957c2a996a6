#include "tavro/serialization/compact.h"

#include <cmath>
#include <cstring>

#include "tavro/core/memory.h"
#include "tavro/core/record_walk.h"
#include "tavro/core/validation.h"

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

Writer::Writer(std::vector<std::uint8_t> buffer) : out_(std::move(buffer)), used_(out_.size()) {}

void Writer::reserve(std::size_t n) {
  // Each value asks for room for its longest form (19 bytes for a 128-bit
  // varint) before it is written, so an exact reservation would still grow,
  // copying the whole buffer, for the last few values; the slack spares that.
  n += kRoomSlack;
  if (n <= out_.capacity()) return;
  out_.resize(used_);
  reserve_large(out_, n);
}

void Writer::grow(std::size_t n) {
  const std::size_t need = used_ + n;
  if (need > out_.capacity()) {
    out_.resize(used_);
    reserve_large(out_, std::max({need, 2 * out_.capacity(), std::size_t{256}}));
  }
  // All the reserved room at once: the zero-filling is one pass.
  out_.resize(out_.capacity());
}

void Writer::text(std::string_view s) {
  if (!is_valid_utf8(s)) throw EncodeError(kInvalidUtf8);
  length(s.size());
  raw(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

void Writer::bytes(std::span<const std::uint8_t> b) {
  length(b.size());
  raw(b);
}

// ---------------------------------------------------------------------------
// Reader

void Reader::unexpected_end() { throw DecodeError(kUnexpectedEnd); }
void Reader::invalid_bool(std::uint8_t b) { throw DecodeError(invalid_bool_message(b)); }
void Reader::invalid_option(std::uint8_t b) { throw DecodeError(invalid_option_message(b)); }
void Reader::invalid_variant(std::uint64_t index, std::size_t count) {
  throw DecodeError(invalid_variant_message(index, count));
}

template <class U, unsigned Bits>
U Reader::long_varint() {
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

// The same for 128 bits, gathered in two 64-bit halves (128-bit shifts cost
// several instructions each); the checks are those above, in that order.
template <>
Id128 Reader::long_varint<Id128, 128>() {
  constexpr unsigned kMaxBytes = static_cast<unsigned>(max_varint_bytes(128));
  constexpr unsigned kLastBits = 128 - 7 * (kMaxBytes - 1);
  std::uint64_t lo = 0, hi = 0;
  for (unsigned i = 0;; ++i) {
    if (p_ == end_) throw DecodeError(kUnexpectedEnd);
    const std::uint8_t b = *p_++;
    if (i == kMaxBytes - 1) {
      if (b & 0x80) throw DecodeError(varint_too_long_message(128));
      if (b >> kLastBits) throw DecodeError(varint_too_large_message(128));
    }
    const std::uint64_t bits = b & 0x7F;
    const unsigned shift = 7 * i;
    if (shift < 64) {
      lo |= bits << shift;
      if (shift > 57) hi |= bits >> (64 - shift);
    } else {
      hi |= bits << (shift - 64);
    }
    if (!(b & 0x80)) return make_id128(hi, lo);
  }
}

template std::uint16_t Reader::long_varint<std::uint16_t, 16>();
template std::uint32_t Reader::long_varint<std::uint32_t, 32>();
template std::uint64_t Reader::long_varint<std::uint64_t, 64>();

std::string Reader::text() {
  const auto b = raw(length());
  const std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
  if (!is_valid_utf8(s)) throw DecodeError(kInvalidUtf8);
  return std::string(s);
}

std::vector<std::uint8_t> Reader::bytes() {
  const auto b = raw(length());
  return {b.begin(), b.end()};
}

void Reader::expect_end() const {
  if (!at_end()) throw DecodeError(trailing_bytes_message(remaining()));
}

// ---------------------------------------------------------------------------
// Payloads

std::vector<std::uint8_t> encode_document(const DocumentSnapshot& doc) {
  Writer w;
  w.reserve(encoded_size(doc));
  encode(w, doc);
  return w.take();
}

namespace {

// The fields of a live document in the order of DocumentSnapshot, given to
// `out.value` one by one (list lengths to `out.length`): the writer and the
// size count below walk the same fields. A test checks that the result
// equals the snapshot's encoding.
// Fields 3 to 7 and 12 to 23, kept in the document as they are stored:
// shared by the writers below and by read_document (`Doc` is then not
// const and `out.value` reads into each field).
template <class Out, class Doc>
void stamp_fields(Out& out, Doc& doc) {
  out.value(doc.document_stamp);
  out.value(doc.last_change_stamp);
  out.value(doc.revision);
  out.value(doc.saved_revision);
  out.value(doc.autosaved_revision);
}

template <class Out, class Doc>
void registry_fields(Out& out, Doc& doc) {
  out.value(doc.components);
  out.value(doc.component_sets);
  out.value(doc.source_node_index);
  out.value(doc.component_order);
  out.value(doc.component_set_order);
  out.value(doc.collections);
  out.value(doc.variables);
  out.value(doc.collection_order);
  out.value(doc.variable_order);
  out.value(doc.styles);
  out.value(doc.style_order);
  out.value(doc.mode_assignments);
}

template <class Out>
void document_fields(Out& out, const Document& doc) {
  out.value(doc.id());
  out.value(doc.name());
  stamp_fields(out, doc);
  out.value(doc.schema_version);
  out.value(doc.page_count() == 0 ? Id128{0} : doc.active_page().id);
  out.length(doc.page_count());
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    const Page& page = doc.page_at(i);
    out.value(page.id);
    out.value(page.name);
    out.value(page.visible);
    out.value(doc.node(page.root).data.stable_id);
    out.length(doc.page_node_count(page));
    doc.visit_records(page, [&](const NodeSnapshotData& node) { out.value(node); });
    out.value(page.guides);
    out.value(page.mode_assignments);
  }
  out.length(doc.assets.size());
  for (const auto& [id, asset] : doc.assets) out.value(asset);
  registry_fields(out, doc);
}

// Whether every number of the fields it is shown is finite.
struct FiniteFields {
  bool finite = true;
  template <class T>
  void value(const T& v) {
    finite = finite && !non_finite_field(v);
  }
};

struct WriteFields {
  Writer& w;
  template <class T>
  void value(const T& v) {
    encode(w, v);
  }
  void length(std::size_t n) { w.length(n); }
};

struct ReadFields {
  Reader& r;
  template <class T>
  void value(T& v) {
    decode(r, v);
  }
};

struct CountFields {
  std::size_t bytes = 0;
  template <class T>
  void value(const T& v) {
    bytes += encoded_size(v);
  }
  void length(std::size_t n) { bytes += varint_size(static_cast<std::uint64_t>(n)); }
};

}  // namespace

std::size_t encoded_document_size(const Document& doc) {
  CountFields count;
  document_fields(count, doc);
  return count.bytes;
}

void encode_document_to(Writer& w, const Document& doc) {
  WriteFields write{w};
  document_fields(write, doc);
}

std::vector<std::uint8_t> encode_document(const Document& doc) {
  Writer w;
  w.reserve(encoded_document_size(doc));
  encode_document_to(w, doc);
  return w.take();
}

bool read_document(std::span<const std::uint8_t> payload, Document& doc) {
  // The same reads, in the same order, as decode<DocumentSnapshot>, so that
  // a decoding fault is met at the same byte with the same message.
  Reader r(payload);
  ReadFields read{r};
  Id128 id = 0;
  decode(r, id);
  doc.set_id(id);
  std::string name;
  decode(r, name);
  doc.set_name(std::move(name));
  stamp_fields(read, doc);
  std::uint32_t schema = 0;
  decode(r, schema);  // a loaded document has the current model's version
  doc.schema_version = kSchemaVersion;
  PageId active = 0;
  decode(r, active);

  const std::size_t pages = r.length(min_encoded_size<PageRecord>());
  check_list_limit<PageRecord>(pages);
  if (pages == 0) return false;
  for (std::size_t i = 0; i < pages; ++i) {
    PageBackup backup;
    decode(r, backup.page_id);
    decode(r, backup.name);
    decode(r, backup.visible);
    decode(r, backup.root_stable_id);
    Page* page = nullptr;
    try {
      page = &doc.insert_page(std::move(backup), static_cast<std::uint32_t>(i));
    } catch (const EngineError&) {
      return false;
    }
    const std::size_t nodes = r.length(min_encoded_size<NodeSnapshotData>());
    check_list_limit<NodeSnapshotData>(nodes);
    doc.reserve_nodes(nodes);
    // The id is the record's first field: its place in the id table is
    // fetched while the other fields are decoded.
    auto fill = [&](NodeSnapshotData& node) {
      bool first = true;
      NodeSnapshotData::visit_fields(node, [&](std::string_view, auto& field) {
        decode(r, field);
        if (first) doc.prefetch_id(node.stable_id);
        first = false;
      });
    };
    for (std::size_t j = 0; j < nodes; ++j)
      if (!doc.read_node(*page, fill)) return false;
    std::vector<CustomGuide> guides;
    decode(r, guides);
    for (const CustomGuide& guide : guides)
      if (guide.id == 0 || !std::isfinite(guide.position)) return false;
    page->guides = std::move(guides);
    decode(r, page->mode_assignments);
  }
  doc.set_active_page_index(0);
  for (std::size_t i = 0; i < doc.page_count(); ++i)
    if (doc.page_at(i).id == active) doc.set_active_page_index(i);

  std::vector<ImageAsset> assets;
  decode(r, assets);
  registry_fields(read, doc);
  r.expect_end();
  FiniteFields numbers;
  registry_fields(numbers, doc);
  if (!numbers.finite) return false;

  for (const ImageAsset& asset : assets)
    if (asset.asset_id == 0) return false;
  for (ImageAsset& asset : assets) doc.assets.insert_with_id(std::move(asset));
  doc.reseed_id_generator();
  return true;
}

DocumentSnapshot decode_document(std::span<const std::uint8_t> payload) {
  return decode_value<DocumentSnapshot>(payload);
}

std::vector<std::uint8_t> encode_ops(const std::vector<DeltaOp>& ops) { return encode_value(ops); }

std::vector<DeltaOp> decode_ops(std::span<const std::uint8_t> bytes) {
  return decode_value<std::vector<DeltaOp>>(bytes);
}

}  // namespace tavro::compact
