// libFuzzer target of the vector operations: the input builds up to three
// vector networks (vertices, segments with tangents, regions of loops) and a
// stroke; each network's fill paths are combined by all four boolean
// operations, and its stroke paths are outlined.
//
// Input layout, read front to back (missing bytes read as zero):
//   byte 0       scale of the coordinates (a power of two from 1/64 to 2^20)
//   byte 1       how many networks (1 to 3)
//   per network: vertex count (0 to 31), segment count (0 to 63), loop count
//                (0 to 7), fill rule; then each vertex (two int16 coordinates,
//                of which -32768 stands for NaN, and 32767 for a coordinate
//                beyond the engine's range), each segment (start, end, two
//                tangents of int8 pairs), each loop (length, segment ids)
//   then         the stroke: width, cap, join, alignment, miter limit, dash
//                count (0 to 5) and dashes, dash offset
//
// A result must be an error the engine names, or paths whose every
// coordinate is finite; the networks made from results are filled again.
// Curves are flattened at 0.05 units times the scale when it is above 1, as
// the editor flattens at a tolerance that follows the zoom: the work stays
// within the fuzzer's time limit under the address sanitizer (the largest
// work the engine accepts, a million points, takes seconds there).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavro/vector/boolean.h"
#include "tavro/vector/path.h"
#include "tavro/vector/stroke.h"

namespace {

using namespace tavro;
using namespace tavro::vector;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::int16_t int16() { return static_cast<std::int16_t>(byte() | byte() << 8); }
  std::int8_t int8() { return static_cast<std::int8_t>(byte()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_, at_ = 0;
};

double coordinate(std::int16_t v, double scale) {
  if (v == -32768) return std::nan("");
  if (v == 32767) return 1e15;
  return v * scale;
}

NodeSnapshotData network(Reader& in, double scale) {
  VectorData v;
  const int vertices = in.byte() % 32, segments = in.byte() % 64, loops = in.byte() % 8;
  v.fill_rule = in.byte() % 2 ? FillRule::EvenOdd : FillRule::NonZero;
  for (int i = 0; i < vertices; ++i) {
    const double x = coordinate(in.int16(), scale), y = coordinate(in.int16(), scale);
    v.vertices.push_back({.id = static_cast<std::uint32_t>(i), .x = x, .y = y});
  }
  for (int i = 0; i < segments; ++i) {
    VectorSegment s{.id = static_cast<std::uint32_t>(i)};
    // Ids past the vertex count name missing vertices.
    s.start = in.byte() % 40;
    s.end = in.byte() % 40;
    s.tangent_start = {in.int8() * scale, in.int8() * scale};
    s.tangent_end = {in.int8() * scale, in.int8() * scale};
    v.segments.push_back(s);
  }
  VectorRegion region;
  region.fill_rule = v.fill_rule;
  for (int i = 0; i < loops; ++i) {
    std::vector<std::uint32_t>& loop = region.loops.emplace_back();
    const int n = in.byte() % 16;
    for (int k = 0; k < n; ++k) loop.push_back(in.byte() % 70);
  }
  if (!region.loops.empty()) v.regions.push_back(std::move(region));
  node_kind::Vector kind;
  *kind.data = std::move(v);
  NodeSnapshotData node;
  node.kind = std::move(kind);
  node.width = node.height = 100;
  return node;
}

void check(const BooleanResult& r) {
  if (!r.ok()) {
    static const std::string known[] = {"coordinates out of range", "paths too complex", "polygon clipping failed",
                                        "dash pattern too fine"};
    for (const std::string& k : known)
      if (r.error == k) return;
    std::abort();
  }
  for (const Path& p : r.paths.paths)
    for (const Cubic& c : p.segs)
      for (const Pt& q : {c.p0, c.c1, c.c2, c.p3})
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) std::abort();
  // The result as a network, filled again.
  NodeSnapshotData node;
  node_kind::Vector kind;
  *kind.data = to_vector_data(r.paths);
  node.kind = std::move(kind);
  (void)node_fill_paths(node);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const double scale = std::ldexp(1.0, static_cast<int>(in.byte() % 27) - 6);
  const int count = 1 + in.byte() % 3;
  std::vector<NodeSnapshotData> nodes;
  for (int i = 0; i < count; ++i) nodes.push_back(network(in, scale));

  std::vector<float> dashes;
  geometry::StrokeParams stroke;
  stroke.width = in.byte() * scale / 8;
  stroke.cap = static_cast<StrokeCap>(in.byte() % 3);
  stroke.join = static_cast<StrokeJoin>(in.byte() % 3);
  stroke.align = static_cast<StrokeAlign>(in.byte() % 3);
  stroke.miter_limit = in.byte() / 16.0;
  const int dash_count = in.byte() % 6;
  for (int i = 0; i < dash_count; ++i) dashes.push_back(static_cast<float>(in.byte() * scale / 4));
  stroke.dashes = &dashes;
  stroke.dash_offset = in.int8() * scale;

  const double tolerance = 0.05 * std::max(1.0, scale);
  std::vector<PathSet> operands;
  for (const NodeSnapshotData& node : nodes) operands.push_back(node_fill_paths(node));
  for (BooleanOperation op :
       {BooleanOperation::Union, BooleanOperation::Subtract, BooleanOperation::Intersect, BooleanOperation::Exclude})
    check(boolean_paths(operands, op, tolerance));
  for (const NodeSnapshotData& node : nodes) check(outline_stroke(node_stroke_paths(node), stroke, tolerance));
  return 0;
}
