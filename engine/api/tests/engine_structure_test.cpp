// Layers, structure, selection and simple properties through TavroEngine.
#include <gtest/gtest.h>

#include <random>

#include "test_support.h"

namespace tavro {
namespace {

using namespace tavro::testing;

// Exercises TavroEngine's structural and property calls: reparenting rules and canvas placement,
// refusal of locked nodes and stale handles, validated geometry setters that each record one undo
// step, selection, the JSON property and bounds reports, and the windowed layer listing. Most
// tests build a small tree with the add_* helpers and then inspect the result through
// editor().doc(). Several error cases also check that a refused call leaves the revision
// unchanged. The layer tests compare get_layer_view_json and get_layer_range_json with naive_rows,
// a recursive listing of the tree, on randomly built and edited trees.
TEST(EngineStructure, ReparentFollowsTheTreeRules) {
  auto e = TavroEngine::create(800, 600, 1);
  const StableId frame = add_frame(*e, "Frame");
  const StableId child = add_frame(*e, "Child", frame);
  const StableId grandchild = add_frame(*e, "Grandchild", child);
  const StableId rect = add_rect(*e, "Rect");
  node_kind::Text text;
  const StableId text_node = add_node(*e, node_record(text, "Label"));
  node_kind::Instance inst;
  const StableId instance = add_node(*e, node_record(inst, "Button"));
  const StableId group = add_group(*e, "Group");
  node_kind::BooleanOp boolean;
  const StableId bool_node = add_node(*e, node_record(boolean, "Union"));
  const std::uint64_t revision = e->editor().doc().revision;

  // A frame may not move into any node below it; grandchild sits two levels under frame.
  EXPECT_ENGINE_ERROR(e->reparent_node_by_id(sid(frame), sid(grandchild), -1),
                      "cannot reparent node " + sid(frame) + " into its own descendant " + sid(grandchild));
  // Text, instance and rectangle nodes cannot hold children. When the bad parent is rect itself,
  // frame is moved instead, so no node is ever asked to become its own parent.
  for (StableId bad_parent : {text_node, instance, rect})
    EXPECT_ENGINE_ERROR(e->reparent_node_by_id(sid(rect == bad_parent ? frame : rect), sid(bad_parent), -1),
                        "parent node " + sid(bad_parent) + " cannot contain children");
  // The group is still empty, so 0 is the only valid index and 1 is out of range.
  EXPECT_ENGINE_ERROR(e->reparent_node_by_id(sid(rect), sid(group), 1), "invalid index 1 for collection of length 0");
  EXPECT_ENGINE_ERROR(e->reparent_node_by_id("abc", sid(group), 0), "invalid stable id: abc");
  EXPECT_EQ(e->editor().doc().revision, revision) << "failed calls change nothing";

  // Group, frame and boolean-op nodes all accept children; rect moves through each in turn, and -1
  // must place it after any existing children.
  for (StableId good_parent : {group, frame, bool_node}) {
    e->reparent_node_by_id(sid(rect), sid(good_parent), -1);
    const Document& doc = e->editor().doc();
    const Node& n = doc.node(doc.find(rect));
    EXPECT_EQ(doc.node(n.parent).data.stable_id, good_parent);
    EXPECT_EQ(n.index, doc.node(n.parent).children.size() - 1) << "-1 appends as the last child";
  }
  // Back to the page root (empty parent id).
  e->reparent_node_by_id(sid(rect), "", 0);
  const Document& doc = e->editor().doc();
  // Index 0 puts rect first among the root's children.
  EXPECT_EQ(doc.node(doc.find(rect)).parent, doc.active_page().root);
  EXPECT_EQ(doc.node(doc.find(rect)).index, 0u);
}

TEST(EngineStructure, ReparentKeepsThePlaceOnTheCanvas) {
  auto e = TavroEngine::create(800, 600, 1);
  // The frame sits at (100, 50) and is then rotated 90 degrees, so a child's local coordinates
  // differ from its world ones.
  const StableId frame = add_frame(*e, "Frame", 0, true, 100, 50);
  e->set_node_rotation_by_id(sid(frame), 90);
  const StableId rect = add_rect(*e, "Rect", 0, 130, 70);
  const Document& doc = e->editor().doc();
  const Rect before = doc.world_bounds(doc.find(rect));
  // Reparenting must rewrite the rectangle's transform into the frame's rotated space so that its
  // world bounds stay put within 1e-9.
  e->reparent_node_by_id(sid(rect), sid(frame), -1);
  const Rect after = doc.world_bounds(doc.find(rect));
  EXPECT_NEAR(after.min_x, before.min_x, 1e-9);
  EXPECT_NEAR(after.min_y, before.min_y, 1e-9);
  EXPECT_NEAR(after.max_x, before.max_x, 1e-9);
  EXPECT_NEAR(after.max_y, before.max_y, 1e-9);
  // One undo restores the local x of 130 given at creation, so the reparent and its transform
  // change form a single step.
  ASSERT_TRUE(e->editor().session.undo());
  EXPECT_EQ(doc.node(doc.find(rect)).data.transform.x, 130);
}

TEST(EngineStructure, StaleHandlesAndLockedNodesAreRefused) {
  auto e = TavroEngine::create(800, 600, 1);
  // create_rectangle returns a NodeId handle, and node_id_slot extracts the slot used to look the
  // node up.
  const NodeId r = e->create_rectangle(0, 0, 10, 10, 1, 0, 0, 1);
  const std::string id = sid(e->editor().doc().node(node_id_slot(r)).data.stable_id);
  e->set_node_locked(id, true);
  // Every position, size, rotation, opacity, fill, removal and selection call on the locked node
  // must fail with the same message; renaming is still allowed below.
  for (auto call : std::vector<std::function<void()>>{
           [&] { e->set_node_position(r, 1, 1); }, [&] { e->set_node_size_by_id(id, 5, 5); },
           [&] { e->set_node_rotation_by_id(id, 5); }, [&] { e->set_node_opacity_by_id(id, 0.5f); },
           [&] { e->set_node_fill_by_id(id, 0, 0, 0, 1); }, [&] { e->remove_node(r); },
           [&] { e->select_node_by_id(id, false); }})
    EXPECT_ENGINE_ERROR(call(), "node is locked: " + id);
  e->rename_node(id, "Still renamable");
  e->set_node_locked(id, false);
  e->remove_node(r);
  // Once the node is removed, the same handle is refused.
  EXPECT_ENGINE_ERROR(e->remove_node(r), "invalid node id: " + std::to_string(r));
  // The slot is reused by the next node; the old handle stays invalid.
  const NodeId r2 = e->create_rectangle(0, 0, 10, 10, 1, 0, 0, 1);
  EXPECT_EQ(node_id_slot(r2), node_id_slot(r));
  // The old handle still refers to the reused slot but must not reach the new node in it.
  EXPECT_ENGINE_ERROR(e->set_node_position(r, 0, 0), "invalid node id: " + std::to_string(r));
  // A number that was never handed out is refused the same way.
  EXPECT_ENGINE_ERROR(e->remove_node(123), "invalid node id: 123");
}

TEST(EngineStructure, GeometrySettersValidateAndRecordOneStepEach) {
  auto e = TavroEngine::create(800, 600, 1);
  const NodeId r = e->create_rectangle(0, 0, 10, 10, 1, 0, 0, 1);
  const Document& doc = e->editor().doc();
  const std::string id = sid(doc.node(node_id_slot(r)).data.stable_id);
  const std::size_t steps = e->editor().session.undo_count();
  e->set_node_position_by_id(id, 3, 4);
  // Height -5 is clamped to 0, and the call still counts as one step.
  e->set_node_size_by_id(id, 30, -5);
  e->set_node_rotation_by_id(id, 180);
  e->set_node_opacity_by_id(id, 0.25f);
  e->set_node_fill_by_id(id, 0, 1, 0, 0.5f);
  // Five setter calls give five undo steps; none is merged with the one before.
  EXPECT_EQ(e->editor().session.undo_count(), steps + 5);
  const NodeSnapshotData& d = doc.node(node_id_slot(r)).data;
  EXPECT_EQ(d.transform.x, 3);
  EXPECT_EQ(d.height, 0) << "negative sizes clamp to 0";
  // Rotation is given in degrees and stored in radians, so 180 becomes pi.
  EXPECT_NEAR(d.transform.rotation, 3.141592653589793, 1e-12);
  EXPECT_EQ(d.opacity, 0.25f);
  EXPECT_EQ(kind_fill_color(d.kind), (Color{0, 1, 0, 0.5f}));
  // NaN and infinity are refused by each setter with its own message.
  EXPECT_ENGINE_ERROR(e->set_node_position(r, std::nan(""), 0), "invalid transform: non-finite values");
  EXPECT_ENGINE_ERROR(e->set_node_size_by_id(id, INFINITY, 1), "non-finite width");
  EXPECT_ENGINE_ERROR(e->set_node_fill_by_id(id, NAN, 0, 0, 1), "non-finite color value");
  // Clipping applies only to frames, so the rectangle is refused.
  EXPECT_ENGINE_ERROR(e->set_frame_clip_by_id(id, false), "node " + id + " is not a frame");
  const StableId group = add_group(*e, "G");
  // A group carries no fill of its own to change.
  EXPECT_ENGINE_ERROR(e->set_node_fill_by_id(sid(group), 1, 1, 1, 1), "node " + sid(group) + " has no fill to change");
  // Undo walks the steps back one at a time.
  while (e->editor().session.undo_count() > steps) e->editor().session.undo();
  // Back at the starting step, position and opacity have their creation values again.
  EXPECT_EQ(doc.node(node_id_slot(r)).data.transform.x, 0);
  EXPECT_EQ(doc.node(node_id_slot(r)).data.opacity, 1.0f);
}

TEST(EngineStructure, SelectAllTakesPickableNodesDepthFirst) {
  auto e = TavroEngine::create(800, 600, 1);
  const StableId filled = add_frame(*e, "Filled");
  const StableId a = add_rect(*e, "A", filled);
  const StableId empty = add_frame(*e, "Empty", 0, false);
  const StableId b = add_rect(*e, "B", empty);
  const StableId group = add_group(*e, "G");
  const StableId c = add_rect(*e, "C", group);
  const StableId hidden = add_rect(*e, "Hidden");
  e->set_node_visible(sid(hidden), false);
  const StableId locked = add_rect(*e, "Locked");
  e->set_node_locked(sid(locked), true);
  e->select_all();
  // The hidden and locked rectangles are skipped, while b is taken even though its frame has no
  // fill. Order is depth first, with each container before its children.
  EXPECT_EQ(e->editor().session.selection(), (std::vector<StableId>{filled, a, b, c}));
  // Events from select_all are drained first, so only the flag raised by clear_selection remains.
  e->drain_events();
  e->clear_selection();
  EXPECT_EQ(e->drain_events(), kFlagSelection);
  e->select_node_by_id(sid(a), false);
  e->select_node_by_id(sid(b), true);
  e->select_node_by_id(sid(a), true);  // additive on a selected node drops it
  EXPECT_EQ(e->editor().session.selection(), (std::vector<StableId>{b}));
}

TEST(EngineStructure, SelectedPropsReportMixedValues) {
  auto e = TavroEngine::create(800, 600, 1);
  // With nothing selected the report is the JSON literal null.
  EXPECT_EQ(e->get_selected_node_props_json(), "null");
  const StableId a = add_rect(*e, "A", 0, 10, 20);
  const StableId b = add_rect(*e, "B", 0, 10, 30);
  e->select_node_by_id(sid(a), false);
  e->select_node_by_id(sid(b), true);
  auto props = parse_json(e->get_selected_node_props_json());
  // Both rectangles share x = 10 but differ in y and in name, so mixed is true for y and name and
  // false for x.
  EXPECT_EQ(keys_of(props),
            "id,name,kind,x,y,width,height,rotation,opacity,visible,locked,clipContent,color,selectedCount,hasFill,"
            "hasFrame,mixed");
  EXPECT_EQ(keys_of(props["mixed"]), "name,x,y,width,height,rotation,opacity,visible,locked,clipContent,color,alpha");
  EXPECT_EQ(props["selectedCount"].GetUint(), 2u);
  EXPECT_FALSE(props["mixed"]["x"].GetBool());
  EXPECT_TRUE(props["mixed"]["y"].GetBool());
  EXPECT_TRUE(props["mixed"]["name"].GetBool());
  EXPECT_TRUE(props["hasFill"].GetBool());
  EXPECT_FALSE(props["hasFrame"].GetBool());
}

TEST(EngineStructure, SelectedPropsWriteFloatsAsTheValuesTheUserSet) {
  auto e = TavroEngine::create(800, 600, 1);
  const StableId a = add_rect(*e, "A", 0, 10, 20);
  e->set_node_fill_by_id(sid(a), 0.23f, 0.51f, 0.96f, 1.0f);
  e->set_node_opacity_by_id(sid(a), 0.7f);
  e->select_node_by_id(sid(a), false);
  const std::string json = e->get_selected_node_props_json();
  // 0.23f widened to double would print with extra digits; the report must show each float as the
  // value that was set.
  EXPECT_NE(json.find("\"color\":[0.23,0.51,0.96,1]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"opacity\":0.7,"), std::string::npos) << json;
}

TEST(EngineStructure, PageNodeBoundsListEveryNodeWithWorldBounds) {
  auto e = TavroEngine::create(800, 600, 1);
  // F at (100, 100) holds R at local (5, 5), so R's world box runs from 105 to 115 on each axis.
  const StableId f = add_frame(*e, "F", 0, true, 100, 100);
  add_rect(*e, "R", f, 5, 5);
  e->set_node_visible(sid(f), false);
  e->select_node_by_id(sid(f), false);
  auto list = parse_json(e->get_page_node_bounds_json());
  ASSERT_EQ(list.Size(), 2u);
  EXPECT_EQ(keys_of(list[0]), "id,depth,visible,selected,minX,minY,maxX,maxY");
  EXPECT_TRUE(list[0]["selected"].GetBool());
  EXPECT_FALSE(list[1]["selected"].GetBool());
  EXPECT_EQ(list[1]["depth"].GetUint(), 1u);
  EXPECT_FALSE(list[1]["visible"].GetBool()) << "a hidden parent hides its children";
  EXPECT_EQ(list[1]["minX"].GetDouble(), 105);
  EXPECT_EQ(list[1]["maxY"].GetDouble(), 115);
}

// ---------------------------------------------------------------- layer windows

struct ExpectedRow {
  StableId id;
  // Nesting level, 0 for children of the page root.
  std::uint32_t depth;
};

// The layer tree listed naively: topmost child first, open containers only.
void naive_rows(const Document& doc, std::uint32_t slot, std::uint32_t depth, const std::function<bool(StableId)>& open,
                std::vector<ExpectedRow>& out) {
  const Node& n = doc.node(slot);
  // Iterating in reverse lists the last child, which paints on top, first.
  for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
    const Node& c = doc.node(*it);
    out.push_back({c.data.stable_id, depth});
    // Only containers that have children and that open accepts are descended into; an empty
    // container is listed but never expanded.
    if (!c.children.empty() && open(c.data.stable_id)) naive_rows(doc, *it, depth + 1, open, out);
  }
}

TEST(EngineLayers, WindowsMatchANaiveListingOfRandomTrees) {
  // A fixed seed gives the same random trees on every run.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    auto e = TavroEngine::create(800, 600, 1);
    // containers starts with 0, which the helpers take as the page root; it is kept out of the
    // expand lists below.
    std::vector<StableId> containers{0};
    std::vector<StableId> all;
    // Each round builds between 5 and 124 nodes.
    const int count = 5 + static_cast<int>(rng() % 120);
    for (int i = 0; i < count; ++i) {
      const StableId parent = containers[rng() % containers.size()];
      StableId id;
      if (rng() % 3 == 0) {
        id = add_group(*e, "G" + std::to_string(i), parent);
        containers.push_back(id);
      } else {
        id = add_rect(*e, "R" + std::to_string(i), parent);
      }
      all.push_back(id);
    }
    // Some random edits so that sizes and prefix caches change.
    for (int i = 0; i < 10; ++i) e->reparent_node_by_id(sid(all[rng() % all.size()]), "", 0);
    std::vector<StableId> listed;
    // About half of the groups are picked at random to make the id list.
    for (StableId c : containers)
      if (c != 0 && rng() % 2) listed.push_back(c);
    std::string ids_json = "[";
    // Builds a JSON array of quoted ids, with a comma before every entry but the first.
    for (StableId c : listed) ids_json += (ids_json.size() > 1 ? ",\"" : "\"") + sid(c) + "\"";
    ids_json += "]";
    const auto in_list = [&](StableId id) { return std::find(listed.begin(), listed.end(), id) != listed.end(); };
    const Document& doc = e->editor().doc();
    struct Case {
      std::string filter;
      std::function<bool(StableId)> open;
    };
    // Four filter forms: empty opens nothing, a bare array and an expanded object open only the
    // listed groups, and a collapsed object opens every group except the listed ones.
    const std::vector<Case> cases{
        {"", [](StableId) { return false; }},
        {ids_json, in_list},
        {"{\"expanded\":" + ids_json + "}", in_list},
        {"{\"collapsed\":" + ids_json + "}", [&](StableId id) { return !in_list(id); }},
    };
    const StableId selected = all[rng() % all.size()];
    e->select_node_by_id(sid(selected), false);
    for (const Case& c : cases) {
      std::vector<ExpectedRow> expected;
      naive_rows(doc, doc.active_page().root, 0, c.open, expected);
      // Windows start at the top, one row in, three rows in and at the middle, each asking for 7
      // rows.
      for (std::uint32_t first : {0u, 1u, 3u, static_cast<std::uint32_t>(expected.size() / 2)}) {
        auto view = parse_json(e->get_layer_view_json(first, 7, c.filter));
        ASSERT_EQ(view["total"].GetUint64(), expected.size()) << c.filter;
        const auto& rows = view["rows"];
        // The expected row count is 7, or fewer near the end, or none past it; for example 10 rows
        // starting at first = 5 leaves 5.
        const std::size_t want = first < expected.size() ? std::min<std::size_t>(7, expected.size() - first) : 0;
        ASSERT_EQ(rows.Size(), want) << "filter " << c.filter << " first " << first;
        for (std::size_t i = 0; i < want; ++i) {
          EXPECT_EQ(std::string(rows[i]["id"].GetString()), sid(expected[first + i].id));
          EXPECT_EQ(rows[i]["depth"].GetUint(), expected[first + i].depth);
        }
        // selectedIndex is the selected node's position in the whole filtered listing, or null
        // when the node sits inside a closed container.
        auto it = std::find_if(expected.begin(), expected.end(), [&](auto& r) { return r.id == selected; });
        if (it == expected.end()) EXPECT_TRUE(view["selectedIndex"].IsNull());
        else EXPECT_EQ(view["selectedIndex"].GetUint64(), static_cast<std::uint64_t>(it - expected.begin()));
      }
    }
    // The plain range is the fully open tree.
    std::vector<ExpectedRow> expected;
    naive_rows(
        doc, doc.active_page().root, 0, [](StableId) { return true; }, expected);
    // get_layer_range_json takes no filter and lists every node; starting at 2 skips the first two
    // rows.
    auto rows = parse_json(e->get_layer_range_json(2, 1000));
    ASSERT_EQ(rows.Size(), expected.size() > 2 ? expected.size() - 2 : 0);
    for (std::size_t i = 0; i < rows.Size(); ++i)
      EXPECT_EQ(std::string(rows[i]["id"].GetString()), sid(expected[i + 2].id));
  }
}

