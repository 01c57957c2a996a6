// StableId -> node slot index for documents of millions of nodes.
//
// Open addressing with linear probing. An entry is 8 bytes: the node's slot
// and 32 bits of the id's hash; the id itself is read from the node store
// when fragments match, so the table costs a fraction of a node-based map.
#pragma once

#include <cstdint>
#include <vector>

#include "tavro/core/ids.h"
#include "tavro/core/memory.h"

namespace tavro {

inline std::uint64_t hash_id128(Id128 v) {
  std::uint64_t x = id_low(v) ^ (id_high(v) * 0x9E3779B97F4A7C15ull);
  x ^= x >> 32;
  x *= 0xD6E8FEB86659FD93ull;
  x ^= x >> 32;
  x *= 0xD6E8FEB86659FD93ull;
  x ^= x >> 32;
  return x;
}

// KeyOf: callable slot -> StableId of the node in that slot.
template <class KeyOf>
class StableIndex {
 public:
  explicit StableIndex(KeyOf key_of) : key_of_(key_of) {}

  std::size_t size() const { return size_; }

  std::uint32_t find(Id128 id, std::uint32_t none) const {
    if (size_ == 0) return none;
    const auto frag = static_cast<std::uint32_t>(hash_id128(id));
    for (std::size_t i = frag & mask_;; i = (i + 1) & mask_) {
      const std::uint64_t e = table_[i];
      if (e == 0) return none;
      if (static_cast<std::uint32_t>(e >> 32) == frag) {
        const auto slot = static_cast<std::uint32_t>(e) - 1;
        if (key_of_(slot) == id) return slot;
      }
    }
  }

  // Starts loading the table entry where `id` would be probed first, for a
  // find or insert shortly after (a large table misses the caches).
  void prefetch(Id128 id) const {
#if defined(__GNUC__) || defined(__clang__)
    if (!table_.empty()) __builtin_prefetch(&table_[static_cast<std::uint32_t>(hash_id128(id)) & mask_], 1);
#else
    (void)id;
#endif
  }

  // Inserts an id that is not present.
  void insert(Id128 id, std::uint32_t slot) {
    if ((size_ + 1) * 8 > table_.size() * 7) grow();
    const auto frag = static_cast<std::uint32_t>(hash_id128(id));
    std::size_t i = frag & mask_;
    while (table_[i] != 0) i = (i + 1) & mask_;
    table_[i] = (static_cast<std::uint64_t>(frag) << 32) | (static_cast<std::uint64_t>(slot) + 1);
    ++size_;
  }

  // Inserts an id unless it is present (one probe for both); false, and
  // nothing changes, when it is.
  bool insert_if_absent(Id128 id, std::uint32_t slot) {
    if ((size_ + 1) * 8 > table_.size() * 7) grow();
    const auto frag = static_cast<std::uint32_t>(hash_id128(id));
    std::size_t i = frag & mask_;
    for (;; i = (i + 1) & mask_) {
      const std::uint64_t e = table_[i];
      if (e == 0) break;
      if (static_cast<std::uint32_t>(e >> 32) == frag && key_of_(static_cast<std::uint32_t>(e) - 1) == id) return false;
    }
    table_[i] = (static_cast<std::uint64_t>(frag) << 32) | (static_cast<std::uint64_t>(slot) + 1);
    ++size_;
    return true;
  }

  void erase(Id128 id) {
    if (size_ == 0) return;
    const auto frag = static_cast<std::uint32_t>(hash_id128(id));
    std::size_t i = frag & mask_;
    for (;; i = (i + 1) & mask_) {
      const std::uint64_t e = table_[i];
      if (e == 0) return;
      if (static_cast<std::uint32_t>(e >> 32) == frag && key_of_(static_cast<std::uint32_t>(e) - 1) == id) break;
    }
    // Backward-shift deletion keeps every probe chain unbroken.
    std::size_t hole = i;
    for (std::size_t j = (hole + 1) & mask_;; j = (j + 1) & mask_) {
      const std::uint64_t e = table_[j];
      if (e == 0) break;
      const std::size_t home = static_cast<std::uint32_t>(e >> 32) & mask_;
      // Move e into the hole unless its home lies cyclically in (hole, j].
      const bool home_between = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
      if (!home_between) {
        table_[hole] = e;
        hole = j;
      }
    }
    table_[hole] = 0;
    --size_;
  }

  // Room for `n` ids in all, so that inserting up to that many does not
  // grow the table again.
  void reserve(std::size_t n) {
    std::size_t cap = table_.empty() ? 64 : table_.size();
    while (n * 8 > cap * 7) cap *= 2;
    if (cap > table_.size()) rehash(cap);
  }

  void clear() {
    table_.clear();
    mask_ = 0;
    size_ = 0;
  }

 private:
  void grow() { rehash(table_.empty() ? 64 : table_.size() * 2); }

  void rehash(std::size_t cap) {
    Table old;
    old.swap(table_);
    table_.assign(cap, 0);
    mask_ = cap - 1;
    for (std::uint64_t e : old) {
      if (e == 0) continue;
      std::size_t i = static_cast<std::uint32_t>(e >> 32) & mask_;
      while (table_[i] != 0) i = (i + 1) & mask_;
      table_[i] = e;
    }
  }

  // Natively on huge pages once large: lookups land at random in it.
  using Table = std::vector<std::uint64_t, LargeAllocator<std::uint64_t>>;

  KeyOf key_of_;
  Table table_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace tavro
