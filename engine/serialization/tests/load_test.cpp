// load_document reads current-schema payloads straight into the node store.
// Every file here is also opened the long way (open_document, then
// Document::load_snapshot, as open_tavro did before): both must give the
// same document, or the same refusal with the same message.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "record_fill.h"
#include "tavro/serialization/compact.h"
#include "tavro/serialization/container.h"
#include "tavro/serialization/schemas.h"

namespace tavro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks that load_document, which decodes a payload straight into a Document, agrees with the
// older route of open_document followed by Document::load_snapshot. Each test builds a
// DocumentSnapshot, usually rich_document, packs it with pack_v1 or pack_v2, and opens it both
// ways through outcome_of. It then compares the resulting snapshot, active page, next generated id
// and next asset id, or the error message and kind. Refusal cases break one rule at a time,
// sometimes on top of a record the node store would refuse, to check which error each route
// reports first.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every node is 100 by 50 and named from its id. Index 0, the default, puts the node in front of
// the siblings already placed, as node 22 below relies on.
NodeSnapshotData make_node(StableId id, StableId parent, NodeKind kind, std::uint32_t index = 0) {
  NodeSnapshotData n;
  n.stable_id = id;
  n.parent_stable_id = parent;
  n.index = index;
  n.name = "node " + std::to_string(static_cast<unsigned>(id));
  n.kind = std::move(kind);
  n.width = 100;
  n.height = 50;
  return n;
}

// The single run starting at 0 gives the text a non-empty run list, which the "too many style
// runs" case copies.
TextData make_text() {
  TextData t;
  t.content = "h\xC3\xA9llo";
  TextStyleRun run;
  run.start = 0;
  run.end = 3;
  t.runs = {run};
  return t;
}

// Vertex and segment ids run from 1 to 3, and both next ids are one past the highest (4). The "too
// many vertices" and "too many segments" cases copy the first entry of these lists.
VectorData make_vector() {
  VectorData v;
  v.vertices = {
      {1, 0, 0, HandleType::Corner, 0}, {2, 10, 0, HandleType::Corner, 2}, {3, 10, 10, HandleType::Smooth, 0}};
  v.segments = {{1, 1, 2, {0, 0}, {0, 0}}, {2, 2, 3, {1, 1}, {-1, -1}}, {3, 3, 1, {0, 0}, {0, 0}}};
  v.regions = {{FillRule::NonZero, {{1, 2, 3}}}};
  v.next_vertex_id = 4;
  v.next_segment_id = 4;
  return v;
}

