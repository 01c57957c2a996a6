// What paints a node: its visible fills and its strokes with their colours,
// and which of its shapes the shape pipeline fills directly (defined with the
// painter, in paint.cpp).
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

// Visible fills, bottom first: the appearance's, or the kind's own colour.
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
bool instance_filled(const NodeSnapshotData& d);
// The corner radius an instance-filled rectangle or frame is drawn with.
double corner_radius(const NodeSnapshotData& d);
// Whether the node has a mesh of its own (filled outline or strokes).
bool has_mesh_kind(const NodeSnapshotData& d);

}  // namespace tavro::render
