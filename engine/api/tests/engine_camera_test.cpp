// The camera: pan, zoom anchoring, limits, fitting and the wheel.
#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"

namespace tavro {
namespace {

using namespace tavro::testing;

TEST(EngineCamera, BadZoomFactorsLeaveTheCameraUnchanged) {
  auto e = TavroEngine::create(800, 600, 1);
  e->pan(10, 20);
  const Camera before = e->editor().viewport.camera;
  // A factor of zero, a negative, NaN or infinity leaves zoom and position as they were.
  for (double factor : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
    e->zoom_at(factor, 100, 100);
    EXPECT_EQ(e->editor().viewport.camera.zoom, before.zoom) << factor;
    EXPECT_EQ(e->editor().viewport.camera.x, before.x) << factor;
  }
}

TEST(EngineCamera, ZoomKeepsTheAnchorPointFixedUpToTheLimits) {
  auto e = TavroEngine::create(800, 600, 1);
  struct Case {
    double factor;
    double want_zoom;
  };
  // Factors beyond the limits clamp zoom to 256 and 0.01. Even then, the document point under
  // screen 123, 456 must not move.
  for (const Case& c : std::vector<Case>{{2.0, 2.0}, {0.5, 0.5}, {1e6, 256.0}, {1e-6, 0.01}}) {
    e->reset_camera();
    e->pan(-37, 12);
    // cam is a reference, so reads after each zoom see the new state.
    const Camera& cam = e->editor().viewport.camera;
    const double dx = cam.doc_x(123), dy = cam.doc_y(456);
    e->zoom_at(c.factor, 123, 456);
    EXPECT_DOUBLE_EQ(cam.zoom, c.want_zoom);
    EXPECT_NEAR(cam.doc_x(123), dx, 1e-9);
    EXPECT_NEAR(cam.doc_y(456), dy, 1e-9);
  }
  e->set_zoom(4);
  EXPECT_EQ(e->editor().viewport.camera.zoom, 4);
  e->zoom_to_100();
  EXPECT_EQ(e->editor().viewport.camera.zoom, 1);
}

TEST(EngineCamera, FitFramesTheContentOrResetsOnAnEmptyPage) {
  auto e = TavroEngine::create(800, 600, 1);
  e->pan(50, 50);
  e->set_zoom(3);
  // With nothing on the page, fit resets to 0, 0 at zoom 1 whatever the camera was.
  e->zoom_to_fit();
  const Camera& cam = e->editor().viewport.camera;
  EXPECT_EQ(cam.x, 0);
  EXPECT_EQ(cam.y, 0);
  EXPECT_EQ(cam.zoom, 1);
  add_rect(*e, "A", 0, 0, 0);      // 10 x 10 at the origin
  add_rect(*e, "B", 0, 990, 490);  // ends at 1000, 500
  e->zoom_to_fit();
  // The content spans 0 to 1000 by 0 to 500, so the centre is 500, 250. Zoom is min(704/1000,
  // 504/500) = 0.704, so the width decides.
  EXPECT_DOUBLE_EQ(cam.x, 500);
  EXPECT_DOUBLE_EQ(cam.y, 250);
  EXPECT_DOUBLE_EQ(cam.zoom, std::min((800.0 - 96) / 1000, (600.0 - 96) / 500));
  const StableId b =
      e->editor().doc().node(e->editor().doc().node(e->editor().doc().active_page().root).children[1]).data.stable_id;
  e->select_node_by_id(sid(b), false);
  e->zoom_to_selection();
  EXPECT_DOUBLE_EQ(cam.x, 995);
  // B spans 990 to 1000, so its centre is 995. Zoom is min((800 - 128)/10, (600 - 128)/10) = 47.2,
  // set by the height.
  EXPECT_DOUBLE_EQ(cam.zoom, (600.0 - 128) / 10);
}

TEST(EngineCamera, WheelPansOrZoomsAndResizeKeepsSaneSizes) {
  auto e = TavroEngine::create(800, 600, 1);
  e->set_zoom(2);
  // At zoom 2, a wheel delta of 20, 40 pans the camera by 10, 20.
  e->on_wheel(20, 40, 0, 0, false);
  EXPECT_DOUBLE_EQ(e->editor().viewport.camera.x, 10);
  EXPECT_DOUBLE_EQ(e->editor().viewport.camera.y, 20);
  e->on_wheel(0, -100, 400, 300, true);
  // With the zoom flag set, a delta of -100 multiplies zoom by e^0.4.
  EXPECT_NEAR(e->editor().viewport.camera.zoom, 2 * std::exp(0.4), 1e-12);
  e->resize(0, 500, 0.5);
  EXPECT_EQ(e->editor().viewport.camera.viewport_width, 800) << "a zero size keeps the old viewport";
  EXPECT_EQ(e->editor().viewport.device_pixel_ratio, 1) << "ratios below 1 become 1";
  e->resize(1024, 768, 2);
  EXPECT_EQ(e->editor().viewport.camera.viewport_height, 768);
}

}  // namespace
}  // namespace tavro
