/*
 * Converts between a node's decomposed Transform2D and its Affine matrix, inverts matrices, and
 * turns local boxes into axis-aligned bounds after transformation. local_matrix and
 * decompose_matrix undo each other for matrices without skew. node_local_bounds gives the local
 * box that transformed_rect then maps corner by corner.
 */
#include "tavro/core/geometry.h"

#include <algorithm>
#include <cmath>

namespace tavro {

Affine Affine::inverse() const {
  const double det = determinant();
  // Near-singular or non-finite matrices yield a default Affine instead of dividing by almost
  // zero.
  if (!std::isfinite(det) || std::fabs(det) <= 1e-300) return {};
  const double id = 1.0 / det;
  Affine r{d * id, -b * id, -c * id, a * id, 0, 0};
  // The inverse translation is the original translation sent through the inverted linear part and
  // negated.
  r.e = -(r.a * e + r.c * f);
  r.f = -(r.b * e + r.d * f);
  return r;
}

Affine local_matrix(const Transform2D& t) {
  // Most nodes are not rotated: no trigonometry for them.
  if (t.rotation == 0) return {t.scale_x, 0, 0, t.scale_y, t.x, t.y};
  const double cs = std::cos(t.rotation);
  const double sn = std::sin(t.rotation);
  return {cs * t.scale_x, sn * t.scale_x, -sn * t.scale_y, cs * t.scale_y, t.x, t.y};
}

Transform2D decompose_matrix(const Affine& m) {
  Transform2D t;
  t.x = std::isfinite(m.e) ? m.e : 0.0;
  t.y = std::isfinite(m.f) ? m.f : 0.0;
  const double det = m.determinant();
  // A collapsed or non-finite matrix keeps its translation but resets rotation and scale to
  // neutral values.
  if (!std::isfinite(det) || std::fabs(det) <= 1e-12) {
    t.rotation = 0;
    t.scale_x = 1;
    t.scale_y = 1;
    return t;
  }
  t.rotation = std::atan2(m.b, m.a);
  double sx = std::hypot(m.a, m.b);
  double sy = std::hypot(m.c, m.d);
  if (sx <= 1e-9) sx = 1;
  if (sy <= 1e-9) sy = 1;
  // A mirrored matrix is carried by a negative y scale: scale_y -2 with no rotation gives det -2,
  // then sy 2, then -2.
  if (det < 0) sy = -sy;
  t.scale_x = sx;
  t.scale_y = sy;
  return t;
}

Rect transformed_box(const Affine& m, double w, double h) { return transformed_rect(m, Rect{0, 0, w, h}); }

Rect node_local_bounds(const NodeSnapshotData& node) {
  if (const auto* line = std::get_if<node_kind::Line>(&node.kind)) {
    const double dx = line->data->dx, dy = line->data->dy;
    // Lines span from the origin to (dx, dy), padded by half the stroke width but at least 5: dx
    // 10, dy -4 and width 4 give {-5, -9, 15, 5}.
    const double reach = std::max(static_cast<double>(line->data->stroke.width) / 2.0, 5.0);
    return {std::min(0.0, dx) - reach, std::min(0.0, dy) - reach, std::max(0.0, dx) + reach, std::max(0.0, dy) + reach};
  }
  return {0, 0, node.width, node.height};
}

Rect transformed_rect(const Affine& m, const Rect& local) {
  double xs[4], ys[4];
  m.apply(local.min_x, local.min_y, xs[0], ys[0]);
  m.apply(local.max_x, local.min_y, xs[1], ys[1]);
  m.apply(local.max_x, local.max_y, xs[2], ys[2]);
  m.apply(local.min_x, local.max_y, xs[3], ys[3]);
  Rect r{xs[0], ys[0], xs[0], ys[0]};
  for (int i = 1; i < 4; ++i) {
    r.min_x = std::min(r.min_x, xs[i]);
    r.min_y = std::min(r.min_y, ys[i]);
    r.max_x = std::max(r.max_x, xs[i]);
    r.max_y = std::max(r.max_y, ys[i]);
  }
  return r;
}

bool is_finite_transform(const Transform2D& t) {
  return std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.rotation) && std::isfinite(t.scale_x) &&
         std::isfinite(t.scale_y);
}

}  // namespace tavro
