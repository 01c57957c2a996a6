// Drawing and editing vector networks: the Pen and Pencil tools' paths in
// progress, vector-edit mode over one Vector node's vertices and handles,
// and the parametric shape setters with the vector read-out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/geometry.h"
#include "tavro/core/records.h"
#include "tavro/vector/boolean_cache.h"

namespace tavro::app {

struct Editor;

// --- Pen ---

struct PenPoint {
  double x = 0, y = 0;                              // document
  double in_x = 0, in_y = 0, out_x = 0, out_y = 0;  // handle offsets from the point
  HandleType type = HandleType::Corner;
};

// The path the Pen is drawing: not in the document until it is completed.
struct PenPath {
  std::vector<PenPoint> points;
  double preview_x = 0, preview_y = 0;  // the next point under the pointer
  bool has_preview = false;
  bool dragging = false;              // the last point's handles follow the pointer
  bool closing = false;               // the pointer is over the first point
  double press_sx = 0, press_sy = 0;  // screen point of the press that is dragging
};

// --- Pencil ---

struct Freehand {
  std::vector<std::array<double, 2>> points;  // document
  double last_sx = 0, last_sy = 0;            // screen point last recorded
};

// --- Vector-edit mode ---

// What the pointer is over or holds: a vertex, or the handle at one end of
// a segment (the control point tangent_start or tangent_end sets).
struct VectorTarget {
  enum class Kind : std::uint8_t { None, Vertex, Handle };
  Kind kind = Kind::None;
  std::uint32_t vertex = 0;   // vertex id (for a handle: the vertex it hangs on)
  std::uint32_t segment = 0;  // handle: segment id
  bool at_start = false;      // handle: the segment's start end
  bool operator==(const VectorTarget&) const = default;
};

struct VectorDrag {
  VectorTarget target;
  double start_x = 0, start_y = 0;    // document
  double start_sx = 0, start_sy = 0;  // screen
  bool moved = false;
  VectorData original;  // the node at the press
  Transform2D transform;
  Affine world;
  double width = 0, height = 0;
};

struct VectorEdit {
  StableId node = 0;
  std::vector<std::uint32_t> selected;  // vertex ids
  VectorTarget hovered;
  std::optional<VectorDrag> drag;
};

struct VectorState {
  std::optional<PenPath> pen;
  std::optional<Freehand> freehand;
  std::optional<VectorEdit> edit;
  // Past every geometry revision this editor has given a network, so that
  // each change gets one not used before (the renderer keys tessellations
  // by it).
  std::uint64_t revision_clock = 0;
  // What boolean nodes draw and are hit by.
  vector::BooleanCache booleans;
};

// Pointer handling of the Pen and Pencil tools and of vector-edit mode
// (screen coordinates). The press functions return true when they took the
// press.
bool pen_pointer_down(Editor& ed, double sx, double sy, bool shift, bool alt);
void pen_pointer_move(Editor& ed, double sx, double sy, bool shift, bool alt);
void pen_pointer_up(Editor& ed);
bool pencil_pointer_down(Editor& ed, double sx, double sy);
void pencil_pointer_move(Editor& ed, double sx, double sy);
void pencil_pointer_up(Editor& ed);
bool vector_pointer_down(Editor& ed, double sx, double sy, bool shift);
// True while vector-edit mode handles the pointer (hover or drag).
bool vector_pointer_move(Editor& ed, double sx, double sy, bool shift, bool alt);
bool vector_pointer_up(Editor& ed);
// Rolls a vertex or handle drag back; true when there was one.
bool cancel_vector_drag(Editor& ed);

// Ends the pen path: two points or more become a Vector node ("Create
// Vector Path"), fewer are discarded.
void complete_pen_path(Editor& ed, bool closed);
bool is_drawing_pen_path(const Editor& ed);
// Drops the Pencil stroke in progress; true when there was one.
bool discard_freehand(Editor& ed);

// The points kept by Ramer-Douglas-Peucker simplification at `tolerance`.
std::vector<std::array<double, 2>> simplify_polyline(std::span<const std::array<double, 2>> points, double tolerance);

bool enter_vector_edit_mode(Editor& ed);
void exit_vector_edit_mode(Editor& ed);
bool is_vector_editing(const Editor& ed);
bool vector_select_all_vertices(Editor& ed);
bool vector_delete_selected_vertices(Editor& ed);
bool vector_nudge_selected_vertices(Editor& ed, double dx, double dy);
bool vector_set_selected_handle_type(Editor& ed, std::uint32_t type);

// The pen preview and vector-edit markers of the next frame.
void vector_overlay(Editor& ed);

// --- parametric setters (each one history step over the selected nodes of
// the kind; throw the validation text and change nothing on bad values)
void set_selected_polygon_sides(Editor& ed, std::uint32_t sides);
void set_selected_star_params(Editor& ed, std::uint32_t points, float inner_ratio);
void set_selected_line_arrows(Editor& ed, std::uint32_t start, std::uint32_t end);
// Per-corner radii of rectangles and frames, the one radius (the first
// value) of polygons and stars; negative or non-finite values count as 0.
void set_selected_corner_radii(Editor& ed, float tl, float tr, float br, float bl);
// 1 EvenOdd, anything else NonZero, on vectors and boolean groups.
void set_selected_fill_rule(Editor& ed, std::uint32_t rule);

// The primary stroke as typed in the design panel: align, cap and join 1 and
// 2 pick the second and third choice (anything else the first); the dash
// pattern is text.
struct StrokeInput {
  bool enabled = true;
  float r = 0, g = 0, b = 0, alpha = 1;
  float width = 1;
  std::uint32_t align = 0, cap = 0, join = 0;
  float miter_limit = 4;
  std::string_view dashes;
  float dash_offset = 0;
};
// Writes the stroke to every selected node that draws one (the first entry
// of an appearance record's strokes too), one step "Set Stroke"; non-finite
// colour, width or miter limit throw and change nothing.
void set_selected_stroke(Editor& ed, const StrokeInput& stroke);
// Combines two or more selected nodes under a new boolean node ("Boolean
// Operation"; operations past 3 are Union); false with fewer.
bool boolean_selected(Editor& ed, std::uint32_t operation);
// Replaces the selected boolean node by a Vector node of its result ("Flatten
// Boolean"); false when the first selected node is not one, the result's
// error text thrown when it has none.
bool flatten_selected(Editor& ed);

// The selected shapes (rectangle, ellipse, polygon, star, line, boolean
// group) as Vector nodes of the same look, one step "Convert to Vector";
// throws when none of them is a shape.
void convert_selected_to_vector(Editor& ed);

// Each selected node's first stroke as a filled Vector outline, one step
// "Outline Stroke": a node that has nothing but its stroke is replaced, one
// with a fill or children keeps them (without the stroke) under the new
// outline. The outlines become the selection. Throws when no selected node
// has a stroke.
void outline_selected_stroke(Editor& ed);
// The first selected node's vector read-out, or "null" with no selection.
std::string selected_vector_props_json(Editor& ed);

}  // namespace tavro::app
