// The engine's internal state behind TavroEngine. Exposed to the engine's
// own modules and tests; the UI only sees TavroEngine's methods.
#pragma once

#include <cstdint>
#include <vector>

#include "tavro/core/layer_tree.h"
#include "tavro/history/session.h"

namespace tavro {

struct Camera {
  double x = 0, y = 0;  // document point at the viewport centre
  double zoom = 1;
  double viewport_width = 1, viewport_height = 1;
  double device_pixel_ratio = 1;

  double screen_x(double doc_x) const { return zoom * (doc_x - x) + viewport_width * 0.5; }
  double screen_y(double doc_y) const { return zoom * (doc_y - y) + viewport_height * 0.5; }
  double doc_x(double sx) const { return x + (sx - viewport_width * 0.5) / zoom; }
  double doc_y(double sy) const { return y + (sy - viewport_height * 0.5) / zoom; }
};

class EngineState {
 public:
  EditSession session;
  Camera camera;
  bool disposed = false;
  bool needs_render = true;
  // Counters for default names ("Rectangle 3").
  std::uint64_t rectangles_created = 0;
  std::uint64_t ellipses_created = 0;
  mutable LayerPrefixCache layer_cache;

  Document& doc() { return session.doc(); }
  const Document& doc() const { return session.doc(); }
};

}  // namespace tavro
