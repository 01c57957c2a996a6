// Pieces of text editing that the text property commands share.
#pragma once

#include <cstdint>
#include <utility>

#include "tavro/app/editor.h"

namespace tavro::app {

// The slot of the node being edited (kNoSlot when none; editing is dropped
// when its node went away).
std::uint32_t edited_text_slot(Editor& ed);
// The box a text node takes for the text `t`: the laid-out size in the
// directions its sizing mode lets the text decide, its own elsewhere.
std::pair<double, double> text_box_size(Editor& ed, const NodeSnapshotData& d, const TextData& t);
// Records the typing so far as an "Edit Text" step (when the text changed)
// and goes on editing from there.
void commit_pending_text(Editor& ed);
// After a recorded change of the edited node: editing goes on from its new
// text, the typing style taken again at the caret.
void restart_pending_text(Editor& ed);

}  // namespace tavro::app
