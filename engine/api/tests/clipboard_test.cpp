// Copy, cut and paste through the clipboard bytes.
#include <gtest/gtest.h>

#include <functional>

#include "tavro/serialization/clipboard.h"
#include "tavro/serialization/compact.h"
#include "tavro/serialization/container.h"
#include "test_support.h"

namespace tavro {
namespace {

using namespace tavro::testing;
using Bytes = std::vector<std::uint8_t>;

// Sets the session selection; copy_selection and cut_selection below act on whatever is selected
// here.
void select(TavroEngine& e, std::vector<StableId> ids) { e.editor().session.set_selection(std::move(ids)); }
const std::vector<StableId>& selection(TavroEngine& e) { return e.editor().session.selection(); }

// Looks a node up by stable id through find_or_throw, so tests can read the pasted nodes whose ids
// come back in the selection.
const Node& node(TavroEngine& e, StableId id) {
  const Document& doc = e.editor().doc();
  return doc.node(doc.find_or_throw(id));
}

// Returns the stable ids of the active page root's direct children in their stored order. Tests
// compare these vectors to see where pasted nodes were inserted.
std::vector<StableId> root_children(TavroEngine& e) {
  const Document& doc = e.editor().doc();
  std::vector<StableId> out;
  for (std::uint32_t c : doc.node(doc.active_page().root).children) out.push_back(doc.node(c).data.stable_id);
  return out;
}

// Snapshot of every record on the active page. A refused paste must leave this exactly equal to
// the value taken before it.
std::vector<NodeSnapshotData> page_records(TavroEngine& e) {
  return e.editor().doc().flatten_page(e.editor().doc().active_page()).nodes;
}

// Clipboard bytes around a payload, with a correct length and CRC-32.
Bytes wrap(std::uint16_t version, const Bytes& payload) {
  // The same eight header bytes the first test checks: a fixed magic, then the version as low byte
  // and high byte.
  Bytes out{
      0x54, 0x43, 0x4C, 0x49, 0x50, 0x00, static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8)};
  // The payload length goes in as four little-endian bytes, so a 300-byte payload gives 0x2C,
  // 0x01, 0, 0.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(payload.size() >> (8 * i)));
  out.insert(out.end(), payload.begin(), payload.end());
  // The CRC covers header, length and payload, but not itself. Appended little-endian, it makes
  // the total size payload plus 16.
  const std::uint32_t crc = crc32(out);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  return out;
}

// Expects a call to throw FileError with exactly this message.
void expect_file_error(const std::function<void()>& call, const std::string& message) {
  // Only FileError is caught. Any other exception escapes and gtest reports it, and a FileError
  // with different text fails the EXPECT_EQ.
  try {
    call();
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

// A Rectangle record named R at x, y with a chosen stable id. The parent id is set only when one
// is given.
NodeSnapshotData rect_record(StableId id, std::optional<StableId> parent, double x, double y) {
  NodeSnapshotData d = node_record(node_kind::Rectangle{}, "R", x, y);
  d.stable_id = id;
  if (parent) d.parent_stable_id = *parent;
  return d;
}

TEST(Clipboard, BytesHaveTheHeaderLengthAndChecksum) {
  auto e = TavroEngine::create(800, 600, 1);
  const StableId a = add_rect(*e, "A", 0, 3, 4);
  select(*e, {a});
  const Bytes bytes = e->copy_selection();
  // 16 is the smallest framing: 8 header bytes, 4 length bytes and 4 CRC bytes.
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), (Bytes{'T', 'C', 'L', 'I', 'P', 0, 3, 0}));
  // Each byte is promoted to int. The top byte is cast to uint32 first, so shifting it by 24
  // cannot reach the int sign bit.
  const std::uint32_t length = bytes[8] | bytes[9] << 8 | bytes[10] << 16 | static_cast<std::uint32_t>(bytes[11]) << 24;
  // The stated length counts only the payload, so it plus the 16 framing bytes must equal the
  // whole size.
  EXPECT_EQ(length + 16u, bytes.size());
  const std::uint32_t crc = bytes[bytes.size() - 4] | bytes[bytes.size() - 3] << 8 | bytes[bytes.size() - 2] << 16 |
                            static_cast<std::uint32_t>(bytes[bytes.size() - 1]) << 24;
  EXPECT_EQ(crc, crc32(std::span(bytes).first(bytes.size() - 4)));

  // Decoding and re-encoding must give back exactly these bytes, and the subtree must equal a
  // fresh flatten of the copied node. So encoding is deterministic and loses nothing.
  const ClipboardContent content = decode_clipboard(bytes);
  EXPECT_EQ(content.source_document_id, e->editor().doc().id());
  ASSERT_EQ(content.subtrees.size(), 1u);
  EXPECT_EQ(content.subtrees[0], e->editor().doc().flatten_subtree(e->editor().doc().find(a)));
  EXPECT_EQ(encode_clipboard(content), bytes);
}

TEST(Clipboard, BadBytesAreRefusedAndChangeNothing) {
  auto source = TavroEngine::create(800, 600, 1);
  select(*source, {add_rect(*source, "A")});
  const Bytes good = source->copy_selection();
  // Bytes 12 up to the last four lie between the length field and the CRC trailer. This is the raw
  // payload that wrap reframes below.
  const Bytes payload(good.begin() + 12, good.end() - 4);

  // Copies the good bytes and applies one change, so each case differs from valid input in a
  // single place.
  const auto with = [&](auto change) {
    Bytes b = good;
    change(b);
    return b;
  };
  // These three contents are decoded, altered and re-encoded. Their framing and CRC are therefore
  // valid, and only validation can refuse them.
  ClipboardContent nan_content = decode_clipboard(good);
  nan_content.subtrees[0][0].transform.x = NAN;
  ClipboardContent bad_polygon = decode_clipboard(good);
  bad_polygon.subtrees[0][0].kind = node_kind::Polygon{PolygonData{2, 0, {}, {}}};
  ClipboardContent orphan = decode_clipboard(good);
  // Adds a second record whose parent 999 is not in the subtree.
  orphan.subtrees[0].push_back(rect_record(5, StableId{999}, 0, 0));
  // One extra zero byte inside the payload. wrap gives it a matching length and CRC, so only the
  // codec notices the trailing byte.
  Bytes long_payload = payload;
  long_payload.push_back(0);

  // Every header-level failure gives this one message: a version outside the accepted ones, a
  // wrong magic, a .tavro file, and anything shorter than 16 bytes.
  const std::string magic = "invalid .tavro magic header";
  // Each case trips one stage. Setting byte 11 to 1 adds 1 << 24 = 16777216 to the stated length.
  // Byte 20 lies inside the payload, which starts at 12, so only the CRC catches the flip.
  const struct {
    const char* name;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"version 4", with([](Bytes& b) { b[6] = 4; }), magic},
      {"version 0", with([](Bytes& b) { b[6] = 0; }), magic},
      {"wrong magic", with([](Bytes& b) { b[0] = 'X'; }), magic},
      {"a tavro file", source->save_tavro(false), magic},
      {"15 bytes", Bytes(good.begin(), good.begin() + 15), magic},
      {"empty", Bytes{}, magic},
      {"one byte more", with([](Bytes& b) { b.push_back(0); }), "truncated file or unexpected end of input"},
      {"length too large", with([](Bytes& b) { b[11] = 1; }), "truncated file or unexpected end of input"},
      {"one payload byte flipped", with([](Bytes& b) { b[20] ^= 0x01; }), "integrity check failed (CRC32 mismatch)"},
      {"trailer changed", with([](Bytes& b) { b.back() ^= 0x80; }), "integrity check failed (CRC32 mismatch)"},
      {"payload cut short", wrap(3, Bytes(payload.begin(), payload.end() - 3)), "codec error: unexpected end of input"},
      {"byte after the payload", wrap(3, long_payload), "codec error: " + compact::trailing_bytes_message(1)},
      {"non-finite number", encode_clipboard(nan_content), "validation failed: invalid numeric value in clipboard"},
      {"invalid node", encode_clipboard(bad_polygon), "validation failed: invalid polygon parameters"},
      {"parent outside the subtree", encode_clipboard(orphan), "validation failed: missing parent reference 999"},
  };
  // Each case gets a fresh engine holding one rectangle, so there is content a faulty paste could
  // disturb.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = TavroEngine::create(800, 600, 1);
    add_rect(*e, "Existing");
    const auto before = page_records(*e);
    const std::uint64_t revision = e->editor().doc().revision;
    // Clears the flags left by setup, so the zero checked after the paste reflects only the
    // refused call.
    e->drain_events();
    expect_file_error([&] { e->paste_clipboard(c.bytes); }, c.message);
    EXPECT_EQ(page_records(*e), before);
    EXPECT_EQ(e->editor().doc().revision, revision);
    EXPECT_EQ(e->drain_events(), 0u);
    // This engine never copied, so an empty clipboard shows that failing bytes were not kept
    // either.
    EXPECT_FALSE(e->editor().clipboard.has_value());
  }
}

