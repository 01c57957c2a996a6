// Generated benchmark scenes, their animation steps and the CPU benchmark.
#include <gtest/gtest.h>

#include <cmath>

#include "tavro/app/hit_test.h"
#include "test_support.h"

namespace tavro {
namespace {

using namespace tavro::testing;

// Snapshots of the active page's nodes, which the tests index in the order the generator created
// them.
std::vector<NodeSnapshotData> page_nodes(TavroEngine& e) {
  return e.editor().doc().flatten_page(e.editor().doc().active_page()).nodes;
}

bool is_ellipse(const NodeSnapshotData& n) { return std::holds_alternative<node_kind::Ellipse>(n.kind); }

// Picks the fill by kind: ellipse, then rectangle, and otherwise treats the node as a frame whose
// optional fill is set; any other kind makes std::get throw.
Color fill_of(const NodeSnapshotData& n) {
  if (is_ellipse(n)) return std::get<node_kind::Ellipse>(n.kind).fill.color;
  if (auto* r = std::get_if<node_kind::Rectangle>(&n.kind)) return r->fill.color;
  return std::get<node_kind::Frame>(n.kind).fill->color;
}

// The generator as documented, written out again: x ^= x << 13,
// x ^= x >> 7, x ^= x << 17; a fraction is (x >> 11) * 2^-53.
double fraction(std::uint64_t& x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return static_cast<double>(x >> 11) / 9007199254740992.0;
}

// A user shape is added first, so the checks show that generation replaces the page: exactly 9
// nodes remain, the revision rises by one and nothing can be undone.
TEST(BenchmarkScenes, DistributedShapesFollowTheSeededGenerator) {
  auto e = TavroEngine::create(1440, 900, 1);
  add_rect(*e, "Old");
  e->create_rectangle(0, 0, 10, 10, 1, 0, 0, 1);
  const std::uint64_t revision = e->editor().doc().revision;
  e->generate_benchmark(0, 9, 7);
  EXPECT_EQ(e->editor().doc().revision, revision + 1);
  EXPECT_FALSE(e->can_undo());

  const auto nodes = page_nodes(*e);
  ASSERT_EQ(nodes.size(), 9u);
  std::uint64_t x = 7;
  // The spread is 220 units for one node and 660 for nine, centred on the origin.
  const double side = 220.0 * 3;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(is_ellipse(nodes[i]), i % 3 == 0);
    // Each node draws seven fractions in the order x, y, width, height, r, g, b, so the local
    // generator must be called in that same order to stay in step.
    EXPECT_DOUBLE_EQ(nodes[i].transform.x, -side / 2 + side * fraction(x));
    EXPECT_DOUBLE_EQ(nodes[i].transform.y, -side / 2 + side * fraction(x));
    // Because a fraction stays below 1, sizes run from 24 up to just under 140.
    EXPECT_DOUBLE_EQ(nodes[i].width, 24 + 116 * fraction(x));
    EXPECT_DOUBLE_EQ(nodes[i].height, 24 + 116 * fraction(x));
    const Color c = fill_of(nodes[i]);
    EXPECT_FLOAT_EQ(c.r, static_cast<float>(0.15 + 0.8 * fraction(x)));
    EXPECT_FLOAT_EQ(c.g, static_cast<float>(0.15 + 0.8 * fraction(x)));
    EXPECT_FLOAT_EQ(c.b, static_cast<float>(0.15 + 0.8 * fraction(x)));
    EXPECT_FLOAT_EQ(c.a, 0.92f);
  }

  // Seed 0 stands for 0x9E3779B97F4A7C15; scenario numbers from 6 on are Distributed.
  auto zero = TavroEngine::create(1440, 900, 1);
  zero->generate_benchmark(9, 1, 0);
  std::uint64_t z = 0x9E3779B97F4A7C15ull;
  // Only the first draw is checked: with one node the side is 220, so x falls in [-110, 110).
  EXPECT_DOUBLE_EQ(page_nodes(*zero)[0].transform.x, -110 + 220 * fraction(z));
}

TEST(BenchmarkScenes, DenseAndDynamicFillAGridAndFitTheCamera) {
  // Scenarios 1 and 3 share the same grid layout.
  for (std::uint32_t scenario : {1u, 3u}) {
    auto e = TavroEngine::create(1440, 900, 1);
    e->generate_benchmark(scenario, 100, 3);
    const auto nodes = page_nodes(*e);
    ASSERT_EQ(nodes.size(), 100u);
    // 14 columns (ceil(sqrt(100 * 16 / 9))) and 8 rows.
    const double cell_w = 1200.0 / 14, cell_h = 680.0 / 8;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      EXPECT_EQ(is_ellipse(nodes[i]), i % 4 == 0);
      EXPECT_DOUBLE_EQ(nodes[i].width, 0.85 * cell_w);
      // Each shape is inset by 7.5% of its cell on each side, leaving 85%; for example, i = 15
      // sits in column 1 of row 1.
      EXPECT_NEAR(nodes[i].transform.x, -600 + (i % 14) * cell_w + 0.075 * cell_w, 1e-9);
      EXPECT_NEAR(nodes[i].transform.y, -340 + (i / 14) * cell_h + 0.075 * cell_h, 1e-9);
      EXPECT_FLOAT_EQ(fill_of(nodes[i]).a, 0.9f);
    }
    // The camera is refit to the grid, so its zoom moves away from 1.
    EXPECT_NE(e->editor().viewport.camera.zoom, 1.0);
  }
  // Tiny cells still give shapes of 2 units.
  auto e = TavroEngine::create(1440, 900, 1);
  // For 250000 nodes there are ceil(666.67) = 667 columns and 375 rows, so a cell is about 1.81
  // high and 85% of it is about 1.54, which is below the 2-unit floor.
  e->generate_benchmark(1, 1000000 / 4, 3);
  EXPECT_EQ(page_nodes(*e)[0].height, 2.0);
}

