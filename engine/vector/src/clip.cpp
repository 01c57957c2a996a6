#include "clip.h"

namespace tavro::vector::detail {

PathSet polygons_to_paths(const ClipperLib::Paths& polygons) {
  PathSet set;
  for (const ClipperLib::Path& polygon : polygons) {
    if (polygon.size() < 3) continue;
    Path& path = set.paths.emplace_back();
    for (std::size_t i = 0; i < polygon.size(); ++i)
      path.segs.push_back(line_segment(from_grid(polygon[i]), from_grid(polygon[(i + 1) % polygon.size()])));
  }
  return set;
}

}  // namespace tavro::vector::detail
