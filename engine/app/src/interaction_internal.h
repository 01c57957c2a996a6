// Pieces of pointer handling shared by the tools, the interaction dispatch,
// the canvas overlays and the read-outs.
#pragma once

#include <string_view>
#include <vector>

#include "tavro/app/editor.h"

namespace tavro::app {

inline constexpr double kMoveThreshold = 3.0;  // screen pixels before a press becomes a drag
inline constexpr double kHandleReach = 6.5;    // screen pixels around a resize handle
inline constexpr double kRotateReach = 16.0;   // screen pixels from a corner that rotate
inline constexpr double kClickSize = 8.0;      // screen pixels below which a drag is a click
inline constexpr double kStep45 = 0.7853981633974483;
inline constexpr double kStep15 = 0.2617993877991494;
inline constexpr double kEdgeMargin = 36.0;
inline constexpr double kEdgePanSpeed = 520.0;  // screen pixels per second at full intensity
inline constexpr double kMinSize = 0.01;

// --- geometry of gestures (gesture.cpp) ---

// The drag vector constrained to the nearest multiple of 45 degrees,
// keeping its length.
void constrain_45(double& dx, double& dy);
// The angle wrapped into (-pi, pi].
double wrap_angle(double a);
Rect empty_rect();
bool valid_rect(const Rect& r);
Affine rotation_about(double angle, double px, double py);
// The document point under a screen point.
void to_doc(const Camera& cam, double sx, double sy, double& x, double& y);

// --- the nodes of a gesture (gesture.cpp) ---

// Where a node starts a gesture.
NodeStart node_start(const Document& doc, std::uint32_t slot);
// The selected nodes a gesture changes: on the active page, not locked, and
// not inside another selected node (which carries them along).
std::vector<NodeStart> gesture_nodes(const Editor& st);
// The slots of the nodes and all their descendants, sorted.
std::vector<std::uint32_t> subtree_slots(const Document& doc, const std::vector<NodeStart>& nodes);
Rect union_bounds(const Document& doc, const std::vector<NodeStart>& nodes);
std::vector<StableId> ids_of(const std::vector<NodeStart>& nodes);
// Shows the nodes with new transforms and sizes (one entry per start, in
// order; sizes may be left out).
void preview_nodes(Editor& st, const std::vector<NodeStart>& nodes, const std::vector<Transform2D>& transforms,
                   const std::vector<std::pair<double, double>>* sizes);
// Rolls the live changes of a gesture back: nodes to their starts, created
// subtrees removed.
void roll_back(Editor& st, const std::vector<NodeStart>& nodes, const std::vector<SubtreeBackup>& created);
// Records a finished gesture as one step: created subtrees as they are now,
// and every other node from its start to where it is now.
void commit_gesture(Editor& st, std::string_view label, const std::vector<NodeStart>& nodes,
                    const std::vector<SubtreeBackup>& created, std::vector<DeltaOp> extra,
                    std::vector<StableId> selection_before);
// Shows the resized selection for a new box (in the gesture's box
// coordinates).
void apply_box_resize(Editor& st, const interaction::Resizing& r, const Rect& box);

// --- the selecting tools (tool_select.cpp) ---

void press_select(Editor& st, double sx, double sy, bool shift);
void update_moving(Editor& st, interaction::Moving& m, double sx, double sy, bool shift, bool alt);
void update_resizing(Editor& st, interaction::Resizing& r, double sx, double sy, bool shift, bool alt);
void update_rotating(Editor& st, interaction::Rotating& r, double sx, double sy, bool shift);
void update_marquee(Editor& st, interaction::Marquee& m);
// What a selection rectangle catches: visible, unlocked, pickable nodes
// whose bounds (cut by clipping frames) meet it; frames only when wholly
// inside. In paint order.
std::vector<StableId> marquee_hits(const Document& doc, const Page& page, const Rect& area);

// --- the creating tools (tool_create.cpp) ---

void begin_creating(Editor& st, double sx, double sy);
// The frame a new node goes into: the topmost visible, unlocked frame under
// the point, or the page root.
std::uint32_t container_at(const Document& doc, const Page& page, double x, double y);
// The node being created for the pointer at (x, y) in document units.
void creating_shape(Editor& st, interaction::Creating& c, double x, double y, bool shift, bool alt,
                    NodeSnapshotData& out);
void preview_created(Editor& st, const NodeSnapshotData& target);
void finish_creating(Editor& st, interaction::Creating& c);

// --- the Zoom tool (tool_zoom.cpp) ---

// A click zooms in where it lands (Alt: out); a drag draws the box to fit.
void press_zoom(Editor& st, double sx, double sy, bool alt);
void finish_zoom(Editor& st, const interaction::ZoomMarquee& z);

// --- frame titles (frame_titles.cpp) ---

// The frame title labels that show in the view, bottom to top.
std::vector<FrameTitle> frame_titles(const Editor& st);
// The unlocked frame whose title label holds the screen point, or kNoSlot.
std::uint32_t frame_title_at(const Editor& st, double sx, double sy);

// Canvas backing size of a CSS length: max(1, round(css x ratio)).
std::uint32_t backing_size(double css, double device_pixel_ratio);

}  // namespace tavro::app