// Thirty nodes in groups of twelve give three chains under the root, each headed by a 200-wide
// frame at column g - 10 and row -10 on a 240-unit grid.
TEST(BenchmarkScenes, NestedHierarchyNestsGroupsOfTwelve) {
  auto e = TavroEngine::create(1440, 900, 1);
  e->generate_benchmark(2, 30, 5);
  const Document& doc = e->editor().doc();
  const Node& root = doc.node(doc.active_page().root);
  ASSERT_EQ(root.children.size(), 3u);  // 12, 12 and 6 nodes
  for (std::uint32_t g = 0; g < 3; ++g) {
    const Node& first = doc.node(root.children[g]);
    EXPECT_TRUE(std::holds_alternative<node_kind::Frame>(first.data.kind));
    EXPECT_EQ(first.data.width, 200);
    EXPECT_EQ(first.data.transform.x, (static_cast<double>(g % 20) - 10) * 240);
    EXPECT_EQ(first.data.transform.y, -10.0 * 240);
    EXPECT_EQ(first.subtree_size, g < 2 ? 12u : 6u);
    // A chain: each member holds the next.
    const Node* n = &first;
    // The walk follows single-child links down to the leaf, which must be a rectangle.
    while (!n->children.empty()) {
      ASSERT_EQ(n->children.size(), 1u);
      n = &doc.node(n->children[0]);
    }
    EXPECT_TRUE(std::holds_alternative<node_kind::Rectangle>(n->data.kind));
  }
}

TEST(BenchmarkScenes, StepsAnimateWithoutRecordingAnything) {
  auto e = TavroEngine::create(1440, 900, 1);
  e->generate_benchmark(3, 1200, 11);
  const auto before = page_nodes(*e);
  const std::uint64_t revision = e->editor().doc().revision;
  e->step_benchmark(3, 5);
  const auto after = page_nodes(*e);
  for (std::size_t i : {std::size_t{0}, std::size_t{999}}) {
    // Phase is 0.08 * tick + 0.1 * index, with an amplitude of 2; only the first 1000 nodes move,
    // so node 1000 stays put.
    const double p = 0.08 * 5 + 0.1 * static_cast<double>(i);
    EXPECT_NEAR(after[i].transform.x, before[i].transform.x + 2 * std::sin(p), 1e-9);
    EXPECT_NEAR(after[i].transform.y, before[i].transform.y + 2 * std::cos(p), 1e-9);
  }
  EXPECT_EQ(after[1000].transform.x, before[1000].transform.x);
  EXPECT_EQ(e->editor().doc().revision, revision);
  EXPECT_FALSE(e->can_undo());

  e->step_benchmark(4, 20);
  const Camera& camera = e->editor().viewport.camera;
  EXPECT_DOUBLE_EQ(camera.x, 2000 * std::sin(1.0));
  EXPECT_DOUBLE_EQ(camera.y, 2000 * std::cos(1.0));
  EXPECT_DOUBLE_EQ(camera.zoom, 0.5 + 0.4 * std::sin(0.7));

  // Selection stress picks what lies under a point drawn from the stored
  // generator (the seed xor 0xA5A55A5A).
  auto s = TavroEngine::create(1440, 900, 1);
  s->generate_benchmark(5, 5000, 2);
  // The local copy of the stored generator draws two fractions per tick, so it matches the engine
  // only while steps run from tick 0 without gaps.
  std::uint64_t g = 2 ^ 0xA5A55A5Aull;
  for (std::uint32_t tick = 0; tick < 20; ++tick) {
    s->step_benchmark(5, tick);
    const double px = -1000 + 2000 * fraction(g);
    const double py = -1000 + 2000 * fraction(g);
    const Document& doc = s->editor().doc();
    const std::uint32_t hit = app::hit_test_point(doc, doc.active_page(), px, py, false, {});
    const auto& selection = s->editor().session.selection();
    // A miss must leave the selection empty; otherwise exactly the hit node is selected.
    if (hit == kNoSlot) {
      EXPECT_TRUE(selection.empty());
    } else {
      EXPECT_EQ(selection, std::vector<StableId>{doc.node(hit).data.stable_id});
    }
  }
}

TEST(BenchmarkScenes, CpuBenchmarkLeavesTheOpenDocumentAlone) {
  auto e = TavroEngine::create(1440, 900, 1);
  add_rect(*e, "Mine");
  const auto before = page_nodes(*e);
  const std::uint64_t revision = e->editor().doc().revision;
  // The benchmark works apart from the open document, whose revision and nodes must be unchanged
  // afterwards.
  const auto d = parse_json(e->run_wasm_cpu_benchmark(2000));
  EXPECT_EQ(keys_of(d),
            "nodeCount,genMs,queryMs,hitTestMs,undoMs,redoMs,saveRawMs,saveLz4Ms,loadLz4Ms,rawBytes,lz4Bytes,"
            "wasmMemoryBytes");
  EXPECT_EQ(d["nodeCount"].GetUint(), 2000u);
  // The LZ4 save must be non-empty and smaller than the raw save.
  EXPECT_GT(d["rawBytes"].GetUint64(), d["lz4Bytes"].GetUint64());
  EXPECT_GT(d["lz4Bytes"].GetUint64(), 0u);
  EXPECT_EQ(e->editor().doc().revision, revision);
  EXPECT_EQ(page_nodes(*e), before);
}

}  // namespace
}  // namespace tavro
