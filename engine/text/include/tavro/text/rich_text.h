// Editing of styled text: the pure operations that typing, deleting and
// styling perform on a TextData, and the read-outs layout takes from it. They
// expect a TextData that passes validate_text_data and leave it so.
//
// Offsets are byte offsets into the UTF-8 content. Ranges given to these
// calls are clamped to the content, put in order, and widened to whole
// characters (the start moves down, the end up; an empty range inside a
// character moves to its start, so that inserting never deletes).
//
// Character styles are runs over byte ranges; bytes no run covers take the
// default style. Two runs have the "same style" when every field but their
// range is equal. The operations keep runs merged (no two touching runs of the
// same style), drop empty runs they meet, and leave text in the default style
// uncovered where it would otherwise need a run of its own.
//
// A paragraph is the text between line feeds (byte 10), the line feed not
// included: "a\nb" has the paragraphs [0,1) and [2,3); an empty content, and
// the end of a content that ends with a line feed, hold one empty paragraph.
// The style of a paragraph is the first ParagraphStyle in list order whose
// closed range [start, end] contains the paragraph's first byte, or a default
// ParagraphStyle when none does. The entries these operations write are in
// content order without overlapping: apply_paragraph_style gives a paragraph
// the entry [first byte, line feed offset or content end], and an edit that
// splits a paragraph lets its entry cover all the parts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "tavro/core/records.h"

namespace tavro::text {

// True when the two runs carry the same style; their ranges are ignored.
bool same_style(const TextStyleRun& a, const TextStyleRun& b);

// The style that text typed at `offset` receives: the style of the character
// before the offset, of the first character at offset 0, and the default
// style for an empty content or uncovered bytes. Its start and end are 0.
TextStyleRun style_at(const TextData& text, std::uint32_t offset);

// Replaces the content bytes [from, to) with `inserted` (invalid UTF-8 in it
// becomes U+FFFD), which takes `style` (its range is ignored). Runs lose the
// removed bytes and shift; paragraph styles follow their paragraphs: a line
// feed typed into a paragraph leaves both parts in its style, and paragraphs
// joined by deleting line feeds take the style of the first. Returns false,
// changing nothing, when the result would exceed the content or run limits.
bool replace_range(TextData& text, std::uint32_t from, std::uint32_t to, std::string_view inserted,
                   const TextStyleRun& style);

// Applies `change` to the style of every byte in [from, to): runs are split
// at the ends and uncovered bytes get a copy of the default style first. With
// `also_default` and a range over the whole content (an empty content
// included) the default style changes too, so that the node's uncovered and
// newly typed text follow. An empty range changes nothing else. Returns
// false, changing nothing, when the result would exceed the run limit.
bool apply_style(TextData& text, std::uint32_t from, std::uint32_t to, const std::function<void(TextStyleRun&)>& change,
                 bool also_default = false);

// Applies `change` to the style of every paragraph holding a byte of
// [from, to) (a line feed belongs to the paragraph it ends; an empty range
// touches the paragraph of `from`). Each of them gets an entry of its own.
void apply_paragraph_style(TextData& text, std::uint32_t from, std::uint32_t to,
                           const std::function<void(ParagraphStyle&)>& change);

// The paragraphs of the content as [start, end) byte ranges, in order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> paragraph_ranges(std::string_view content);

// The style of the paragraph that starts at `paragraph_start` (see above).
const ParagraphStyle& paragraph_style_at(const TextData& text, std::uint32_t paragraph_start);

// Calls f(style, start, end) for each maximal span of one style in
// [from, to) (clamped to the content), default-style gaps included, in order.
// `style` is a run of `text` or its default style (its range fields say
// nothing about the span), so it stays valid while `text` is unchanged.
template <class F>
void for_each_style_span(const TextData& text, std::uint32_t from, std::uint32_t to, F&& f) {
  to = std::min(to, static_cast<std::uint32_t>(text.content.size()));
  if (from >= to) return;
  const TextStyleRun* current = nullptr;
  std::uint32_t span_start = from;
  std::uint32_t pos = from;
  const auto piece = [&](const TextStyleRun& style, std::uint32_t end) {
    if (current && !same_style(*current, style)) {
      f(*current, span_start, pos);
      span_start = pos;
    }
    current = &style;
    pos = end;
  };
  auto it = std::partition_point(text.runs.begin(), text.runs.end(),
                                 [from](const TextStyleRun& run) { return run.end <= from; });
  for (; it != text.runs.end() && it->start < to; ++it) {
    if (it->start >= it->end) continue;
    if (it->start > pos) piece(text.default_style, it->start);
    piece(*it, std::min(it->end, to));
  }
  if (pos < to) piece(text.default_style, to);
  f(*current, span_start, pos);
}

}  // namespace tavro::text
