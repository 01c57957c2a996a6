// Pieces shared by the Pen and Pencil tools and vector-edit mode.
#pragma once

#include "tavro/app/editor.h"
#include "tavro/core/geometry.h"
#include "tavro/core/records.h"

namespace tavro::app {

// The bounds of a network's vertices and curves in its own coordinates
// (all zero for an empty network).
Rect network_bounds(const VectorData& v);

// Where a node holding the network goes so that its box fits the curves:
// the network is moved to start at (0, 0) and the node, placed at `frame`
// before, moves the other way, so nothing shifts on the canvas.
struct FittedBox {
  Transform2D transform;
  double width = 0.0;
  double height = 0.0;
};
FittedBox fit_network_box(VectorData& v, const Transform2D& frame);

// The colour a stroke paints with (one of the two is set, as
// geometry::for_each_stroke hands them out), its opacity folded into the
// alpha; a gradient stroke by its first stop.
Color stroke_color(const StrokeEntry* entry, const StrokeStyle* style);

// A geometry revision no earlier state of any network of this editor has
// used (and above `current`): the renderer keys its tessellations by node
// id and revision, and edited or converted nodes keep their ids.
std::uint64_t next_revision(Editor& ed, std::uint64_t current);

}  // namespace tavro::app
