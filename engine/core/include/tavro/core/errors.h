// The engine's structural errors. Errors are values carrying the system's
// own message texts; a failed operation changes nothing.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "tavro/core/ids.h"

namespace tavro {

enum class EngineErrorKind : std::uint8_t {
  InvalidNodeId,
  InvalidStableId,
  DuplicateStableId,
  InvalidPageId,
  CannotDeleteLastPage,
  CannotModifyRoot,
  CycleDetected,
  InvalidParent,
  InvalidTransform,
  IndexOutOfBounds,
  NodeLocked,
  NotAGroup,
  // Not one of the structural variants: any other failure whose text is
  // already final (validation, history, argument checks of one method).
  Other,
};

class EngineError : public std::runtime_error {
 public:
  EngineError(EngineErrorKind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}
  EngineErrorKind kind() const { return kind_; }

  static EngineError invalid_node_id(NodeId id);
  static EngineError invalid_stable_id(Id128 id);
  static EngineError invalid_stable_id(std::string_view text);
  static EngineError duplicate_stable_id(Id128 id);
  static EngineError invalid_page_id(Id128 id);
  static EngineError invalid_page_id(std::string_view text);
  static EngineError cannot_delete_last_page();
  static EngineError cannot_modify_root();
  static EngineError cycle_detected(Id128 node, Id128 new_parent);
  static EngineError invalid_parent(Id128 parent);
  static EngineError invalid_transform();
  static EngineError index_out_of_bounds(std::uint64_t index, std::uint64_t len);
  static EngineError node_locked(Id128 id);
  static EngineError not_a_group(Id128 id);
  static EngineError other(std::string message);

 private:
  EngineErrorKind kind_;
};

}  // namespace tavro
