// Picking nodes under a document point, as a click on the canvas does.
#pragma once

#include <cstdint>
#include <vector>

#include "tavro/core/document.h"
#include "tavro/core/paint_order.h"
#include "tavro/vector/boolean_cache.h"

namespace tavro::app {

// Whether the point survives every ancestor frame that clips its content.
bool inside_clipping_ancestors(const Document& doc, std::uint32_t slot, double x, double y);

// The node a click picks: topmost visible, unlocked, pickable node whose
// shape holds the point. `direct` returns the leaf; otherwise the hit is
// promoted to its outermost group, descending one level per click through
// groups that hold the current selection. With `booleans`, the operands of
// a boolean node are hit only where its result (what is drawn) holds the
// point. kNoSlot on a miss.
std::uint32_t hit_test_point(const Document& doc, const Page& page, double x, double y, bool direct,
                             const std::vector<StableId>& selection, vector::BooleanCache* booleans = nullptr);

// Whether the node's exact shape holds the document point: its box, an
// ellipse, or within reach of a line.
bool shape_contains(const Document& doc, std::uint32_t slot, double x, double y);

// Whether the node's own kind can be picked (groups never, frames only
// with a fill).
bool is_pickable_kind(const NodeKind& kind);

}  // namespace tavro::app
