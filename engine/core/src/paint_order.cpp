#include "tavro/core/paint_order.h"

#include <algorithm>

namespace tavro {

bool paints_above(const Document& doc, std::uint32_t a, std::uint32_t b) {
  if (a == b) return false;
  return paints_above(doc, a, doc.depth(a), b, doc.depth(b));
}

bool paints_above(const Document& doc, std::uint32_t a, std::uint32_t depth_a, std::uint32_t b, std::uint32_t depth_b) {
  if (a == b) return false;
  // Lift the deeper node to the other's depth: meeting there, one is the
  // other's ancestor, and the descendant is drawn above.
  std::uint32_t x = a, y = b;
  for (std::uint32_t d = depth_a; d > depth_b; --d) x = doc.node(x).parent;
  for (std::uint32_t d = depth_b; d > depth_a; --d) y = doc.node(y).parent;
  if (x == y) return depth_a > depth_b;
  // Otherwise climb together to the children of the common ancestor.
  for (;;) {
    const std::uint32_t px = doc.node(x).parent, py = doc.node(y).parent;
    if (px == py || px == kNoSlot || py == kNoSlot) break;
    x = px;
    y = py;
  }
  return doc.node(x).index > doc.node(y).index;
}

void sort_paint_order(const Document& doc, std::vector<std::uint32_t>& slots) {
  if (slots.size() < 2) return;
  const std::uint32_t parent = doc.node(slots.front()).parent;
  const bool siblings = std::all_of(slots.begin(), slots.end(),
                                    [&](std::uint32_t s) { return doc.node(s).parent == parent; });
  if (siblings) {
    std::sort(slots.begin(), slots.end(),
              [&](std::uint32_t a, std::uint32_t b) { return doc.node(a).index < doc.node(b).index; });
    return;
  }
  std::sort(slots.begin(), slots.end(), [&](std::uint32_t a, std::uint32_t b) { return paints_above(doc, b, a); });
}

}  // namespace tavro
