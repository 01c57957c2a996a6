// SVG in the document: importing a drawing as layers of the active page,
// exporting layers as SVG text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tavro/app/editor.h"
#include "tavro/geometry/outline.h"

namespace tavro::app {

// Reads the SVG and puts its shapes (Vector nodes) and groups (Group nodes)
// at the top of the active page, at the drawing's own coordinates or, with
// `at`, with the drawing's top-left corner at that document point (a file
// dropped onto the canvas); the created top-level nodes are selected; one
// step "Import SVG". Returns {importedNodes, unsupported} and, for a drawing
// imported at its own coordinates whose root gives a size or viewBox, its
// `viewport` {x, y, width, height} in document units; throws the reader's
// message and changes nothing.
std::string import_svg(Editor& ed, std::string_view text, std::optional<geometry::Pt> at = std::nullopt);

// The node (and its visible descendants) as SVG: {svg, warnings}. Throws
// "invalid stable id: ..." or "node not found on active page".
std::string export_node_svg(Editor& ed, std::string_view id);
// The selection's top-level nodes as one SVG; "Nothing to export" without
// a selection.
std::string export_selected_svg(Editor& ed);

}  // namespace tavro::app