// A copy held in the engine is checked as bytes from outside are: a number
// that is not finite must not spread into the document it is pasted into.
TEST(Clipboard, TheEnginesOwnClipboardRefusesNonFiniteNumbers) {
  auto e = TavroEngine::create(800, 600, 1);
  select(*e, {add_rect(*e, "Copied")});
  e->copy_selection();
  ASSERT_TRUE(e->editor().clipboard.has_value());
  // Edits the held copy in memory, with no bytes involved. The finite-number check must therefore
  // also run on the engine's own content at paste time.
  NodeSnapshotData& copied = e->editor().clipboard->subtrees[0][0];
  copied.appearance = NodeAppearance{};
  // emplace_back adds a default fill, and only its opacity is made infinite.
  copied.appearance->fills.emplace_back().opacity = INFINITY;
  const auto before = page_records(*e);
  const std::uint64_t revision = e->editor().doc().revision;
  // nullopt pastes from the engine's held clipboard rather than from bytes.
  expect_file_error([&] { e->paste_clipboard(std::nullopt); }, "validation failed: invalid numeric value in clipboard");
  EXPECT_EQ(page_records(*e), before);
  EXPECT_EQ(e->editor().doc().revision, revision);
}

TEST(Clipboard, OlderVersionsPasteTheirFields) {
  ClipboardContent content;
  // The record's parent 1 is not in the content. As the subtree's first record it still pastes,
  // while the orphan case above refuses a later record whose parent is outside.
  content.subtrees = {{rect_record(7, StableId{1}, 10, 10)}};
  NodeSnapshotData& r = content.subtrees[0][0];
  r.appearance = NodeAppearance{};
  FillPaint image_fill;
  image_fill.kind = fill_kind::Image{ImageFillData{}};
  std::get<fill_kind::Image>(image_fill.kind).image.asset_id = 40;
  r.appearance->fills.push_back(image_fill);
  // Asset 40 matches the id the image fill names.
  content.image_assets = {make_image_asset(40, "a.png", ImageFormat::Png, 1, 1, {1, 2, 3})};

  // A version 1 payload holds only the encoded subtrees; version 2 appends the encoded image
  // assets right after them.
  for (std::uint16_t version : {1, 2}) {
    SCOPED_TRACE(version);
    Bytes payload = compact::encode_value(content.subtrees);
    if (version == 2) {
      const Bytes assets = compact::encode_value(content.image_assets);
      payload.insert(payload.end(), assets.begin(), assets.end());
    }
    auto e = TavroEngine::create(800, 600, 1);
    e->paste_clipboard(wrap(version, payload));
    ASSERT_EQ(selection(*e).size(), 1u);
    const Node& pasted = node(*e, selection(*e)[0]);
    // Pasting shifts the node 20 to the right: 10 becomes 30, as 100 becomes 120 and 5 becomes 25
    // in the tests below.
    EXPECT_EQ(pasted.data.transform.x, 30);
    const auto asset_id = std::get<fill_kind::Image>(pasted.data.appearance->fills[0].kind).image.asset_id;
    // Version 1 carries no assets, so none are added, and the fill still names 40 although this
    // document has no such asset.
    EXPECT_EQ(e->editor().doc().assets.size(), version == 2 ? 1u : 0u);
    // A carried asset takes the next id of this document; without assets
    // the fill keeps its number.
    EXPECT_EQ(asset_id, version == 2 ? 1u : 40u);
  }
}

