// The title labels of top-level frames above the canvas.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "interaction_internal.h"
#include "selection_support.h"
#include "snapping.h"
#include "tavro/app/commands.h"
#include "tavro/app/hit_test.h"

namespace tavro::app {

using namespace interaction;

std::vector<FrameTitle> frame_titles(const Editor& st) {
  const Document& doc = st.doc();
  const Camera& cam = st.viewport.camera;
  const Page& page = doc.active_page();
  const double view_w = cam.viewport_width, view_h = cam.viewport_height;
  // A label spans from the frame's top-left corner up to 232 pixels right
  // and 24 to 8 pixels above it: frames whose corner lies in this area can
  // show a label in the view (up to 24 pixels below its bottom edge).
  const Rect area{cam.doc_x(-232.0), cam.doc_y(8.0), cam.doc_x(view_w), cam.doc_y(view_h + 24.0)};
  std::vector<std::uint32_t> candidates;
  doc.spatial_index(page).query_rect(area, candidates);
  std::vector<std::uint32_t> frames;
  for (std::uint32_t slot : candidates)
    if (std::holds_alternative<node_kind::Frame>(doc.node(slot).data.kind)) frames.push_back(slot);
  // Bottom to top, as drawn.
  std::sort(frames.begin(), frames.end(), [&](std::uint32_t a, std::uint32_t b) { return paints_above(doc, b, a); });
  std::vector<FrameTitle> out;
  for (std::uint32_t slot : frames) {
    const Node& n = doc.node(slot);
    const Rect b = doc.world_bounds(slot);
    if (!b.is_finite() || !inside_clipping_ancestors(doc, slot, b.min_x, b.min_y)) continue;
    const double sx = cam.screen_x(b.min_x);
    const double sy = cam.screen_y(b.min_y);
    double chars = 0;  // characters, not bytes
    for (unsigned char c : n.data.name) chars += (c & 0xC0) != 0x80 ? 1 : 0;
    const double width = std::max(std::min(8.0 * (chars + 1.0), 232.0), 32.0);
    if (sx + width < 0 || sx > view_w || sy - 8.0 < 0 || sy - 24.0 > view_h) continue;
    out.push_back({slot, sx, sy - 24.0, width});
  }
  return out;
}

std::uint32_t frame_title_at(const Editor& st, double sx, double sy) {
  const Document& doc = st.doc();
  const auto titles = frame_titles(st);
  // Topmost label first.
  for (auto it = titles.rbegin(); it != titles.rend(); ++it) {
    if (sx < it->x || sx > it->x + it->width || sy < it->y || sy > it->y + FrameTitle::kHeight) continue;
    if (doc.node(it->slot).data.locked) continue;
    return it->slot;
  }
  return kNoSlot;
}

}  // namespace tavro::app
