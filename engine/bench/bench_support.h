// Helpers shared by the benchmark suites.
#pragma once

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

}  // namespace tavro::bench
