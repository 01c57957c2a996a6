// Pieces shared by the Pen and Pencil tools and vector-edit mode.
#pragma once

#include "tavro/core/geometry.h"
#include "tavro/core/records.h"

namespace tavro::app {

// The bounds of a network's vertices and curves in its own coordinates
// (all zero for an empty network).
Rect network_bounds(const VectorData& v);

}  // namespace tavro::app
