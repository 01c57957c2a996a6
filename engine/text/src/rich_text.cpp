#include "tavro/text/rich_text.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>

#include "tavro/core/utf8.h"
#include "tavro/core/validation.h"

namespace tavro::text {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

struct ByteRange {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
};

// The range in order, clamped to the content and widened to whole characters.
// An empty range stays empty: it moves to the start of its character.
ByteRange whole_characters(const std::string& content, std::uint32_t from, std::uint32_t to) {
  const auto size = static_cast<std::uint32_t>(content.size());
  if (from > to) std::swap(from, to);
  from = std::min(from, size);
  to = std::min(to, size);
  const bool empty = from == to;
  while (from > 0 && !is_utf8_char_boundary(content, from)) --from;
  if (empty) return {from, from};
  while (!is_utf8_char_boundary(content, to)) ++to;
  return {from, to};
}

// `text` with each maximal ill-formed subsequence replaced by U+FFFD.
std::string repaired_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + kReplacementCharacter.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned lead = byte(i);
    std::size_t continuation = 0;
    unsigned low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead < 0x80) {
      continuation = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out += kReplacementCharacter;
      ++i;
      continue;
    }
    std::size_t length = 1;
    while (length <= continuation && i + length < text.size()) {
      const unsigned next = byte(i + length);
      const bool fits = length == 1 ? next >= low && next <= high : (next & 0xC0u) == 0x80u;
      if (!fits) break;
      ++length;
    }
    if (length == continuation + 1) {
      out += text.substr(i, length);
    } else {
      out += kReplacementCharacter;
    }
    i += length;
  }
  return out;
}

// Index of the first run that ends at or after `offset` (`inclusive`), or
// strictly after it. Runs are ordered, so their ends never decrease.
std::size_t first_run_ending(const std::vector<TextStyleRun>& runs, std::uint32_t offset, bool inclusive) {
  const auto it = std::partition_point(runs.begin(), runs.end(), [&](const TextStyleRun& run) {
    return inclusive ? run.end < offset : run.end <= offset;
  });
  return static_cast<std::size_t>(it - runs.begin());
}

// Index of the first run at or after `i` that starts at or after `offset`.
std::size_t first_run_starting(const std::vector<TextStyleRun>& runs, std::size_t i, std::uint32_t offset) {
  const auto it = std::partition_point(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.end(),
                                       [&](const TextStyleRun& run) { return run.start < offset; });
  return static_cast<std::size_t>(it - runs.begin());
}

TextStyleRun with_range(TextStyleRun run, std::uint32_t start, std::uint32_t end) {
  run.start = start;
  run.end = end;
  return run;
}

// Appends a piece to a list of touching pieces, joining it to the last one
// when they share the style.
void append_piece(std::vector<TextStyleRun>& pieces, TextStyleRun piece) {
  if (!pieces.empty() && pieces.back().end == piece.start && same_style(pieces.back(), piece)) {
    pieces.back().end = piece.end;
  } else {
    pieces.push_back(std::move(piece));
  }
}

// Replaces runs [i, j) with `pieces`.
void splice(std::vector<TextStyleRun>& runs, std::size_t i, std::size_t j, std::vector<TextStyleRun>& pieces) {
  const std::size_t common = std::min(j - i, pieces.size());
  const auto at = runs.begin() + static_cast<std::ptrdiff_t>(i + common);
  std::move(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(common),
            runs.begin() + static_cast<std::ptrdiff_t>(i));
  if (pieces.size() > common) {
    runs.insert(at, std::make_move_iterator(pieces.begin() + static_cast<std::ptrdiff_t>(common)),
                std::make_move_iterator(pieces.end()));
  } else {
    runs.erase(at, runs.begin() + static_cast<std::ptrdiff_t>(j));
  }
}

