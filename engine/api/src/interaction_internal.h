// Pieces of pointer handling shared by the engine's input, selection and
// read-out code.
#pragma once

#include <vector>

#include "tavro/api/engine_state.h"

namespace tavro {

// Where a node starts a gesture.
NodeStart node_start(const Document& doc, std::uint32_t slot);

// Shows the resized selection for a new box (in the gesture's box
// coordinates).
void apply_box_resize(EngineState& st, const interaction::Resizing& r, const Rect& box);

// The frame title labels that show in the view, bottom to top.
std::vector<FrameTitle> frame_titles(const EngineState& st);

// The unlocked frame whose title label holds the screen point, or kNoSlot.
std::uint32_t frame_title_at(const EngineState& st, double sx, double sy);

// What a selection rectangle catches: visible, unlocked, pickable nodes
// whose bounds (cut by clipping frames) meet it; frames only when wholly
// inside. In paint order.
std::vector<StableId> marquee_hits(const Document& doc, const Page& page, const Rect& area);

// Canvas backing size of a CSS length: max(1, round(css x ratio)).
std::uint32_t backing_size(double css, double device_pixel_ratio);

// Sorts node slots bottom to top.
void sort_paint_order(const Document& doc, std::vector<std::uint32_t>& slots);

}  // namespace tavro
