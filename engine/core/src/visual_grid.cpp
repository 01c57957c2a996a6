/*
 * Places a visual layout grid's tracks along one axis and turns them into guide-line coordinates.
 * visual_grid_tracks builds evenly spaced spans from a count, gutter, margins and either a
 * stretched or a fixed track size. visual_grid_lines chooses the axis and extent for each grid
 * kind and appends both edges of every track to the x or y list.
 */
#include "tavro/core/visual_grid.h"

#include <algorithm>
#include <cmath>

namespace tavro {

std::vector<GridTrackSpan> visual_grid_tracks(std::uint32_t count, double gutter, double start_margin,
                                              double end_margin, const std::optional<double>& track_size,
                                              VisualGridAlign align, double extent) {
  std::vector<GridTrackSpan> tracks;
  if (count == 0 || !std::isfinite(extent) || extent <= 0) return tracks;
  const double gutters = gutter * static_cast<double>(count - 1);
  double size, start;
  if (align == VisualGridAlign::Stretch || !track_size) {
    // Stretch divides what margins and gutters leave. With 3 tracks, gutter 10, margins 20 and
    // extent 200, the size is (200-20-20-20)/3 ≈ 46.67, and tracks start at 20, 76.67 and 133.33,
    // the last ending at 180.
    size = std::max(0.0, (extent - start_margin - end_margin - gutters) / count);
    start = start_margin;
  } else {
    size = *track_size;
    const double total = size * count + gutters;
    switch (align) {
      // Center ignores both margins: size 40, count 3 and gutter 10 give a total of 140, so the
      // start is (200-140)/2 = 30.
      case VisualGridAlign::Center: start = (extent - total) / 2; break;
      case VisualGridAlign::End: start = extent - end_margin - total; break;
      default: start = start_margin; break;
    }
  }
  tracks.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const double s = start + i * (size + gutter);
    tracks.push_back({s, s + size});
  }
  return tracks;
}

void visual_grid_lines(const VisualLayoutGrid& grid, double width, double height, std::vector<double>& x_lines,
                       std::vector<double>& y_lines) {
  // Hidden grids add nothing, and the output vectors are appended to, never cleared.
  if (!grid.visible) return;
  const auto add_tracks = [](const std::vector<GridTrackSpan>& tracks, std::vector<double>& out) {
    for (const auto& t : tracks) {
      out.push_back(t.start);
      out.push_back(t.end);
    }
  };
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, visual_grid_kind::Square>) {
          return;
        } else if constexpr (std::is_same_v<K, visual_grid_kind::Columns>) {
          add_tracks(visual_grid_tracks(k.count, k.gutter, k.margin, k.margin, k.width, k.align, width), x_lines);
        } else if constexpr (std::is_same_v<K, visual_grid_kind::Rows>) {
          add_tracks(visual_grid_tracks(k.count, k.gutter, k.margin, k.margin, k.height, k.align, height), y_lines);
        } else {
          const VisualGridBands& b = k.bands;
          const bool columns = b.axis == GridAxis::Columns;
          add_tracks(visual_grid_tracks(b.count, b.gutter, b.start_margin, b.end_margin, b.size, b.align,
                                        columns ? width : height),
                     columns ? x_lines : y_lines);
        }
      },
      grid.kind);
}

}  // namespace tavro