TEST(Clipboard, PastingTwiceGivesTwoIndependentCopies) {
  auto e = TavroEngine::create(800, 600, 1);
  const StableId frame = add_frame(*e, "Frame", 0, true, 100, 100);
  const StableId child = add_rect(*e, "Child", frame, 5, 7);
  const StableId other = add_rect(*e, "Other", 0, 300, 0);
  // The child is selected with its frame, so the copy holds two subtrees, the frame with its child
  // and Other. The pasted roots come back in page order, frame first, though the child was
  // selected first.
  select(*e, {child, frame, other});
  ASSERT_FALSE(e->copy_selection().empty());
  ASSERT_EQ(e->editor().clipboard->subtrees.size(), 2u) << "the child travels inside its frame";
  EXPECT_EQ(e->editor().clipboard->subtrees[0].size(), 2u);

  // Each paste must add exactly one undo entry, labelled Paste.
  const std::size_t steps = e->editor().session.undo_count();
  e->paste_clipboard();
  const std::vector<StableId> first = selection(*e);
  e->paste_clipboard();
  const std::vector<StableId> second = selection(*e);
  EXPECT_EQ(e->editor().session.undo_count(), steps + 2);
  EXPECT_EQ(e->editor().session.undo_entries().back().label, "Paste");
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  // Both pastes append after the originals at the end of the page root.
  EXPECT_EQ(root_children(*e), (std::vector<StableId>{frame, other, first[0], first[1], second[0], second[1]}));
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NE(first[i], second[i]);
    // The second paste lands where the first did. Both are offset from the copied positions, not
    // from each other, so the frame is at 120 both times.
    EXPECT_EQ(node(*e, first[i]).data.transform, node(*e, second[i]).data.transform);
  }
  EXPECT_EQ(node(*e, first[0]).data.transform.x, 120);
  EXPECT_EQ(node(*e, first[1]).data.transform.x, 320);
  const Node& pasted_frame = node(*e, first[0]);
  ASSERT_EQ(pasted_frame.children.size(), 1u);
  const NodeSnapshotData& pasted_child = e->editor().doc().node(pasted_frame.children[0]).data;
  EXPECT_NE(pasted_child.stable_id, child);
  // The child keeps its local x of 5 inside the pasted frame. Only top-level nodes get the 20
  // offset.
  EXPECT_EQ(pasted_child.transform.x, 5);

  // Two undos remove the two pastes and leave only the originals.
  ASSERT_TRUE(e->undo());
  ASSERT_TRUE(e->undo());
  EXPECT_EQ(root_children(*e), (std::vector<StableId>{frame, other}));
}