// The runs an edit of [from, to) rewrites: [i, j) hold bytes of the range or
// straddle it when it is empty, and [lo, i) and [j, hi) touch its ends, so
// that the new runs can join them.
struct AffectedRuns {
  std::size_t lo, i, j, hi;
};
AffectedRuns affected_runs(const std::vector<TextStyleRun>& runs, std::uint32_t from, std::uint32_t to) {
  const std::size_t i = first_run_ending(runs, from, /*inclusive=*/false);
  const std::size_t j = first_run_starting(runs, i, to);
  return {first_run_ending(runs, from, /*inclusive=*/true), i, j, first_run_starting(runs, j, to + 1)};
}

// Appends the non-empty runs [a, b) moved by `shift` bytes (modulo 2^32, so
// that a shift to the left is a large number).
void append_runs(std::vector<TextStyleRun>& pieces, const std::vector<TextStyleRun>& runs, std::size_t a, std::size_t b,
                 std::uint32_t shift) {
  for (std::size_t k = a; k < b; ++k)
    if (runs[k].start < runs[k].end)
      append_piece(pieces, with_range(runs[k], runs[k].start + shift, runs[k].end + shift));
}

// First byte of the paragraph holding `offset`, and the end of that
// paragraph (its line feed's offset, or the content's end).
std::uint32_t paragraph_start(std::string_view content, std::uint32_t offset) {
  if (offset == 0) return 0;
  const std::size_t line_feed = content.rfind('\n', offset - 1);
  return line_feed == std::string_view::npos ? 0 : static_cast<std::uint32_t>(line_feed + 1);
}
std::uint32_t paragraph_end(std::string_view content, std::uint32_t offset) {
  const std::size_t line_feed = content.find('\n', offset);
  return static_cast<std::uint32_t>(line_feed == std::string_view::npos ? content.size() : line_feed);
}

// What an edit that removes or adds line feeds does to the paragraphs around
// it: the paragraph holding the edit's start, the paragraphs it joins and
// those it splits into all end up in [first_start, joined_end] (offsets after
// the edit), and all take the style of the first (`owner`, an index into the
// paragraph styles, or kNone for the default).
struct JoinedParagraphs {
  bool line_feeds = false;
  std::uint32_t first_start = 0;
  std::uint32_t joined_end = 0;
  std::size_t owner = kNone;
};

// Moves the paragraph styles with the edit that replaced [from, to) by
// `inserted` bytes. A start inside the removed bytes moves past the inserted
// ones and an end inside them moves to their end; an entry left without
// bytes is dropped.
void follow_edit(std::vector<ParagraphStyle>& paragraphs, std::uint32_t from, std::uint32_t to, std::uint32_t inserted,
                 const JoinedParagraphs& joined) {
  const std::uint32_t after = from + inserted;
  std::size_t kept = 0;
  for (std::size_t k = 0; k < paragraphs.size(); ++k) {
    ParagraphStyle& p = paragraphs[k];
    std::uint32_t start = p.start <= from ? p.start : p.start > to ? p.start - to + after : after + 1;
    std::uint32_t end = p.end < from ? p.end : p.end >= to ? p.end - to + after : after;
    if (joined.line_feeds) {
      if (k == joined.owner) {
        end = std::max(end, joined.joined_end);
      } else if (start >= joined.first_start && start <= joined.joined_end) {
        start = joined.joined_end + 1;
      }
    }
    if (start > end) continue;
    p.start = start;
    p.end = end;
    if (kept != k) paragraphs[kept] = std::move(p);
    ++kept;
  }
  paragraphs.resize(kept);
}

std::size_t paragraph_style_index(const std::vector<ParagraphStyle>& paragraphs, std::uint32_t paragraph_start) {
  for (std::size_t k = 0; k < paragraphs.size(); ++k)
    if (paragraphs[k].start <= paragraph_start && paragraph_start <= paragraphs[k].end) return k;
  return kNone;
}

}  // namespace

bool same_style(const TextStyleRun& a, const TextStyleRun& b) {
  static_assert(TextStyleRun::field_count == 9, "compare every style field of TextStyleRun");
  return a.font == b.font && a.font_size == b.font_size && a.letter_spacing == b.letter_spacing && a.color == b.color &&
         a.underline == b.underline && a.strikethrough == b.strikethrough && a.features == b.features;
}

