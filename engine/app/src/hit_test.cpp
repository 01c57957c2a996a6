#include "tavro/app/hit_test.h"

#include <algorithm>
#include <cmath>

#include "tavro/geometry/shape.h"

namespace tavro::app {

bool is_pickable_kind(const NodeKind& kind) {
  if (const auto* f = std::get_if<node_kind::Frame>(&kind)) return f->fill.has_value();
  return !std::holds_alternative<node_kind::Root>(kind) && !std::holds_alternative<node_kind::Group>(kind);
}

namespace {

// The point in the node's local box coordinates; false when the world
// matrix cannot be inverted.
bool to_local(const Document& doc, std::uint32_t slot, double x, double y, double& lx, double& ly) {
  const Affine world = doc.world_matrix(slot);
  if (std::fabs(world.determinant()) <= 1e-12) return false;
  world.inverse().apply(x, y, lx, ly);
  return true;
}

// Kinds a click on their content selects as a whole: groups, and boolean
// nodes (their operands are what a click meets).
bool groups_content(const NodeKind& kind) {
  return std::holds_alternative<node_kind::Group>(kind) || std::holds_alternative<node_kind::BooleanOp>(kind);
}

// The outermost boolean node that is the node or holds it (at any depth),
// or kNoSlot.
std::uint32_t outermost_boolean(const Document& doc, std::uint32_t slot) {
  std::uint32_t found = kNoSlot;
  for (std::uint32_t p = slot; p != kNoSlot; p = doc.node(p).parent)
    if (std::holds_alternative<node_kind::BooleanOp>(doc.node(p).data.kind)) found = p;
  return found;
}

// Whether the boolean node's result holds the document point.
bool result_contains(const Document& doc, std::uint32_t slot, vector::BooleanCache& booleans, double x, double y) {
  double lx, ly;
  if (!to_local(doc, slot, x, y, lx, ly)) return false;
  const geometry::Contours& outline = booleans.get(doc, slot).outline;
  int winding = 0;
  for (std::size_t i = 0; i < outline.size(); ++i)
    if (outline.closed[i]) winding += geometry::winding(outline.contour(i), lx, ly);
  return winding != 0;
}

}  // namespace

bool shape_contains(const Document& doc, std::uint32_t slot, double x, double y) {
  double lx, ly;
  if (!to_local(doc, slot, x, y, lx, ly)) return false;
  // The node's own outline (a star's points, a rounded corner, a vector's
  // regions) and its stroke, not its bounding box.
  return geometry::shape_hit(doc.node(slot).data, lx, ly, 0.0);
}

bool inside_clipping_ancestors(const Document& doc, std::uint32_t slot, double x, double y) {
  for (std::uint32_t p = doc.node(slot).parent; p != kNoSlot; p = doc.node(p).parent) {
    const Node& n = doc.node(p);
    const auto* frame = std::get_if<node_kind::Frame>(&n.data.kind);
    if (!frame || !frame->clip_content) continue;
    double lx, ly;
    if (!to_local(doc, p, x, y, lx, ly)) return false;
    if (lx < 0 || ly < 0 || lx > n.data.width || ly > n.data.height) return false;
  }
  return true;
}

std::uint32_t hit_test_point(const Document& doc, const Page& page, double x, double y, bool direct,
                             const std::vector<StableId>& selection, vector::BooleanCache* booleans) {
  std::vector<std::uint32_t> candidates;
  doc.spatial_index(page).query_point(x, y, candidates);
  std::uint32_t best = kNoSlot;
  // Boolean nodes already asked, and their answers.
  std::vector<std::pair<std::uint32_t, bool>> results;
  const auto in_result = [&](std::uint32_t slot) {
    const std::uint32_t b = booleans ? outermost_boolean(doc, slot) : kNoSlot;
    if (b == kNoSlot) return true;
    for (const auto& [s, inside] : results)
      if (s == b) return inside;
    results.emplace_back(b, result_contains(doc, b, *booleans, x, y));
    return results.back().second;
  };
  for (std::uint32_t slot : candidates) {
    const Node& n = doc.node(slot);
    if (!n.data.visible || n.data.locked || !(n.data.opacity > 0) || !is_pickable_kind(n.data.kind)) continue;
    // Hidden or locked ancestors hide and lock their content.
    bool usable = true;
    for (std::uint32_t p = n.parent; p != kNoSlot && usable; p = doc.node(p).parent)
      usable = doc.node(p).data.visible && !doc.node(p).data.locked;
    if (!usable || !shape_contains(doc, slot, x, y) || !inside_clipping_ancestors(doc, slot, x, y)) continue;
    if (!in_result(slot)) continue;
    if (best == kNoSlot || paints_above(doc, slot, best)) best = slot;
  }
  if (best == kNoSlot || direct) return best;
  // Promote to the outermost group, stopping one level below a group on the
  // chain that is already selected.
  std::vector<std::uint32_t> groups;  // innermost first
  for (std::uint32_t p = doc.node(best).parent; p != kNoSlot; p = doc.node(p).parent)
    if (groups_content(doc.node(p).data.kind)) groups.push_back(p);
  const auto selected = [&](std::uint32_t s) {
    return std::find(selection.begin(), selection.end(), doc.node(s).data.stable_id) != selection.end();
  };
  // Path from the outermost group down to the hit.
  std::vector<std::uint32_t> chain;
  for (std::uint32_t s = best; s != kNoSlot; s = doc.node(s).parent) chain.push_back(s);
  std::reverse(chain.begin(), chain.end());
  std::uint32_t outermost = kNoSlot;
  std::size_t outer_pos = 0;
  for (std::size_t i = 0; i < chain.size(); ++i)
    if (groups_content(doc.node(chain[i]).data.kind)) {
      outermost = chain[i];
      outer_pos = i;
      break;
    }
  if (outermost == kNoSlot) return best;
  // The deepest selected node on the chain at or below the outermost group.
  std::size_t selected_pos = chain.size();
  for (std::size_t i = outer_pos; i < chain.size(); ++i)
    if (selected(chain[i])) selected_pos = i;
  if (selected_pos == chain.size()) return outermost;
  if (selected_pos + 1 >= chain.size()) return best;
  // One level below the selected ancestor, but still the outermost group
  // below it when there is one.
  for (std::size_t i = selected_pos + 1; i < chain.size(); ++i)
    if (groups_content(doc.node(chain[i]).data.kind)) return chain[i];
  return best;
}

}  // namespace tavro::app
