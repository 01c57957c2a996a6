// SVG path data (the `d` attribute) as cubic paths in the element's user
// coordinates.
#pragma once

#include <cstddef>
#include <string_view>

#include "tavro/vector/path.h"

namespace tavro::svg {

// Parses the whole attribute: every command (M L H V C S Q T A Z in both
// cases, repeated argument groups included), quadratic segments and arcs
// becoming cubics. Subpaths closed with Z are closed paths; the others stay
// open. Throws EngineError with "Invalid SVG path syntax: ..." (what was
// found and at which offset), "Non-finite SVG coordinate", or the command
// limit's message once more than `max_commands` commands were read.
vector::PathSet parse_path_data(std::string_view d, std::size_t max_commands);

// The cubics of an elliptical arc from `from` to `to` (SVG's endpoint
// parameters; radii corrected as SVG prescribes), appended to `out`. A zero
// radius gives a straight segment, equal end points nothing.
void append_arc(vector::Path& out, vector::Pt from, double rx, double ry, double x_axis_rotation_deg, bool large_arc,
                bool sweep, vector::Pt to);

}  // namespace tavro::svg
