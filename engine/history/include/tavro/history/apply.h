// Applying and inverting delta operations.
#pragma once

#include "tavro/core/document.h"
#include "tavro/history/delta_op.h"

namespace tavro {

// Applies one operation. Either it applies fully or it throws EngineError
// and the document is unchanged.
void apply_op(Document& doc, const DeltaOp& op);

// The operation that undoes `op`.
DeltaOp invert_op(const DeltaOp& op);

// Applies operations in order; when one fails, the ones already applied are
// rolled back (newest first) and the error is rethrown.
void apply_ops_atomically(Document& doc, const std::vector<DeltaOp>& ops);

// The fill colour carried by a node kind (rectangle, ellipse, frame, vector,
// polygon, star, boolean operation), when it has one.
std::optional<Color> kind_fill_color(const NodeKind& kind);
// Whether the kind carries a fill slot at all.
bool kind_has_fill_slot(const NodeKind& kind);

}  // namespace tavro