// Three pages: the first with a node of every kind, nested three deep, the
// second empty, the third with a few rectangles; guides, assignments, two
// assets and filled registries.
DocumentSnapshot rich_document() {
  DocumentSnapshot doc;
  doc.document_id = make_id128(1, 0xD0C);
  doc.name = "Rich";
  doc.document_revision = 40;
  doc.saved_revision = 38;
  doc.autosaved_revision = 39;
  doc.document_stamp = 3;
  doc.last_change_stamp = 1700000000000;

  PageRecord p1;
  p1.page_id = 1000;
  p1.name = "Kinds";
  p1.root_stable_id = 1;
  p1.guides = {{5000, GuideAxis::Vertical, 12.5}, {5001, GuideAxis::Horizontal, -3}};
  p1.mode_assignments = {{70, 71}};
  // Frame 10 under root 1 holds rectangle 11 and group 12, and group 12 holds ellipse 13, which
  // gives the three levels. Its component_set_id 900 is the set registered below.
  NodeSnapshotData frame = make_node(10, 1, node_kind::Frame{SolidFill{}, true});
  frame.layout = LayoutContainerConfig{};
  frame.layout_grids = {VisualLayoutGrid{}};
  frame.component_set_id = 900;
  p1.nodes.push_back(std::move(frame));
  // Rectangle 11 carries the optional stroke, appearance and transform so they pass through the
  // payload. A rectangle cannot hold children, which the refusal cases use by moving node 13 under
  // it.
  NodeSnapshotData rect = make_node(11, 10, node_kind::Rectangle{SolidFill{}, 4.0f});
  rect.stroke = StrokeStyle{};
  rect.appearance = NodeAppearance{};
  rect.transform = Transform2D{5, 6, 0.5, 2, 1};
  p1.nodes.push_back(std::move(rect));
  p1.nodes.push_back(make_node(12, 10, node_kind::Group{}, 1));
  p1.nodes.push_back(make_node(13, 12, node_kind::Ellipse{}));
  p1.nodes.push_back(make_node(14, 1, node_kind::Text{make_text()}, 1));
  p1.nodes.push_back(make_node(15, 1, node_kind::Vector{make_vector()}, 2));
  p1.nodes.push_back(make_node(16, 1, node_kind::Line{LineData{}}, 3));
  p1.nodes.push_back(make_node(17, 1, node_kind::Polygon{PolygonData{}}, 4));
  p1.nodes.push_back(make_node(18, 1, node_kind::Star{StarData{}}, 5));
  // Boolean op 19 gets rectangle 20 as its only child.
  p1.nodes.push_back(make_node(19, 1, node_kind::BooleanOp{BooleanOpData{}}, 6));
  p1.nodes.push_back(make_node(20, 19, node_kind::Rectangle{}));
  InstanceData instance;
  instance.component_id = 800;
  // The instance names 800, the same number used for a components registry key below.
  p1.nodes.push_back(make_node(21, 1, node_kind::Instance{instance}, 7));
  // Inserted in front of its siblings: records place themselves by index.
  p1.nodes.push_back(make_node(22, 1, node_kind::Rectangle{}, 0));

  // A hidden page with a root id but no nodes; "too many pages" copies it.
  PageRecord p2;
  p2.page_id = 2000;
  p2.name = "Empty";
  p2.visible = false;
  p2.root_stable_id = 2;

  PageRecord p3;
  p3.page_id = 3000;
  p3.name = "Rectangles";
  p3.root_stable_id = 3;
  // Rectangles 30 to 34 sit under root 3 at indexes 0 to 4. Several refusal cases edit them to
  // break parent, index and id rules.
  for (std::uint32_t i = 0; i < 5; ++i) p3.nodes.push_back(make_node(30 + i, 3, node_kind::Rectangle{}, i));

  doc.pages = {std::move(p1), std::move(p2), std::move(p3)};
  // The third page is active, so the loaded active_page index is 2.
  doc.active_page_id = 3000;
  // The assets have ids 5 and 9; the repeated-id test sets the second one to 5.
  doc.image_assets = {make_image_asset(5, "a.png", ImageFormat::Png, 1, 1, {1, 2, 3}),
                      make_image_asset(9, "b.webp", ImageFormat::WebP, 2, 3, {4, 5})};

  // Registries are carried as they are (nothing checks their content).
  testing::Filler f(5);
  f.fill(doc.components[make_id128(0, 800)]);
  f.fill(doc.component_sets[make_id128(0, 900)]);
  f.fill(doc.variable_collections[make_id128(0, 901)]);
  f.fill(doc.variables[make_id128(0, 902)]);
  f.fill(doc.styles[make_id128(0, 903)]);
  doc.source_node_index = {{10, 800}};
  doc.component_order = {800};
  doc.component_set_order = {900};
  doc.collection_order = {901};
  doc.variable_order = {902};
  doc.style_order = {903};
  doc.mode_assignments = {{70, 72}};
  return doc;
}

// Everything compared from one opening: either the error with its kind, or the snapshot and
// generator state, which stay at their defaults when opening fails.
struct Outcome {
  std::string error;  // empty when opened
  FileErrorKind kind = FileErrorKind::Engine;
  DocumentSnapshot doc;
  std::size_t active_page = 0;
  Id128 next_id = 0;  // the first id the reseeded generator draws
  std::uint64_t next_asset_id = 0;
};

// Only FileError is caught, so any other exception escapes and fails the test.
Outcome outcome_of(const std::function<Document(void)>& open) {
  Outcome o;
  try {
    Document doc = open();
    o.doc = doc.snapshot();
    o.active_page = doc.active_page_index();
    // These draws come after snapshot(), so they cannot change the compared snapshot. They show
    // whether both routes seeded the id generator and the asset counter alike.
    o.next_id = doc.fresh_id();
    o.next_asset_id = doc.assets.take_next_id();
  } catch (const FileError& e) {
    o.error = e.what();
    o.kind = e.kind();
  }
  return o;
}

// As open_tavro opened files before load_document.
Outcome the_long_way(const Bytes& file) {
  // The load_snapshot route: decode to a snapshot, then load it into an empty Document.
  return outcome_of([&] {
    OpenedDocument opened = open_document(file);
    Document doc;
    try {
      doc.load_snapshot(std::move(opened.doc));
    } catch (const EngineError& e) {
      throw FileError::engine(e.what());
    }
    return doc;
  });
}