TEST(Clipboard, APastedNodeKeepsItsOwnNumbersUnderThePageRoot) {
  auto e = TavroEngine::create(800, 600, 1);
  const StableId frame = add_frame(*e, "Frame", 0, true, 100, 100);
  const StableId child = add_rect(*e, "Child", frame, 5, 7);
  select(*e, {child});
  const Bytes bytes = e->copy_selection();
  auto target = TavroEngine::create(800, 600, 1);
  const StableId existing = add_rect(*target, "Existing");
  target->paste_clipboard(bytes);
  ASSERT_EQ(selection(*target).size(), 1u);
  const StableId pasted = selection(*target)[0];
  EXPECT_EQ(root_children(*target), (std::vector<StableId>{existing, pasted}));
  // The child was at 5, 7 inside a frame at 100, 100. Pasted under the page root, it keeps its own
  // numbers plus the offset, 25, 27, and its old parent's position is not added.
  EXPECT_EQ(node(*target, pasted).data.transform.x, 25);
  EXPECT_EQ(node(*target, pasted).data.transform.y, 27);
}

TEST(Clipboard, CutCopiesThenDeletesInOneStep) {
  auto e = TavroEngine::create(800, 600, 1);
  const StableId a = add_rect(*e, "A");
  const StableId b = add_rect(*e, "B");
  select(*e, {a});
  const std::size_t steps = e->editor().session.undo_count();
  // Cut fills the clipboard, returns the bytes, deletes the selection and clears it, all as one
  // undo step.
  const Bytes bytes = e->cut_selection();
  EXPECT_EQ(root_children(*e), (std::vector<StableId>{b}));
  EXPECT_EQ(e->editor().session.undo_count(), steps + 1);
  EXPECT_TRUE(selection(*e).empty());
  // The bytes still carry the cut node's original stable id a.
  EXPECT_EQ(decode_clipboard(bytes).subtrees[0][0].stable_id, a);
  // With no argument, paste uses the engine clipboard that the cut just filled.
  e->paste_clipboard();
  ASSERT_EQ(selection(*e).size(), 1u);
  EXPECT_EQ(node(*e, selection(*e)[0]).data.name, "A");

  // A locked node refuses the cut and the engine clipboard stays.
  const StableId locked = add_rect(*e, "Locked");
  e->set_node_locked(sid(locked), true);
  select(*e, {locked});
  // The refused cut leaves the held clipboard with the earlier cut of A.
  EXPECT_ENGINE_ERROR(e->cut_selection(), "node is locked: " + sid(locked));
  EXPECT_EQ(e->editor().clipboard->subtrees[0][0].stable_id, a);
}

