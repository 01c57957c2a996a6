// A stroke turned into the filled outline it paints.
#pragma once

#include "tavro/geometry/shape.h"
#include "tavro/vector/boolean.h"

namespace tavro::vector {

// The area the stroke paints along the paths, as closed straight-edged loops
// (NonZero, outer loops clockwise on screen): caps at open ends, joins
// (miter within the miter limit and bevelled beyond it, round, bevel) at
// every corner, the dash pattern laid from the dash offset along each path,
// and the alignment: Inside and Outside strokes of closed paths are laid
// twice as wide about the path and keep the part inside, or outside, the
// shape the closed paths fill; open paths are always centred.
//
// Curves are flattened within `tolerance`; round joins and caps are kept
// within it too. A stroke without width gives no paths. Errors are those of
// boolean_paths, and "dash pattern too fine" when the dashes of all the paths
// would number more than 20,000 (fewer for a stroke wider than a dash and its
// gap: 20,000 divided by how many times wider).
BooleanResult outline_stroke(const PathSet& paths, const geometry::StrokeParams& stroke, double tolerance = 0.05);

}  // namespace tavro::vector