Outcome straight(const Bytes& file) {
  // Only the Document is kept from load_document's result.
  return outcome_of([&] { return std::move(load_document(file).doc); });
}

// The long route must give expected_error (empty for success). load_document must then match it on
// every field of Outcome.
void expect_same(const Bytes& file, const std::string& expected_error) {
  const Outcome a = the_long_way(file);
  const Outcome b = straight(file);
  EXPECT_EQ(a.error, expected_error);
  EXPECT_EQ(b.error, a.error);
  EXPECT_EQ(b.kind, a.kind);
  EXPECT_TRUE(b.doc == a.doc);
  EXPECT_EQ(b.active_page, a.active_page);
  EXPECT_EQ(b.next_id, a.next_id);
  EXPECT_EQ(b.next_asset_id, a.next_asset_id);
}

// Packs with pack_v2 and the snapshot's manifest; pack_v1 elsewhere takes no manifest.
Bytes file_of(const DocumentSnapshot& doc, bool compress = false) {
  return pack_v2(compact::encode_document(doc), compress, manifest_of(doc));
}

TEST(LoadDocument, OpensTheSameDocumentAsTheLongWay) {
  const DocumentSnapshot doc = rich_document();
  // Makes sure the rich document opens at all, so any failure below is a difference between the
  // routes and not a refused file.
  ASSERT_EQ(the_long_way(file_of(doc)).error, "");
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    expect_same(file_of(doc, compress), "");
    expect_same(pack_v1(compact::encode_document(doc), compress), "");
  }
  // What is read is what was saved, apart from the records' indices, which
  // follow the order the records placed themselves in.
  const Outcome o = straight(file_of(doc));
  EXPECT_EQ(o.doc.pages.size(), 3u);
  EXPECT_EQ(o.doc.pages[0].nodes.size(), doc.pages[0].nodes.size());
  // The third page listed its nodes in index order 0 to 4, so it comes back equal. Page 0 does
  // not, because node 22 moved in front.
  EXPECT_TRUE(o.doc.pages[2] == doc.pages[2]);
  EXPECT_EQ(o.active_page, 2u);
  EXPECT_TRUE(o.doc.components == doc.components);
  EXPECT_TRUE(o.doc.image_assets == doc.image_assets);
}

// A Document from load_document must encode, predict its encoded size and pack exactly like its
// own snapshot.
TEST(LoadDocument, ALoadedDocumentSavesToTheBytesOfItsSnapshot) {
  const Document doc = std::move(load_document(file_of(rich_document())).doc);
  const Bytes bytes = compact::encode_document(doc);
  EXPECT_EQ(compact::encoded_document_size(doc), bytes.size());
  EXPECT_EQ(bytes, compact::encode_document(doc.snapshot()));
  // The file written from the node store is the file written from the snapshot.
  for (bool compress : {false, true}) EXPECT_EQ(pack_document(doc, compress), pack_document(doc.snapshot(), compress));
}

