// In-place text editing: the caret and range over the edited node's bytes,
// typing and deletion by grapheme clusters, input-method composition, and
// the one "Edit Text" step that ends it. While editing, each change is shown
// on the node directly (not recorded); ending compares the text with the
// copy taken at the start.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "command_support.h"
#include "interaction_internal.h"
#include "tavro/app/hit_test.h"
#include "tavro/app/text.h"
#include "tavro/core/json_writer.h"
#include "tavro/core/scratch.h"
#include "tavro/text/rich_text.h"
#include "tavro/text/segmentation.h"
#include "text_internal.h"

namespace tavro::app {
namespace {

// Holds only for a text node: std::get throws std::bad_variant_access for any other kind, so
// callers check the kind first, either through edited_text_slot or with holds_alternative.
const TextData& text_of(const Editor& ed, std::uint32_t slot) {
  return *std::get<node_kind::Text>(ed.doc().node(slot).data.kind).data;
}

// Shows new text on the edited node (and the size it lays out to).
void show_text(Editor& ed, std::uint32_t slot, TextData next) {
  const NodeSnapshotData& d = ed.doc().node(slot).data;
  // The size is worked out from the new text before the preview, while `d` still describes the
  // node as it is now.
  const auto [w, h] = text_box_size(ed, d, next);
  std::vector<DeltaOp> ops;
  // The op carries the node's current text as the old value and `next` as the new one.
  ops.push_back(op::SetTextData{page_of(ed, slot), d.stable_id, text_of(ed, slot), std::move(next)});
  // A geometry op is added only when the laid-out box moved by more than 1e-4 in either direction,
  // so a change that keeps the box size previews the text alone.
  if (std::fabs(w - d.width) > 1e-4 || std::fabs(h - d.height) > 1e-4)
    ops.push_back(op::SetGeometry{page_of(ed, slot), d.stable_id, d.width, d.height, w, h});
  // A preview applies the ops without adding a history step; record_edit later turns these shown
  // changes into one recorded step.
  ed.session.preview(ops);
  ed.canvas.needs_render = true;
}

// The selection in ascending order, whichever way it was made: `anchor` stays where the selection
// began and `focus` is the end that moves.
std::uint32_t lo(const TextEditing& e) { return std::min(e.anchor, e.focus); }
std::uint32_t hi(const TextEditing& e) { return std::max(e.anchor, e.focus); }

// Replaces [from, to) with `inserted` in the typing style; the caret ends
// after it.
void replace(Editor& ed, std::uint32_t slot, std::uint32_t from, std::uint32_t to, std::string_view inserted) {
  TextEditing& e = *ed.text.editing;
  // The size is read before the copy is changed, so the stored length of the insertion can be
  // derived below.
  const std::size_t before = text_of(ed, slot).content.size();
  TextData next = text_of(ed, slot);
  // When replace_range refuses the change, nothing is shown and the caret and range stay as they
  // were.
  if (!text::replace_range(next, from, to, inserted, e.typing_style)) return;  // past the text limits
  // The inserted text as stored (invalid UTF-8 in it becomes U+FFFD).
  const std::size_t stored = next.content.size() + (to - from) - before;
  // Example: with 10 bytes, replacing [2, 5) with "ab" leaves 9 bytes; stored = 9 + 3 - 10 = 2, so
  // the caret lands at 4. The min keeps the caret within the new text.
  const auto caret = static_cast<std::uint32_t>(std::min(from + stored, next.content.size()));
  show_text(ed, slot, std::move(next));
  // The range collapses, so the next typing continues right after the insertion.
  e.anchor = e.focus = caret;
}

// The next typed text takes the style that text::style_at reports at the focus, so moving the
// caret changes what typing will look like.
void pick_up_style(Editor& ed, std::uint32_t slot) {
  TextEditing& e = *ed.text.editing;
  e.typing_style = text::style_at(text_of(ed, slot), e.focus);
}

// The node-local point of a document point.
void to_local(const Editor& ed, std::uint32_t slot, double x, double y, double& lx, double& ly) {
  // Layout offsets and the node's box (0..width, 0..height) are in node space, so document points
  // are mapped through the inverse of the node's world matrix.
  const Affine inv = ed.doc().world_matrix(slot).inverse();
  inv.apply(x, y, lx, ly);
}

// The layout comes from the cache, keyed by the node's stable id, for its current text and its
// current box size.
const text::TextLayout& layout_of(Editor& ed, std::uint32_t slot) {
  const NodeSnapshotData& d = ed.doc().node(slot).data;
  return ed.text.layouts.get(d.stable_id, text_of(ed, slot), static_cast<float>(d.width), static_cast<float>(d.height),
                             ed.text.fonts);
}

// Every byte of 0x80 or above counts as a word character, so each byte of a multi-byte UTF-8
// sequence joins the word around it. Letters, digits, '_' and the apostrophe count as well.
bool word_char(unsigned char c) { return c >= 0x80 || std::isalnum(c) || c == '_' || c == '\''; }

}  // namespace

// The editing state is also dropped when its node is now on another page than the active one or is
// no longer a text node. So any caller that gets kNoSlot has already left editing.
std::uint32_t edited_text_slot(Editor& ed) {
  if (!ed.text.editing) return kNoSlot;
  const Document& doc = ed.doc();
  const std::uint32_t slot = doc.find(ed.text.editing->node);
  if (slot == kNoSlot || doc.node(slot).page != &doc.active_page() ||
      !std::holds_alternative<node_kind::Text>(doc.node(slot).data.kind)) {
    ed.text.editing.reset();
    return kNoSlot;
  }
  return slot;
}

std::pair<double, double> text_box_size(Editor& ed, const NodeSnapshotData& d, const TextData& t) {
  const text::TextLayout& l = ed.text.layouts.get(d.stable_id, t, static_cast<float>(d.width),
                                                  static_cast<float>(d.height), ed.text.fonts);
  // Example: AutoHeight with a box 200 wide and a layout 48 tall gives {200, 48}. Any other mode
  // keeps the node's own box.
  switch (t.sizing_mode) {
    case TextSizingMode::AutoWidth: return {l.width, l.height};
    case TextSizingMode::AutoHeight: return {d.width, l.height};
    default: return {d.width, d.height};
  }
}

bool is_editing_text(const Editor& ed) { return ed.text.editing.has_value(); }

void begin_text_editing(Editor& ed, std::uint32_t slot, std::optional<std::uint32_t> offset) {
  // An edit already in progress ends first, so its "Edit Text" step is recorded before the new
  // edit starts.
  if (ed.text.editing) exit_text_editing(ed);
  const NodeSnapshotData& d = ed.doc().node(slot).data;
  // A locked or non-text node leaves the editor not editing, even though the earlier edit has
  // already ended.
  if (!std::holds_alternative<node_kind::Text>(d.kind) || d.locked) return;
  TextEditing e;
  e.node = d.stable_id;
  // The text and box at the start are what record_edit later compares with, and the old values of
  // the step it records.
  e.original = text_of(ed, slot);
  e.original_width = d.width;
  e.original_height = d.height;
  const auto size = static_cast<std::uint32_t>(e.original.content.size());
  if (offset) {
    // The offset is clamped to the text: offset 50 on a 12-byte text gives a caret at 12. Without
    // an offset, the whole text is selected.
    e.anchor = e.focus = std::min(*offset, size);
  } else {
    e.anchor = 0;
    e.focus = size;
  }
  ed.text.editing = std::move(e);
  // This comes after `editing` is set, because pick_up_style reads the state through
  // ed.text.editing.
  pick_up_style(ed, slot);
  ed.session.set_selection({d.stable_id});
  ed.canvas.needs_render = true;
}

bool begin_text_editing_at(Editor& ed, double x, double y) {
  Document& doc = ed.doc();
  const std::uint32_t hit = hit_test_point(doc, doc.active_page(), x, y, true, ed.session.selection());
  // A miss, a locked node or a non-text node returns false and starts nothing, so the caller can
  // treat the press otherwise.
  if (hit == kNoSlot || doc.node(hit).data.locked || !std::holds_alternative<node_kind::Text>(doc.node(hit).data.kind))
    return false;
  double lx, ly;
  to_local(ed, hit, x, y, lx, ly);
  // The caret starts at the text offset under the point, found in node-local coordinates.
  begin_text_editing(ed, hit,
                     text::offset_at_point(layout_of(ed, hit), static_cast<float>(lx), static_cast<float>(ly)));
  return true;
}

void text_insert(Editor& ed, std::string_view inserted) {
  const std::uint32_t slot = edited_text_slot(ed);
  if (slot == kNoSlot) return;
  TextEditing& e = *ed.text.editing;
  if (e.composing) {
    // Typing during a composition keeps what was composed so far.
    e.composing = false;
    e.composition_length = 0;
  }
  // During a composition the caret sits after the composed text, so the insertion follows it
  // instead of replacing it.
  replace(ed, slot, lo(e), hi(e), inserted);
}

void text_backspace(Editor& ed) {
  const std::uint32_t slot = edited_text_slot(ed);
  if (slot == kNoSlot) return;
  TextEditing& e = *ed.text.editing;
  // With a range selected, only the range is deleted.
  if (e.anchor != e.focus) return replace(ed, slot, lo(e), hi(e), {});
  if (e.focus == 0) return;
  // The step back covers one grapheme cluster, so a character built from several code points or
  // bytes is deleted in one keystroke.
  const std::uint32_t from = text::previous_grapheme_boundary(text_of(ed, slot).content, e.focus);
  replace(ed, slot, from, e.focus, {});
}

void text_delete_forward(Editor& ed) {
  const std::uint32_t slot = edited_text_slot(ed);
  if (slot == kNoSlot) return;
  TextEditing& e = *ed.text.editing;
  if (e.anchor != e.focus) return replace(ed, slot, lo(e), hi(e), {});
  const std::string& content = text_of(ed, slot).content;
  // A caret at the end of the text has nothing after it to delete.
  if (e.focus >= content.size()) return;
  const std::uint32_t to = text::next_grapheme_boundary(content, e.focus);
  const std::uint32_t at = e.focus;
  replace(ed, slot, at, to, {});
  e.anchor = e.focus = at;
}

void text_move_caret(Editor& ed, int direction, bool extend) {
  const std::uint32_t slot = edited_text_slot(ed);
  // Only the sign of `direction` matters; zero moves nothing.
  if (slot == kNoSlot || direction == 0) return;
  TextEditing& e = *ed.text.editing;
  const std::string& content = text_of(ed, slot).content;
  if (!extend && e.anchor != e.focus) {
    // A move without extend first collapses a range to its end in the direction of the move, and
    // goes no further. Example: anchor 8, focus 3, moving right gives 8 and 8.
    e.anchor = e.focus = direction > 0 ? hi(e) : lo(e);
  } else {
    // Otherwise the focus steps one grapheme cluster; without extend the anchor follows it.
    e.focus = direction > 0 ? text::next_grapheme_boundary(content, e.focus)
                            : text::previous_grapheme_boundary(content, e.focus);
    if (!extend) e.anchor = e.focus;
  }
  pick_up_style(ed, slot);
  ed.canvas.needs_render = true;
}

namespace {

// Forward, the position skips non-word clusters and then word clusters, landing just after the
// next word. Backward does the same in mirror and lands at the word's start. Example: in "foo
// bar", forward from 3 goes through the spaces to 5 and then to 8; backward from 8 goes to 5.
std::uint32_t word_boundary(const std::string& content, std::uint32_t at, int direction) {
  const auto n = static_cast<std::uint32_t>(content.size());
  // Only the first byte of each cluster is tested.
  const auto is_word = [&](std::uint32_t i) { return word_char(static_cast<unsigned char>(content[i])); };
  if (direction > 0) {
    while (at < n && !is_word(at)) at = text::next_grapheme_boundary(content, at);
    while (at < n && is_word(at)) at = text::next_grapheme_boundary(content, at);
  } else {
    while (at > 0 && !is_word(text::previous_grapheme_boundary(content, at)))
      at = text::previous_grapheme_boundary(content, at);
    while (at > 0 && is_word(text::previous_grapheme_boundary(content, at)))
      at = text::previous_grapheme_boundary(content, at);
  }
  return at;
}

// The start or end of the caret's line; a line that wraps ends before the
// spaces it wrapped at, so that the caret stays on it.
std::uint32_t line_edge(const text::TextLayout& layout, const std::string& content, std::uint32_t at, int direction) {
  // Text with no laid-out lines has one edge at each end of the whole text.
  if (layout.lines.empty()) return direction > 0 ? static_cast<std::uint32_t>(content.size()) : 0;
  const text::LineLayout& line = layout.lines[text::caret_line(layout, at)];
  if (direction < 0) return line.start;
  std::uint32_t end = line.end;
  if (!line.paragraph_end)
    while (end > line.start && content[end - 1] == ' ') --end;
  return end;
}

}  // namespace

void text_move_caret_by(Editor& ed, CaretUnit unit, int direction, bool extend) {
  // Character moves go to text_move_caret and leave goal_focus alone.
  if (unit == CaretUnit::Character) return text_move_caret(ed, direction, extend);
  const std::uint32_t slot = edited_text_slot(ed);
  if (slot == kNoSlot || direction == 0) return;
  TextEditing& e = *ed.text.editing;
  const std::string& content = text_of(ed, slot).content;
  // Without extend a range first collapses to the side the move heads to.
  std::uint32_t from = e.focus;
  if (!extend && e.anchor != e.focus) from = direction > 0 ? hi(e) : lo(e);
  std::uint32_t to = from;
  const bool vertical = unit == CaretUnit::Line;
  switch (unit) {
    case CaretUnit::Word: to = word_boundary(content, from, direction); break;
    case CaretUnit::LineEdge: to = line_edge(layout_of(ed, slot), content, from, direction); break;
    case CaretUnit::Text: to = direction > 0 ? static_cast<std::uint32_t>(content.size()) : 0; break;
    case CaretUnit::Line: {
      const text::TextLayout& layout = layout_of(ed, slot);
      // goal_x is taken again unless the focus is still where the last Line move put it.
      // Consecutive Up or Down moves therefore keep the column they started from, even through
      // short lines. When goal_focus is empty, it never equals the focus.
      if (e.goal_focus != e.focus) e.goal_x = text::caret_rect(layout, from).x;
      const std::size_t line = layout.lines.empty() ? 0 : text::caret_line(layout, from);
      // Moving up from the first line goes to the start of the text, and moving down from the last
      // line goes to the end.
      if (direction < 0 && line == 0) {
        to = 0;
      } else if (direction > 0 && line + 1 >= layout.lines.size()) {
        to = static_cast<std::uint32_t>(content.size());
      } else {
        const text::LineLayout& target = layout.lines[direction > 0 ? line + 1 : line - 1];
        // The target offset is the one at the remembered x, halfway down the neighbouring line.
        to = text::offset_at_point(layout, e.goal_x, target.top + target.height / 2);
      }
      break;
    }
    // This case is reached only through the early return above.
    case CaretUnit::Character: break;
  }
  e.focus = to;
  if (!extend) e.anchor = to;
  // Only vertical moves remember where they landed; every other unit clears the memory, so the
  // next Line move takes its x anew.
  if (vertical) e.goal_focus = to;
  else e.goal_focus.reset();
  pick_up_style(ed, slot);
  ed.canvas.needs_render = true;
}

void text_select_all(Editor& ed) {
  const std::uint32_t slot = edited_text_slot(ed);
  if (slot == kNoSlot) return;
  TextEditing& e = *ed.text.editing;
  e.anchor = 0;
  // The typing style is not picked up again here.
  e.focus = static_cast<std::uint32_t>(text_of(ed, slot).content.size());
  ed.canvas.needs_render = true;
}

std::string text_get_selected(const Editor& ed) {
  // This read-only path cannot call edited_text_slot, which may drop the editing state, so it
  // checks the node itself and does not check the page.
  if (!ed.text.editing) return {};
  const std::uint32_t slot = ed.doc().find(ed.text.editing->node);
  if (slot == kNoSlot || !std::holds_alternative<node_kind::Text>(ed.doc().node(slot).data.kind)) return {};
  const std::string& content = text_of(ed, slot).content;
  const TextEditing& e = *ed.text.editing;
  // Both ends are clamped to the text, so substr never reads past it. A collapsed caret gives an
  // empty string.
  const std::uint32_t a = std::min<std::uint32_t>(lo(e), static_cast<std::uint32_t>(content.size()));
  const std::uint32_t b = std::min<std::uint32_t>(hi(e), static_cast<std::uint32_t>(content.size()));
  return content.substr(a, b - a);
}

void text_composition_start(Editor& ed) {
  const std::uint32_t slot = edited_text_slot(ed);
  if (slot == kNoSlot) return;
  TextEditing& e = *ed.text.editing;
  // A selected range is deleted first, so the composition takes its place.
  if (e.anchor != e.focus) replace(ed, slot, lo(e), hi(e), {});
  e.composing = true;
  e.composition_start = e.focus;
  e.composition_length = 0;
}

void text_composition_update(Editor& ed, std::string_view provisional) {
  const std::uint32_t slot = edited_text_slot(ed);
  if (slot == kNoSlot) return;
  // An update that arrives without a start opens the composition at the caret.
  if (!ed.text.editing->composing) text_composition_start(ed);
  TextEditing& e = *ed.text.editing;
  const std::uint32_t start = e.composition_start;
  const std::size_t before = text_of(ed, slot).content.size();
  // The previous provisional text [start, start + length) is replaced by the new one.
  replace(ed, slot, start, start + e.composition_length, provisional);
  // The provisional text's length as stored (invalid bytes become U+FFFD).
  e.composition_length = static_cast<std::uint32_t>(text_of(ed, slot).content.size() + e.composition_length - before);
  e.anchor = e.focus = start + e.composition_length;
}

void text_composition_end(Editor& ed, std::string_view final_text) {
  if (edited_text_slot(ed) == kNoSlot) return;
  // The final text replaces the provisional one and stays in the text. An empty final text removes
  // what was composed.
  text_composition_update(ed, final_text);
  ed.text.editing->composing = false;
  ed.text.editing->composition_length = 0;
}

void text_composition_cancel(Editor& ed) {
  const std::uint32_t slot = edited_text_slot(ed);
  if (slot == kNoSlot) return;
  TextEditing& e = *ed.text.editing;
  if (!e.composing) return;
  // Cancelling removes the provisional text and leaves the caret where the composition began.
  replace(ed, slot, e.composition_start, e.composition_start + e.composition_length, {});
  e.anchor = e.focus = e.composition_start;
  e.composing = false;
  e.composition_length = 0;
}

namespace {

// Records the node's text since `e` began as one "Edit Text" step (nothing
// when it did not change): the shown changes go back and come again as the
// recorded step.
void record_edit(Editor& ed, std::uint32_t slot, const TextEditing& e) {
  const NodeSnapshotData& d = ed.doc().node(slot).data;
  // This is a copy, because the preview below changes the node's text.
  const TextData final_text = text_of(ed, slot);
  // The box of a node sized by its text may have followed the layout
  // meanwhile (new fonts); that alone is no edit.
  if (final_text == e.original) return;
  // The sizes are copied now, because the reverting preview below puts the node back to its
  // original size.
  const double w = d.width, h = d.height;
  const bool resized = w != e.original_width || h != e.original_height;
  const PageId page = page_of(ed, slot);
  std::vector<DeltaOp> back;
  back.push_back(op::SetTextData{page, e.node, final_text, e.original});
  if (resized) back.push_back(op::SetGeometry{page, e.node, w, h, e.original_width, e.original_height});
  // The node is first put back to its original text and size without a history step, so the
  // recorded step then starts from the state its old values describe.
  ed.session.preview(back);
  std::vector<DeltaOp> step;
  step.push_back(op::SetTextData{page, e.node, e.original, final_text});
  if (resized) step.push_back(op::SetGeometry{page, e.node, e.original_width, e.original_height, w, h});
  ed.session.execute("Edit Text", std::move(step));
}

}  // namespace

void exit_text_editing(Editor& ed) {
  const std::uint32_t slot = edited_text_slot(ed);
  if (slot == kNoSlot) return;
  // An open composition is removed first, so provisional text is never recorded.
  if (ed.text.editing->composing) text_composition_cancel(ed);
  // The state is moved out and cleared before recording; the slot found above and the moved copy
  // are all that record_edit needs.
  const TextEditing e = std::move(*ed.text.editing);
  ed.text.editing.reset();
  // This also ends any drag selection that was in progress.
  ed.text.selecting = false;
  ed.canvas.needs_render = true;
  record_edit(ed, slot, e);
}

void commit_pending_text(Editor& ed) {
  const std::uint32_t slot = edited_text_slot(ed);
  if (slot == kNoSlot) return;
  // A composition in progress keeps what it has shown so far.
  ed.text.editing->composing = false;
  ed.text.editing->composition_length = 0;
  record_edit(ed, slot, *ed.text.editing);
  // The just-recorded text becomes the new baseline, so the next recording holds only later
  // typing.
  restart_pending_text(ed);
}

void restart_pending_text(Editor& ed) {
  const std::uint32_t slot = edited_text_slot(ed);
  if (slot == kNoSlot) return;
  TextEditing& e = *ed.text.editing;
  const NodeSnapshotData& d = ed.doc().node(slot).data;
  e.original = text_of(ed, slot);
  e.original_width = d.width;
  e.original_height = d.height;
  const auto size = static_cast<std::uint32_t>(e.original.content.size());
  // A recorded change may have shortened the text. Example: focus 30 on a text now 12 bytes long
  // becomes 12.
  e.anchor = std::min(e.anchor, size);
  e.focus = std::min(e.focus, size);
  pick_up_style(ed, slot);
}

std::string text_editing_state_json(Editor& ed) {
  const std::uint32_t slot = edited_text_slot(ed);
  if (slot == kNoSlot) return "null";
  const TextEditing& e = *ed.text.editing;
  // The caret's rectangle in node space is mapped to the document through the world matrix, and
  // then to the screen through the camera.
  const text::CaretRect c = text::caret_rect(layout_of(ed, slot), e.focus);
  const Affine w = ed.doc().world_matrix(slot);
  double x0, y0, x1, y1;
  w.apply(c.x, c.top, x0, y0);
  w.apply(c.x, c.bottom, x1, y1);
  const Camera& cam = ed.viewport.camera;
  JsonWriter j;
  j.begin_object();
  j.key("node").id_text(e.node);
  j.field("anchor", e.anchor).field("focus", e.focus).field("composing", e.composing);
  j.key("caret").begin_object();
  j.field("x", cam.screen_x(x0)).field("y", cam.screen_y(y0));
  // The height is the length of the mapped caret segment times the zoom, so it follows the node's
  // scale and rotation. Example: a caret 20 tall in a node scaled by 2, at zoom 1.5, is 60.
  j.field("height", std::hypot(x1 - x0, y1 - y0) * cam.zoom);
  j.end_object();
  j.end_object();
  return j.take();
}

bool text_pointer_down(Editor& ed, double x, double y, bool shift) {
  const std::uint32_t slot = edited_text_slot(ed);
  if (slot == kNoSlot) return false;
  const NodeSnapshotData& d = ed.doc().node(slot).data;
  double lx, ly;
  to_local(ed, slot, x, y, lx, ly);
  // A margin of 4 screen pixels converted to document units: at zoom 2 that is 2. The 1e-6 floor
  // keeps the division finite.
  const double margin = 4 / std::max(ed.viewport.camera.zoom, 1e-6);
  if (!(lx >= -margin && ly >= -margin && lx <= d.width + margin && ly <= d.height + margin)) {
    // A press outside the box and its margin ends editing and returns false, so the caller can
    // handle the press.
    exit_text_editing(ed);
    return false;
  }
  TextEditing& e = *ed.text.editing;
  e.focus = text::offset_at_point(layout_of(ed, slot), static_cast<float>(lx), static_cast<float>(ly));
  // Shift keeps the anchor, extending the selection to the pressed point.
  if (!shift) e.anchor = e.focus;
  if (e.composing) text_composition_cancel(ed);
  pick_up_style(ed, slot);
  // This lets the following text_pointer_drag calls move the focus.
  ed.text.selecting = true;
  ed.canvas.needs_render = true;
  return true;
}

void text_pointer_drag(Editor& ed, double x, double y) {
  const std::uint32_t slot = edited_text_slot(ed);
  // A drag counts only after a press inside the edited box. The anchor stays put while the focus
  // follows the pointer.
  if (slot == kNoSlot || !ed.text.selecting) return;
  double lx, ly;
  to_local(ed, slot, x, y, lx, ly);
  ed.text.editing->focus = text::offset_at_point(layout_of(ed, slot), static_cast<float>(lx), static_cast<float>(ly));
  ed.canvas.needs_render = true;
}

bool text_double_click(Editor& ed, double x, double y) {
  const std::uint32_t slot = edited_text_slot(ed);
  if (slot == kNoSlot) return false;
  const NodeSnapshotData& d = ed.doc().node(slot).data;
  double lx, ly;
  to_local(ed, slot, x, y, lx, ly);
  // Unlike a press, a double click has no margin around the box.
  if (!(lx >= 0 && ly >= 0 && lx <= d.width && ly <= d.height)) return false;
  const std::string& s = text_of(ed, slot).content;
  const std::uint32_t at = text::offset_at_point(layout_of(ed, slot), static_cast<float>(lx), static_cast<float>(ly));
  // A word: the run of word characters (or of other non-space characters,
  // or of spaces) around the point.
  auto cls = [&](std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Classes: 0 for space, tab or line feed, 1 for word characters, 2 for any other byte. Bytes
    // of 0x80 or above are class 1, so UTF-8 words stay whole.
    return c == ' ' || c == '\n' || c == '\t' ? 0 : word_char(c) ? 1 : 2;
  };
  std::size_t a = std::min<std::size_t>(at, s.size()), b = a;
  // A click past the end selects the run that ends the text.
  if (a == s.size() && a > 0) --a, b = a;
  if (s.empty()) return true;
  const int k = cls(a);
  while (a > 0 && cls(a - 1) == k && s[a - 1] != '\n') --a;
  while (b < s.size() && cls(b) == k && s[b] != '\n') ++b;
  TextEditing& e = *ed.text.editing;
  e.anchor = static_cast<std::uint32_t>(a);
  e.focus = static_cast<std::uint32_t>(b);
  ed.canvas.needs_render = true;
  return true;
}

bool refresh_visible_text(Editor& ed, const Camera& camera) {
  Document& doc = ed.doc();
  const Page& page = doc.active_page();
  TAVRO_SCRATCH std::vector<std::uint32_t> visible;
  visible.clear();
  // Only text nodes inside the camera's visible rectangle are checked.
  doc.spatial_index(page).query_rect(camera.visible_rect(), visible);
  bool changed = false;
  // A text box being dragged out keeps the dragged size until it is made.
  StableId creating = 0;
  // The text node of an ongoing Creating gesture is skipped.
  if (const auto* c = std::get_if<interaction::Creating>(&ed.pointer.gesture)) creating = c->created;
  for (std::uint32_t slot : visible) {
    Node& n = doc.node(slot);
    const auto* t = std::get_if<node_kind::Text>(&n.data.kind);
    if (!t || n.data.stable_id == creating) continue;
    const auto [w, h] = text_box_size(ed, n.data, *t->data);
    // Differences up to 0.25 in both directions are left alone.
    if (std::fabs(w - n.data.width) <= 0.25 && std::fabs(h - n.data.height) <= 0.25) continue;
    // The stored size follows the text as it lays out with the fonts of
    // this session; it is not an edit of its own.
    n.data.width = w;
    n.data.height = h;
    doc.bounds_changed(slot);
    doc.touch(slot);
    changed = true;
  }
  // True when any node's size changed.
  return changed;
}

void text_editing_overlay(Editor& ed) {
  auto& out = ed.canvas.overlay.text_edit;
  const std::uint32_t slot = edited_text_slot(ed);
  if (slot == kNoSlot) {
    // Without an edited node, there is no text-editing overlay.
    out.reset();
    return;
  }
  const TextEditing& e = *ed.text.editing;
  const text::TextLayout& l = layout_of(ed, slot);
  if (!out) out.emplace();
  out->world = ed.doc().world_matrix(slot);
  // Highlights and the caret are in node space; `world` carries them to the document.
  text::selection_rects(l, e.anchor, e.focus, out->highlights);
  // The caret shows for a collapsed selection, and also while composing.
  out->caret = e.anchor == e.focus || e.composing;
  const text::CaretRect c = text::caret_rect(l, e.focus);
  out->caret_x = c.x;
  out->caret_top = c.top;
  out->caret_bottom = c.bottom;
}

}  // namespace tavro::app