TEST(EngineLayers, RowShapeAndSearch) {
  auto e = TavroEngine::create(800, 600, 1);
  const StableId frame = add_frame(*e, "Card");
  add_rect(*e, "Background", frame);
  add_rect(*e, "card title", frame);
  auto rows = parse_json(e->get_layer_range_json(0, 10));
  ASSERT_EQ(rows.Size(), 3u);
  EXPECT_EQ(keys_of(rows[0]), "id,name,depth,kind,visible,locked,selected,children,isComponent,parentId,index");
  EXPECT_EQ(rows[0]["kind"].GetUint(), 4u);
  // rows[0] is the frame, and its two rectangles are counted as children.
  EXPECT_EQ(rows[0]["children"].GetUint(), 2u);
  EXPECT_STREQ(rows[1]["name"].GetString(), "card title") << "the topmost child comes first";
  EXPECT_EQ(rows[1]["index"].GetUint(), 1u);
  EXPECT_EQ(std::string(rows[1]["parentId"].GetString()), sid(frame));
  // Search trims the query and ignores case, so "  CARD " matches both "Card" and "card title",
  // with the frame first.
  auto hits = parse_json(e->search_layers_json("  CARD ", 200));
  ASSERT_EQ(hits.Size(), 2u);
  EXPECT_STREQ(hits[0]["name"].GetString(), "Card");
  // The second argument caps the number of hits.
  EXPECT_EQ(parse_json(e->search_layers_json("card", 1)).Size(), 1u);
  // A query of only spaces matches nothing.
  EXPECT_EQ(e->search_layers_json("   ", 200), "[]");
  // Malformed filter JSON is an error rather than an empty filter.
  EXPECT_ENGINE_ERROR(e->get_layer_view_json(0, 5, "{oops"), "invalid layer filter JSON");
}

}  // namespace
}  // namespace tavro