TEST(LoadDocument, OlderSchemasOpenTheSame) {
  const DocumentSnapshot doc = rich_document();
  // Each schema below kSchemaVersion is encoded in that older form and packed compressed with
  // pack_v1.
  for (std::uint32_t schema = 1; schema < kSchemaVersion; ++schema) {
    SCOPED_TRACE(schema);
    const Bytes payload = compact::encode_document_payload(doc, schema);
    Bytes file = pack_v1(payload, true);
    // Byte 10 of the packed file is overwritten with the older schema number, so the trailing CRC
    // no longer matches.
    file[10] = static_cast<std::uint8_t>(schema);
    // The last four bytes hold a CRC-32 of everything before them, written least significant byte
    // first. It is recomputed here after the edit.
    const std::size_t crc_at = file.size() - 4;
    const std::uint32_t crc = crc32(std::span<const std::uint8_t>(file.data(), crc_at));
    for (int i = 0; i < 4; ++i) file[crc_at + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    expect_same(file, "");
  }
}

// One refusal case: a name for SCOPED_TRACE, an edit applied to rich_document, and the message
// both routes must give.
struct RefusedCase {
  const char* name;
  std::function<void(DocumentSnapshot&)> change;
  std::string message;
};

// Finds a node by stable id across all pages for editing. An unknown id throws, which fails the
// test from inside the case's edit.
NodeSnapshotData& node(DocumentSnapshot& doc, StableId id) {
  for (auto& page : doc.pages)
    for (auto& n : page.nodes)
      if (n.stable_id == id) return n;
  throw std::runtime_error("no such node");
}

// Documents that the reader refuses, each for its first failing rule,
// whatever the node store would have refused earlier in the payload.
TEST(LoadDocument, RefusesWithTheSameMessageAsTheLongWay) {
  const std::string cannot_contain = "engine error: parent node 11 cannot contain children";
  const std::vector<RefusedCase> cases = {
      {"no pages", [](DocumentSnapshot& d) { d.pages.clear(); },
       "validation failed: document must contain at least one page"},
      {"non-finite node", [](DocumentSnapshot& d) { node(d, 13).width = kNaN; },
       "validation failed: non-finite numeric value in node"},
      {"non-finite node after a node the store refuses",
       [](DocumentSnapshot& d) {
         // Rectangle 11 cannot hold children, so the node store would stop here. The reader must
         // still report the NaN on page three.
         node(d, 13).parent_stable_id = 11;  // a rectangle
         node(d, 33).height = kNaN;
       },
       "validation failed: non-finite numeric value in node"},
      {"polygon with two sides",
       [](DocumentSnapshot& d) { std::get<node_kind::Polygon>(node(d, 17).kind).data->sides = 2; },
       "validation failed: invalid polygon parameters"},
      {"zero node id", [](DocumentSnapshot& d) { node(d, 22).stable_id = 0; }, "validation failed: zero stable id"},
      {"zero root id", [](DocumentSnapshot& d) { d.pages[1].root_stable_id = 0; }, "validation failed: zero stable id"},
      {"repeated id on a page", [](DocumentSnapshot& d) { node(d, 22).stable_id = 12; },
       "duplicate stable id in document: 12"},
      {"repeated id on another page", [](DocumentSnapshot& d) { node(d, 34).stable_id = 13; },
       "duplicate stable id in document: 13"},
      {"a node with a later page's root id", [](DocumentSnapshot& d) { node(d, 22).stable_id = 3; },
       "duplicate stable id in document: 3"},
      {"parent listed later", [](DocumentSnapshot& d) { node(d, 13).parent_stable_id = 22; },
       "validation failed: missing parent reference 22"},
      {"parent on another page", [](DocumentSnapshot& d) { node(d, 30).parent_stable_id = 10; },
       "validation failed: missing parent reference 10"},
      {"no parent", [](DocumentSnapshot& d) { node(d, 30).parent_stable_id = OptId(); },
       "validation failed: hierarchy depth limit exceeded or cycle detected"},
      {"its own parent", [](DocumentSnapshot& d) { node(d, 30).parent_stable_id = 30; },
       "validation failed: missing parent reference 30"},
      {"too deep",
       [](DocumentSnapshot& d) {
         PageRecord& p = d.pages[2];
         p.nodes.clear();
         // Builds 257 groups, each the child of the one before it (id 99 + i is node i - 1) and
         // the first under root 3, so the chain runs 257 levels below the root.
         for (std::uint32_t i = 0; i < 257; ++i)
           p.nodes.push_back(make_node(100 + i, i == 0 ? 3 : 99 + i, node_kind::Group{}));
       },
       "validation failed: hierarchy depth limit exceeded or cycle detected"},
      {"zero guide id", [](DocumentSnapshot& d) { d.pages[0].guides[1].id = 0; }, "validation failed: zero guide id"},
      {"guide position", [](DocumentSnapshot& d) { d.pages[0].guides[0].position = kNaN; },
       "validation failed: non-finite guide position"},
      {"guide after a node the store refuses",
       [](DocumentSnapshot& d) {
         node(d, 13).parent_stable_id = 11;
         d.pages[2].guides = {{0, GuideAxis::Vertical, 1}};
       },
       "validation failed: zero guide id"},
      {"too many guides",
       [](DocumentSnapshot& d) {
         // The third page had no guides, so this makes 10001 of them, one over the limit.
         d.pages[2].guides.resize(10001, {1, GuideAxis::Vertical, 0});
       },
       "validation failed: guide count 10001 exceeds limit 10000"},
      // Lists over their limit are refused as their count is read, ahead of
      // anything refused later in the payload.
      {"too many pages",
       [](DocumentSnapshot& d) {
         node(d, 13).width = kNaN;
         // Node 13's NaN is on the first page, which is read after the page count, so the count
         // refusal must win. The 10000 added pages copy the empty second page.
         d.pages.resize(10001, d.pages[1]);
       },
       "validation failed: page count 10001 exceeds limit 10000"},
      {"too many style runs",
       [](DocumentSnapshot& d) {
         TextData& text = *std::get<node_kind::Text>(node(d, 14).kind).data;
         // Copies of the one run raise the count to 50001.
         text.runs.resize(50001, text.runs[0]);
       },
       "validation failed: text content or style runs exceed limits"},
      {"too many vertices",
       [](DocumentSnapshot& d) {
         VectorData& vector = *std::get<node_kind::Vector>(node(d, 15).kind).data;
         // The list is grown past its limit by copying its first element, and the refusal is the
         // general geometry message rather than one naming a count.
         vector.vertices.resize(200001, vector.vertices[0]);
       },
       "validation failed: invalid vector geometry or topology"},
      {"too many segments",
       [](DocumentSnapshot& d) {
         VectorData& vector = *std::get<node_kind::Vector>(node(d, 15).kind).data;
         // Same as the vertices case, with segment copies raising the count to 250001.
         vector.segments.resize(250001, vector.segments[0]);
       },
       "validation failed: invalid vector geometry or topology"},
      {"zero asset id", [](DocumentSnapshot& d) { d.image_assets[1].asset_id = 0; },
       "validation failed: zero asset id"},
      {"parent that cannot hold children", [](DocumentSnapshot& d) { node(d, 13).parent_stable_id = 11; },
       cannot_contain},
      {"index past the siblings", [](DocumentSnapshot& d) { node(d, 34).index = 9; },
       "engine error: invalid index 9 for collection of length 4"},
      {"zero page id", [](DocumentSnapshot& d) { d.pages[2].page_id = 0; }, "engine error: invalid page id: 0"},
      {"repeated page id", [](DocumentSnapshot& d) { d.pages[2].page_id = 1000; },
       "engine error: invalid page id: 1000"},
  };
  // Each case starts from a fresh rich_document, so no edit builds on another.
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentSnapshot doc = rich_document();
    c.change(doc);
    expect_same(file_of(doc), c.message);
  }
}