TEST(Clipboard, NothingToCopyOrPaste) {
  auto e = TavroEngine::create(800, 600, 1);
  add_rect(*e, "A");
  const std::uint64_t revision = e->editor().doc().revision;
  // Nothing selected and nothing held: paste does nothing and throws nothing. Copy and cut return
  // empty bytes and leave the clipboard unset, and the revision stays put.
  e->paste_clipboard();  // empty engine clipboard
  EXPECT_TRUE(e->copy_selection().empty());
  EXPECT_TRUE(e->cut_selection().empty());
  EXPECT_FALSE(e->editor().clipboard.has_value());
  EXPECT_EQ(e->editor().doc().revision, revision);
}

TEST(Clipboard, PasteJoinsAnOpenTransaction) {
  auto e = TavroEngine::create(800, 600, 1);
  select(*e, {add_rect(*e, "A")});
  e->copy_selection();
  const std::size_t steps = e->editor().session.undo_count();
  e->begin_transaction("Paste twice");
  // Pastes inside an open transaction join it. The original plus two copies make three root nodes,
  // and the history gains one entry under the transaction's label.
  e->paste_clipboard();
  e->paste_clipboard();
  e->commit_transaction();
  EXPECT_EQ(e->editor().session.undo_count(), steps + 1);
  EXPECT_EQ(e->editor().session.undo_entries().back().label, "Paste twice");
  EXPECT_EQ(root_children(*e).size(), 3u);
}