TextStyleRun style_at(const TextData& text, std::uint32_t offset) {
  const std::string& content = text.content;
  if (content.empty()) return with_range(text.default_style, 0, 0);
  offset = whole_characters(content, offset, offset).from;
  // A byte of the character before the offset (or the first character).
  const std::uint32_t byte = offset == 0 ? 0 : offset - 1;
  const std::size_t k = first_run_ending(text.runs, byte, /*inclusive=*/false);
  if (k < text.runs.size() && text.runs[k].start <= byte) return with_range(text.runs[k], 0, 0);
  return with_range(text.default_style, 0, 0);
}

bool replace_range(TextData& text, std::uint32_t from, std::uint32_t to, std::string_view inserted,
                   const TextStyleRun& style) {
  std::string& content = text.content;
  const ByteRange range = whole_characters(content, from, to);
  std::string repaired;
  if (!is_valid_utf8(inserted)) {
    repaired = repaired_utf8(inserted);
    inserted = repaired;
  }
  const std::size_t removed = range.to - range.from;
  if (removed == 0 && inserted.empty()) return true;
  if (content.size() - removed + inserted.size() > kMaxTextContentBytes) return false;
  from = range.from;
  to = range.to;
  const auto added = static_cast<std::uint32_t>(inserted.size());
  const std::uint32_t after = from + added;

  // The runs that lose bytes or that the edit splits give way to what is left
  // of them on either side and to the inserted run, joined with the runs that
  // touch the edit where the styles agree.
  std::vector<TextStyleRun>& runs = text.runs;
  const std::uint32_t shift = after - to;
  const auto [lo, i, j, hi] = affected_runs(runs, from, to);
  std::vector<TextStyleRun> pieces;
  append_runs(pieces, runs, lo, i, 0);
  if (i < j && runs[i].start < from) append_piece(pieces, with_range(runs[i], runs[i].start, from));
  if (added > 0) append_piece(pieces, with_range(style, from, after));
  if (i < j && runs[j - 1].end > to) append_piece(pieces, with_range(runs[j - 1], after, runs[j - 1].end + shift));
  append_runs(pieces, runs, j, hi, shift);
  // Text in the default style that stayed on its own needs no run.
  if (added > 0) {
    const auto alone = std::find_if(pieces.begin(), pieces.end(), [&](const TextStyleRun& piece) {
      return piece.start == from && piece.end == after && same_style(piece, text.default_style);
    });
    if (alone != pieces.end()) pieces.erase(alone);
  }
  if (runs.size() - (hi - lo) + pieces.size() > kMaxTextRuns) return false;

  JoinedParagraphs joined;
  joined.line_feeds = std::string_view(content).substr(from, removed).find('\n') != std::string_view::npos ||
                      inserted.find('\n') != std::string_view::npos;
  if (joined.line_feeds) {
    joined.first_start = paragraph_start(content, from);
    joined.joined_end = paragraph_end(content, to) - to + after;
    joined.owner = paragraph_style_index(text.paragraphs, joined.first_start);
  }

  content.replace(from, removed, inserted);
  const std::size_t count = pieces.size();
  splice(runs, lo, hi, pieces);
  for (std::size_t k = lo + count; k < runs.size(); ++k) {
    runs[k].start += shift;
    runs[k].end += shift;
  }
  follow_edit(text.paragraphs, from, to, added, joined);
  return true;
}

