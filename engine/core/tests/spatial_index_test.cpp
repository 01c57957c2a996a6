/*
 * Tests SpatialIndex, which maps uint32 slots to rectangles and answers point and rectangle
 * queries. A fixed table of boundary cases runs against both a bulk-built and an insert-built
 * index. Lifecycle tests cover updates, removals and non-finite bounds, and stress tests cover
 * sorted insertion, huge coordinates and identical boxes. A seeded random run is checked step by
 * step against the brute-force Model. The query helpers sort their results, so comparisons don't
 * depend on the order the index reports slots, and validate() is asserted before answers are
 * trusted.
 */
#include "tavro/core/spatial_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>

namespace tavro {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The vector starts empty, so it holds only this query's slots, and sorting lets it match an
// expected list written in ascending order.
std::vector<std::uint32_t> at_point(const SpatialIndex& index, double x, double y) {
  std::vector<std::uint32_t> out;
  index.query_point(x, y, out);
  return sorted(out);
}

std::vector<std::uint32_t> in_rect(const SpatialIndex& index, const Rect& r) {
  std::vector<std::uint32_t> out;
  index.query_rect(r, out);
  return sorted(out);
}

// ------------------------------------------------------------ query table

// A small fixed page: two boxes sharing an edge, a zero-size box, a
// zero-width line, a box given with its corners swapped, and two entries
// whose bounds are not finite.
std::vector<SpatialIndex::Entry> fixture_entries() {
  // Slots 8 and 9 have a NaN and an infinite bound, so they never appear in any answer;
  // RectCoveringAll therefore yields just 1, 2, 3, 4 and 7.
  return {
      {1, {0, 0, 10, 10}},   {2, {10, 0, 20, 10}}, {3, {5, 5, 5, 5}},    {4, {30, 0, 30, 40}},
      {7, {60, 60, 50, 50}}, {8, {kNaN, 0, 1, 1}}, {9, {0, 0, kInf, 1}},
  };
}

// One row of the table; want is listed in ascending order because the helpers sort what the index
// returns.
struct QueryCase {
  std::string name;
  bool point;
  Rect q;  // a point query uses (min_x, min_y)
  std::vector<std::uint32_t> want;
};

class SpatialIndexQueries : public ::testing::TestWithParam<QueryCase> {};

TEST_P(SpatialIndexQueries, AnswersTheTable) {
  const QueryCase& c = GetParam();
  // Each case runs on a bulk-built and an insert-built index, so both construction paths must give
  // the same answer.
  for (const bool bulk : {true, false}) {
    SpatialIndex index;
    const auto entries = fixture_entries();
    if (bulk) {
      index.build(entries);
    } else {
      for (const auto& [slot, r] : entries) index.insert(slot, r);
    }
    ASSERT_TRUE(index.validate());
    const auto got = c.point ? at_point(index, c.q.min_x, c.q.min_y) : in_rect(index, c.q);
    EXPECT_EQ(got, c.want) << (bulk ? "built" : "inserted");
  }
}

// A box counts as hit when it is touched, edges included. The point (10, 5) lies on the edge
// shared by boxes 1 and 2 and returns both, while nextafter(20.0, 21.0), the next double above 20,
// is already past box 2. Box 7 is stored with swapped corners yet answers as 50..60.
// InfinitePoint's x falls within slot 9's x range, but slot 9 is non-finite, so the answer is
// empty.
INSTANTIATE_TEST_SUITE_P(
    Table, SpatialIndexQueries,
    ::testing::Values(QueryCase{"PointInside", true, {2, 3, 0, 0}, {1}},
                      QueryCase{"PointOnCorner", true, {0, 0, 0, 0}, {1}},
                      QueryCase{"PointOnSharedEdge", true, {10, 5, 0, 0}, {1, 2}},
                      QueryCase{"PointJustPastEdge", true, {std::nextafter(20.0, 21.0), 5, 0, 0}, {}},
                      QueryCase{"PointOnZeroSizeBox", true, {5, 5, 0, 0}, {1, 3}},
                      QueryCase{"PointOnZeroWidthLine", true, {30, 40, 0, 0}, {4}},
                      QueryCase{"PointInSwappedBox", true, {55, 55, 0, 0}, {7}},
                      QueryCase{"PointInEmptySpace", true, {40, 40, 0, 0}, {}},
                      QueryCase{"NaNPoint", true, {kNaN, 5, 0, 0}, {}},
                      QueryCase{"InfinitePoint", true, {kInf, 0.5, 0, 0}, {}},
                      QueryCase{"RectTouchingEdge", false, {20, 10, 25, 12}, {2}},
                      QueryCase{"RectJustShort", false, {20.0001, 10, 25, 12}, {}},
                      QueryCase{"ZeroSizeRectOnZeroSizeBox", false, {5, 5, 5, 5}, {1, 3}},
                      QueryCase{"ZeroSizeRectBesideIt", false, {5, 5.5, 5, 5.5}, {1}},
                      QueryCase{"RectCrossingLine", false, {25, 20, 35, 21}, {4}},
                      QueryCase{"SwappedQueryRect", false, {35, 21, 25, 20}, {4}},
                      QueryCase{"RectCoveringAll", false, {-1, -1, 100, 100}, {1, 2, 3, 4, 7}},
                      QueryCase{"InfiniteRect", false, {-kInf, -kInf, kInf, kInf}, {1, 2, 3, 4, 7}},
                      QueryCase{"RectWithNaN", false, {0, 0, kNaN, 10}, {}},
                      QueryCase{"RectInEmptySpace", false, {31, 41, 49, 49}, {}}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

// ------------------------------------------------------------ lifecycle

TEST(SpatialIndex, EmptyIndexAnswersNothing) {
  SpatialIndex index;
  EXPECT_TRUE(at_point(index, 0, 0).empty());
  EXPECT_TRUE(in_rect(index, {-kInf, -kInf, kInf, kInf}).empty());
  EXPECT_FALSE(index.total_bounds().has_value());
  EXPECT_EQ(index.size(), 0u);
  EXPECT_FALSE(index.contains(0));
  index.remove(12);  // absent: nothing happens
  index.build({});
  EXPECT_EQ(index.depth(), 0u);
  EXPECT_TRUE(index.validate());
}

TEST(SpatialIndex, NonFiniteEntryIsKeptAsideUntilItBecomesFinite) {
  SpatialIndex index;
  index.insert(5, {0, 0, 10, 10});
  // update on an absent slot adds it. With a NaN bound the slot counts toward size and contains,
  // but it is left out of every query.
  index.update(3, {kNaN, 0, 1, 1});
  EXPECT_TRUE(index.contains(3));
  EXPECT_EQ(index.size(), 2u);
  EXPECT_EQ(in_rect(index, {-kInf, -kInf, kInf, kInf}), std::vector<std::uint32_t>{5});

  index.update(3, {2, 2, 4, 4});
  EXPECT_EQ(at_point(index, 3, 3), (std::vector<std::uint32_t>{3, 5}));

  index.update(5, {0, 0, -kInf, 10});  // a tree entry turning non-finite
  EXPECT_EQ(at_point(index, 3, 3), std::vector<std::uint32_t>{3});
  EXPECT_EQ(index.size(), 2u);
  // Slot 5 no longer counts toward the bounds, so max_x comes from slot 3's box spanning 2..4.
  ASSERT_TRUE(index.total_bounds().has_value());
  EXPECT_EQ(index.total_bounds()->max_x, 4);

  index.remove(5);
  EXPECT_FALSE(index.contains(5));
  EXPECT_EQ(index.size(), 1u);
  EXPECT_TRUE(index.validate());
}

TEST(SpatialIndex, BuildKeepsTheLastEntryOfARepeatedSlot) {
  SpatialIndex index;
  const std::vector<SpatialIndex::Entry> entries = {
      {4, {0, 0, 1, 1}}, {4, {kNaN, 0, 0, 0}}, {6, {kNaN, 0, 0, 0}}, {6, {5, 5, 6, 6}}};
  index.build(entries);
  EXPECT_EQ(index.size(), 2u);
  EXPECT_TRUE(in_rect(index, {0, 0, 1, 1}).empty());  // slot 4 ended non-finite
  EXPECT_EQ(at_point(index, 5.5, 5.5), std::vector<std::uint32_t>{6});
  EXPECT_TRUE(index.validate());
}

TEST(SpatialIndex, TotalBoundsFollowsTheExtremeEntries) {
  SpatialIndex index;
  // Entry i spans x from 10i to 10i+5 and y from -10i to -10i+5, so slot 99 sets max_x 995 and
  // min_y -990.
  for (std::uint32_t i = 0; i < 100; ++i) {
    const double x = i * 10.0;
    index.insert(i, {x, -x, x + 5, -x + 5});
  }
  ASSERT_TRUE(index.total_bounds().has_value());
  EXPECT_EQ(index.total_bounds()->max_x, 995);
  EXPECT_EQ(index.total_bounds()->min_y, -990);
  index.remove(99);
  index.update(0, {3, 1, 4, 2});
  // With slot 99 gone, slot 98 is the extreme: max_x 985 and min_y -980. Slot 0, moved to 3..4 by
  // 1..2, sets min_x 3 and max_y 2, which is above slot 1's -5.
  const Rect b = *index.total_bounds();
  EXPECT_EQ(b.min_x, 3);
  EXPECT_EQ(b.max_x, 985);
  EXPECT_EQ(b.min_y, -980);
  EXPECT_EQ(b.max_y, 2);
}

// Entries arriving in sorted order along a line are the worst case for
// insertion without rebalancing: the tree would become a chain.
TEST(SpatialIndex, StaysShallowUnderSortedInsertion) {
  SpatialIndex index;
  constexpr std::uint32_t n = 100000;
  for (std::uint32_t i = 0; i < n; ++i) index.insert(i, {i * 1.0, 0, i + 0.5, 1});
  ASSERT_TRUE(index.validate());
  // For n = 100000, log2(n) is about 16.6, so the depth must stay at or below about 26.
  EXPECT_LE(static_cast<double>(index.depth()), 1.45 * std::log2(n) + 2);
  EXPECT_EQ(at_point(index, 50000.25, 0.5), std::vector<std::uint32_t>{50000});
}

TEST(SpatialIndex, BuiltIndexCostsAtMost64BytesPerEntry) {
  std::vector<SpatialIndex::Entry> entries;
  // The fixed seed keeps the data the same on each run; 200000 entries allow 12,800,000 bytes.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> pos(0, 10000), size(1, 50);
  for (std::uint32_t i = 0; i < 200000; ++i) {
    const double x = pos(rng), y = pos(rng);
    entries.push_back({i, {x, y, x + size(rng), y + size(rng)}});
  }
  SpatialIndex index;
  index.build(entries);
  EXPECT_LE(index.memory_bytes(), 64 * entries.size());
}

// Builds the same entries in bulk and one at a time.
std::vector<SpatialIndex> both_ways(const std::vector<SpatialIndex::Entry>& entries) {
  // out[0] is bulk-built and out[1] is built by single inserts, so callers check both paths on the
  // same data.
  std::vector<SpatialIndex> out(2);
  out[0].build(entries);
  for (const auto& [slot, r] : entries) out[1].insert(slot, r);
  return out;
}

// Sizes near the largest double overflow the centres, the insertion and the
// split costs; the structure must stay correct all the same.
TEST(SpatialIndex, HugeCoordinatesKeepAnswersRight) {
  constexpr double big = 1.7e308;
  std::vector<SpatialIndex::Entry> entries;
  std::vector<std::uint32_t> all, want;
  for (std::uint32_t i = 0; i < 600; ++i) {
    // Every third entry starts at -big and every even one ends at big, so some boxes span -big to
    // big, a width that overflows to infinity.
    const double a = (i % 3 == 0) ? -big : static_cast<double>(i);
    const double b = (i % 2 == 0) ? big : static_cast<double>(i) + 1;
    entries.push_back({i, {a, a, b, b}});
    all.push_back(i);
    if (i % 3 == 0) want.push_back(i);  // only these start left of 0.5
  }
  for (const SpatialIndex& index : both_ways(entries)) {
    ASSERT_TRUE(index.validate());
    EXPECT_EQ(in_rect(index, {-kInf, -kInf, kInf, kInf}), all);
    EXPECT_EQ(at_point(index, 0.5, 0.5), want);
  }
}

// Identical boxes give the build no axis to split along.
TEST(SpatialIndex, IdenticalBoxesAreAllFound) {
  std::vector<SpatialIndex::Entry> entries;
  std::vector<std::uint32_t> all;
  for (std::uint32_t i = 0; i < 5000; ++i) {
    // Slots are multiples of 3, so they don't form the contiguous range 0..n-1.
    entries.push_back({i * 3, {1, 2, 3, 4}});
    all.push_back(i * 3);
  }
  for (const SpatialIndex& index : both_ways(entries)) {
    ASSERT_TRUE(index.validate());
    // (3, 4) is the shared top-right corner, so every box contains it; 4.5 lies just above all of
    // them.
    EXPECT_EQ(at_point(index, 3, 4), all);
    EXPECT_TRUE(at_point(index, 3, 4.5).empty());
  }
}

// ------------------------------------------------------------ random model

struct Model {
  std::map<std::uint32_t, Rect> entries;  // normalised; may be non-finite

  // Swaps reversed corners so that min <= max on each axis; a NaN fails both comparisons and stays
  // where it is.
  static Rect normalised(Rect r) {
    if (r.min_x > r.max_x) std::swap(r.min_x, r.max_x);
    if (r.min_y > r.max_y) std::swap(r.min_y, r.max_y);
    return r;
  }
  // Reports every finite entry whose closed box holds the point. A NaN coordinate fails every
  // comparison and so matches nothing, and results come out sorted because std::map iterates in
  // slot order.
  std::vector<std::uint32_t> at_point(double x, double y) const {
    std::vector<std::uint32_t> out;
    for (const auto& [s, r] : entries)
      if (r.is_finite() && r.min_x <= x && x <= r.max_x && r.min_y <= y && y <= r.max_y) out.push_back(s);
    return out;
  }
  std::vector<std::uint32_t> in_rect(Rect q) const {
    std::vector<std::uint32_t> out;
    // A NaN anywhere in the query yields no slots, the same as RectWithNaN in the table.
    if (std::isnan(q.min_x) || std::isnan(q.min_y) || std::isnan(q.max_x) || std::isnan(q.max_y)) return out;
    q = normalised(q);
    for (const auto& [s, r] : entries)
      if (r.is_finite() && r.min_x <= q.max_x && q.min_x <= r.max_x && r.min_y <= q.max_y && q.min_y <= r.max_y)
        out.push_back(s);
    return out;
  }
  // Union of the finite entries only; it stays an empty optional when none is finite, the same as
  // total_bounds() for an index without finite entries.
  std::optional<Rect> total() const {
    std::optional<Rect> t;
    for (const auto& [s, r] : entries) {
      if (!r.is_finite()) continue;
      if (t) t->unite(r);
      else t = r;
    }
    return t;
  }
};

struct RandomCase {
  std::uint64_t seed;
  int steps;
  int initial;       // entries bulk-built first
  double clustered;  // share of entries placed in one small area
};

class SpatialIndexRandom : public ::testing::TestWithParam<RandomCase> {};

// Coordinates lie on a coarse grid so that boxes, points and query edges
// coincide often; sizes include zero; a few bounds are not finite.
TEST_P(SpatialIndexRandom, AgreesWithABruteForceScan) {
  const RandomCase c = GetParam();
  std::mt19937_64 rng(c.seed);
  auto coin = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  // Returns an integer from 0 to n-1 as a double; callers halve it, so coordinates fall on a 0.5
  // grid.
  auto grid = [&](int n) { return static_cast<double>(rng() % static_cast<std::uint64_t>(n)); };
  auto random_box = [&]() -> Rect {
    // Clustered boxes start within 0..9.5 on each axis and the rest within 0..199.5; width and
    // height run 0..5.5.
    const double span = coin(c.clustered) ? 20 : 400;
    const double x = grid(static_cast<int>(span)) * 0.5, y = grid(static_cast<int>(span)) * 0.5;
    Rect r{x, y, x + grid(12) * 0.5, y + grid(12) * 0.5};
    if (coin(0.1)) r.max_x = r.min_x;  // zero width
    if (coin(0.1)) std::swap(r.min_y, r.max_y);
    if (coin(0.04)) {
      const double bad[] = {kNaN, kInf, -kInf};
      double* fields[] = {&r.min_x, &r.min_y, &r.max_x, &r.max_y};
      *fields[rng() % 4] = bad[rng() % 3];
    }
    return r;
  };
  // Most slots fall in 0..2999, so updates often hit an existing slot.
  auto random_slot = [&]() -> std::uint32_t {
    if (coin(0.02)) return 100000 + static_cast<std::uint32_t>(rng() % 300000);  // sparse
    return static_cast<std::uint32_t>(rng() % 3000);
  };

  SpatialIndex index;
  Model model;
  {
    std::vector<SpatialIndex::Entry> init;
    for (int i = 0; i < c.initial; ++i) init.push_back({random_slot(), random_box()});
    index.build(init);
    // A later repeat of a slot overwrites the earlier one in the map, matching the build rule that
    // the last entry for a slot wins.
    for (const auto& [s, r] : init) model.entries[s] = Model::normalised(r);
  }
  // Needs a non-empty model; the step loop only reaches the branches that call it when entries
  // exist.
  auto pick_present = [&]() -> std::uint32_t {
    auto it = model.entries.begin();
    std::advance(it, static_cast<long>(rng() % model.entries.size()));
    return it->first;
  };

  for (int step = 0; step < c.steps; ++step) {
    // op splits the steps: about 35% updates, 25% small moves, 25% removals, 0.1% each for rebuild
    // and fresh build, and the rest point and rectangle queries.
    const double op = std::uniform_real_distribution<double>(0, 1)(rng);
    if (op < 0.35 || model.entries.empty()) {
      const std::uint32_t s = random_slot();
      const Rect r = random_box();
      index.update(s, r);
      model.entries[s] = Model::normalised(r);
    } else if (op < 0.60) {  // a drag: a small move of an existing entry
      const std::uint32_t s = pick_present();
      Rect r = model.entries[s];
      // Adding offsets to a NaN or infinite bound would leave it non-finite, so such an entry gets
      // a fresh box before it moves; dx and dy lie in -2..2 in steps of 0.5.
      if (!r.is_finite()) r = random_box();
      const double dx = grid(9) * 0.5 - 2, dy = grid(9) * 0.5 - 2;
      r = {r.min_x + dx, r.min_y + dy, r.max_x + dx, r.max_y + dy};
      index.update(s, r);
      model.entries[s] = Model::normalised(r);
    } else if (op < 0.85) {
      // One removal in ten names a random slot that may be absent, and removing it must leave the
      // index unchanged.
      const std::uint32_t s = coin(0.9) ? pick_present() : random_slot();
      index.remove(s);
      model.entries.erase(s);
    } else if (op < 0.851) {
      index.rebuild();
    } else if (op < 0.852) {
      std::vector<SpatialIndex::Entry> all(model.entries.begin(), model.entries.end());
      std::shuffle(all.begin(), all.end(), rng);
      index.build(all);
    } else if (op < 0.93) {
      // Points range over -5..204.5, a little beyond where boxes lie, so misses are tested too.
      const double x = grid(420) * 0.5 - 5, y = grid(420) * 0.5 - 5;
      ASSERT_EQ(at_point(index, x, y), model.at_point(x, y)) << "step " << step;
    } else {
      Rect q = random_box();
      // Four queries in five keep random_box's corner but get an ordered width and height of
      // 0..29.5. The rest keep the random box with its swaps and non-finite bounds.
      if (!coin(0.2)) {
        const double w = grid(60) * 0.5, h = grid(60) * 0.5;
        q.max_x = q.min_x + w;
        q.max_y = q.min_y + h;
      }
      ASSERT_EQ(in_rect(index, q), model.in_rect(q)) << "step " << step;
    }
    ASSERT_EQ(index.size(), model.entries.size()) << "step " << step;
    if (step % 40 == 0 || step == c.steps - 1) {
      ASSERT_TRUE(index.validate()) << "step " << step;
      const auto want = model.total();
      const auto got = index.total_bounds();
      ASSERT_EQ(got.has_value(), want.has_value());
      if (want) {
        EXPECT_EQ(got->min_x, want->min_x);
        EXPECT_EQ(got->min_y, want->min_y);
        EXPECT_EQ(got->max_x, want->max_x);
        EXPECT_EQ(got->max_y, want->max_y);
      }
      for (int k = 0; k < 20; ++k) {
        const std::uint32_t s = random_slot();
        ASSERT_EQ(index.contains(s), model.entries.count(s) == 1);
      }
    }
  }
}

// Seed 1 starts empty and grows only through updates. Seeds 2 to 4 bulk-build first, with a
// growing share of entries clustered in the small area, up to all of them for seed 4.
INSTANTIATE_TEST_SUITE_P(Seeds, SpatialIndexRandom,
                         ::testing::Values(RandomCase{1, 40000, 0, 0.0}, RandomCase{2, 40000, 2000, 0.0},
                                           RandomCase{3, 40000, 500, 0.7}, RandomCase{4, 20000, 3000, 1.0}),
                         [](const ::testing::TestParamInfo<RandomCase>& info) {
                           return "Seed" + std::to_string(info.param.seed);
                         });

// Removing most of a large tree goes through leaf merges and the automatic
// rebuild; the answers must stay right throughout.
TEST(SpatialIndex, SurvivesRemovingMostEntries) {
  std::mt19937_64 rng(11);
  std::vector<SpatialIndex::Entry> entries;
  for (std::uint32_t i = 0; i < 20000; ++i) {
    const double x = static_cast<double>(rng() % 2000), y = static_cast<double>(rng() % 2000);
    entries.push_back({i, {x, y, x + 3, y + 3}});
  }
  SpatialIndex index;
  index.build(entries);
  Model model;
  for (const auto& [s, r] : entries) model.entries[s] = r;
  std::shuffle(entries.begin(), entries.end(), rng);
  // Removes 19900 of the 20000 entries in random order, leaving 100, and checks a fixed query
  // every 1000 removals.
  for (std::size_t i = 0; i < 19900; ++i) {
    index.remove(entries[i].first);
    model.entries.erase(entries[i].first);
    if (i % 1000 == 0) {
      ASSERT_TRUE(index.validate()) << i;
      const Rect q{500, 500, 900, 700};
      ASSERT_EQ(in_rect(index, q), model.in_rect(q)) << i;
    }
  }
  ASSERT_TRUE(index.validate());
  EXPECT_EQ(in_rect(index, {-1, -1, 3000, 3000}), model.in_rect({-1, -1, 3000, 3000}));
}

}  // namespace
}  // namespace tavro