// Image assets, components, variables and styles travel with the nodes.
class ClipboardCarries : public ::testing::Test {
 protected:
  void SetUp() override {
    source = TavroEngine::create(800, 600, 1);
    Document& doc = source->editor().doc();
    const PageId page = doc.active_page().id;
    // The imported image that the instance's fill below points at.
    image = doc.assets.insert_imported("pic.png", ImageFormat::Png, 2, 2, {9, 8, 7}).asset_id;

    // A main component: a frame with a label inside.
    main = add_frame(*source, "Button");
    label = add_node(*source, node_record(node_kind::Text{}, "Label"), main);
    // Component 500 has main as its source node, and text property 601 targets the label inside
    // it.
    ComponentDef def;
    def.id = 500;
    def.name = "Button";
    def.source_page = page;
    def.source_node = main;
    component_property_target::TextContent target{label};
    def.properties.push_back(ComponentPropertyDef{601, "Text", component_property_kind::Text{"OK"}, {target}});
    // Collection 700 lists variables 710 and 711, each of which gives a value for mode 701. Only
    // 710 is bound later, yet the copy test expects both to travel.
    VariableCollectionDef col{700, "Colors", {{701, "Light"}}, 701, {710, 711}};
    const auto variable = [](Id128 id, std::string name, VariableType type, VariableValue value) {
      VariableDef v;
      v.id = id;
      v.name = std::move(name);
      v.var_type = type;
      v.collection_id = 700;
      v.values_by_mode = {{701, std::move(value)}};
      return v;
    };
    const VariableDef brand = variable(710, "brand", VariableType::Color, variable_value::Color{Color{1, 0, 0, 1}});
    const VariableDef spare = variable(711, "spare", VariableType::Number, variable_value::Number{4});
    StyleDef style{800, "Shadow", "", style_kind::Effect{}, 0};
    // All registrations run in one execute call, and SetNodeComponentMeta marks main as the node
    // of component 500.
    source->editor().session.execute(
        "Setup", {op::SetNodeComponentMeta{page, main, {}, {}, OptId(500), {}}, op::RegisterComponent{def},
                  op::RegisterVariableCollection{col}, op::RegisterVariable{brand}, op::RegisterVariable{spare},
                  op::RegisterStyle{style}});

    // An instance with an override of the label, an image fill, a variable
    // binding and a style.
    node_kind::Instance inst;
    // The instance refers to component 500. Its one override sets the label's text to Go,
    // addressed by the label's stable id.
    inst.data->component_id = 500;
    OverrideEntry entry;
    entry.target.source_node = label;
    entry.property = OverrideProperty::TextContent;
    entry.value = override_value::String{"Go"};
    inst.data->overrides.push_back(entry);
    NodeSnapshotData d = node_record(inst, "Button instance", 200, 0);
    d.appearance = NodeAppearance{};
    FillPaint fill;
    fill.kind = fill_kind::Image{ImageFillData{}};
    std::get<fill_kind::Image>(fill.kind).image.asset_id = image;
    d.appearance->fills.push_back(fill);
    // Binds opacity to variable 710 and refers to style 800. Together with the image fill, this
    // gives the copy every kind of dependency to carry.
    d.variable_bindings.push_back(VariableBinding{variable_binding_target::Opacity{}, 710});
    d.style_refs = NodeStyleRefs{{}, {}, OptId(800), {}};
    instance = add_node(*source, std::move(d));
  }

  // Selects only the given node and copies it. This fills the source engine's clipboard as well as
  // returning the bytes.
  Bytes copy(StableId id) {
    select(*source, {id});
    return source->copy_selection();
  }

  std::unique_ptr<TavroEngine> source;
  std::uint64_t image = 0;
  StableId main = 0, label = 0, instance = 0;
};

TEST_F(ClipboardCarries, WhatTheCopiedNodesNeed) {
  // The component travels with its two nodes, main and label. The bound variable brings its whole
  // collection, so 711 comes along with 710.
  const ClipboardContent c = decode_clipboard(copy(instance));
  ASSERT_EQ(c.components.size(), 1u);
  EXPECT_EQ(c.components[0].def.id, 500);
  EXPECT_EQ(c.components[0].nodes.size(), 2u);
  ASSERT_EQ(c.image_assets.size(), 1u);
  EXPECT_EQ(c.image_assets[0].asset_id, image);
  ASSERT_EQ(c.variable_collections.size(), 1u);
  // The bound variable's collection travels whole.
  ASSERT_EQ(c.variables.size(), 2u);
  EXPECT_EQ(c.variables[0].id, 710);
  ASSERT_EQ(c.styles.size(), 1u);
  EXPECT_EQ(c.styles[0].id, 800);
}

