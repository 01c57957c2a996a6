// What paints a node: its visible fills and its strokes with their colours,
// and which of its shapes the shape pipeline fills directly.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "scene_context.h"

namespace tavro::render {

// The paint of one fill as the walk draws it.
struct FillItem {
  enum Kind { Solid, Gradient, Image } kind = Solid;
  Color color;  // solid
  const FillPaint* paint = nullptr;
  float opacity = 1;
};

// Visible fills, bottom first: the appearance's, or the kind's own colour
// (defined with the painter, in paint.cpp).
void collect_fills(const NodeSnapshotData& d, std::vector<FillItem>& fills);

// The strokes of a node with their paint: f(params, colour, gradient or
// null, stroke opacity). A gradient stroke's colour is opaque white.
template <class F>
void for_each_painted_stroke(const NodeSnapshotData& d, F&& f) {
  geometry::for_each_stroke(d, [&](const StrokeParams& p, const StrokeEntry* s, const StrokeStyle* st) {
    if (s) {
      Color c{0, 0, 0, 1};
      const GradientData* gradient = nullptr;
      if (const auto* solid = std::get_if<stroke_paint::Solid>(&s->paint)) {
        c = solid->color;
      } else if (const auto* g = std::get_if<stroke_paint::Gradient>(&s->paint)) {
        gradient = &g->gradient;
        c = Color{1, 1, 1, 1};
      }
      const float opacity = std::isfinite(s->opacity) ? std::clamp(s->opacity, 0.0f, 1.0f) : 1.0f;
      c.a *= opacity;
      if (finite_color(c)) f(p, c, gradient, opacity);
      return;
    }
    Color c = st->color;
    c.a *= std::clamp(st->opacity, 0.0f, 1.0f);
    if (finite_color(c)) f(p, c, static_cast<const GradientData*>(nullptr), 1.0f);
  });
}

// True when the node's fills are drawn as shape instances and paint quads
// (ellipses, and rectangles and frames with one radius for every corner).
inline bool instance_filled(const NodeSnapshotData& d) {
  if (std::holds_alternative<node_kind::Ellipse>(d.kind)) return true;
  if (std::holds_alternative<node_kind::Rectangle>(d.kind) || std::holds_alternative<node_kind::Frame>(d.kind)) {
    const CornerRadii& r = d.corner_radii;
    return r.top_left == r.top_right && r.top_left == r.bottom_right && r.top_left == r.bottom_left;
  }
  return false;
}

// The corner radius an instance-filled rectangle or frame is drawn with.
inline double corner_radius(const NodeSnapshotData& d) {
  if (const auto* r = std::get_if<node_kind::Rectangle>(&d.kind))
    if (r->corner_radius > 0) return r->corner_radius;
  return d.corner_radii.top_left;
}

// Whether the node's kind is drawn from a mesh of its own (a filled outline
// or strokes).
inline bool has_mesh_kind(const NodeSnapshotData& d) {
  return std::holds_alternative<node_kind::Rectangle>(d.kind) || std::holds_alternative<node_kind::Ellipse>(d.kind) ||
         std::holds_alternative<node_kind::Frame>(d.kind) || std::holds_alternative<node_kind::Polygon>(d.kind) ||
         std::holds_alternative<node_kind::Star>(d.kind) || std::holds_alternative<node_kind::Line>(d.kind) ||
         std::holds_alternative<node_kind::Vector>(d.kind) || std::holds_alternative<node_kind::BooleanOp>(d.kind);
}

}  // namespace tavro::render
