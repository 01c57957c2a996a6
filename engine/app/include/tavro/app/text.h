// Text in the editor: the fonts handed to the engine, the selection's text
// properties, and in-place editing of one text node (caret, range,
// typing, deletion, input-method composition), recorded as one "Edit Text"
// step when it ends with the text changed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tavro/core/camera.h"
#include "tavro/core/records.h"
#include "tavro/text/font_registry.h"
#include "tavro/text/layout_cache.h"

namespace tavro::app {

struct Editor;

// The node being edited and where the caret and range are.
struct TextEditing {
  StableId node = 0;
  std::uint32_t anchor = 0, focus = 0;  // byte offsets; equal for a caret
  TextStyleRun typing_style;            // what typed text receives
  bool composing = false;
  std::uint32_t composition_start = 0, composition_length = 0;
  // Where Up and Down aim across lines, kept while the caret stays where
  // the last vertical move put it.
  float goal_x = 0;
  std::optional<std::uint32_t> goal_focus;
  TextData original;  // the text when editing began
  double original_width = 0, original_height = 0;
};

struct TextState {
  text::FontRegistry fonts;
  text::LayoutCache layouts;
  std::optional<TextEditing> editing;
  bool selecting = false;  // a press on the edited node is being dragged
};

// --- fonts
// Error text, or nullopt once every face of the file is registered.
std::optional<std::string> register_font_bytes(Editor& ed, std::span<const std::uint8_t> bytes, std::uint32_t source,
                                               std::optional<std::string> family);
std::string font_families_json(const Editor& ed);

// --- properties of the selection (each one history step; a range being
// edited takes the change, otherwise every selected text node as a whole)
void set_selected_text_font_family(Editor& ed, std::string_view family);
void set_selected_text_font_weight(Editor& ed, double weight);
void set_selected_text_font_style(Editor& ed, std::uint32_t style);
void set_selected_text_font_size(Editor& ed, double size);
void set_selected_text_line_height(Editor& ed, std::uint32_t mode, double value);
void set_selected_text_letter_spacing(Editor& ed, std::uint32_t mode, double value);
void set_selected_text_paragraph_spacing(Editor& ed, double value);
void set_selected_text_align(Editor& ed, std::uint32_t align);
void set_selected_text_vertical_align(Editor& ed, std::uint32_t align);
void set_selected_text_sizing_mode(Editor& ed, std::uint32_t mode);
void set_selected_text_decoration(Editor& ed, bool underline, bool strikethrough);
void set_selected_text_color(Editor& ed, double r, double g, double b, double a);
std::string selected_text_props_json(Editor& ed);

// --- editing (each does nothing while no text node is being edited)
bool is_editing_text(const Editor& ed);
// Starts editing the node at `slot`, the caret at `offset` (clamped) or,
// without one, the whole text selected.
void begin_text_editing(Editor& ed, std::uint32_t slot, std::optional<std::uint32_t> offset);
// Starts editing the unlocked text node under a document point (hit-tested
// without group promotion), the caret nearest the point; false when there
// is none.
bool begin_text_editing_at(Editor& ed, double x, double y);
void text_insert(Editor& ed, std::string_view text);
void text_backspace(Editor& ed);
void text_delete_forward(Editor& ed);
void text_move_caret(Editor& ed, int direction, bool extend);
// Caret moves by larger units: a word (to the next word's end or the
// previous word's start), a line (Up and Down, keeping the caret's
// horizontal place across moves), the line's edge (Home, End) or the whole
// text.
enum class CaretUnit : std::uint8_t { Character = 0, Word = 1, Line = 2, LineEdge = 3, Text = 4 };
void text_move_caret_by(Editor& ed, CaretUnit unit, int direction, bool extend);
void text_select_all(Editor& ed);
std::string text_get_selected(const Editor& ed);
void text_composition_start(Editor& ed);
void text_composition_update(Editor& ed, std::string_view text);
void text_composition_end(Editor& ed, std::string_view text);
void text_composition_cancel(Editor& ed);
void exit_text_editing(Editor& ed);
// The editing state as JSON for the UI: null, or the node id, anchor,
// focus, composing, and the caret's box on screen (x, y, height in canvas
// pixels) where an input method puts its window.
std::string text_editing_state_json(Editor& ed);

// --- pointer input while editing (document coordinates)
// A press on the edited node places the caret (extends the range with
// shift) and returns true; elsewhere it ends editing and returns false.
bool text_pointer_down(Editor& ed, double x, double y, bool shift);
// Dragging from a press on the edited node extends the range.
void text_pointer_drag(Editor& ed, double x, double y);
// A double click on the edited node selects the word there; true when it did.
bool text_double_click(Editor& ed, double x, double y);

// --- frames
// Lays out the text nodes in the camera's view; nodes sized by their text
// take the laid-out size (true when one changed by more than 0.25 units).
bool refresh_visible_text(Editor& ed, const Camera& camera);
// The caret and range highlight of the node being edited, for the overlay.
void text_editing_overlay(Editor& ed);

}  // namespace tavro::app
