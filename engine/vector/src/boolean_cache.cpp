/*
 * Computes and caches the result of a boolean-operation node. Each visible child becomes fill
 * paths, with nested boolean children computed recursively, and is mapped into the node's own
 * frame. The children are hashed together with the operation into a key. When the key matches the
 * entry stored under the node's stable id, that entry is returned. Otherwise the boolean is rerun,
 * and its paths, its vector network with a fresh revision and a flattened outline are stored.
 */
#include "tavro/vector/boolean_cache.h"

#include <cstring>
#include <vector>

#include "tavro/core/geometry.h"
#include "tavro/vector/path.h"

namespace tavro::vector {

namespace {

constexpr double kBooleanTolerance = 0.05;  // document units
constexpr double kOutlineTolerance = 0.25;  // for hit tests
constexpr std::uint32_t kMaxNesting = 64;   // boolean nodes inside boolean nodes

// FNV-1a over the operands' shapes as they enter the operation.
struct Fnv {
  std::uint64_t h = 1469598103934665603ull;
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  void add(double v) { bytes(&v, sizeof v); }
  void add(std::uint64_t v) { bytes(&v, sizeof v); }
};

void hash_paths(const PathSet& set, Fnv& f) {
  f.add(static_cast<std::uint64_t>(set.rule));
  for (const Path& p : set.paths) {
    f.add(static_cast<std::uint64_t>(p.segs.size() * 2 + (p.closed ? 1 : 0)));
    for (const Cubic& c : p.segs)
      for (const Pt& q : {c.p0, c.c1, c.c2, c.p3}) f.add(q.x), f.add(q.y);
  }
}

}  // namespace

const BooleanCache::Result& BooleanCache::get(const Document& doc, std::uint32_t slot) {
  // An explicit depth guard: documents are validated, but a deep chain of
  // nested boolean nodes must not exhaust the stack.
  struct Frame {
    const Document& doc;
    BooleanCache& cache;
    std::uint32_t depth = 0;
    const Result& compute(std::uint32_t s) {
      const Node& node = doc.node(s);
      const auto* op = std::get_if<node_kind::BooleanOp>(&node.data.kind);
      // A slot that is not a boolean node, or nesting beyond kMaxNesting levels below the first
      // call, yields the shared empty_ result, which contributes no paths as an operand.
      if (!op || depth > kMaxNesting) return cache.empty_;
      const Affine to_local = doc.world_matrix(s).inverse();
      std::vector<PathSet> operands;
      Fnv key;
      key.add(static_cast<std::uint64_t>(op->data->operation));
      for (std::uint32_t c : node.children) {
        const Node& child = doc.node(c);
        if (!child.data.visible) continue;
        PathSet paths;
        if (std::holds_alternative<node_kind::BooleanOp>(child.data.kind)) {
          ++depth;
          // A nested result is already in that child's local frame, so the same child-to-parent
          // mapping below applies to it as to a leaf child.
          paths = compute(c).paths;
          --depth;
        } else {
          paths = node_fill_paths(child.data);
        }
        transform(paths, to_local * doc.world_matrix(c));
        hash_paths(paths, key);
        operands.push_back(std::move(paths));
      }
      Result& r = cache.results_[node.data.stable_id];
      // An entry whose network revision is still 0 counts as never computed. On a hit the operands
      // have still been gathered and hashed; only the boolean, the network and the outline are
      // skipped.
      if (r.key == key.h && r.network.geometry_revision != 0) return r;
      r.key = key.h;
      BooleanResult made = boolean_paths(operands, op->data->operation, kBooleanTolerance);
      r.error = std::move(made.error);
      r.paths = std::move(made.paths);
      r.network = to_vector_data(r.paths);
      r.network.geometry_revision = ++cache.revision_;
      flatten(r.paths, kOutlineTolerance, r.outline);
      return r;
    }
  };
  Frame f{doc, *this};
  return f.compute(slot);
}

}  // namespace tavro::vector
