// The node store and page tree: structure rules, flattening and rebuilding,
// matrices and the decomposition rule.
#include "tavro/core/document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace tavro {
namespace {

// Builds a record under the given parent at the given sibling index. Its name is n followed by the
// id and its size is 10 by 10. Its kind is a Group unless one is passed, so by default it can hold
// children.
NodeSnapshotData rec(StableId id, StableId parent, std::uint32_t index, NodeKind kind = node_kind::Group{}) {
  NodeSnapshotData d;
  d.stable_id = id;
  d.parent_stable_id = parent;
  d.index = index;
  d.name = "n" + id_to_string(id);
  d.kind = std::move(kind);
  d.width = 10;
  d.height = 10;
  return d;
}

// Each test starts from a fresh document made by reset_new, with one active page that holds only
// its root.
class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override { doc.reset_new("Doc"); }
  Page& page() { return doc.active_page(); }
  StableId root_id() { return doc.node(page().root).data.stable_id; }
  // Passes the records as an lvalue; InsertionRefusalsChangeNothing also calls insert_subtree with
  // a temporary vector.
  void insert(std::vector<NodeSnapshotData> nodes) { doc.insert_subtree(page(), nodes); }
  Document doc;
};

// The second insert places 14 at index 1 under 10, pushing 12 to index 2, and flattening lists the
// nodes in pre-order without the root. The copy gets its own page id, page index and root id, and
// its top-level records are reparented to that root. Inserting it and flattening it again must
// give the copy back unchanged.
TEST_F(DocumentTest, FlattenAndRebuildGiveTheSamePage) {
  const StableId r = root_id();
  insert({rec(10, r, 0), rec(11, 10, 0, node_kind::Rectangle{}), rec(12, 10, 1, node_kind::Ellipse{}), rec(13, r, 1)});
  insert({rec(14, 10, 1, node_kind::Frame{})});  // between 11 and 12
  const PageBackup flat = doc.flatten_page(page());
  std::vector<StableId> order;
  for (const auto& n : flat.nodes) order.push_back(n.stable_id);
  EXPECT_EQ(order, (std::vector<StableId>{10, 11, 14, 12, 13})) << "parents before children, in sibling order";
  EXPECT_EQ(flat.nodes[2].index, 1u);
  EXPECT_EQ(*flat.nodes[2].parent_stable_id, StableId{10});

  Document other;
  other.reset_new("Copy");
  // Every new document has the same root id: give the copy its own.
  PageBackup copy = flat;
  copy.page_id = 777;
  copy.index = 1;
  copy.root_stable_id = 778;
  for (auto& n : copy.nodes)
    if (*n.parent_stable_id == r) n.parent_stable_id = OptId(778);
  other.insert_page(copy, 1);
  const Page* rebuilt = other.find_page(777);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(other.flatten_page(*rebuilt), copy);
}

// The root itself is neither listed nor counted.
TEST_F(DocumentTest, PageWithOnlyItsRootFlattensToNoNodes) {
  EXPECT_TRUE(doc.flatten_page(page()).nodes.empty());
  EXPECT_EQ(doc.page_node_count(page()), 0u);
}

