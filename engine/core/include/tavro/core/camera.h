// The view of the active page: which document point sits at the centre of
// the canvas, and how many screen pixels a document unit takes.
#pragma once

#include "tavro/core/geometry.h"

namespace tavro {

struct Camera {
  static constexpr double kMinZoom = 0.01;
  static constexpr double kMaxZoom = 256.0;

  double x = 0, y = 0;  // document point at the viewport centre
  double zoom = 1;
  double viewport_width = 1, viewport_height = 1;  // CSS pixels, at least 1

  double screen_x(double doc_x) const { return zoom * (doc_x - x) + viewport_width * 0.5; }
  double screen_y(double doc_y) const { return zoom * (doc_y - y) + viewport_height * 0.5; }
  double doc_x(double sx) const { return x + (sx - viewport_width * 0.5) / zoom; }
  double doc_y(double sy) const { return y + (sy - viewport_height * 0.5) / zoom; }

  void reset() {
    x = 0;
    y = 0;
    zoom = 1;
  }
  void pan(double dx, double dy);
  // Zooms by `factor` keeping the document point under the screen point
  // fixed; a factor that is not finite or not positive is ignored.
  void zoom_at(double factor, double screen_x, double screen_y);
  // Zoom about the viewport centre to an absolute level.
  void set_zoom(double zoom);
  // Centres on the bounds and fits them with a margin in screen pixels;
  // bounds that are not finite or inverted reset the camera.
  void fit(const Rect& bounds, double margin);
  // The visible document area.
  Rect visible_rect() const;
};

}  // namespace tavro
