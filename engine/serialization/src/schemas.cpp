// Readers and writers of the payload layouts of schemas 1 to 7 (described in
// schemas.h).
#include "tavro/serialization/schemas.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "tavro/core/sha256.h"
#include "tavro/serialization/compact.h"

namespace tavro::compact {
namespace {

// Which optional parts a payload of an older schema carries. layout_of maps each schema number to
// one of these. The encoder and the decoder consult the same Layout, so a payload written for a
// schema reads back with that schema.
struct Layout {
  bool has_assets_and_active_page;  // and the model schema version before them
  bool asset_has_digest;
  bool page_has_guides;
  // Fields of NodeSnapshotData past this count are neither written nor read, so on decode they
  // keep the values of a default-constructed node.
  std::size_t node_fields;  // leading fields of NodeSnapshotData
};

// Schemas 2 and 3 share one layout. Any unlisted number, such as 0, throws std::invalid_argument.
// The current schema does not reach this function, because both payload functions handle
// kSchemaVersion first.
Layout layout_of(std::uint32_t schema) {
  switch (schema) {
    case 1: return {false, false, false, 11};
    case 2:
    case 3: return {true, false, true, 13};
    case 4: return {true, true, true, 16};
    case 5: return {true, true, true, 19};
    case 6: return {true, true, true, 20};
    default: throw std::invalid_argument("no payload layout for schema " + std::to_string(schema));
  }
}

// The first `count` fields of a record, in encoding order.
template <class Record>
void decode_leading_fields(Reader& r, Record& record, std::size_t count) {
  // visit_fields still walks every field; the counter only stops decoding once `count` fields,
  // taken in visit order, have been read.
  std::size_t i = 0;
  Record::visit_fields(record, [&](std::string_view, auto& field) {
    if (i++ < count) decode(r, field);
  });
}

// The fewest bytes the first `count` fields of a record encode to.
template <class Record>
std::size_t min_leading_size(std::size_t count) {
  std::size_t i = 0, n = 0;
  // The probe exists only so visit_fields can hand over each field's type; its values are never
  // read.
  Record probe{};
  Record::visit_fields(probe, [&](std::string_view, auto& field) {
    // Adds the minimum encoded size of each leading field's type. The result is the per-node floor
    // that decode_page passes to r.length.
    if (i++ < count) n += min_encoded_size<std::remove_cv_t<std::remove_reference_t<decltype(field)>>>();
  });
  return n;
}

// Mirror of decode_leading_fields; both must be given the same count, or the bytes of one node run
// into the next.
template <class Record>
void encode_leading_fields(Writer& w, const Record& record, std::size_t count) {
  std::size_t i = 0;
  Record::visit_fields(record, [&](std::string_view, const auto& field) {
    if (i++ < count) encode(w, field);
  });
}

void decode_page(Reader& r, PageRecord& page, const Layout& layout) {
  decode(r, page.page_id);
  decode(r, page.name);
  decode(r, page.visible);
  decode(r, page.root_stable_id);
  // The smallest size one node can take under this layout. It is passed to r.length with the node
  // count and also caps the reservation below.
  const std::size_t node_min = min_leading_size<NodeSnapshotData>(layout.node_fields);
  const std::size_t n = r.length(node_min);
  check_list_limit<NodeSnapshotData>(n);
  // Reserving at most remaining / node_min elements keeps a large declared count from reserving
  // more nodes than the rest of the input could hold. For example, 100 bytes left with an 11-byte
  // minimum reserves at most 9.
  page.nodes.reserve(std::min(n, r.remaining() / node_min));
  // Each node is constructed in place and then filled field by field, so fields past node_fields
  // stay default.
  for (std::size_t i = 0; i < n; ++i) decode_leading_fields(r, page.nodes.emplace_back(), layout.node_fields);
  // Guides follow the node list only in layouts that have them (schema 2 onward); otherwise
  // page.guides stays as constructed.
  if (layout.page_has_guides) decode(r, page.guides);
}

void encode_page(Writer& w, const PageRecord& page, const Layout& layout) {
  encode(w, page.page_id);
  encode(w, page.name);
  encode(w, page.visible);
  encode(w, page.root_stable_id);
  w.length(page.nodes.size());
  for (const NodeSnapshotData& node : page.nodes) encode_leading_fields(w, node, layout.node_fields);
  if (layout.page_has_guides) encode(w, page.guides);
}

// With a stored digest the asset is one whole record. Without it, the six stored fields are read
// and the digest is recomputed from the bytes, so assets from every schema end up carrying a
// digest.
void decode_asset(Reader& r, ImageAsset& asset, const Layout& layout) {
  if (layout.asset_has_digest) {
    decode(r, asset);
    return;
  }
  decode(r, asset.asset_id);
  decode(r, asset.file_name);
  decode(r, asset.format);
  decode(r, asset.width);
  decode(r, asset.height);
  decode(r, asset.bytes);
  asset.digest = sha256(asset.bytes);
}

// Older layouts drop the digest on write; decode_asset recomputes it from the bytes when reading
// back.
void encode_asset(Writer& w, const ImageAsset& asset, const Layout& layout) {
  if (layout.asset_has_digest) {
    encode(w, asset);
    return;
  }
  encode(w, asset.asset_id);
  encode(w, asset.file_name);
  encode(w, asset.format);
  encode(w, asset.width);
  encode(w, asset.height);
  encode(w, asset.bytes);
}

// The seven fields that every schema starts with.
template <class Io, class Doc, class Fn>
void common_fields(Io& io, Doc& doc, Fn&& field) {
  // Encode and decode both go through this one list, so the seven leading fields cannot drift out
  // of order between them.
  field(io, doc.document_id);
  field(io, doc.name);
  field(io, doc.document_stamp);
  field(io, doc.last_change_stamp);
  field(io, doc.document_revision);
  field(io, doc.saved_revision);
  field(io, doc.autosaved_revision);
}

}  // namespace

// Reads a payload written for schema_version into a current-schema DocumentSnapshot, filling in
// what the older layout lacks.
DocumentSnapshot decode_document_payload(std::span<const std::uint8_t> payload, std::uint32_t schema_version) {
  // The current schema uses the full document decoder; only older layouts take the path below.
  if (schema_version == kSchemaVersion) return decode_document(payload);
  const Layout layout = layout_of(schema_version);
  Reader r(payload);
  DocumentSnapshot doc;
  common_fields(r, doc, [](Reader& reader, auto& field) { decode(reader, field); });
  if (layout.has_assets_and_active_page) {
    decode(r, doc.schema_version);  // the old version number; replaced below
    decode(r, doc.active_page_id);
  }
  // id, name, visible, root and node count; the guide count from schema 2.
  const std::size_t pages = r.length(layout.page_has_guides ? 6 : 5);
  check_list_limit<PageRecord>(pages);
  for (std::size_t i = 0; i < pages; ++i) decode_page(r, doc.pages.emplace_back(), layout);
  if (layout.has_assets_and_active_page) {
    // The minimum size of ImageAsset includes the digest, which layouts without one do not store.
    // Its size is subtracted so the per-asset floor matches what is actually in the input.
    const std::size_t digest_bytes = layout.asset_has_digest ? 0 : Sha256Digest{}.size();
    const std::size_t assets = r.length(min_encoded_size<ImageAsset>() - digest_bytes);
    for (std::size_t i = 0; i < assets; ++i) decode_asset(r, doc.image_assets.emplace_back(), layout);
  } else if (!doc.pages.empty()) {
    doc.active_page_id = doc.pages.front().page_id;
  }
  // Any bytes left after the last field throw, rather than being ignored.
  r.expect_end();
  // Overwrites the old number read from schemas 2 to 6, so the returned document always claims the
  // current schema.
  doc.schema_version = kSchemaVersion;
  return doc;
}

// Writes doc in an older layout. Whatever that layout lacks is dropped: node fields past
// node_fields, guides, assets and the active page. A round trip through an old schema therefore
// loses them.
std::vector<std::uint8_t> encode_document_payload(const DocumentSnapshot& doc, std::uint32_t schema_version) {
  if (schema_version == kSchemaVersion) return encode_document(doc);
  const Layout layout = layout_of(schema_version);
  Writer w;
  common_fields(w, doc, [](Writer& writer, const auto& field) { encode(writer, field); });
  if (layout.has_assets_and_active_page) {
    // The requested schema number sits where decode_document_payload reads doc.schema_version.
    encode(w, schema_version);
    encode(w, doc.active_page_id);
  }
  w.length(doc.pages.size());
  for (const PageRecord& page : doc.pages) encode_page(w, page, layout);
  if (layout.has_assets_and_active_page) {
    w.length(doc.image_assets.size());
    for (const ImageAsset& asset : doc.image_assets) encode_asset(w, asset, layout);
  }
  return w.take();
}

}  // namespace tavro::compact
