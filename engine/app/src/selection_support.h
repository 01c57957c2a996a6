// Helpers shared by the commands that work on the selection (arrangement
// commands and the clipboard).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tavro/app/editor.h"

namespace tavro::app::selection {

// The selected nodes of the active page, in selection order.
std::vector<std::uint32_t> selected_slots(const Editor& s);

// The nodes of `slots` that have no ancestor in `slots` (a subtree travels
// with its top node), in the given order.
std::vector<std::uint32_t> top_level(const Document& doc, const std::vector<std::uint32_t>& slots);

// Refuses the page root and locked nodes with their engine errors.
void check_editable(const Document& doc, const std::vector<std::uint32_t>& slots);

// The delta in the parent's coordinates of a move by (dx, dy) in document
// units.
void parent_delta(const Document& doc, std::uint32_t slot, double dx, double dy, double& ldx, double& ldy);

// One history step: the operations applied as one command and, when given,
// the selection set afterwards, so that redo brings it back. Joins an open
// transaction. A failure changes nothing: the operations apply fully or not
// at all, and an open outer transaction keeps what it had.
void run_step(EditSession& session, std::string_view label, std::vector<DeltaOp> ops,
              std::optional<std::vector<StableId>> selection_after);

// Puts the selection's top-level nodes into a new container (`container`
// gives its kind, name and style) that takes the place of the topmost of
// them and whose box is the union of their world bounds (at least 1 x 1
// with `selection_order`); the nodes keep their place on the canvas and go
// in bottom to top, or in the order they were selected. One step; returns
// the container's id (0 with nothing selected).
StableId wrap_selection(Editor& st, NodeSnapshotData container, std::string_view label, bool selection_order = false);

// The operations that delete these subtrees (top-level nodes), ordered so
// that every recorded index is right when the step is undone.
std::vector<DeltaOp> delete_ops(const Document& doc, std::vector<std::uint32_t> tops);

// Draws ids unused in the document and distinct from each other.
class IdDrawer {
 public:
  explicit IdDrawer(Document& doc) : doc_(doc) {}
  Id128 next() {
    Id128 v;
    do v = doc_.fresh_id();
    while (!drawn_.insert(v).second);
    return v;
  }

 private:
  Document& doc_;
  std::unordered_set<Id128, Id128Hash> drawn_;
};

// A copy of the node's subtree with fresh ids (parents follow). A copy of a
// main component or of a component set is a plain node: the component keeps
// the main node it has.
std::vector<NodeSnapshotData> copy_subtree(const Document& doc, std::uint32_t slot, IdDrawer& ids);

}  // namespace tavro::app::selection
