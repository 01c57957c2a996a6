#include "culling.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "tavro/core/paint_order.h"

namespace tavro::render {
namespace {

using Clock = std::chrono::steady_clock;

bool meets(const Rect& a, const Rect& b, double grow = 0) {
  return a.min_x - grow <= b.max_x && a.max_x + grow >= b.min_x && a.min_y - grow <= b.max_y &&
         a.max_y + grow >= b.min_y;
}

}  // namespace

const std::vector<std::uint32_t>& Culler::run(SceneContext& ctx) {
  const Document& d = ctx.doc();
  const Page& page = *ctx.in->page;
  FrameStats& st = *ctx.stats;
  st.total_nodes = static_cast<std::uint32_t>(d.page_node_count(page));
  const auto t0 = Clock::now();
  update_page_facts(d, page);
  // Nodes whose box lies just outside the view may still draw into it.
  view_ = ctx.in->camera.visible_rect();
  hits_.clear();
  const SpatialIndex& index = d.spatial_index(page);
  index.query_rect(view_, hits_);
  st.spatial_query_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  st.culled_nodes = st.total_nodes - std::min<std::uint32_t>(st.total_nodes, static_cast<std::uint32_t>(hits_.size()));

  order_.clear();
  order_parent_.clear();
  order_index_.clear();
  // The index answers in its own order, not the nodes' memory order:
  // fetch a few nodes ahead.
  constexpr std::size_t kAhead = 12;
  for (std::size_t i = 0; i < hits_.size(); ++i) {
    if (i + kAhead < hits_.size()) {
      const std::uint32_t next = hits_[i + kAhead];
      const Node& n = d.node(next);
      __builtin_prefetch(&n.data.opacity);
      __builtin_prefetch(&n.data.transform);
      __builtin_prefetch(&n.data.visible);
      __builtin_prefetch(&n.parent);
      ctx.prefetch(next);
    }
    list(ctx, hits_[i]);
  }
  if (facts_.reach > 0) {
    const std::size_t listed = order_.size();
    list_reaching_nodes(ctx, index);
    st.culled_nodes -= std::min<std::uint32_t>(st.culled_nodes, static_cast<std::uint32_t>(order_.size() - listed));
  }
  st.visible_nodes = static_cast<std::uint32_t>(order_.size());
  sort_order(ctx);
  return order_;
}

// Walks the visible part of the page once per change of its content.
void Culler::update_page_facts(const Document& d, const Page& page) {
  if (facts_.page == &page && facts_.version == page.version) return;
  facts_.page = &page;
  facts_.version = page.version;
  facts_.reach = 0;
  facts_.masks.clear();
  walk_.clear();
  for (std::uint32_t c : d.node(page.root).children) walk_.emplace_back(c, 1.0);
  while (!walk_.empty()) {
    const auto [slot, parent_scale] = walk_.back();
    walk_.pop_back();
    const Node& n = d.node(slot);
    if (!n.data.visible) continue;
    const Transform2D& t = n.data.transform;
    const double own = std::fmax(std::fabs(t.scale_x), std::fabs(t.scale_y));
    const double scale = parent_scale * (std::isfinite(own) ? own : 1.0);
    const bool plain = !n.data.appearance && !n.data.stroke && !std::holds_alternative<node_kind::Line>(n.data.kind);
    if (!plain) facts_.reach = std::max(facts_.reach, geometry::paint_reach(n.data) * scale);
    if (n.data.is_mask) facts_.masks[n.parent].push_back(slot);
    for (std::uint32_t c : n.children) walk_.emplace_back(c, scale);
  }
  if (!std::isfinite(facts_.reach)) facts_.reach = 0;
}

// Whether the node's area, grown by `reach` page units, meets the view
// (touching counts, as in the spatial query).
bool Culler::in_view(SceneContext& ctx, std::uint32_t slot, double reach) {
  const Rect r = transformed_rect(ctx.resolve(slot).world, node_local_bounds(ctx.doc().node(slot).data));
  return meets(r, view_, reach);
}

// Lists a node for this frame's paint order when it is drawn at all.
void Culler::list(SceneContext& ctx, std::uint32_t s) {
  SlotInfo& si = ctx.resolve(s);
  if (si.listed) return;
  const Node& n = ctx.doc().node(s);
  if (!ctx.drawn(si)) {
    // An operand in view brings its boolean node, which draws the result
    // where the operands are now (its own box is not refitted as they move).
    if (n.parent != kNoSlot && std::holds_alternative<node_kind::BooleanOp>(ctx.doc().node(n.parent).data.kind))
      list(ctx, n.parent);
    return;
  }
  si.listed = true;
  order_.push_back(s);
  order_parent_.push_back(n.parent);
  order_index_.push_back(n.index);
}

// Lists the nodes outside the view whose strokes or effects reach into it:
// the strips around the view as wide as the page's furthest reach are
// queried, and each node found there is measured by its own.
void Culler::list_reaching_nodes(SceneContext& ctx, const SpatialIndex& index) {
  const double r = facts_.reach;
  const Rect& v = view_;
  band_.clear();
  index.query_rect(Rect{v.min_x - r, v.min_y - r, v.max_x + r, v.min_y}, band_);
  index.query_rect(Rect{v.min_x - r, v.max_y, v.max_x + r, v.max_y + r}, band_);
  index.query_rect(Rect{v.min_x - r, v.min_y, v.min_x, v.max_y}, band_);
  index.query_rect(Rect{v.max_x, v.min_y, v.max_x + r, v.max_y}, band_);
  std::sort(band_.begin(), band_.end());
  band_.erase(std::unique(band_.begin(), band_.end()), band_.end());
  for (std::uint32_t s : band_) {
    const SlotInfo& si = ctx.resolve(s);
    if (si.listed || !ctx.drawn(si)) continue;
    const Affine& w = si.world;
    const double scale = std::sqrt(std::max(w.a * w.a + w.b * w.b, w.c * w.c + w.d * w.d));
    const double own = geometry::paint_reach(ctx.doc().node(s).data) * (std::isfinite(scale) ? scale : 1.0);
    if (own > 0 && in_view(ctx, s, own)) list(ctx, s);
  }
}

bool Culler::masked_by(SceneContext& ctx, std::uint32_t slot) {
  const Document& doc = ctx.doc();
  for (std::uint32_t x = slot; doc.node(x).parent != kNoSlot; x = doc.node(x).parent) {
    const auto it = facts_.masks.find(doc.node(x).parent);
    if (it == facts_.masks.end()) continue;
    for (std::uint32_t m : it->second)
      if (m != x && doc.node(m).index < doc.node(x).index && ctx.drawn(ctx.resolve(m)) && !in_view(ctx, m)) return true;
  }
  return false;
}

// Sorts the listed nodes into paint order.
void Culler::sort_order(SceneContext& ctx) {
  if (order_.size() < 2) return;
  const std::uint32_t parent = order_parent_.front();
  const bool siblings = std::all_of(order_parent_.begin(), order_parent_.end(),
                                    [&](std::uint32_t p) { return p == parent; });
  if (!siblings) {
    // Across parents, by the document's paint order, with the depths the
    // frame data already holds.
    const Document& doc = ctx.doc();
    std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
      return paints_above(doc, b, ctx.info(b).depth, a, ctx.info(a).depth);
    });
    return;
  }
  // Siblings (the common case) go by their index: placed straight into
  // their slots when most of the parent's children are in view, otherwise
  // sorted as packed (index, slot) keys.
  const std::size_t children = ctx.doc().node(parent).children.size();
  if (children <= 4 * order_.size()) {
    buckets_.assign(children, kNoSlot);
    for (std::size_t i = 0; i < order_.size(); ++i) buckets_[order_index_[i]] = order_[i];
    order_.clear();
    for (std::uint32_t s : buckets_)
      if (s != kNoSlot) order_.push_back(s);
    return;
  }
  keys_.clear();
  for (std::size_t i = 0; i < order_.size(); ++i) keys_.push_back(std::uint64_t{order_index_[i]} << 32 | order_[i]);
  std::sort(keys_.begin(), keys_.end());
  for (std::size_t i = 0; i < keys_.size(); ++i) order_[i] = static_cast<std::uint32_t>(keys_[i]);
}

}  // namespace tavro::render
