// Pointer input on the canvas: the gesture in progress, snapping and the
// read-outs drawn over the canvas. The editor's PointerInput keeps one
// InteractionState; the pointer functions of the editing module drive it.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "tavro/app/tools.h"
#include "tavro/core/document.h"
#include "tavro/core/geometry.h"

namespace tavro::app {

// Where a node of a gesture started: restored on cancel, and the base every
// pointer event computes from (so rounding never accumulates).
struct NodeStart {
  StableId id = 0;
  PageId page = 0;
  Transform2D transform;
  double width = 0, height = 0;
  Affine world;         // the node's world matrix
  Affine parent_world;  // its parent's world matrix
};

// One line a moving edge snapped to, for the overlay: `axis` 0 is a vertical
// line at x = position, 1 a horizontal line at y = position.
struct SnapLine {
  std::uint8_t axis = 0;
  double position = 0;
};

struct SnapState {
  // The line snapped to on the previous pointer event, per axis.
  std::optional<double> sticky_x, sticky_y;
  std::vector<SnapLine> lines;
};

namespace interaction {

struct Idle {};

struct Panning {
  double last_x = 0, last_y = 0;  // screen
};

struct Moving {
  double start_screen_x = 0, start_screen_y = 0;
  double start_x = 0, start_y = 0;  // document
  bool moved = false;               // past the 3-pixel threshold
  bool duplicated = false;          // Alt made copies, which move instead
  std::vector<NodeStart> nodes;
  Rect start_bounds;  // union of the moving nodes' world bounds
  std::vector<StableId> selection_before;
  std::vector<SubtreeBackup> copies;    // what Alt-duplicate created
  std::vector<std::uint32_t> excluded;  // moving nodes and their descendants (slots, sorted)
};

// Padding and gap handles of auto-layout containers.
struct LayoutHandleDrag {
  StableId container = 0;
  std::uint8_t handle = 0;  // 1..8: Top, Right, Bottom, Left, Gap, Wrap Gap, Col Gap, Row Gap
  double start_value = 0;
  Affine inverse_world;
};

struct Resizing {
  std::uint8_t handle = 0;  // 0 top-left, 1 top, 2 top-right, 3 left, 4 right, 5 bottom-left, 6 bottom, 7 bottom-right
  bool single = false;      // one node: handles follow its own box and rotation
  Rect start_box;           // single: the node's local box; several: world bounds
  double press_x = 0, press_y = 0;  // in the box's coordinates
  bool scale_tool = false;
  std::vector<NodeStart> nodes;
  std::vector<std::uint32_t> excluded;
  // With the Scale tool, everything inside the nodes scales along.
  std::vector<NodeStart> content;
  // The nodes and their scaled content, for committing and rolling back.
  std::vector<NodeStart> all() const {
    std::vector<NodeStart> v = nodes;
    v.insert(v.end(), content.begin(), content.end());
    return v;
  }
};

struct Rotating {
  double pivot_x = 0, pivot_y = 0;
  double last_angle = 0;
  double accumulated = 0;
  std::vector<NodeStart> nodes;
};

struct Marquee {
  double start_x = 0, start_y = 0, current_x = 0, current_y = 0;  // document
  bool additive = false;
  std::vector<StableId> base;    // the selection at the press
  std::vector<StableId> inside;  // nodes currently inside
};

struct ZoomMarquee {
  double start_x = 0, start_y = 0, current_x = 0, current_y = 0;  // document
  double press_screen_x = 0, press_screen_y = 0;
};

struct Creating {
  Tool tool = Tool::Rectangle;
  StableId created = 0;
  double start_x = 0, start_y = 0;  // document
  double start_screen_x = 0, start_screen_y = 0;
  Transform2D start_transform;
  Affine parent_inverse;  // document to the parent's coordinates
  NodeSnapshotData node;  // the node as first created
  std::vector<StableId> selection_before;
};

}  // namespace interaction

using InteractionState = std::variant<interaction::Idle, interaction::Panning, interaction::Moving,
                                      interaction::LayoutHandleDrag, interaction::Resizing, interaction::Rotating,
                                      interaction::Marquee, interaction::ZoomMarquee, interaction::Creating>;

// A frame's title label in screen pixels (16 pixels tall, above the frame).
struct FrameTitle {
  std::uint32_t slot = kNoSlot;
  double x = 0, y = 0, width = 0;
  static constexpr double kHeight = 16.0;
};

}  // namespace tavro::app
