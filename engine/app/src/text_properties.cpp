// Text properties of the selection: the font registry's entry points, the
// setters (each one history step, on the edited range or on whole selected
// text nodes) and the read-out the text inspector shows.
#include <algorithm>
#include <cmath>
#include <functional>

#include "command_support.h"
#include "selection_support.h"
#include "tavro/app/text.h"
#include "tavro/core/json_writer.h"
#include "tavro/text/rich_text.h"
#include "text_internal.h"

namespace tavro::app {
namespace {

// Holds only for a text node: std::get throws for any other kind.
const TextData& text_of(const Editor& ed, std::uint32_t slot) {
  return *std::get<node_kind::Text>(ed.doc().node(slot).data.kind).data;
}

// What a setter changes: the edited node's range, or whole nodes.
struct Targets {
  // During editing, only the edited node; otherwise the selected nodes that are text nodes.
  std::vector<std::uint32_t> slots;
  // True only while editing with a non-empty range; `from` and `to` are then in ascending order.
  bool range = false;
  std::uint32_t from = 0, to = 0;
};

Targets targets_of(Editor& ed) {
  Targets t;
  // Editing takes precedence over the selection. A collapsed caret targets the whole edited node.
  if (const std::uint32_t slot = edited_text_slot(ed); slot != kNoSlot) {
    const TextEditing& e = *ed.text.editing;
    t.slots = {slot};
    if (e.anchor != e.focus) {
      t.range = true;
      t.from = std::min(e.anchor, e.focus);
      t.to = std::max(e.anchor, e.focus);
    }
    return t;
  }
  for (std::uint32_t slot : selection::selected_slots(ed))
    if (std::holds_alternative<node_kind::Text>(ed.doc().node(slot).data.kind)) t.slots.push_back(slot);
  return t;
}

// One step over the targets: `change` edits a copy of each node's text (with
// the range to change), nodes sized by their text take their new size.
void change_text(Editor& ed, std::string_view label,
                 const std::function<void(TextData&, std::uint32_t, std::uint32_t, bool)>& change) {
  // Typing so far becomes its own step first, so that undo takes the steps
  // back in the order they were made.
  commit_pending_text(ed);
  // The targets are read after the commit, which may have clamped the caret.
  const Targets targets = targets_of(ed);
  selection::check_editable(ed.doc(), targets.slots);
  std::vector<DeltaOp> ops;
  for (std::uint32_t slot : targets.slots) {
    const NodeSnapshotData& d = ed.doc().node(slot).data;
    TextData next = text_of(ed, slot);
    const auto size = static_cast<std::uint32_t>(next.content.size());
    // Without a range, the change covers [0, size) and `whole` is true.
    change(next, targets.range ? targets.from : 0, targets.range ? targets.to : size, !targets.range);
    // Nodes the change leaves equal give no op; if none changed, no step is made at all.
    if (next == text_of(ed, slot)) continue;
    const auto [w, h] = text_box_size(ed, d, next);
    ops.push_back(op::SetTextData{page_of(ed, slot), d.stable_id, text_of(ed, slot), std::move(next)});
    // The box changes with the same 1e-4 tolerance that typing uses.
    if (std::fabs(w - d.width) > 1e-4 || std::fabs(h - d.height) > 1e-4)
      ops.push_back(op::SetGeometry{page_of(ed, slot), d.stable_id, d.width, d.height, w, h});
  }
  if (ops.empty()) return;
  // Every target's ops go into one history step.
  selection::run_step(ed.session, label, std::move(ops), std::nullopt);
  // The baseline is taken again, otherwise ending the edit would record this property change a
  // second time inside "Edit Text".
  restart_pending_text(ed);
  ed.canvas.needs_render = true;
}

// A character style change on the range, or on the whole node and its
// default style.
void change_style(Editor& ed, std::string_view label, const std::function<void(TextStyleRun&)>& f) {
  change_text(ed, label, [&](TextData& t, std::uint32_t from, std::uint32_t to, bool whole) {
    // `whole` is passed on, so a whole-node change reaches the default style too.
    text::apply_style(t, from, to, f, whole);
  });
}

void change_paragraphs(Editor& ed, std::string_view label, const std::function<void(ParagraphStyle&)>& f) {
  change_text(ed, label, [&](TextData& t, std::uint32_t from, std::uint32_t to, bool) {
    // Paragraph changes always use the range and ignore `whole`.
    text::apply_paragraph_style(t, from, to, f);
  });
}

}  // namespace

std::optional<std::string> register_font_bytes(Editor& ed, std::span<const std::uint8_t> bytes, std::uint32_t source,
                                               std::optional<std::string> family) {
  auto error = ed.text.fonts.register_font_bytes(bytes, source, std::move(family));
  // On failure, the error text is returned and nothing is redrawn.
  if (!error) ed.canvas.needs_render = true;  // text shapes again with the new faces
  return error;
}

std::string font_families_json(const Editor& ed) { return ed.text.fonts.families_json(); }

void set_selected_text_font_family(Editor& ed, std::string_view family) {
  // Rejected before anything is committed or changed.
  if (family.empty()) throw EngineError::other("invalid font family");
  change_style(ed, "Set Font Family", [&](TextStyleRun& s) { s.font.family = std::string(family); });
}

void set_selected_text_font_weight(Editor& ed, double weight) {
  if (!std::isfinite(weight)) throw EngineError::other("invalid font weight");
  // The weight is clamped to 100..900 and rounded: 450.4 becomes 450 and 1200 becomes 900.
  const auto w = static_cast<std::uint16_t>(std::lround(std::clamp(weight, 100.0, 900.0)));
  change_style(ed, "Set Font Weight", [&](TextStyleRun& s) { s.font.weight = w; });
}

void set_selected_text_font_style(Editor& ed, std::uint32_t style) {
  // Values above 2 fall back to FontStyle::Normal.
  const FontStyle st = style <= 2 ? static_cast<FontStyle>(style) : FontStyle::Normal;
  change_style(ed, "Set Font Style", [&](TextStyleRun& s) { s.font.style = st; });
}

void set_selected_text_font_size(Editor& ed, double size) {
  if (!std::isfinite(size)) throw EngineError::other("invalid font size");
  // Example: 0.2 becomes 1 and 5000 becomes 4096.
  const auto v = static_cast<float>(std::clamp(size, 1.0, 4096.0));
  change_style(ed, "Set Font Size", [&](TextStyleRun& s) { s.font_size = v; });
}

void set_selected_text_line_height(Editor& ed, std::uint32_t mode, double value) {
  // Mode 0 keeps a default-constructed LineHeight and ignores `value`. Modes 1 and 2 need a
  // finite, non-negative value.
  if (mode > 2 || (mode != 0 && (!std::isfinite(value) || value < 0))) throw EngineError::other("invalid line height");
  LineHeight lh;
  if (mode == 1) lh = line_height::Pixels{static_cast<float>(value)};
  if (mode == 2) lh = line_height::Percent{static_cast<float>(value)};
  change_paragraphs(ed, "Set Line Height", [&](ParagraphStyle& p) { p.line_height = lh; });
}

void set_selected_text_letter_spacing(Editor& ed, std::uint32_t mode, double value) {
  // Mode 0 is pixels and mode 1 is percent. Negative spacing is accepted.
  if (mode > 1 || !std::isfinite(value)) throw EngineError::other("invalid letter spacing");
  LetterSpacing ls = letter_spacing::Pixels{static_cast<float>(value)};
  if (mode == 1) ls = letter_spacing::Percent{static_cast<float>(value)};
  change_style(ed, "Set Letter Spacing", [&](TextStyleRun& s) { s.letter_spacing = ls; });
}

void set_selected_text_paragraph_spacing(Editor& ed, double value) {
  if (!std::isfinite(value) || value < 0) throw EngineError::other("invalid paragraph spacing");
  change_paragraphs(ed, "Set Paragraph Spacing",
                    [&](ParagraphStyle& p) { p.paragraph_spacing = static_cast<float>(value); });
}

void set_selected_text_align(Editor& ed, std::uint32_t align) {
  // Values above 3 fall back to TextAlign::Left.
  const TextAlign a = align <= 3 ? static_cast<TextAlign>(align) : TextAlign::Left;
  change_paragraphs(ed, "Set Text Align", [&](ParagraphStyle& p) { p.align = a; });
}

void set_selected_text_vertical_align(Editor& ed, std::uint32_t align) {
  const TextVerticalAlign a = align <= 2 ? static_cast<TextVerticalAlign>(align) : TextVerticalAlign::Top;
  // Vertical alignment belongs to the whole node, so a selected range is ignored.
  change_text(ed, "Set Vertical Align", [&](TextData& t, std::uint32_t, std::uint32_t, bool) { t.vertical_align = a; });
}

void set_selected_text_sizing_mode(Editor& ed, std::uint32_t mode) {
  const TextSizingMode m = mode <= 2 ? static_cast<TextSizingMode>(mode) : TextSizingMode::AutoWidth;
  // The node's box is sized for the new mode in change_text: switching to an auto mode can resize
  // it in the same step.
  change_text(ed, "Set Text Sizing Mode", [&](TextData& t, std::uint32_t, std::uint32_t, bool) { t.sizing_mode = m; });
}

void set_selected_text_decoration(Editor& ed, bool underline, bool strikethrough) {
  // Both flags are set together on every target span.
  change_style(ed, "Set Text Decoration", [&](TextStyleRun& s) {
    s.underline = underline;
    s.strikethrough = strikethrough;
  });
}

void set_selected_text_color(Editor& ed, double r, double g, double b, double a) {
  if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b) || !std::isfinite(a))
    throw EngineError::other("invalid text color");
  // Non-finite components are rejected before clamped_color builds the colour.
  const Color c = clamped_color(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                                static_cast<float>(a));
  change_style(ed, "Set Text Color", [&](TextStyleRun& s) { s.color = c; });
}