// Each bad batch must throw EngineError with exactly the given text and leave the page, and ids 20
// and 21, as before. Checks see the earlier records of the same batch. In the fifth case, 22's
// parent 20 holds only 21 at that point, so index 3 exceeds its length of 1, and 20 and 21 are
// undone as well.
TEST_F(DocumentTest, InsertionRefusalsChangeNothing) {
  const StableId r = root_id();
  insert({rec(10, r, 0), rec(11, r, 1, node_kind::Rectangle{})});
  const PageBackup before = doc.flatten_page(page());
  struct Case {
    std::vector<NodeSnapshotData> nodes;
    std::string message;
  };
  const std::vector<Case> cases{
      {{rec(20, 99, 0)}, "missing parent reference 99"},
      {{rec(20, 11, 0)}, "parent node 11 cannot contain children"},
      {{rec(20, r, 5)}, "invalid index 5 for collection of length 2"},
      {{rec(20, r, 0), rec(10, 20, 0)}, "duplicate stable id detected: 10"},
      {{rec(20, r, 0), rec(21, 20, 0), rec(22, 20, 3)}, "invalid index 3 for collection of length 1"},
      {{rec(0, r, 0)}, "invalid stable id: 0"},
  };
  // Records given to copy and records given to keep are taken out alike.
  for (bool moved : {false, true}) {
    for (const Case& c : cases) {
      try {
        if (moved) {
          doc.insert_subtree(page(), std::vector<NodeSnapshotData>(c.nodes));
        } else {
          insert(c.nodes);
        }
        ADD_FAILURE() << "accepted: " << c.message;
      } catch (const EngineError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
      EXPECT_EQ(doc.flatten_page(page()), before) << c.message;
      EXPECT_EQ(doc.find(20), kNoSlot);
      EXPECT_EQ(doc.find(21), kNoSlot);
    }
  }
}

// read_node fills one record through the callback and links it as insert_subtree would, but
// reports a refusal by returning false. The refused records cover a missing parent, a parent that
// cannot hold children, an index past the end, a duplicate id, a zero id, a record naming itself
// as parent, a NaN width and no parent at all. None of them may change the page or the live node
// count.
TEST_F(DocumentTest, ReadNodeLinksWhatInsertSubtreeLinksAndRefusesWhatEitherCheckRefuses) {
  const StableId r = root_id();
  auto read = [&](const NodeSnapshotData& d) { return doc.read_node(page(), [&](NodeSnapshotData& n) { n = d; }); };
  doc.reserve_nodes(4);
  ASSERT_TRUE(read(rec(10, r, 0)));
  ASSERT_TRUE(read(rec(11, r, 1, node_kind::Rectangle{})));
  ASSERT_TRUE(read(rec(12, r, 0)));  // placed in front, as insert_subtree places it
  const PageBackup before = doc.flatten_page(page());
  std::vector<StableId> order;
  for (const auto& n : before.nodes) order.push_back(n.stable_id);
  EXPECT_EQ(order, (std::vector<StableId>{12, 10, 11}));
  EXPECT_EQ(before.nodes[1].index, 1u);
  const std::size_t live = doc.live_node_count();

  NodeSnapshotData nan_width = rec(20, r, 0);
  nan_width.width = std::nan("");
  NodeSnapshotData no_parent = rec(20, r, 0);
  no_parent.parent_stable_id = OptId();
  for (const NodeSnapshotData& bad : {rec(20, 99, 0), rec(20, 11, 0), rec(20, r, 5), rec(10, r, 0), rec(0, r, 0),
                                      rec(20, 20, 0), nan_width, no_parent}) {
    EXPECT_FALSE(read(bad)) << id_to_string(bad.stable_id);
    EXPECT_EQ(doc.flatten_page(page()), before);
    EXPECT_EQ(doc.live_node_count(), live);
    EXPECT_EQ(doc.find(20), kNoSlot);
  }
  // An exception from the callback passes through read_node, and the page stays as it was.
  EXPECT_THROW(doc.read_node(page(), [](NodeSnapshotData&) { throw std::runtime_error("fault"); }), std::runtime_error);
  EXPECT_EQ(doc.flatten_page(page()), before);

  // The depth limit: 256 levels below the root, not one more.
  StableId parent = 10;
  // 10 sits one level below the root, so the chain from 100 to 354 ends 256 levels down and a
  // child of 354 would be at 257.
  for (StableId id = 100; id < 100 + 255; ++id) {
    ASSERT_TRUE(read(rec(id, parent, 0)));
    parent = id;
  }
  EXPECT_FALSE(read(rec(1000, parent, 0)));
  EXPECT_EQ(doc.find(1000), kNoSlot);
}

// move_node refuses a move into the node's own subtree, a move into a kind that cannot hold
// children, and any move of the root. Subtree sizes count the node itself: after 4 moves under 3,
// the root holds 1, 2, 3 and 4 plus itself, which makes five.
TEST_F(DocumentTest, MovesCheckCyclesKindsAndDepth) {
  const StableId r = root_id();
  insert({rec(1, r, 0), rec(2, 1, 0), rec(3, 2, 0), rec(4, r, 1, node_kind::Rectangle{})});
  try {
    doc.move_node(doc.find(1), doc.find(3), 0);
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot reparent node 1 into its own descendant 3");
  }
  EXPECT_THROW(doc.move_node(doc.find(2), doc.find(4), 0), EngineError);
  EXPECT_THROW(doc.move_node(page().root, doc.find(1), 0), EngineError);
  doc.move_node(doc.find(4), doc.find(3), 0);
  EXPECT_EQ(doc.depth(doc.find(4)), 4u);
  EXPECT_EQ(doc.node(page().root).subtree_size, 5u);
  EXPECT_EQ(doc.node(doc.find(1)).subtree_size, 4u);

  // A chain exactly 256 levels deep is allowed; one more level is not.
  StableId parent = r;
  std::vector<NodeSnapshotData> chain;
  for (StableId id = 100; id < 100 + 256; ++id) {
    // Only the first link goes under the root, at index 1 after node 1; each later link is the
    // only child of the one before, so 355 ends at depth 256.
    chain.push_back(rec(id, parent, parent == r ? 1 : 0));
    parent = id;
  }
  insert(chain);
  EXPECT_EQ(doc.depth(doc.find(355)), 256u);
  EXPECT_THROW(insert({rec(999, 355, 0)}), EngineError);
  // 353 is at depth 254, so 1 would land at 255, and its descendant 3 at 257.
  EXPECT_THROW(doc.move_node(doc.find(1), doc.find(353), 0), EngineError) << "would push the moved subtree past 256";
}

// remove_subtree frees the stable ids of the node and its descendants and makes a handle taken
// earlier fail to resolve. It also closes the gap in sibling indices and shrinks ancestor subtree
// sizes. The root itself cannot be removed.
TEST_F(DocumentTest, RemovingASubtreeFreesItsIdsAndHandles) {
  const StableId r = root_id();
  insert({rec(1, r, 0), rec(2, 1, 0), rec(3, r, 1)});
  const NodeId h2 = doc.handle(doc.find(2));
  doc.remove_subtree(doc.find(1));
  EXPECT_EQ(doc.find(1), kNoSlot);
  EXPECT_EQ(doc.find(2), kNoSlot);
  EXPECT_THROW(doc.resolve(h2), EngineError);
  EXPECT_EQ(doc.node(doc.find(3)).index, 0u);
  EXPECT_EQ(doc.node(page().root).subtree_size, 2u);
  EXPECT_THROW(doc.remove_subtree(page().root), EngineError);
}

// decompose_matrix reverses local_matrix for a regular matrix, and a mirrored one comes back with
// a negative scale_y. A matrix with a determinant of at most 1e-12, such as 1e-7 times 1e-7 giving
// 1e-14, keeps its translation and gets rotation 0 and scale 1. A non-finite translation component
// becomes 0.
TEST(Geometry, DecompositionFollowsTheRule) {
  struct Case {
    Affine m;
    Transform2D want;
  };
  const double pi = 3.141592653589793;
  const std::vector<Case> cases{
      {local_matrix({5, 6, pi / 6, 2, 3}), {5, 6, pi / 6, 2, 3}},
      {local_matrix({0, 0, 0.3, 1, -2}), {0, 0, 0.3, 1, -2}},  // mirrored: negative scale_y
      {Affine{0, 0, 0, 0, 7, 8}, {7, 8, 0, 1, 1}},             // singular
      {Affine{1e-7, 0, 0, 1e-7, 1, 1}, {1, 1, 0, 1, 1}},       // determinant at most 1e-12
      {Affine{1, 0, 0, 1, NAN, 2}, {0, 2, 0, 1, 1}},           // non-finite translation
  };
  for (const Case& c : cases) {
    const Transform2D t = decompose_matrix(c.m);
    EXPECT_NEAR(t.x, c.want.x, 1e-12);
    EXPECT_NEAR(t.y, c.want.y, 1e-12);
    EXPECT_NEAR(t.rotation, c.want.rotation, 1e-12);
    EXPECT_NEAR(t.scale_x, c.want.scale_x, 1e-12);
    EXPECT_NEAR(t.scale_y, c.want.scale_y, 1e-12);
  }
}

// The parent maps a point (x, y) to (100 - 2y, 2x). The child's origin is at (10, 0) in parent
// space and lands at (100, 20). Its 10 by 10 box spans 10 to 20 in x and 0 to 10 in y in parent
// space, which maps to x from 80 to 100 and y from 20 to 40.
TEST_F(DocumentTest, WorldMatrixIsParentTimesLocal) {
  const StableId r = root_id();
  auto parent = rec(1, r, 0);
  parent.transform = {100, 0, 3.141592653589793 / 2, 2, 2};
  auto child = rec(2, 1, 0, node_kind::Rectangle{});
  child.transform = {10, 0, 0, 1, 1};
  insert({parent, child});
  double x, y;
  doc.world_matrix(doc.find(2)).apply(0, 0, x, y);
  EXPECT_NEAR(x, 100, 1e-9);
  EXPECT_NEAR(y, 20, 1e-9);
  const Rect b = doc.world_bounds(doc.find(2));
  EXPECT_NEAR(b.min_x, 80, 1e-9);
  EXPECT_NEAR(b.max_y, 40, 1e-9);
}

// Saving and reloading must reproduce the snapshot exactly, and two documents loaded from one
// snapshot end with equal generator state and a counter of one.
TEST_F(DocumentTest, SnapshotRoundTripKeepsEverythingAndReseedsTheGenerator) {
  const StableId r = root_id();
  insert({rec(1, r, 0), rec(2, 1, 0, node_kind::Rectangle{})});
  page().guides.push_back(CustomGuide{55, GuideAxis::Vertical, 12.5});
  doc.revision = 9;
  const DocumentSnapshot snap = doc.snapshot();
  Document loaded;
  loaded.load_snapshot(snap);
  EXPECT_EQ(loaded.snapshot(), snap);
  Document again;
  again.load_snapshot(snap);
  EXPECT_EQ(loaded.id_generator().state(), again.id_generator().state()) << "same file, same seed";
  EXPECT_EQ(loaded.id_generator().counter(), 1u);
  // A broken snapshot leaves the loaded document as it was.
  DocumentSnapshot bad = snap;
  // nodes[1] is node 2; pointing it at an absent parent makes the load fail.
  bad.pages[0].nodes[1].parent_stable_id = OptId(4242);
  EXPECT_THROW(loaded.load_snapshot(bad), EngineError);
  EXPECT_EQ(loaded.snapshot(), snap);
}

}  // namespace
}  // namespace tavro
