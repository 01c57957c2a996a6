// The order in which a page's nodes are drawn, bottom to top: a parent
// below its descendants, siblings by their index (later ones above).
#pragma once

#include <cstdint>
#include <vector>

#include "tavro/core/document.h"

namespace tavro {

// Whether `a` is drawn above `b` (later in paint order). Both on one page;
// allocates nothing.
bool paints_above(const Document& doc, std::uint32_t a, std::uint32_t b);
// The same, with each node's depth below the page root already known
// (Document::depth).
bool paints_above(const Document& doc, std::uint32_t a, std::uint32_t depth_a, std::uint32_t b, std::uint32_t depth_b);

// Sorts nodes of one page into paint order, bottom first. Siblings of one
// parent (the common case) are sorted by index alone.
void sort_paint_order(const Document& doc, std::vector<std::uint32_t>& slots);

}  // namespace tavro