TEST_F(ClipboardCarries, IntoADocumentThatLacksThem) {
  const Bytes bytes = copy(instance);
  auto target = TavroEngine::create(800, 600, 1);
  Document& doc = target->editor().doc();
  // Another image is there already: the carried one gets the next id.
  const std::uint64_t other = doc.assets.insert_imported("other.png", ImageFormat::Png, 1, 1, {1}).asset_id;
  const StableId existing = add_rect(*target, "Existing");
  target->paste_clipboard(bytes);

  ASSERT_EQ(selection(*target).size(), 1u);
  const StableId pasted = selection(*target)[0];
  const auto root = root_children(*target);
  // Three root nodes: the existing rectangle, a new main component pasted with component 500, and
  // the instance.
  ASSERT_EQ(root.size(), 3u);
  EXPECT_EQ(root[0], existing);
  EXPECT_EQ(root[2], pasted) << "the main component comes before the pasted nodes";
  const StableId new_main = root[1];
  ASSERT_TRUE(doc.components.count(500));
  const ComponentDef& def = doc.components.at(500);
  EXPECT_EQ(def.source_page, doc.active_page().id);
  EXPECT_EQ(def.source_node, new_main);
  EXPECT_NE(new_main, main);
  EXPECT_EQ(node(*target, new_main).data.component_id, OptId(500));
  EXPECT_EQ(node(*target, new_main).data.transform.x, 0) << "the main component keeps its transform";
  // source_node_index maps the new main's stable id back to component 500.
  EXPECT_EQ(doc.source_node_index.at(new_main), 500);

  // The override and the component property follow the label's new id.
  const StableId new_label = doc.node(node(*target, new_main).children[0]).data.stable_id;
  const auto& inst = std::get<node_kind::Instance>(node(*target, pasted).data.kind);
  EXPECT_EQ(inst.data->overrides[0].target.source_node, new_label);
  EXPECT_EQ(std::get<component_property_target::TextContent>(def.properties[0].targets[0]).source_node, new_label);

  const auto& fill = node(*target, pasted).data.appearance->fills[0];
  const std::uint64_t new_image = std::get<fill_kind::Image>(fill.kind).image.asset_id;
  // The target already had one image, so the carried asset takes the id after it, and the fill is
  // rewritten to match.
  EXPECT_EQ(new_image, other + 1);
  ASSERT_NE(doc.assets.find(new_image), nullptr);
  EXPECT_EQ(doc.assets.find(new_image)->bytes, (Bytes{9, 8, 7}));
  EXPECT_TRUE(doc.collections.count(700));
  EXPECT_TRUE(doc.variables.count(710));
  EXPECT_TRUE(doc.variables.count(711));
  EXPECT_TRUE(doc.styles.count(800));

  // One undo takes the nodes and the registrations back out.
  ASSERT_TRUE(target->undo());
  EXPECT_EQ(root_children(*target), (std::vector<StableId>{existing}));
  // The component and variable registrations undo together with the nodes.
  EXPECT_FALSE(doc.components.count(500));
  EXPECT_FALSE(doc.variables.count(710));
}

TEST_F(ClipboardCarries, IntoADocumentThatHasThem) {
  Document& doc = source->editor().doc();
  const std::size_t assets = doc.assets.size();
  // Pasting back into the source, everything is already there. No asset is added, component 500
  // still points at the original main, and the fill and override keep their old ids.
  source->paste_clipboard(copy(instance));
  EXPECT_EQ(doc.assets.size(), assets);
  EXPECT_EQ(doc.components.size(), 1u);
  EXPECT_EQ(doc.components.at(500).source_node, main);
  EXPECT_EQ(doc.variables.size(), 2u);
  const Node& pasted = node(*source, selection(*source)[0]);
  EXPECT_EQ(std::get<fill_kind::Image>(pasted.data.appearance->fills[0].kind).image.asset_id, image);
  EXPECT_EQ(std::get<node_kind::Instance>(pasted.data.kind).data->overrides[0].target.source_node, label);
}

TEST_F(ClipboardCarries, AMainComponentPastesAsAPlainCopy) {
  // Copying the main component itself pastes a plain frame with no component id. Component 500
  // keeps the original main as its only source.
  source->paste_clipboard(copy(main));
  const Node& pasted = node(*source, selection(*source)[0]);
  EXPECT_FALSE(pasted.data.component_id.has_value());
  EXPECT_EQ(source->editor().doc().components.at(500).source_node, main);
  EXPECT_EQ(source->editor().doc().components.size(), 1u);
}

}  // namespace
}  // namespace tavro