bool apply_style(TextData& text, std::uint32_t from, std::uint32_t to, const std::function<void(TextStyleRun&)>& change,
                 bool also_default) {
  const ByteRange range = whole_characters(text.content, from, to);
  const bool whole = range.from == 0 && range.to == text.content.size();
  if (range.from == range.to) {
    if (also_default && whole) change(text.default_style);
    return true;
  }

  // The default style as it will be, and the style its bytes in the range take.
  std::optional<TextStyleRun> changed_default;
  const auto filled = [&] {
    if (!changed_default) {
      changed_default = text.default_style;
      change(*changed_default);
    }
    return *changed_default;
  };
  const bool default_changes = also_default && whole;
  if (default_changes) filled();
  const TextStyleRun& new_default = default_changes ? *changed_default : text.default_style;

  std::vector<TextStyleRun>& runs = text.runs;
  const auto [lo, i, j, hi] = affected_runs(runs, range.from, range.to);
  std::vector<TextStyleRun> pieces;
  const auto add = [&](TextStyleRun piece, std::uint32_t start, std::uint32_t end) {
    if (!same_style(piece, new_default)) append_piece(pieces, with_range(std::move(piece), start, end));
  };
  append_runs(pieces, runs, lo, i, 0);
  if (i < j && runs[i].start < range.from) append_piece(pieces, with_range(runs[i], runs[i].start, range.from));
  std::uint32_t pos = range.from;
  for (std::size_t k = i; k < j; ++k) {
    const TextStyleRun& run = runs[k];
    if (run.start >= run.end) continue;
    const std::uint32_t start = std::max(run.start, range.from);
    const std::uint32_t end = std::min(run.end, range.to);
    if (start > pos) add(filled(), pos, start);
    TextStyleRun changed = run;
    change(changed);
    add(std::move(changed), start, end);
    pos = end;
  }
  if (pos < range.to) add(filled(), pos, range.to);
  if (i < j && runs[j - 1].end > range.to) append_piece(pieces, with_range(runs[j - 1], range.to, runs[j - 1].end));
  append_runs(pieces, runs, j, hi, 0);
  if (runs.size() - (hi - lo) + pieces.size() > kMaxTextRuns) return false;

  if (default_changes) text.default_style = with_range(*changed_default, 0, 0);
  splice(runs, lo, hi, pieces);
  return true;
}

void apply_paragraph_style(TextData& text, std::uint32_t from, std::uint32_t to,
                           const std::function<void(ParagraphStyle&)>& change) {
  const std::string& content = text.content;
  const ByteRange range = whole_characters(content, from, to);
  const std::uint32_t first = paragraph_start(content, range.from);
  const std::uint32_t last_end = paragraph_end(content, range.to > range.from ? range.to - 1 : range.from);

  std::vector<ParagraphStyle> touched;
  for (std::uint32_t start = first;;) {
    const std::uint32_t end = paragraph_end(content, start);
    ParagraphStyle style = paragraph_style_at(text, start);
    style.start = start;
    style.end = end;
    change(style);
    style.start = start;  // the range stays the paragraph's, whatever `change` did
    style.end = end;
    touched.push_back(std::move(style));
    if (end >= last_end) break;
    start = end + 1;
  }

  // The other entries keep only their parts outside the touched paragraphs;
  // the new entries go where their offsets put them.
  std::vector<ParagraphStyle> result;
  result.reserve(text.paragraphs.size() + touched.size() + 1);
  bool placed = false;
  const auto place = [&] {
    if (placed) return;
    result.insert(result.end(), std::make_move_iterator(touched.begin()), std::make_move_iterator(touched.end()));
    placed = true;
  };
  for (ParagraphStyle& p : text.paragraphs) {
    if (p.end < first || p.start > last_end) {
      if (p.start > last_end) place();
      result.push_back(std::move(p));
      continue;
    }
    if (p.start < first) {
      ParagraphStyle before = p;
      before.end = first - 1;
      result.push_back(std::move(before));
    }
    if (p.end > last_end) {
      place();
      p.start = last_end + 1;
      result.push_back(std::move(p));
    }
  }
  place();
  text.paragraphs = std::move(result);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> paragraph_ranges(std::string_view content) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  std::uint32_t start = 0;
  for (;;) {
    const std::uint32_t end = paragraph_end(content, start);
    ranges.emplace_back(start, end);
    if (end == content.size()) return ranges;
    start = end + 1;
  }
}

const ParagraphStyle& paragraph_style_at(const TextData& text, std::uint32_t paragraph_start) {
  static const ParagraphStyle kDefault{};
  const std::size_t k = paragraph_style_index(text.paragraphs, paragraph_start);
  return k == kNone ? kDefault : text.paragraphs[k];
}

}  // namespace tavro::text
