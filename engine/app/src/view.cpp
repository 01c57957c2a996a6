// The camera and the view options.
#include <algorithm>
#include <cmath>

#include "command_support.h"
#include "interaction_internal.h"
#include "tavro/app/commands.h"

namespace tavro::app {

// Does nothing once the canvas is disposed. A device pixel ratio that is below 1 or not finite
// becomes 1. A size that is not finite, or not above zero, keeps the previous viewport size. In
// both of those cases the renderer is still resized and a render is requested. std::max lifts a
// width of 0.5 to 1.
void resize(Editor& ed, double width, double height, double dpr) {
  if (ed.canvas.disposed) return;
  ed.viewport.device_pixel_ratio = finite(dpr) && dpr >= 1 ? dpr : 1.0;
  Camera& c = ed.viewport.camera;
  if (finite(width) && finite(height) && width > 0 && height > 0) {
    c.viewport_width = std::max(1.0, width);
    c.viewport_height = std::max(1.0, height);
  }
  // There may be no renderer, as in the headless benchmarks. Its backing store is sized from the
  // viewport size and the clamped pixel ratio.
  if (ed.canvas.renderer)
    ed.canvas.renderer->resize(backing_size(c.viewport_width, ed.viewport.device_pixel_ratio),
                               backing_size(c.viewport_height, ed.viewport.device_pixel_ratio));
  ed.canvas.needs_render = true;
}

void set_editor_view_options(Editor& ed, bool show_grid, double grid_spacing, bool snap_to_grid, bool snap_to_objects,
                             bool show_guides) {
  ViewOptions& v = ed.viewport.options;
  v.show_grid = show_grid;
  // A spacing that is below 2 or not finite becomes 2, so 0.5 gives 2 and 8 stays 8.
  v.grid_spacing = finite(grid_spacing) && grid_spacing >= 2.0 ? grid_spacing : 2.0;
  v.snap_to_grid = snap_to_grid;
  v.snap_to_objects = snap_to_objects;
  v.show_guides = show_guides;
  ed.canvas.needs_render = true;
}

void pan(Editor& ed, double dx, double dy) {
  ed.viewport.camera.pan(dx, dy);
  ed.canvas.needs_render = true;
}

void zoom_at(Editor& ed, double factor, double screen_x, double screen_y) {
  ed.viewport.camera.zoom_at(factor, screen_x, screen_y);
  ed.canvas.needs_render = true;
}

void set_zoom(Editor& ed, double zoom) {
  ed.viewport.camera.set_zoom(zoom);
  ed.canvas.needs_render = true;
}

void zoom_to_100(Editor& ed) { set_zoom(ed, 1.0); }

void zoom_to_fit(Editor& ed) {
  const Document& doc = ed.doc();
  const auto bounds = doc.spatial_index(doc.active_page()).total_bounds();
  // An empty page has no total bounds, so it passes the inverted infinite rectangle that
  // zoom_to_selection starts from. The margin here is 48, against 64 for a selection.
  ed.viewport.camera.fit(bounds.value_or(Rect{INFINITY, INFINITY, -INFINITY, -INFINITY}), 48);
  ed.canvas.needs_render = true;
}

void zoom_to_selection(Editor& ed) {
  const Document& doc = ed.doc();
  Rect bounds{INFINITY, INFINITY, -INFINITY, -INFINITY};
  // Ids that no longer resolve to a slot are skipped, so a stale selection adds nothing to the
  // bounds.
  for (StableId id : ed.session.selection()) {
    const std::uint32_t s = doc.find(id);
    if (s != kNoSlot) bounds.unite(doc.world_bounds(s));
  }
  // Nothing to fit: the view stays where it is.
  if (!bounds.is_finite() || bounds.min_x > bounds.max_x || bounds.min_y > bounds.max_y) return;
  ed.viewport.camera.fit(bounds, 64);
  ed.canvas.needs_render = true;
}

void reset_camera(Editor& ed) {
  ed.viewport.camera.reset();
  ed.canvas.needs_render = true;
}

void on_wheel(Editor& ed, double dx, double dy, double screen_x, double screen_y, bool zoom_modifier) {
  if (ed.canvas.disposed) return;
  if (zoom_modifier) {
    // The zoom factor is exp(-0.004 * dy). A dy of 100 gives about 0.67 and a dy of -100 gives
    // about 1.49, and the two multiply back to 1.
    if (finite(dy)) ed.viewport.camera.zoom_at(std::exp(-0.004 * dy), screen_x, screen_y);
  } else if (finite(dx) && finite(dy)) {
    // The delta is divided by the zoom so that it moves the view by the same number of screen
    // pixels at any zoom. At zoom 2, a dx of 10 moves the camera 5 document units.
    ed.viewport.camera.x += dx / ed.viewport.camera.zoom;
    ed.viewport.camera.y += dy / ed.viewport.camera.zoom;
  }
  ed.canvas.needs_render = true;
}

}  // namespace tavro::app
