/*
 * Maps between screen pixels and document units: x and y are the document point at the viewport
 * centre and zoom is pixels per document unit, always clamped to Camera's limits. Calls with a
 * non-finite value are ignored.
 */
#include "tavro/core/camera.h"

#include <algorithm>
#include <cmath>

namespace tavro {

namespace {
double clamp_zoom(double z) { return std::clamp(z, Camera::kMinZoom, Camera::kMaxZoom); }
}  // namespace

void Camera::pan(double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  // A screen drag of dx pixels moves the centre by dx / zoom document units, in the opposite
  // direction.
  x -= dx / zoom;
  y -= dy / zoom;
}

void Camera::zoom_at(double factor, double sx, double sy) {
  if (!std::isfinite(factor) || factor <= 0 || !std::isfinite(sx) || !std::isfinite(sy)) return;
  const double old_zoom = zoom;
  const double new_zoom = clamp_zoom(old_zoom * factor);
  const double dx = sx - viewport_width * 0.5;
  const double dy = sy - viewport_height * 0.5;
  // Keeps the document point under (sx, sy) fixed: with dx = 100 and zoom going from 1 to 2, x
  // grows by 100 - 50 = 50.
  x += dx / old_zoom - dx / new_zoom;
  y += dy / old_zoom - dy / new_zoom;
  zoom = new_zoom;
}

void Camera::set_zoom(double z) {
  if (!std::isfinite(z) || z <= 0) return;
  // Anchored at the centre, dx and dy are zero, so x and y stay put; the assignment after it
  // replaces zoom * factor, which may not round back to exactly z.
  zoom_at(clamp_zoom(z) / zoom, viewport_width * 0.5, viewport_height * 0.5);
  zoom = clamp_zoom(z);
}

void Camera::fit(const Rect& b, double margin) {
  if (!b.is_finite() || b.min_x > b.max_x || b.min_y > b.max_y) {
    reset();
    return;
  }
  x = (b.min_x + b.max_x) * 0.5;
  y = (b.min_y + b.max_y) * 0.5;
  // The margin is taken from each side; both terms are floored at 1 so that an empty viewport or a
  // zero-size rectangle never divides by zero.
  const double zx = std::max(viewport_width - 2 * margin, 1.0) / std::max(b.width(), 1.0);
  const double zy = std::max(viewport_height - 2 * margin, 1.0) / std::max(b.height(), 1.0);
  zoom = clamp_zoom(std::min(zx, zy));
}

Rect Camera::visible_rect() const { return {doc_x(0), doc_y(0), doc_x(viewport_width), doc_y(viewport_height)}; }

}  // namespace tavro
