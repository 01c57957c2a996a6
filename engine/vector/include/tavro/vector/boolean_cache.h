// The shapes boolean nodes draw and are hit by: their visible children's
// filled shapes combined in child order by the node's operation, kept per
// node and computed again only when an operand changed.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "tavro/core/document.h"
#include "tavro/geometry/outline.h"
#include "tavro/vector/boolean.h"

namespace tavro::vector {

class BooleanCache {
 public:
  struct Result {
    std::uint64_t key = 0;  // of the operands it was made from
    PathSet paths;          // in the boolean node's local coordinates
    // The paths as a network whose geometry revision is new with every
    // result, for the renderer's tessellation cache.
    VectorData network;
    geometry::Contours outline;  // flattened, for hit tests
    std::string error;           // why there is no result
  };

  // The result of the boolean node at `slot` (an empty one for other
  // kinds). Operands are the node's visible children in child order, each
  // mapped into the node's coordinates; nested boolean nodes take part with
  // their own results.
  const Result& get(const Document& doc, std::uint32_t slot);
  void clear() { results_.clear(); }
  std::size_t size() const { return results_.size(); }

 private:
  struct IdHash {
    std::size_t operator()(Id128 id) const {
      return static_cast<std::size_t>(static_cast<std::uint64_t>(id) ^ static_cast<std::uint64_t>(id >> 64));
    }
  };
  std::unordered_map<Id128, Result, IdHash> results_;
  std::uint64_t revision_ = 0;
  Result empty_;
};

}  // namespace tavro::vector
