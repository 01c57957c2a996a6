#include "tavro/core/stable_index.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace tavro {
namespace {

// Random inserts and erases against a plain map, with ids chosen so that
// many share a home bucket and probe chains wrap around the table's end.
TEST(StableIndex, AgreesWithAMapUnderRandomInsertsAndErases) {
  std::vector<Id128> keys(5000, 0);  // slot -> id
  struct KeyOf {
    const std::vector<Id128>* keys;
    Id128 operator()(std::uint32_t s) const { return (*keys)[s]; }
  };
  StableIndex<KeyOf> index(KeyOf{&keys});
  std::unordered_map<std::uint64_t, std::uint32_t> model;
  std::mt19937_64 rng(3);
  std::vector<std::uint32_t> free;
  for (std::uint32_t s = 0; s < keys.size(); ++s) free.push_back(s);
  for (int step = 0; step < 60000; ++step) {
    if (!free.empty() && (rng() % 3 != 0 || model.empty())) {
      const std::uint32_t slot = free.back();
      free.pop_back();
      Id128 id;
      do id = make_id128(rng() % 4, rng() % 20000 + 1);
      while (model.count(static_cast<std::uint64_t>(id_high(id) * 100000 + id_low(id))));
      keys[slot] = id;
      index.insert(id, slot);
      model[id_high(id) * 100000 + id_low(id)] = slot;
    } else {
      auto it = model.begin();
      std::advance(it, static_cast<long>(rng() % model.size()));
      const std::uint32_t slot = it->second;
      index.erase(keys[slot]);
      model.erase(it);
      free.push_back(slot);
    }
    if (step % 997 == 0) {
      ASSERT_EQ(index.size(), model.size());
      for (const auto& [k, slot] : model) ASSERT_EQ(index.find(keys[slot], 999999), slot);
      ASSERT_EQ(index.find(make_id128(9, 9), 999999), 999999u);
    }
  }
}

}  // namespace
}  // namespace tavro
