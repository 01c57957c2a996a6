// Paint order against the order a depth-first walk of the page gives.
#include "tavro/core/paint_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tavro {
namespace {

// A tree as (id, parent id) pairs in insertion order; parent 0 is the page
// root. Siblings are appended in the order listed.
using Tree = std::vector<std::pair<StableId, StableId>>;

class PaintOrder : public ::testing::Test {
 protected:
  void build(const Tree& tree) {
    doc.reset_new("Order");
    Page& page = doc.active_page();
    const StableId root = doc.node(page.root).data.stable_id;
    for (const auto& [id, parent] : tree) {
      const std::uint32_t p = parent == 0 ? page.root : doc.find(parent);
      NodeSnapshotData d;
      d.stable_id = id;
      d.parent_stable_id = parent == 0 ? root : parent;
      d.index = static_cast<std::uint32_t>(doc.node(p).children.size());
      d.kind = node_kind::Group{};
      doc.insert_subtree(page, std::vector<NodeSnapshotData>{d});
    }
  }

  // Each node's place in a depth-first walk, parents before children and
  // siblings in order: the order they are drawn in.
  std::vector<std::uint32_t> drawn_order() {
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> stack{doc.active_page().root};
    while (!stack.empty()) {
      const std::uint32_t s = stack.back();
      stack.pop_back();
      order.push_back(s);
      const auto& children = doc.node(s).children;
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return order;
  }

  Document doc;
};

TEST_F(PaintOrder, AgreesWithADepthFirstWalk) {
  struct Case {
    const char* name;
    Tree tree;
  };
  const Case cases[] = {
      {"siblings", {{1, 0}, {2, 0}, {3, 0}, {4, 0}}},
      {"a chain", {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}}},
      {"uneven branches",
       {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 1}, {6, 0}, {7, 6}, {8, 0}, {9, 8}, {10, 9}, {11, 10}, {12, 9}}},
      {"a later sibling's deep child against an earlier one's",
       {{1, 0}, {2, 0}, {3, 1}, {4, 3}, {5, 4}, {6, 2}, {7, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build(c.tree);
    const std::vector<std::uint32_t> order = drawn_order();
    std::vector<std::size_t> rank(*std::max_element(order.begin(), order.end()) + 1);
    for (std::size_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
    for (std::uint32_t a : order)
      for (std::uint32_t b : order) {
        EXPECT_EQ(paints_above(doc, a, b), rank[a] > rank[b]) << a << " over " << b;
        EXPECT_EQ(paints_above(doc, a, doc.depth(a), b, doc.depth(b)), rank[a] > rank[b]) << a << " over " << b;
      }
    // Sorting any selection of the nodes gives them in drawn order.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
      std::vector<std::uint32_t> pick;
      for (std::uint32_t s : order)
        if (rng() % 2 == 0) pick.push_back(s);
      std::shuffle(pick.begin(), pick.end(), rng);
      std::vector<std::uint32_t> want = pick;
      std::sort(want.begin(), want.end(), [&](std::uint32_t a, std::uint32_t b) { return rank[a] < rank[b]; });
      sort_paint_order(doc, pick);
      EXPECT_EQ(pick, want) << "round " << round;
    }
  }
}

TEST_F(PaintOrder, SiblingsGoByIndexAfterAReorder) {
  build({{1, 0}, {2, 0}, {3, 0}});
  const std::uint32_t first = doc.find(1), last = doc.find(3);
  EXPECT_TRUE(paints_above(doc, last, first));
  doc.reorder_node(first, 2);
  EXPECT_TRUE(paints_above(doc, first, last));
  std::vector<std::uint32_t> slots{first, doc.find(2), last};
  sort_paint_order(doc, slots);
  EXPECT_EQ(slots, (std::vector<std::uint32_t>{doc.find(2), last, first}));
}

}  // namespace
}  // namespace tavro
