#include "tavro/api/hit_test.h"

#include <algorithm>
#include <cmath>

namespace tavro {

bool is_pickable_kind(const NodeKind& kind) {
  if (const auto* f = std::get_if<node_kind::Frame>(&kind)) return f->fill.has_value();
  return !std::holds_alternative<node_kind::Root>(kind) && !std::holds_alternative<node_kind::Group>(kind);
}

bool paints_above(const Document& doc, std::uint32_t a, std::uint32_t b) {
  if (a == b) return false;
  // Paths from the root down.
  std::vector<std::uint32_t> pa, pb;
  for (std::uint32_t s = a; s != kNoSlot; s = doc.node(s).parent) pa.push_back(s);
  for (std::uint32_t s = b; s != kNoSlot; s = doc.node(s).parent) pb.push_back(s);
  std::reverse(pa.begin(), pa.end());
  std::reverse(pb.begin(), pb.end());
  std::size_t i = 0;
  while (i < pa.size() && i < pb.size() && pa[i] == pb[i]) ++i;
  if (i == pa.size()) return false;  // a is an ancestor of b: drawn below it
  if (i == pb.size()) return true;   // b is an ancestor of a
  return doc.node(pa[i]).index > doc.node(pb[i]).index;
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

}  // namespace

bool shape_contains(const Document& doc, std::uint32_t slot, double x, double y) {
  const NodeSnapshotData& d = doc.node(slot).data;
  double lx, ly;
  if (!to_local(doc, slot, x, y, lx, ly)) return false;
  if (const auto* line = std::get_if<node_kind::Line>(&d.kind)) {
    const double dx = line->data->dx, dy = line->data->dy;
    const double len2 = dx * dx + dy * dy;
    double px = 0, py = 0;
    if (len2 >= 1e-6) {
      const double t = std::clamp((lx * dx + ly * dy) / len2, 0.0, 1.0);
      px = t * dx;
      py = t * dy;
    }
    const double reach = std::max(line->data->stroke.width / 2.0, 5.0);
    return std::hypot(lx - px, ly - py) <= reach;
  }
  if (lx < 0 || ly < 0 || lx > d.width || ly > d.height) return false;
  if (std::holds_alternative<node_kind::Ellipse>(d.kind)) {
    const double rx = d.width / 2, ry = d.height / 2;
    if (rx <= 0 || ry <= 0) return false;
    const double ex = (lx - rx) / rx, ey = (ly - ry) / ry;
    return ex * ex + ey * ey <= 1.0;
  }
  return true;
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
                             const std::vector<StableId>& selection) {
  std::vector<std::uint32_t> candidates;
  doc.spatial_index(page).query_point(x, y, candidates);
  std::uint32_t best = kNoSlot;
  for (std::uint32_t slot : candidates) {
    const Node& n = doc.node(slot);
    if (!n.data.visible || n.data.locked || !(n.data.opacity > 0) || !is_pickable_kind(n.data.kind)) continue;
    // Hidden or locked ancestors hide and lock their content.
    bool usable = true;
    for (std::uint32_t p = n.parent; p != kNoSlot && usable; p = doc.node(p).parent)
      usable = doc.node(p).data.visible && !doc.node(p).data.locked;
    if (!usable || !shape_contains(doc, slot, x, y) || !inside_clipping_ancestors(doc, slot, x, y)) continue;
    if (best == kNoSlot || paints_above(doc, slot, best)) best = slot;
  }
  if (best == kNoSlot || direct) return best;
  // Promote to the outermost group, stopping one level below a group on the
  // chain that is already selected.
  std::vector<std::uint32_t> groups;  // innermost first
  for (std::uint32_t p = doc.node(best).parent; p != kNoSlot; p = doc.node(p).parent)
    if (std::holds_alternative<node_kind::Group>(doc.node(p).data.kind)) groups.push_back(p);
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
    if (std::holds_alternative<node_kind::Group>(doc.node(chain[i]).data.kind)) {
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
    if (std::holds_alternative<node_kind::Group>(doc.node(chain[i]).data.kind)) return chain[i];
  return best;
}

}  // namespace tavro
