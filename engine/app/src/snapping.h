// Snapping of moving and resized bounds to nearby nodes, the visual layout
// grids of frames around them, custom guides and the document grid.
#pragma once

#include <span>
#include <vector>

#include "tavro/app/editor.h"

namespace tavro::app {

// The lines the moving edges may snap to, gathered once per pointer event.
struct SnapCandidates {
  std::vector<double> x, y;
};

// Snap distance in document units at a zoom level (6 screen pixels, at
// least half a unit); the previous line holds within 1.65 times it.
double snap_distance(double zoom);

// Whether snapping applies at all with these view options.
bool snapping_active(const ViewOptions& view);

// Gathers the candidate lines around `moving` (grown by four hold
// distances). `excluded` holds the slots of the moving nodes and their
// descendants, sorted.
void gather_snap_candidates(const Editor& st, const Rect& moving, std::span<const std::uint32_t> excluded,
                            SnapCandidates& out);

// Snaps one axis: the moving positions (edges and centre, or the dragged
// edges) against the candidates. Returns the offset to add (0 when nothing
// is in reach), keeps the winning line sticky for the next event, and adds
// the candidate lines that meet the snapped positions to `lines` (`axis` 0
// for x, 1 for y), for the overlay.
double snap_axis(std::span<const double> moving, const std::vector<double>& candidates, double distance,
                 std::optional<double>& sticky, std::uint8_t axis, std::vector<SnapLine>& lines);

}  // namespace tavro::app