TEST(LoadDocument, ADecodingFaultAfterARefusedRecordIsACodecError) {
  DocumentSnapshot doc = rich_document();
  // Node 13 under rectangle 11 and a NaN on node 14 would each be refused, but the trailing byte
  // here, and the cut below, must still come out as codec errors on both routes.
  node(doc, 13).parent_stable_id = 11;
  node(doc, 14).width = kNaN;
  Bytes payload = compact::encode_document(doc);
  payload.push_back(0);
  expect_same(pack_v2(payload, false, manifest_of(doc)), "codec error: 1 unexpected bytes after the end of the value");
  // Dropping three bytes removes the added zero and two bytes of the real payload, leaving it two
  // bytes short. This version is packed compressed.
  payload.resize(payload.size() - 3);
  expect_same(pack_v2(payload, true, manifest_of(doc)), "codec error: unexpected end of input");
}

TEST(LoadDocument, EveryCutShortPayloadIsRefusedAsTheLongWayRefusesIt) {
  const Bytes payload = compact::encode_document(rich_document());
  // Cut lengths are 0, 3, 6 and so on up to just below the full size, so the whole payload is
  // never used.
  for (std::size_t n = 0; n < payload.size(); n += 3) {
    SCOPED_TRACE(n);
    const Bytes cut(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n));
    const Outcome a = the_long_way(pack_v1(cut, false));
    // Every cut must be refused by the long route, and load_document must give the same message.
    ASSERT_NE(a.error, "");
    ASSERT_EQ(straight(pack_v1(cut, false)).error, a.error);
  }
}

TEST(LoadDocument, RepeatedAssetIdsAndAMissingActivePageAreTakenAsTheLongWayTakesThem) {
  DocumentSnapshot doc = rich_document();
  // Neither the repeated asset id 5 nor an active page id that names no page is refused. Both
  // routes must open the file and agree on the active page and the next asset id.
  doc.image_assets[1].asset_id = 5;
  doc.active_page_id = 4444;
  expect_same(file_of(doc), "");
}

}  // namespace
}  // namespace tavro
