// The Zoom tool: a click zooms in by a step about the pointer, Alt-click
// zooms out, and a drag draws a box that the view then fits.
#include <algorithm>
#include <cmath>

#include "interaction_internal.h"

namespace tavro::app {

namespace {

constexpr double kZoomInStep = 1.35;
constexpr double kZoomOutStep = 0.75;
constexpr double kBoxMargin = 24;  // screen pixels around a fitted box

}  // namespace

void press_zoom(Editor& st, double sx, double sy, bool alt) {
  if (alt) {
    st.viewport.camera.zoom_at(kZoomOutStep, sx, sy);
    return;
  }
  double x, y;
  to_doc(st.viewport.camera, sx, sy, x, y);
  st.pointer.gesture = interaction::ZoomMarquee{x, y, x, y, sx, sy};
}

void finish_zoom(Editor& st, const interaction::ZoomMarquee& z) {
  Camera& cam = st.viewport.camera;
  const double w = std::fabs(cam.screen_x(z.current_x) - cam.screen_x(z.start_x));
  const double h = std::fabs(cam.screen_y(z.current_y) - cam.screen_y(z.start_y));
  if (w > kClickSize && h > kClickSize) {
    cam.fit(Rect{std::min(z.start_x, z.current_x), std::min(z.start_y, z.current_y), std::max(z.start_x, z.current_x),
                 std::max(z.start_y, z.current_y)},
            kBoxMargin);
  } else {
    cam.zoom_at(kZoomInStep, z.press_screen_x, z.press_screen_y);
  }
}

}  // namespace tavro::app