std::string selected_text_props_json(Editor& ed) {
  const Targets targets = targets_of(ed);
  // "null" when there is nothing to show.
  if (targets.slots.empty()) return "null";
  // The styles in play: the range's spans, or every span of each node (its
  // default style when it is empty).
  std::vector<const TextStyleRun*> styles;
  std::vector<const ParagraphStyle*> paragraphs;
  bool overflows = false;
  std::vector<std::string> missing;
  for (std::uint32_t slot : targets.slots) {
    const TextData& t = text_of(ed, slot);
    const auto size = static_cast<std::uint32_t>(t.content.size());
    const std::uint32_t from = targets.range ? targets.from : 0, to = targets.range ? targets.to : size;
    text::for_each_style_span(t, from, to,
                              [&](const TextStyleRun& s, std::uint32_t, std::uint32_t) { styles.push_back(&s); });
    // A collapsed caret shows the node's default style.
    if (from == to) styles.push_back(&t.default_style);
    // The paragraphs the range touches (a line feed belongs to the
    // paragraph it ends).
    const std::size_t before = paragraphs.size();
    for (const auto& [ps, pe] : text::paragraph_ranges(t.content))
      if (pe >= from && ps <= to && (ps < to || from == to)) paragraphs.push_back(&text::paragraph_style_at(t, ps));
    // When no paragraph matched, the style at offset 0 stands in.
    if (paragraphs.size() == before) paragraphs.push_back(&text::paragraph_style_at(t, 0));
    const NodeSnapshotData& d = ed.doc().node(slot).data;
    const text::TextLayout& l = ed.text.layouts.get(d.stable_id, t, static_cast<float>(d.width),
                                                    static_cast<float>(d.height), ed.text.fonts);
    // Overflow is reported if any target overflows. Missing families are gathered once each across
    // all targets.
    overflows = overflows || l.overflows;
    for (const std::string& f : l.missing_families)
      if (std::find(missing.begin(), missing.end(), f) == missing.end()) missing.push_back(f);
  }
  // The first span and paragraph give the values shown; the `mixed` flags tell when any other
  // differs.
  const TextStyleRun& s = *styles.front();
  const ParagraphStyle& p = *paragraphs.front();
  const TextData& first = text_of(ed, targets.slots.front());
  auto differs = [&](auto get) {
    return std::any_of(styles.begin(), styles.end(), [&](const TextStyleRun* o) { return get(*o) != get(s); });
  };
  const bool align_mixed = std::any_of(paragraphs.begin(), paragraphs.end(),
                                       [&](const ParagraphStyle* o) { return o->align != p.align; });
  int lh_mode = 0;
  double lh_value = 0;
  // lh_mode stays 0 when the line height is neither the Pixels nor the Percent alternative.
  if (const auto* px = std::get_if<line_height::Pixels>(&p.line_height)) lh_mode = 1, lh_value = px->value;
  if (const auto* pc = std::get_if<line_height::Percent>(&p.line_height)) lh_mode = 2, lh_value = pc->value;
  const bool ls_percent = std::holds_alternative<letter_spacing::Percent>(s.letter_spacing);
  // Each letter-spacing alternative has a `value`.
  const float ls_value = std::visit([](const auto& v) { return v.value; }, s.letter_spacing);

  JsonWriter j;
  j.begin_object();
  j.field("family", s.font.family).field("weight", static_cast<unsigned>(s.font.weight));
  j.field("style", static_cast<unsigned>(s.font.style)).field("fontSize", s.font_size);
  j.field("lineHeightMode", lh_mode).field("lineHeightValue", lh_value);
  j.field("letterSpacingMode", ls_percent ? 1 : 0).field("letterSpacingValue", ls_value);
  j.field("paragraphSpacing", p.paragraph_spacing).field("align", static_cast<unsigned>(p.align));
  // Vertical alignment and sizing mode come from the first target only, and have no mixed flag.
  j.field("verticalAlign", static_cast<unsigned>(first.vertical_align));
  j.field("sizingMode", static_cast<unsigned>(first.sizing_mode));
  j.field("underline", s.underline).field("strikethrough", s.strikethrough);
  j.field("overflows", overflows);
  j.key("missingFonts").begin_array();
  for (const std::string& f : missing) j.value(f);
  j.end_array();
  j.field("isEditing", is_editing_text(ed)).field("hasRangeSelection", targets.range);
  j.key("color").begin_object();
  j.field("r", s.color.r).field("g", s.color.g).field("b", s.color.b).field("a", s.color.a);
  j.end_object();
  j.key("mixed").begin_object();
  // Families are compared after text::fold_family_name, so names with the same folded form do not
  // count as mixed.
  j.field("family", differs([](const TextStyleRun& o) { return text::fold_family_name(o.font.family); }));
  j.field("weight", differs([](const TextStyleRun& o) { return o.font.weight; }));
  j.field("fontSize", differs([](const TextStyleRun& o) { return o.font_size; }));
  j.field("align", align_mixed);
  j.end_object();
  j.end_object();
  return j.take();
}

}  // namespace tavro::app
