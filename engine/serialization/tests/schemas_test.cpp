// Payloads of the older schemas: hand-assembled files of schemas 1 and 2,
// and one document written in every schema's layout and read back into the
// current model.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavro/serialization/compact.h"
#include "tavro/serialization/container.h"
#include "tavro/serialization/schemas.h"

namespace tavro {
namespace {

using Bytes = std::vector<std::uint8_t>;
using compact::Writer;

// A version 1 file with the given schema number.
Bytes file_of(const Bytes& payload, std::uint32_t schema, bool compress) {
  // Starts from the packed version 1 file of the payload; the schema number and the checksum are
  // then rewritten in place.
  Bytes file = pack_v1(payload, compress);
  // Writes the schema number into bytes 10 to 13 of the file, least significant byte first.
  for (int i = 0; i < 4; ++i) file[10 + i] = static_cast<std::uint8_t>(schema >> (8 * i));
  // The checksum covers every byte except the last four, so it has to be recomputed after the
  // schema bytes change, or the stored value would no longer match the file.
  const std::size_t n = file.size() - 4;
  const std::uint32_t crc = crc32(std::span<const std::uint8_t>(file.data(), n));
  // Stores the recomputed checksum in the last four bytes, least significant byte first.
  for (int i = 0; i < 4; ++i) file[n + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  return file;
}

// A rectangle node with fixed, recognisable values in the fields every schema writes, so a reader
// that drops or shifts one of them fails the comparison.
NodeSnapshotData rectangle(StableId id, StableId parent) {
  NodeSnapshotData n;
  n.stable_id = id;
  n.parent_stable_id = parent;
  n.name = "R";
  n.kind = node_kind::Rectangle{SolidFill{Color{1, 0, 0, 1}}, 2.0f};
  n.transform = Transform2D{10, 20, 0, 1, 1};
  n.width = 30;
  n.height = 40;
  n.opacity = 0.5f;
  return n;
}

// The first eleven node fields, as schema 1 and later write them.
void write_node_start(Writer& w, const NodeSnapshotData& n) {
  w.u128(n.stable_id);
  // The parent is always written as present and then dereferenced, so every node passed here must
  // have parent_stable_id set.
  w.option(true);
  w.u128(*n.parent_stable_id);
  w.u32(n.index);
  w.text(n.name);
  // The kind and transform go through the current encoders, so the hand-assembled layout depends
  // on those encodings staying as schema 1 wrote them.
  compact::encode(w, n.kind);
  compact::encode(w, n.transform);
  w.f64(n.width);
  w.f64(n.height);
  w.boolean(n.visible);
  w.boolean(n.locked);
  w.f32(n.opacity);
}

// The header fields in the order schemas 1 and 2 begin with; the values match expected_common
// field for field.
void write_common_fields(Writer& w) {
  w.u128(9);
  w.text("Old");
  w.u64(11);  // document stamp
  w.u64(12);  // last-change stamp
  w.u64(3);   // revision
  w.u64(2);   // saved
  w.u64(1);   // autosaved
}

DocumentSnapshot expected_common() {
  DocumentSnapshot doc;
  doc.document_id = 9;
  doc.name = "Old";
  doc.document_stamp = 11;
  doc.last_change_stamp = 12;
  doc.document_revision = 3;
  doc.saved_revision = 2;
  doc.autosaved_revision = 1;
  // Documents read from any older schema are expected to report schema 7, the current model.
  doc.schema_version = 7;
  return doc;
}

TEST(Schema1, HandAssembledFile) {
  const NodeSnapshotData node = rectangle(4, 3);
  Writer w;
  write_common_fields(w);
  // Two page records follow, each with id, name, visible flag, root id, node count and then the
  // nodes.
  w.length(2);  // pages
  for (PageId id : {PageId{2}, PageId{5}}) {
    w.u128(id);
    w.text("P");
    w.boolean(true);
    // Root ids are the page id plus one: 3 for page 2 and 6 for page 5, as the expected pages
    // state.
    w.u128(id + 1);  // root
    // Only page 2 holds a node; page 5 has an empty node list.
    w.length(id == 2 ? 1 : 0);
    if (id == 2) write_node_start(w, node);
  }

  DocumentSnapshot expected = expected_common();
  PageRecord page;
  page.page_id = 2;
  page.name = "P";
  page.root_stable_id = 3;
  page.nodes = {node};
  expected.pages = {page};
  page.page_id = 5;
  page.root_stable_id = 6;
  page.nodes = {};
  expected.pages.push_back(page);
  // Schema 1 stores no active page, so reading picks the first page record.
  expected.active_page_id = 2;  // the first page

  // Compressed and uncompressed files of the same payload must read to the same document.
  for (bool compress : {false, true}) EXPECT_EQ(open_document(file_of(w.data(), 1, compress)).doc, expected);
}

TEST(Schema2, HandAssembledFileGetsItsAssetDigests) {
  NodeSnapshotData node = rectangle(4, 3);
  node.stroke = StrokeStyle{};
  node.corner_radii = CornerRadii{1, 2, 3, 4};
  Writer w;
  write_common_fields(w);
  // Schema 2 adds the model schema version and the active page before the pages.
  w.u32(2);     // model schema version
  w.u128(2);    // active page
  w.length(1);  // pages
  w.u128(2);
  w.text("P");
  w.boolean(false);
  w.u128(3);
  w.length(1);
  write_node_start(w, node);
  // Stroke and corner radii are node fields 12 and 13, the two that schema 2 adds after the first
  // eleven.
  compact::encode(w, node.stroke);
  compact::encode(w, node.corner_radii);
  w.length(1);  // guides
  compact::encode(w, CustomGuide{8, GuideAxis::Vertical, -4.0});
  // The asset record is id, name, format byte, width, height and bytes; its digest is not stored,
  // so the expected asset from make_image_asset shows what reading fills in.
  w.length(1);  // assets, without digests
  w.u64(7);
  w.text("a.png");
  // Format byte 0 is expected to read back as ImageFormat::Png.
  w.byte(0);
  w.u32(1);
  w.u32(1);
  w.bytes(Bytes{1, 2, 3});

  DocumentSnapshot expected = expected_common();
  PageRecord page;
  page.page_id = 2;
  page.name = "P";
  page.visible = false;
  page.root_stable_id = 3;
  page.nodes = {node};
  page.guides = {{8, GuideAxis::Vertical, -4.0}};
  expected.pages = {page};
  expected.active_page_id = 2;
  expected.image_assets = {make_image_asset(7, "a.png", ImageFormat::Png, 1, 1, {1, 2, 3})};

  // Schemas 2 and 3 share this payload layout: the same bytes labelled with either number must
  // read the same.
  for (std::uint32_t schema : {2u, 3u}) EXPECT_EQ(open_document(file_of(w.data(), schema, false)).doc, expected);
}

// A valid document that uses every node field, the registries and the
// assignments.
DocumentSnapshot full_document() {
  DocumentSnapshot doc = expected_common();
  doc.active_page_id = 2;
  PageRecord page;
  page.page_id = 2;
  page.name = "P";
  page.root_stable_id = 3;
  // The trailing numbers below give each field's 1-based position; reset_node_fields_from counts
  // the same fields 0-based from 11.
  NodeSnapshotData n = rectangle(4, 3);
  n.stroke = StrokeStyle{};                                          // 12
  n.corner_radii = CornerRadii{1, 1, 1, 1};                          // 13
  n.appearance = NodeAppearance{};                                   // 14
  n.is_mask = true;                                                  // 15
  n.mask_kind = MaskKind::Vector;                                    // 16
  n.layout = LayoutContainerConfig{};                                // 17
  n.child_layout = ChildLayoutConfig{};                              // 18
  n.constraints = NodeConstraints{};                                 // 19
  n.layout_grids = {VisualLayoutGrid{}};                             // 20
  n.component_id = 50;                                               // 21
  n.component_set_id = 51;                                           // 22
  n.variable_bindings = {{variable_binding_target::Opacity{}, 60}};  // 23
  n.mode_assignments = ModeAssignments{{70, 71}};                    // 24
  n.style_refs = NodeStyleRefs{};                                    // 25
  page.nodes = {n};
  page.guides = {{8, GuideAxis::Horizontal, 1.0}};
  page.mode_assignments = {{70, 72}};
  doc.pages = {page};
  doc.image_assets = {make_image_asset(7, "a.png", ImageFormat::WebP, 2, 3, {4, 5, 6})};
  ComponentDef component;
  component.id = 50;
  doc.components = {{50, component}};
  doc.component_order = {50};
  doc.source_node_index = {{4, 50}};
  VariableCollectionDef collection;
  collection.id = 70;
  doc.variable_collections = {{70, collection}};
  doc.collection_order = {70};
  StyleDef style;
  style.id = 80;
  doc.styles = {{80, style}};
  doc.style_order = {80};
  doc.mode_assignments = {{70, 73}};
  return doc;
}

// Sets node fields `first` (0-based, at least 11) to 24 back to their defaults.
void reset_node_fields_from(NodeSnapshotData& n, std::size_t first) {
  // A default-constructed node supplies every default value.
  const NodeSnapshotData d;
  // Entry i resets the field at 0-based position i + 11, so entry 0 is stroke (field 12) and the
  // last is style_refs (field 25).
  const std::function<void()> resets[] = {
      [&] { n.stroke = d.stroke; },
      [&] { n.corner_radii = d.corner_radii; },
      [&] { n.appearance = d.appearance; },
      [&] { n.is_mask = d.is_mask; },
      [&] { n.mask_kind = d.mask_kind; },
      [&] { n.layout = d.layout; },
      [&] { n.child_layout = d.child_layout; },
      [&] { n.constraints = d.constraints; },
      [&] { n.layout_grids = d.layout_grids; },
      [&] { n.component_id = d.component_id; },
      [&] { n.component_set_id = d.component_set_id; },
      [&] { n.variable_bindings = d.variable_bindings; },
      [&] { n.mode_assignments = d.mode_assignments; },
      [&] { n.style_refs = d.style_refs; },
  };
  // Ties the table to field_count: adding a node field stops compilation until it gets a reset
  // entry here.
  static_assert(sizeof(resets) / sizeof(resets[0]) + 11 == NodeSnapshotData::field_count);
  // For example first = 13 (schema 2) resets positions 13 to 24, appearance through style_refs,
  // and keeps stroke and corner radii; first = 25 resets nothing.
  for (std::size_t i = first; i < NodeSnapshotData::field_count; ++i) resets[i - 11]();
}

// What a schema keeps of the full document.
struct SchemaCase {
  std::uint32_t schema;
  // How many leading node fields the schema stores; the rest read back as defaults.
  std::size_t node_fields;
  // Whether page guides and image assets survive the schema's layout.
  bool guides_and_assets;
};

TEST(OlderSchemas, EachLayoutReadsBackWhatItHolds) {
  const DocumentSnapshot full = full_document();
  // Schema 4 keeps 16 fields (through mask_kind), 5 keeps 19 (through constraints), 6 keeps 20
  // (through layout_grids) and 7 keeps all 25.
  const std::vector<SchemaCase> cases = {{1, 11, false}, {2, 13, true}, {3, 13, true}, {4, 16, true},
                                         {5, 19, true},  {6, 20, true}, {7, 25, true}};
  for (const SchemaCase& c : cases) {
    SCOPED_TRACE("schema " + std::to_string(c.schema));
    DocumentSnapshot expected = full;
    if (c.schema < 7) {
      // Registries and assignments start with schema 7; the node keeps its
      // first fields and the later ones their defaults.
      const DocumentSnapshot bare = expected_common();
      // The bare document supplies the empty registries, orders, index and assignments.
      expected.components = bare.components;
      expected.component_order = bare.component_order;
      expected.source_node_index = bare.source_node_index;
      expected.variable_collections = bare.variable_collections;
      expected.collection_order = bare.collection_order;
      expected.styles = bare.styles;
      expected.style_order = bare.style_order;
      expected.mode_assignments = bare.mode_assignments;
      // Page-level mode assignments are dropped as well, along with the document's.
      expected.pages[0].mode_assignments = {};
      reset_node_fields_from(expected.pages[0].nodes[0], c.node_fields);
    }
    // Only the schema 1 case has no guides or assets.
    if (!c.guides_and_assets) {
      expected.pages[0].guides = {};
      expected.image_assets = {};
    }

    // The full document is always encoded; each layout writes only what it can hold.
    const Bytes payload = compact::encode_document_payload(full, c.schema);
    EXPECT_EQ(compact::decode_document_payload(payload, c.schema), expected);
    // The same payload is also checked through the whole file path, compressed.
    EXPECT_EQ(open_document(file_of(payload, c.schema, true)).doc, expected);
  }
}

TEST(OlderSchemas, VersionsOutsideTheRange) {
  // 0 and 8 lie just outside the schemas 1 to 7 that the cases cover; encoding and decoding must
  // both reject them.
  for (std::uint32_t schema : {0u, 8u}) {
    EXPECT_THROW(compact::decode_document_payload(Bytes{}, schema), std::invalid_argument);
    EXPECT_THROW(compact::encode_document_payload(DocumentSnapshot{}, schema), std::invalid_argument);
  }
}

}  // namespace
}  // namespace tavro
