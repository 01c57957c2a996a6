// The shapes nodes draw, in the node's local box coordinates: the outline
// of each kind, the paths of vector networks and lines, how far strokes and
// effects reach beyond them, and whether a point hits what a node draws.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "tavro/core/records.h"
#include "tavro/geometry/outline.h"

namespace tavro::geometry {

// How one stroke is laid along a path.
struct StrokeParams {
  double width = 1;
  StrokeAlign align = StrokeAlign::Center;  // inside and outside apply to closed paths
  StrokeCap cap = StrokeCap::Butt;
  StrokeJoin join = StrokeJoin::Miter;
  double miter_limit = 4;
  const std::vector<float>* dashes = nullptr;  // empty or null: solid
  double dash_offset = 0;
};

// Calls f(params, entry, style) for each stroke the node draws, bottom
// first: the visible entries of its appearance (`entry` set), or else its
// own enabled stroke, a line's stroke record for lines (`style` set).
// Strokes without width are skipped.
template <class F>
void for_each_stroke(const NodeSnapshotData& node, F&& f) {
  if (node.appearance) {
    for (const StrokeEntry& s : node.appearance->strokes) {
      if (!s.visible || !(s.width > 0)) continue;
      StrokeParams p;
      p.width = s.width;
      p.align = s.align;
      p.cap = s.cap;
      p.join = s.join;
      p.dashes = &s.dash_pattern;
      f(static_cast<const StrokeParams&>(p), &s, static_cast<const StrokeStyle*>(nullptr));
    }
    return;
  }
  const StrokeStyle* st = node.stroke ? &*node.stroke : nullptr;
  if (const auto* line = std::get_if<node_kind::Line>(&node.kind)) st = &line->data->stroke;
  if (!st || !st->enabled || !(st->width > 0)) return;
  StrokeParams p;
  p.width = st->width;
  p.align = st->align;
  p.cap = st->cap;
  p.join = st->join;
  p.miter_limit = st->miter_limit;
  p.dashes = &st->dash_pattern;
  p.dash_offset = st->dash_offset;
  f(static_cast<const StrokeParams&>(p), static_cast<const StrokeEntry*>(nullptr), st);
}

// The corner radii of a rectangle or frame's outline: top left, top right,
// bottom right, bottom left (a rectangle's own radius when its per-corner
// radii are all zero).
std::array<double, 4> outline_radii(const NodeSnapshotData& node);

// The closed outline of a rectangle, frame, ellipse, polygon or star, corner
// rounding included, replacing `out`; false (and `out` untouched) for other
// kinds. `scratch` is working space.
bool node_outline(const NodeSnapshotData& node, double tolerance, std::vector<Pt>& out, std::vector<Pt>& scratch);

// The paths a vector network's strokes follow: each run of consecutive
// segments that join end to start is one polyline, closed when it ends
// where it began. Segments naming a missing vertex are left out.
void vector_stroke_paths(const VectorData& vector, double tolerance, Contours& out);
// The loops of each region (one Contours per region, in order), each loop's
// segments followed forwards or backwards as they join. Loops of fewer than
// three points are left out.
void vector_region_loops(const VectorData& vector, double tolerance, std::vector<Contours>& out);

// Arrow heads are sized by the stroke: at least 6 units and 4 widths long.
inline double arrow_head_size(double stroke_width) { return std::max(6.0, 4.0 * stroke_width); }
// The part of a line its stroke draws: (0, 0) to (dx, dy), each end that
// has a triangle head pulled back into the head.
void line_shaft(const LineData& line, double stroke_width, Pt& start, Pt& end);

enum class HeadOutline : std::uint8_t {
  None,
  Filled,   // a closed outline, star-shaped about the tip
  Stroked,  // an open polyline drawn with the line's stroke width
};
// The outline of an arrow head whose tip is at `tip`, pointing along
// (dx, dy), replacing `out`.
HeadOutline arrow_head_outline(ArrowHead kind, Pt tip, double dx, double dy, double stroke_width, double tolerance,
                               std::vector<Pt>& out);

// How far a stroke reaches beyond the path it follows: its offset outwards
// (by alignment; open paths are centred), grown by the miter limit for
// mitred joins and by square caps at open ends.
double stroke_reach(const StrokeParams& stroke, bool closed);
// How far an arrow head reaches from its tip.
double arrow_head_reach(ArrowHead kind, double stroke_width);
// How far a node's drawing reaches beyond its local bounds, in its own
// units: strokes, arrow heads, drop shadows and layer blurs.
double paint_reach(const NodeSnapshotData& node);

// Whether a point in the node's local box coordinates hits what the node
// draws: inside its fill area (the shape's interior, whatever paints it),
// within its strokes (by alignment), or within `tolerance` of either. A
// line is hit within half its stroke width plus the tolerance, and never
// less than 5 units from its segment; arrow heads count. Kinds without an
// outline of their own (text, instances, boolean results, groups) are hit
// in their box. Non-finite input never hits.
bool shape_hit(const NodeSnapshotData& node, double x, double y, double tolerance);

}  // namespace tavro::geometry
