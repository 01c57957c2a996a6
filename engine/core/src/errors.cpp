/*
 * Builds EngineError values: each static factory pairs one EngineErrorKind with a readable message
 * that names the offending id, index or text. Ids go through id_to_string, so messages show the
 * same decimal form that parse_id reads back.
 */
#include "tavro/core/errors.h"

#include <string>

namespace tavro {

using K = EngineErrorKind;

EngineError EngineError::invalid_node_id(NodeId id) {
  return {K::InvalidNodeId, "invalid node id: " + std::to_string(id)};
}
EngineError EngineError::invalid_stable_id(Id128 id) {
  return {K::InvalidStableId, "invalid stable id: " + id_to_string(id)};
}
// Takes the raw text instead of an Id128, so input that never became a number can still be
// reported exactly as given.
EngineError EngineError::invalid_stable_id(std::string_view text) {
  return {K::InvalidStableId, "invalid stable id: " + std::string(text)};
}
EngineError EngineError::duplicate_stable_id(Id128 id) {
  return {K::DuplicateStableId, "duplicate stable id detected: " + id_to_string(id)};
}
EngineError EngineError::invalid_page_id(Id128 id) {
  return {K::InvalidPageId, "invalid page id: " + id_to_string(id)};
}
EngineError EngineError::invalid_page_id(std::string_view text) {
  return {K::InvalidPageId, "invalid page id: " + std::string(text)};
}
EngineError EngineError::cannot_delete_last_page() {
  return {K::CannotDeleteLastPage, "cannot delete the last remaining page in a document"};
}
EngineError EngineError::cannot_modify_root() {
  return {K::CannotModifyRoot, "cannot remove or reparent document root"};
}
// Both ids are named: the node being moved and the proposed parent that lies inside its subtree.
EngineError EngineError::cycle_detected(Id128 node, Id128 new_parent) {
  return {K::CycleDetected,
          "cannot reparent node " + id_to_string(node) + " into its own descendant " + id_to_string(new_parent)};
}
EngineError EngineError::invalid_parent(Id128 parent) {
  return {K::InvalidParent, "parent node " + id_to_string(parent) + " cannot contain children"};
}
EngineError EngineError::invalid_transform() { return {K::InvalidTransform, "invalid transform: non-finite values"}; }
EngineError EngineError::index_out_of_bounds(std::uint64_t index, std::uint64_t len) {
  return {K::IndexOutOfBounds,
          "invalid index " + std::to_string(index) + " for collection of length " + std::to_string(len)};
}
EngineError EngineError::node_locked(Id128 id) { return {K::NodeLocked, "node is locked: " + id_to_string(id)}; }
EngineError EngineError::not_a_group(Id128 id) {
  return {K::NotAGroup, "cannot ungroup non-group node: " + id_to_string(id)};
}
// The caller's string is taken by value and moved into the error.
EngineError EngineError::other(std::string message) { return {K::Other, std::move(message)}; }

}  // namespace tavro
