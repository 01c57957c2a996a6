// Where the tracks of a frame's visual layout grid (columns, rows, bands)
// fall, in the frame's own coordinates. Drawn as guides and snapped to.
#pragma once

#include <vector>

#include "tavro/core/records.h"

namespace tavro {

// One track of a visual grid along its axis: [start, end].
struct GridTrackSpan {
  double start = 0;
  double end = 0;
};

// The tracks of a column, row or band grid across a frame `extent` units
// long along the grid's axis.
//
// A stretched grid (or one without a track size) shares the extent left
// between the margins and gutters equally among its tracks; a grid with a
// track size is placed at the start margin, centred, or against the end
// margin.
std::vector<GridTrackSpan> visual_grid_tracks(std::uint32_t count, double gutter, double start_margin,
                                              double end_margin, const std::optional<double>& track_size,
                                              VisualGridAlign align, double extent);

// The lines a column, row or band grid contributes on its axis (both edges
// of every track), in frame coordinates. Hidden grids and square grids
// contribute none.
void visual_grid_lines(const VisualLayoutGrid& grid, double width, double height, std::vector<double>& x_lines,
                       std::vector<double>& y_lines);

}  // namespace tavro
