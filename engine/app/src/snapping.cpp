/*
 * Gathers candidate snap lines around a moving box, then snaps one axis at a time against them.
 * gather_snap_candidates runs once per pointer event. It fills the x and y lists from the edges
 * and centres of shown nodes near the box, the layout grid lines of axis-aligned frames that
 * contain it, page guides and the document grid. snap_axis then picks the nearest candidate within
 * the snap distance, favouring the line held in `sticky` from the previous event, and reports the
 * candidates that meet the snapped positions as overlay lines. The caller keeps `sticky` between
 * events so that the held line carries over.
 */
#include "snapping.h"

#include <algorithm>
#include <cmath>

#include "tavro/core/scratch.h"
#include "tavro/core/visual_grid.h"

namespace tavro::app {

namespace {

// A held line stays in reach up to this multiple of the snap distance. Gathering grows its query
// area by four of these hold distances.
constexpr double kHoldFactor = 1.65;
// Tolerance for treating two positions as the same line, both for sticky matching and for overlay
// lines.
constexpr double kSameLine = 0.0001;

// A node counts as shown only if it and every ancestor up to the root are visible.
bool shown(const Document& doc, std::uint32_t slot) {
  for (std::uint32_t s = slot; s != kNoSlot; s = doc.node(s).parent)
    if (!doc.node(s).data.visible) return false;
  return true;
}

// True when the matrix has no rotation or skew terms, so local x maps to world x through a and e
// alone.
bool axis_aligned(const Affine& m) { return std::fabs(m.b) < 1e-9 && std::fabs(m.c) < 1e-9; }

bool contains(const Rect& outer, const Rect& inner) {
  return outer.min_x <= inner.min_x && outer.min_y <= inner.min_y && outer.max_x >= inner.max_x &&
         outer.max_y >= inner.max_y;
}

// Grid lines every `spacing` units nearest to each moving position.
void add_grid_lines(double lo, double hi, double spacing, std::vector<double>& out) {
  // For each of the low edge, centre and high edge, adds the grid line at or below it and the one
  // above it. For example, spacing 10 and a position of 23 give 20 and 30. Duplicates are kept.
  for (double v : {lo, (lo + hi) / 2, hi}) {
    const double k = std::floor(v / spacing);
    out.push_back(k * spacing);
    out.push_back((k + 1) * spacing);
  }
}

// Adds the candidate lines that coincide with the snapped positions.
void collect_snap_lines(std::span<const double> moving, const std::vector<double>& candidates, std::uint8_t axis,
                        std::vector<SnapLine>& out) {
  for (double c : candidates) {
    const bool hit = std::any_of(moving.begin(), moving.end(), [&](double m) { return std::fabs(c - m) < kSameLine; });
    if (!hit) continue;
    const bool known = std::any_of(out.begin(), out.end(), [&](const SnapLine& l) {
      return l.axis == axis && std::fabs(l.position - c) < kSameLine;
    });
    if (!known) out.push_back({axis, c});
  }
}

}  // namespace

// Six screen pixels in document units, with zoom floored at 0.01 and the result floored at 0.5.
// For example, zoom 2 gives 3 and zoom 20 gives 0.5.
double snap_distance(double zoom) { return std::max(6.0 / std::max(zoom, 0.01), 0.5); }

bool snapping_active(const ViewOptions& view) { return view.snapping && (view.snap_to_objects || view.snap_to_grid); }

void gather_snap_candidates(const Editor& st, const Rect& moving, std::span<const std::uint32_t> excluded,
                            SnapCandidates& out) {
  out.x.clear();
  out.y.clear();
  const ViewOptions& view = st.viewport.options;
  if (!snapping_active(view) || !moving.is_finite()) return;
  const Document& doc = st.doc();
  const Page& page = doc.active_page();
  if (view.snap_to_objects) {
    // At zoom 1 the reach is 4 x 1.65 x 6 = 39.6 units.
    const double reach = 4 * kHoldFactor * snap_distance(st.viewport.camera.zoom);
    const Rect area{moving.min_x - reach, moving.min_y - reach, moving.max_x + reach, moving.max_y + reach};
    TAVRO_SCRATCH std::vector<std::uint32_t> found;
    found.clear();
    doc.spatial_index(page).query_rect(area, found);
    TAVRO_SCRATCH std::vector<double> grid_x, grid_y;
    for (std::uint32_t slot : found) {
      // binary_search needs `excluded` sorted. Skipping those slots keeps the moving nodes from
      // snapping to themselves.
      if (std::binary_search(excluded.begin(), excluded.end(), slot) || !shown(doc, slot)) continue;
      const Rect b = doc.world_bounds(slot);
      if (!b.is_finite()) continue;
      out.x.insert(out.x.end(), {b.min_x, (b.min_x + b.max_x) / 2, b.max_x});
      out.y.insert(out.y.end(), {b.min_y, (b.min_y + b.max_y) / 2, b.max_y});
      // Column, row and band lines of axis-aligned frames around the move.
      const NodeSnapshotData& d = doc.node(slot).data;
      // Grid lines come only from frames whose bounds contain the whole moving box.
      if (d.layout_grids.empty() || !contains(b, moving)) continue;
      const Affine world = doc.world_matrix(slot);
      if (!axis_aligned(world)) continue;
      for (const VisualLayoutGrid& g : d.layout_grids) {
        grid_x.clear();
        grid_y.clear();
        visual_grid_lines(g, d.width, d.height, grid_x, grid_y);
        // The matrix is axis-aligned, so each local line maps to the world by scale and
        // translation only.
        for (double x : grid_x) out.x.push_back(world.a * x + world.e);
        for (double y : grid_y) out.y.push_back(world.d * y + world.f);
      }
    }
    if (view.show_guides)
      for (const CustomGuide& g : page.guides) (g.axis == GuideAxis::Vertical ? out.x : out.y).push_back(g.position);
  }
  if (view.snap_to_grid) {
    add_grid_lines(moving.min_x, moving.max_x, view.grid_spacing, out.x);
    add_grid_lines(moving.min_y, moving.max_y, view.grid_spacing, out.y);
  }
}

double snap_axis(std::span<const double> moving, const std::vector<double>& candidates, double distance,
                 std::optional<double>& sticky, std::uint8_t axis, std::vector<SnapLine>& lines) {
  const double hold = kHoldFactor * distance;
  double best = INFINITY, offset = 0;
  std::optional<double> line;
  for (double c : candidates) {
    // A candidate is sticky when it lies on the line that won the last event.
    const bool is_sticky = sticky && std::fabs(c - *sticky) < kSameLine;
    for (double m : moving) {
      const double dist = std::fabs(c - m);
      if (dist > (is_sticky ? hold : distance)) continue;
      // The line held from the last event wins ties against newcomers.
      const double score = is_sticky ? dist / 2 : dist;
      if (score < best) {
        best = score;
        offset = c - m;
        line = c;
      }
    }
  }
  // Cleared when nothing is in reach, so stickiness lasts only while a line keeps winning.
  sticky = line;
  if (line) {
    TAVRO_SCRATCH std::vector<double> snapped;
    snapped.assign(moving.begin(), moving.end());
    for (double& m : snapped) m += offset;
    // Every snapped position is checked, so when an edge and the centre both meet candidates, two
    // lines are reported.
    collect_snap_lines(snapped, candidates, axis, lines);
  }
  return offset;
}

}  // namespace tavro::app
