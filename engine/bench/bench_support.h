// Helpers shared by the benchmark suites.
#pragma once

#include <cstdint>

#include "tavro/api/engine.h"
#include "tavro/app/editor.h"

namespace tavro::bench {

// Shows document point (x, y) at the canvas centre at this zoom.
inline void look_at(TavroEngine& e, double x, double y, double zoom) {
  Camera& cam = e.editor().viewport.camera;
  cam.x = x;
  cam.y = y;
  cam.zoom = zoom;
}

// n rectangles of 10 x 10 on a 12-unit grid, 1,000 to a row, one
// create_rectangle command each, as the UI would make them.
inline void fill_rectangles(TavroEngine& e, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i % 1000) * 12.0;
    const double y = static_cast<double>(i / 1000) * 12.0;
    e.create_rectangle(x, y, 10, 10, 0.2f, 0.4f, 0.8f, 1.0f);
  }
}

}  // namespace tavro::bench
