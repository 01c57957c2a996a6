// 2-D affine matrices for node placement.
#pragma once

#include <cmath>

#include "tavro/core/records.h"

namespace tavro {

// | a c e |
// | b d f |
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  Affine operator*(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b,     a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.e + c * o.f + e, b * o.e + d * o.f + f};
  }
  void apply(double x, double y, double& ox, double& oy) const {
    ox = a * x + c * y + e;
    oy = b * x + d * y + f;
  }
  double determinant() const { return a * d - b * c; }
  // Inverse; the identity when the matrix is singular or not finite.
  Affine inverse() const;
  bool operator==(const Affine&) const = default;
};

struct Rect {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  double width() const { return max_x - min_x; }
  double height() const { return max_y - min_y; }
  bool is_finite() const {
    return std::isfinite(min_x) && std::isfinite(min_y) && std::isfinite(max_x) && std::isfinite(max_y);
  }
  void unite(const Rect& o) {
    min_x = std::fmin(min_x, o.min_x);
    min_y = std::fmin(min_y, o.min_y);
    max_x = std::fmax(max_x, o.max_x);
    max_y = std::fmax(max_y, o.max_y);
  }
};

// Local matrix: translation times rotation times scale.
Affine local_matrix(const Transform2D& t);
// Decomposes a matrix into a transform: translation from the matrix, rotation
// from the first column, scales from the column lengths (scale_y negative for
// a mirrored matrix). Degenerate matrices give rotation 0 and scales 1.
Transform2D decompose_matrix(const Affine& m);
// Axis-aligned bounds of the box (0, 0, w, h) under a matrix.
Rect transformed_box(const Affine& m, double w, double h);
// Axis-aligned bounds of a local rectangle under a matrix.
Rect transformed_rect(const Affine& m, const Rect& local);

// The area a node covers in its own coordinates: its box, or for a line the
// segment (0, 0)-(dx, dy) widened by half its stroke (at least 5 units, the
// reach of a click on a thin line).
Rect node_local_bounds(const NodeSnapshotData& node);
// The node's world bounds under its world matrix.
inline Rect node_world_bounds(const Affine& world, const NodeSnapshotData& node) {
  return transformed_rect(world, node_local_bounds(node));
}

bool is_finite_transform(const Transform2D& t);

}  // namespace tavro
