/*
 * Turns rich text into lines of positioned glyph runs, then answers caret, hit-testing and
 * selection queries on that result. The content is split at line feeds into paragraphs. For each
 * paragraph, ParagraphLayout::run decodes the characters, resolves bidi levels, picks faces and
 * scripts, groups characters into items and shapes them with HarfBuzz into clusters. It then
 * breaks the clusters into lines and puts each line into visual order. layout_text stacks those
 * lines downward and reuses a previous layout's LaidOutParagraph when text, spans, style, wrap
 * width and font generation all match, then aligns lines horizontally (with justification) and
 * vertically. The query functions read only the finished TextLayout's lines and cluster boxes.
 */
#include "tavro/text/layout.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "tavro/text/bidi.h"
#include "tavro/text/rich_text.h"
#include "tavro/text/segmentation.h"
#include "utf8.h"

namespace tavro::text {

namespace {

// An infinite wrap width, so the overflow test in break_lines never fires and AutoWidth text stays
// one line per paragraph.
constexpr float kNoWrap = std::numeric_limits<float>::infinity();

struct Metrics {
  float ascent = 0, descent = 0, gap = 0;
};

// Without a face, ascent and descent are fixed fractions of the size; otherwise the font's units
// are scaled by size / units_per_em and floored at 0.75 and 0.2 of the size. Example: units_per_em
// 1000, ascender 800, size 20 gives scale 0.02 and ascent max(16, 15) = 16.
Metrics metrics_of(const FontRegistry& fonts, FaceId face, float size) {
  if (face == kNoFace) return {0.85f * size, 0.2f * size, 0};
  const FaceInfo& f = fonts.face(face);
  // units_per_em is clamped to at least 1 so a zero never divides.
  const float scale = size / static_cast<float>(std::max<std::uint32_t>(f.units_per_em, 1));
  return {std::max(f.ascender * scale, 0.75f * size), std::max(-f.descender * scale, 0.2f * size),
          std::max(f.line_gap * scale, 0.0f)};
}

// The style spans of [from, to).
struct Span {
  const TextStyleRun* style;
  std::uint32_t start, end;
};
// Keeps the address of each style the callback passes, so the spans are only usable while those
// styles live.
void style_spans(const TextData& t, std::uint32_t from, std::uint32_t to, std::vector<Span>& out) {
  out.clear();
  for_each_style_span(t, from, to, [&](const TextStyleRun& style, std::uint32_t s, std::uint32_t e) {
    out.push_back({&style, s, e});
  });
}

// One character of a paragraph with what itemisation needs.
struct Char {
  char32_t cp;
  std::uint32_t offset;  // byte offset in the content
  // Kept valid by decode, which walks the spans in order alongside the characters.
  std::uint32_t span;    // index into the paragraph's spans
  FaceId face;
  hb_script_t script;
  // The bidi embedding level; an odd level runs right to left.
  std::uint8_t level;
};

// A run of characters shaped together.
struct Item {
  std::uint32_t start, end;  // bytes
  std::uint32_t span;
  FaceId face;
  // Left 0 and scale left 1 when the item has no face.
  InstanceId instance;
  hb_script_t script;
  std::uint8_t level;
  // Converts the face's font units to pixels: font_size / units_per_em.
  float scale;
};

// A shaped cluster in logical order.
struct Cluster {
  // end is filled only after the whole item is shaped, from the next cluster's start.
  std::uint32_t start, end;  // bytes
  std::uint32_t item;
  // Empty (0, 0) for clusters of an item with no face.
  std::uint32_t glyph_begin, glyph_end;  // into the shaped glyphs, hb order
  float advance;
  bool space;  // a breaking white space (hangs at a line end)
};

struct ShapedGlyph {
  std::uint32_t id;
  float advance, dx, dy;
};

struct Shaper {
  // One HarfBuzz buffer is cleared and reused for every item of every paragraph in a layout_text
  // call; copying is deleted so it is destroyed exactly once.
  hb_buffer_t* buffer = hb_buffer_create();
  ~Shaper() { hb_buffer_destroy(buffer); }
  Shaper() = default;
  Shaper(const Shaper&) = delete;
  Shaper& operator=(const Shaper&) = delete;
};

float letter_spacing_of(const TextStyleRun& s) {
  if (const auto* px = std::get_if<letter_spacing::Pixels>(&s.letter_spacing)) return px->value;
  // A percentage of the font size: 10% of a 14 px font adds 1.4 px per cluster.
  if (const auto* pc = std::get_if<letter_spacing::Percent>(&s.letter_spacing)) return s.font_size * pc->value / 100;
  return 0;
}

// Pixels and Percent are floored at 1 px; a percentage is of the largest font size on the line
// (150% of 20 gives 30). Otherwise 1.2 times that size, but never less than the line's ascent +
// descent + gap.
float line_height_of(const LineHeight& lh, float largest_size, float content_height) {
  if (const auto* px = std::get_if<line_height::Pixels>(&lh)) return std::max(px->value, 1.0f);
  if (const auto* pc = std::get_if<line_height::Percent>(&lh)) return std::max(pc->value / 100 * largest_size, 1.0f);
  return std::max(1.2f * largest_size, content_height);
}

// One instance serves every paragraph of a layout; the member vectors are scratch state refilled
// by each run.
class ParagraphLayout {
  // Clusters [a, b) of one item at one level, on one line.
  struct Piece {
    std::size_t a, b;
    std::uint8_t level;
  };

 public:
  // Holds references only, so the text, registry and shaper must outlive the object.
  ParagraphLayout(const TextData& t, FontRegistry& fonts, Shaper& shaper) : t_(t), fonts_(fonts), shaper_(shaper) {}

  // Lays out the paragraph [start, end) with its style spans into lines
  // (tops 0, baselines from the line top, not yet aligned).
  void run(std::uint32_t start, std::uint32_t end, const std::vector<Span>& spans, float wrap,
           std::vector<LineLayout>& lines, std::vector<std::string>& missing) {
    start_ = start;
    end_ = end;
    spans_ = spans;
    // Points at the caller's vector and is meant only for the duration of this run.
    missing_ = &missing;
    const ParagraphStyle& ps = paragraph_style_at(t_, start);
    // breaks_ is indexed by byte offset from the paragraph's first byte.
    line_breaks(std::string_view(t_.content).substr(start, end - start), breaks_);
    // The order is required: each step reads what the previous one wrote (levels need chars_,
    // faces need spans and chars, itemise needs face, script and level, shape needs items).
    decode();
    resolve_levels(ps.direction);
    choose_faces();
    itemise();
    shape();
    const std::size_t first_line = lines.size();
    break_lines(wrap, lines, ps);
    // Marks the paragraph's last line, which justification leaves alone and after which a
    // selection shows the line feed.
    if (lines.size() > first_line) lines.back().paragraph_end = true;
  }

 private:
  void decode() {
    chars_.clear();
    std::uint32_t span = 0;
    for (std::uint32_t i = start_; i < end_;) {
      const std::uint32_t at = i;
      // decode_utf8 advances i past the character.
      const char32_t cp = decode_utf8(t_.content, i);
      while (span + 1 < spans_.size() && spans_[span].end <= at) ++span;
      chars_.push_back({cp, at, span, kNoFace, HB_SCRIPT_COMMON, 0});
    }
  }

  void resolve_levels(TextDirection direction) {
    cps_.resize(chars_.size());
    for (std::size_t i = 0; i < chars_.size(); ++i) cps_[i] = chars_[i].cp;
    // bidi_levels fills levels_ with one level per code point and yields whether the paragraph's
    // base direction is right to left.
    base_rtl_ = bidi_levels(cps_, direction, levels_, bidi_);
    for (std::size_t i = 0; i < chars_.size(); ++i) chars_[i].level = levels_[i];
  }

  FaceId span_face(std::uint32_t span) {
    // kNoFace - 1 marks a span not yet looked up, so each span's family is matched at most once
    // per paragraph.
    if (span_faces_.size() <= span) span_faces_.resize(span + 1, kNoFace - 1);
    if (span_faces_[span] == kNoFace - 1) {
      const FontRefData& f = spans_[span].style->font;
      span_faces_[span] = fonts_.match(f.family, f.weight, f.style);
      // A family with no match is recorded once in the caller's list.
      if (span_faces_[span] == kNoFace && std::find(missing_->begin(), missing_->end(), f.family) == missing_->end())
        missing_->push_back(f.family);
    }
    return span_faces_[span];
  }

  void choose_faces() {
    // Cleared because span indices refer to this paragraph's spans only.
    span_faces_.clear();
    hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
    // A character inside a grapheme cluster (a mark, the rest of an emoji
    // sequence or a flag) keeps the face of the cluster's first character,
    // so that the cluster is shaped with one font.
    grapheme_boundaries(std::string_view(t_.content).substr(start_, end_ - start_), graphemes_);
    std::size_t boundary = 0;
    for (std::size_t i = 0; i < chars_.size(); ++i) {
      Char& c = chars_[i];
      while (boundary < graphemes_.size() && graphemes_[boundary] + start_ < c.offset) ++boundary;
      const bool continues = boundary == graphemes_.size() || graphemes_[boundary] + start_ != c.offset;
      // Only within the same span: a character that starts a new span picks its own face even
      // mid-cluster.
      if (i > 0 && chars_[i - 1].span == c.span && continues) {
        c.face = chars_[i - 1].face;
      } else {
        // The face comes from face_for, given the span's matched face and the code point.
        c.face = fonts_.face_for(span_face(c.span), c.cp);
      }
      c.script = hb_unicode_script(uf, c.cp);
    }
    // Characters of no script of their own take their neighbours'.
    auto real = [](hb_script_t s) {
      return s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN;
    };
    // Forward pass: a character with no real script takes the last real one before it; characters
    // before the first real script are left for the backward pass.
    hb_script_t last = HB_SCRIPT_INVALID;
    for (Char& c : chars_) {
      if (real(c.script)) last = c.script;
      else if (last != HB_SCRIPT_INVALID) c.script = last;
    }
    // Backward pass: those leading characters take the next real script, or COMMON when the
    // paragraph has none. Example: "(a" gives "(" the script of "a".
    hb_script_t next = HB_SCRIPT_COMMON;
    for (auto it = chars_.rbegin(); it != chars_.rend(); ++it) {
      if (real(it->script)) next = it->script;
      else if (!real(it->script)) it->script = next;
    }
  }

  void itemise() {
    items_.clear();
    // Consecutive characters sharing span, face, script and level are merged into one item, each
    // ending where the next character starts.
    for (std::size_t i = 0; i < chars_.size(); ++i) {
      const Char& c = chars_[i];
      const std::uint32_t end = i + 1 < chars_.size() ? chars_[i + 1].offset : end_;
      if (!items_.empty()) {
        Item& last = items_.back();
        if (last.span == c.span && last.face == c.face && last.script == c.script && last.level == c.level) {
          last.end = end;
          continue;
        }
      }
      Item item{c.offset, end, c.span, c.face, 0, c.script, c.level, 1};
      const TextStyleRun& style = *spans_[c.span].style;
      if (c.face != kNoFace) {
        // Only items with a face get a font instance built from the span's variations and weight.
        item.instance = fonts_.instance(c.face, style.font.variations, style.font.weight);
        item.scale = style.font_size / static_cast<float>(std::max<std::uint32_t>(fonts_.face(c.face).units_per_em, 1));
      }
      items_.push_back(item);
    }
  }

  void shape() {
    clusters_.clear();
    glyphs_.clear();
    for (std::uint32_t k = 0; k < items_.size(); ++k) {
      const Item& item = items_[k];
      const TextStyleRun& style = *spans_[item.span].style;
      const float spacing = letter_spacing_of(style);
      const std::size_t cluster_begin = clusters_.size();
      if (item.face == kNoFace) {
        // No face at all: each character advances by half the font size.
        for (std::uint32_t i = item.start; i < item.end;) {
          const std::uint32_t at = i;
          const char32_t cp = decode_utf8(t_.content, i);
          clusters_.push_back({at, i, k, 0, 0, 0.5f * style.font_size + spacing, cp == U' '});
        }
        continue;
      }
      hb_buffer_t* buf = shaper_.buffer;
      hb_buffer_clear_contents(buf);
      // The whole content goes into the buffer with the item as the shaped part, so HarfBuzz sees
      // the surrounding text as context and its cluster values are byte offsets into the content.
      hb_buffer_add_utf8(buf, t_.content.data(), static_cast<int>(t_.content.size()), item.start,
                         static_cast<int>(item.end - item.start));
      hb_buffer_set_direction(buf, item.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      hb_buffer_set_script(buf, item.script);
      // Monotone graphemes keeps cluster values non-decreasing in logical order and merges marks
      // into their base, which the grouping below relies on.
      hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
      features_.clear();
      for (const auto& [tag, value] : style.features) {
        // Only tags of exactly four characters become features, each over the whole buffer.
        if (tag.size() != 4) continue;
        features_.push_back(
            {HB_TAG(tag[0], tag[1], tag[2], tag[3]), value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
      }
      hb_shape(fonts_.shaping_font(item.instance), buf, features_.data(), static_cast<unsigned>(features_.size()));
      unsigned count = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
      const auto base = static_cast<std::uint32_t>(glyphs_.size());
      // Positions arrive in the font's units and are turned into pixels by the item's scale.
      for (unsigned g = 0; g < count; ++g) {
        glyphs_.push_back({info[g].codepoint, pos[g].x_advance * item.scale, pos[g].x_offset * item.scale,
                           pos[g].y_offset * item.scale});
      }
      // Clusters in logical order: hb gives RTL glyphs in visual order.
      const bool rtl = item.level % 2;
      // For RTL, n counts from the visual end so clusters come out in logical order; runs of
      // glyphs sharing a cluster value are summed into one cluster.
      for (unsigned n = 0; n < count;) {
        const unsigned g = rtl ? count - 1 - n : n;
        const std::uint32_t cl = info[g].cluster;
        unsigned m = n;
        float adv = 0;
        while (m < count && info[rtl ? count - 1 - m : m].cluster == cl)
          adv += glyphs_[base + (rtl ? count - 1 - m : m)].advance, ++m;
        // The cluster's glyphs as a contiguous range in HarfBuzz order. Example: RTL with clusters
        // [8,4,4,0]: n=0 takes glyph 3 (range 3..4); n=1 takes glyphs 1..3 for cluster 4.
        const std::uint32_t gb = rtl ? base + (count - m) : base + n;
        const std::uint32_t ge = rtl ? base + (count - n) : base + m;
        // Letter spacing is added once per cluster; the space flag checks the cluster's first
        // byte.
        clusters_.push_back({cl, 0, k, gb, ge, adv + spacing, t_.content[cl] == ' '});
        n = m;
      }
      // Since clusters are in logical order, each ends where the next begins and the last ends at
      // the item's end.
      for (std::size_t c = cluster_begin; c < clusters_.size(); ++c)
        clusters_[c].end = c + 1 < clusters_.size() ? clusters_[c + 1].start : item.end;
    }
  }

  // Greedy breaking: clusters fill a line until the width without trailing spaces exceeds wrap,
  // then the line ends at the last break opportunity seen.
  void break_lines(float wrap, std::vector<LineLayout>& lines, const ParagraphStyle& ps) {
    if (clusters_.empty()) {
      // An empty paragraph still has its line (the caret sits on it).
      emit_line(0, 0, lines, ps);
      return;
    }
    std::size_t line_start = 0;
    std::size_t candidate = 0;  // a break opportunity inside the line (0: none yet)
    float width = 0;            // the line so far, trailing spaces included
    float trailing = 0;         // the width of its trailing spaces
    for (std::size_t i = 0; i < clusters_.size(); ++i) {
      const Cluster& c = clusters_[i];
      // A break before cluster i; never at line_start, so no line comes out empty.
      if (i > line_start && breaks_[c.start - start_] != LineBreak::None) candidate = i;
      width += c.advance;
      // Any non-space cluster resets trailing, so only the spaces at the current end count.
      trailing = c.space ? trailing + c.advance : 0;
      // Trailing spaces may overflow (they hang). With no opportunity in the line, it keeps
      // growing, so a word wider than wrap overflows its line. Example: clusters "ab cd" of 10 px
      // and wrap 35: at "c" width 40 > 35 with a break before "c", so "ab " is emitted and "c"
      // starts the next line at width 10.
      if (width - trailing > wrap && candidate > line_start) {
        emit_line(line_start, candidate, lines, ps);
        line_start = candidate;
        width = trailing = 0;
        // The clusters from the break up to i move to the new line; their width and trailing
        // spaces are recounted.
        for (std::size_t j = line_start; j <= i; ++j) {
          width += clusters_[j].advance;
          trailing = clusters_[j].space ? trailing + clusters_[j].advance : 0;
        }
        // candidate = line_start means no opportunity yet; the latest one among the carried
        // clusters is found again.
        candidate = line_start;
        for (std::size_t j = line_start + 1; j <= i; ++j)
          if (breaks_[clusters_[j].start - start_] != LineBreak::None) candidate = j;
      }
    }
    // The last line always gets emitted, holding whatever remains.
    emit_line(line_start, clusters_.size(), lines, ps);
  }

  void emit_line(std::size_t a, std::size_t b, std::vector<LineLayout>& lines, const ParagraphStyle& ps) {
    LineLayout line;
    // An empty line sits at the paragraph start; the paragraph's last line is stretched to its
    // end.
    line.start = a < clusters_.size() ? clusters_[a].start : start_;
    line.end = b > a ? clusters_[b - 1].end : (a < clusters_.size() ? clusters_[a].start : end_);
    if (b == clusters_.size()) line.end = end_;

    // Metrics over the line's items (an empty line: the paragraph's style).
    Metrics m{};
    float largest = 0;
    auto take = [&](FaceId face, float size) {
      const Metrics k = metrics_of(fonts_, face, size);
      m.ascent = std::max(m.ascent, k.ascent);
      m.descent = std::max(m.descent, k.descent);
      m.gap = std::max(m.gap, k.gap);
      largest = std::max(largest, size);
    };
    // A line with no clusters takes its metrics from the style at the paragraph start, falling
    // back to the registry's default face.
    if (a == b) {
      const TextStyleRun s = style_at(t_, start_);
      const FaceId face = fonts_.match(s.font.family, s.font.weight, s.font.style);
      take(face != kNoFace ? face : fonts_.default_face(), s.font_size);
    }
    for (std::size_t i = a; i < b; ++i) {
      // Metrics are looked up once per item run on the line, not per cluster.
      if (i > a && clusters_[i].item == clusters_[i - 1].item) continue;
      const Item& it = items_[clusters_[i].item];
      take(it.face, spans_[it.span].style->font_size);
    }
    line.ascent = m.ascent;
    line.descent = m.descent;
    line.height = line_height_of(ps.line_height, largest, m.ascent + m.descent + m.gap);
    // Centres ascent + descent in the line height: height 24, ascent 16, descent 4 puts the
    // baseline at 18.
    line.baseline = m.ascent + (line.height - (m.ascent + m.descent)) / 2;  // from the line top; moved later

    // Trailing spaces hang: they do not count in the width that alignment
    // and justification use.
    std::size_t visible_end = b;
    while (visible_end > a && clusters_[visible_end - 1].space) --visible_end;

    // Visual order (rule L2): pieces of one item, reversed from the highest
    // level down to the lowest odd level. Hanging spaces keep the
    // paragraph's direction at the line's end.
    std::vector<Piece>& pieces = pieces_;
    pieces.clear();
    for (std::size_t i = a; i < b; ++i) {
      // Hanging spaces get level 1 or 0 from the paragraph's base direction, so they stay at the
      // line's end.
      const std::uint8_t level = i >= visible_end ? (base_rtl_ ? 1 : 0) : items_[clusters_[i].item].level;
      // Consecutive clusters of the same item at the same level form one piece.
      if (!pieces.empty() && pieces.back().b == i && clusters_[pieces.back().a].item == clusters_[i].item &&
          pieces.back().level == level) {
        pieces.back().b = i + 1;
      } else {
        pieces.push_back({i, i + 1, level});
      }
    }
    int highest = 0, lowest_odd = 255;
    for (const Piece& p : pieces) {
      highest = std::max<int>(highest, p.level);
      if (p.level % 2) lowest_odd = std::min<int>(lowest_odd, p.level);
    }
    // For each level from the highest down, every maximal run of pieces at that level or above is
    // reversed. Example: levels A0 B1 C1 D2 give A D C B. With no odd level, lowest_odd stays 255
    // and nothing is reversed.
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
      for (std::size_t i = 0; i < pieces.size();) {
        if (pieces[i].level < level) {
          ++i;
          continue;
        }
        std::size_t j = i;
        while (j < pieces.size() && pieces[j].level >= level) ++j;
        std::reverse(pieces.begin() + static_cast<std::ptrdiff_t>(i), pieces.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
      }
    }

    float pen = 0;
    for (const Piece& p : pieces) {
      const Item& it = items_[clusters_[p.a].item];
      const TextStyleRun& style = *spans_[it.span].style;
      GlyphRun run;
      run.has_font = it.face != kNoFace;
      run.font = it.instance;
      run.font_size = style.font_size;
      run.color = style.color;
      run.underline = style.underline;
      run.strikethrough = style.strikethrough;
      run.x = pen;
      const bool rtl = p.level % 2;
      // An RTL piece walks its clusters backwards so they are placed left to right; glyphs inside
      // a cluster are already in visual order from HarfBuzz.
      for (std::size_t n = 0; n < p.b - p.a; ++n) {
        const Cluster& c = clusters_[rtl ? p.b - 1 - n : p.a + n];
        line.clusters.push_back({c.start, c.end, pen, pen + c.advance, rtl});
        float gx = pen;
        for (std::uint32_t g = c.glyph_begin; g < c.glyph_end; ++g) {
          const ShapedGlyph& sg = glyphs_[g];
          // The y offset is negated because HarfBuzz's y grows upward; the baseline is added later
          // in layout_text.
          run.glyphs.push_back({sg.id, gx + sg.dx, -sg.dy});
          gx += sg.advance;
        }
        pen += c.advance;
      }
      run.width = pen - run.x;
      // Runs with no glyphs and no width are dropped.
      if (!run.glyphs.empty() || run.width > 0) line.runs.push_back(std::move(run));
    }
    float hanging = 0;
    for (std::size_t i = visible_end; i < b; ++i) hanging += clusters_[i].advance;
    // The width leaves out the hanging spaces, so alignment and justification ignore them.
    line.width = pen - hanging;
    lines.push_back(std::move(line));
  }

  const TextData& t_;
  FontRegistry& fonts_;
  std::vector<LineBreak> breaks_;         // of the paragraph, from its first byte
  std::vector<std::uint32_t> graphemes_;  // cluster boundaries, from its first byte
  Shaper& shaper_;
  std::vector<std::string>* missing_ = nullptr;
  std::uint32_t start_ = 0, end_ = 0;
  bool base_rtl_ = false;
  std::vector<Span> spans_;
  std::vector<FaceId> span_faces_;
  std::vector<Char> chars_;
  std::vector<char32_t> cps_;
  std::vector<std::uint8_t> levels_;
  BidiScratch bidi_;
  std::vector<Item> items_;
  std::vector<Cluster> clusters_;
  std::vector<ShapedGlyph> glyphs_;
  std::vector<hb_feature_t> features_;
  std::vector<Piece> pieces_;
};

}  // namespace

// One paragraph's lines kept with everything that produced them, shared between consecutive
// layouts so an unchanged paragraph is not shaped again.
struct LaidOutParagraph {
  std::string text;
  std::vector<std::pair<TextStyleRun, std::array<std::uint32_t, 2>>> spans;  // ranges from the paragraph start
  ParagraphStyle style;                                                      // its range cleared
  float wrap = 0;
  std::uint64_t generation = 0;
  // The lines' byte offsets are relative to the content at this start; append_lines moves them.
  std::uint32_t start = 0;  // where the paragraph was when laid out (the lines' offsets)
  std::vector<LineLayout> lines;
  std::vector<std::string> missing;

  bool matches(std::string_view t, const std::vector<Span>& s, const ParagraphStyle& ps, std::uint32_t at, float w,
               std::uint64_t gen) const {
    // The font generation is compared so that font changes invalidate the cache; the paragraph
    // style has its range cleared on both sides, so moving it does not count as a change.
    if (t != text || w != wrap || gen != generation || s.size() != spans.size() || !(ps == style)) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      // Spans are compared relative to the paragraph start: a span [12,20) at 10 matches a stored
      // [2,10).
      if (s[i].start - at != spans[i].second[0] || s[i].end - at != spans[i].second[1]) return false;
      if (!same_style(*s[i].style, spans[i].first)) return false;
    }
    return true;
  }
};

namespace {

ParagraphStyle without_range(ParagraphStyle p) {
  p.start = p.end = 0;
  return p;
}

// A paragraph's lines placed at `start`: the byte offsets move with it.
void append_lines(const LaidOutParagraph& p, std::uint32_t start, std::vector<LineLayout>& out) {
  // Signed, so a paragraph that moved back works: laid out at 40 and now at 25 gives -15.
  const std::int64_t delta = static_cast<std::int64_t>(start) - p.start;
  for (const LineLayout& l : p.lines) {
    out.push_back(l);
    if (delta == 0) continue;
    LineLayout& line = out.back();
    line.start = static_cast<std::uint32_t>(line.start + delta);
    line.end = static_cast<std::uint32_t>(line.end + delta);
    for (ClusterBox& c : line.clusters) {
      c.start = static_cast<std::uint32_t>(c.start + delta);
      c.end = static_cast<std::uint32_t>(c.end + delta);
    }
  }
}

}  // namespace

TextLayout layout_text(const TextData& t, float box_width, float box_height, FontRegistry& fonts,
                       const TextLayout* previous) {
  TextLayout out;
  const bool auto_width = t.sizing_mode == TextSizingMode::AutoWidth;
  // A box narrower than 1 px still wraps at 1.
  const float wrap = auto_width ? kNoWrap : std::max(box_width, 1.0f);
  // One shaper and one paragraph object serve every paragraph of this layout.
  Shaper shaper;
  ParagraphLayout paragraph(t, fonts, shaper);
  std::vector<Span> spans;
  // The earlier layout's paragraphs by their text.
  std::unordered_multimap<std::size_t, const std::shared_ptr<const LaidOutParagraph>*> earlier;
  // Text without a line feed is never cached or looked up.
  const bool single = t.content.find('\n') == std::string::npos;
  if (previous && !single)
    for (const auto& p : previous->paragraphs) earlier.emplace(std::hash<std::string_view>{}(p->text), &p);

  // Paragraphs and their lines, stacked downward with the paragraph spacing
  // between paragraphs.
  float y = 0;
  if (!t.content.empty()) {
    std::uint32_t start = 0;
    while (true) {
      const std::size_t lf = t.content.find('\n', start);
      // The paragraph's end excludes its line feed; a trailing line feed leaves a final empty
      // paragraph.
      const auto end = static_cast<std::uint32_t>(lf == std::string::npos ? t.content.size() : lf);
      const std::size_t first = out.lines.size();
      const std::string_view text = std::string_view(t.content).substr(start, end - start);
      const ParagraphStyle ps = without_range(paragraph_style_at(t, start));
      style_spans(t, start, end, spans);
      if (single) {
        // One paragraph: any change of the text changes it, so it is laid
        // out straight into the result and not kept.
        paragraph.run(start, end, spans, wrap, out.lines, out.missing_families);
      } else {
        std::shared_ptr<const LaidOutParagraph> laid;
        // Takes the first earlier paragraph that matches; others with the same hash are skipped.
        const auto [from, to] = earlier.equal_range(std::hash<std::string_view>{}(text));
        for (auto it = from; it != to && !laid; ++it)
          if ((*it->second)->matches(text, spans, ps, start, wrap, fonts.generation())) laid = *it->second;
        if (!laid) {
          auto fresh = std::make_shared<LaidOutParagraph>();
          fresh->text = text;
          // Stored relative to the paragraph start so a moved paragraph can still match.
          for (const Span& sp : spans) fresh->spans.push_back({*sp.style, {sp.start - start, sp.end - start}});
          fresh->style = ps;
          fresh->wrap = wrap;
          fresh->generation = fonts.generation();
          fresh->start = start;
          paragraph.run(start, end, spans, wrap, fresh->lines, fresh->missing);
          laid = std::move(fresh);
        }
        append_lines(*laid, start, out.lines);
        // Missing families are merged without duplicates.
        for (const std::string& f : laid->missing)
          if (std::find(out.missing_families.begin(), out.missing_families.end(), f) == out.missing_families.end())
            out.missing_families.push_back(f);
        out.paragraphs.push_back(std::move(laid));
        // The spacing comes from this paragraph's style and goes before it only when lines precede
        // it; the single-paragraph path never adds it.
        if (first > 0) y += ps.paragraph_spacing;
      }
      // Line tops and baselines become absolute here.
      for (std::size_t i = first; i < out.lines.size(); ++i) {
        LineLayout& line = out.lines[i];
        line.top = y;
        line.baseline += y;
        y += line.height;
      }
      if (lf == std::string::npos) break;
      start = end + 1;
    }
  }
  out.content_height = y;

  // The caret of an empty node: the default style's metrics.
  {
    // Uses the same face fallback as an empty line in emit_line, so an empty node's caret matches
    // an empty line's.
    const TextStyleRun& s = t.default_style;
    FaceId face = fonts.match(s.font.family, s.font.weight, s.font.style);
    if (face == kNoFace) face = fonts.default_face();
    const Metrics m = metrics_of(fonts, face, s.font_size);
    out.empty_ascent = m.ascent;
    out.empty_descent = m.descent;
    // The same rule as line_height_of's default, with the default style's size.
    out.empty_line_height = std::max(1.2f * s.font_size, m.ascent + m.descent + m.gap);
  }

  float widest = 0;
  for (const LineLayout& line : out.lines) widest = std::max(widest, line.width);
  // AutoWidth takes the widest line, at least 8 px; other modes keep the box width. The height is
  // at least 16 px.
  out.width = auto_width ? std::max(widest, 8.0f) : box_width;
  out.height = std::max(t.sizing_mode == TextSizingMode::FixedSize ? box_height : out.content_height, 16.0f);

  // Horizontal alignment and justification, line by line.
  for (LineLayout& line : out.lines) {
    // The align comes from the paragraph style holding the line's start.
    const TextAlign align = paragraph_style_at(t, line.start).align;
    float shift = 0;
    // Lines wider than the box get no negative shift.
    if (align == TextAlign::Center) shift = std::max((out.width - line.width) / 2, 0.0f);
    if (align == TextAlign::Right) shift = std::max(out.width - line.width, 0.0f);
    // Only wrapped text, not a paragraph's last line, and only lines narrower than wrap are
    // justified.
    if (align == TextAlign::Justified && !auto_width && !line.paragraph_end && wrap - line.width > 0) {
      // The extra width is shared among the line's spaces: everything after
      // the k-th space (visual order) moves right by k shares.
      std::size_t spaces = 0;
      // Counts single-byte spaces inside the visible width; hanging spaces past it are excluded,
      // with a small tolerance for float error.
      for (const ClusterBox& c : line.clusters)
        if (c.end == c.start + 1 && t.content[c.start] == ' ' && c.x1 <= line.width + 0.001f) ++spaces;
      if (spaces > 0) {
        // Example: wrap 200, width 170 and 3 spaces give 10 px per space.
        const float share = (wrap - line.width) / static_cast<float>(spaces);
        std::vector<std::pair<float, float>> moves;  // from x on, the shift
        std::size_t k = 0;
        // Clusters are in visual order, so the cluster after the k-th space moves by k shares and
        // each space itself widens by one share.
        for (ClusterBox& c : line.clusters) {
          const float move = static_cast<float>(k) * share;
          const bool space = c.end == c.start + 1 && t.content[c.start] == ' ' && c.x1 <= line.width + 0.001f;
          if (space) ++k;
          moves.push_back({c.x0, move});
          c.x0 += move;
          c.x1 += space ? move + share : move;
        }
        // A glyph moves by the shift of the last cluster whose left edge is at or before it.
        for (GlyphRun& run : line.runs) {
          for (PositionedGlyph& g : run.glyphs) {
            float move = 0;
            for (const auto& [x, m] : moves)
              if (x <= g.x + 0.001f) move = m;
            g.x += move;
          }
          // The run moves by the shift at its left edge and widens by the shift gained across it,
          // plus one share when that gain is positive.
          float first = 0, last = 0;
          for (const auto& [x, m] : moves) {
            if (x <= run.x + 0.001f) first = m;
            if (x < run.x + run.width - 0.001f) last = m;
          }
          run.width += last - first + (last > first ? share : 0);
          run.x += first;
        }
        line.width = wrap;
      }
    }
    // Centre and right alignment move every glyph, run and cluster box by the same amount.
    line.x = shift;
    if (shift != 0) {
      for (GlyphRun& run : line.runs) {
        run.x += shift;
        for (PositionedGlyph& g : run.glyphs) g.x += shift;
      }
      for (ClusterBox& c : line.clusters) {
        c.x0 += shift;
        c.x1 += shift;
      }
    }
  }

  // Vertical alignment of a fixed box, and its overflow.
  if (t.sizing_mode == TextSizingMode::FixedSize) {
    float shift = 0;
    if (t.vertical_align == TextVerticalAlign::Middle) shift = std::max((box_height - out.content_height) / 2, 0.0f);
    if (t.vertical_align == TextVerticalAlign::Bottom) shift = std::max(box_height - out.content_height, 0.0f);
    for (LineLayout& line : out.lines) {
      line.top += shift;
      line.baseline += shift;
    }
    // Half a pixel of excess is tolerated before the box counts as overflowing.
    out.overflows = out.content_height > box_height + 0.5f;
  }
  // Glyph y becomes absolute only after every vertical move is done.
  for (LineLayout& line : out.lines)
    for (GlyphRun& run : line.runs) {
      run.baseline = line.baseline;
      for (PositionedGlyph& g : run.glyphs) g.y += line.baseline;
    }
  return out;
}

namespace {

// The line an offset's caret sits on: the first line that holds it, where a
// line's end belongs to it only when the next line does not start there.
std::size_t line_of(const TextLayout& layout, std::uint32_t offset) {
  for (std::size_t i = 0; i < layout.lines.size(); ++i) {
    const LineLayout& line = layout.lines[i];
    if (offset < line.end ||
        (offset == line.end && (i + 1 == layout.lines.size() || layout.lines[i + 1].start > offset)))
      if (offset >= line.start || i == 0) return i;
  }
  // Offsets past every line go to the last line.
  return layout.lines.empty() ? 0 : layout.lines.size() - 1;
}

// A cluster starting at the offset puts the caret at its leading edge: left for LTR, right for
// RTL.
float caret_x(const LineLayout& line, std::uint32_t offset) {
  for (const ClusterBox& c : line.clusters) {
    if (c.start == offset) return c.rtl ? c.x1 : c.x0;
    if (offset > c.start && offset < c.end) {
      // Inside a ligature: a share of its width.
      const float f = static_cast<float>(offset - c.start) / static_cast<float>(c.end - c.start);
      return c.rtl ? c.x1 - f * (c.x1 - c.x0) : c.x0 + f * (c.x1 - c.x0);
    }
  }
  // An offset only at a cluster's end, such as the line's end, takes that cluster's trailing edge.
  for (const ClusterBox& c : line.clusters)
    if (c.end == offset) return c.rtl ? c.x0 : c.x1;
  // A line with no clusters puts the caret at its left edge.
  return line.x;
}

}  // namespace

CaretRect caret_rect(const TextLayout& layout, std::uint32_t offset) {
  if (layout.lines.empty()) {
    // With no lines, ascent + descent are centred in the empty line height, at x 0.
    const float top = (layout.empty_line_height - layout.empty_ascent - layout.empty_descent) / 2;
    return {0, top, top + layout.empty_ascent + layout.empty_descent};
  }
  const LineLayout& line = layout.lines[line_of(layout, offset)];
  const float top = line.baseline - line.ascent;
  return {caret_x(line, offset), top, line.baseline + line.descent};
}

std::size_t caret_line(const TextLayout& layout, std::uint32_t offset) { return line_of(layout, offset); }

// The line is the first whose bottom is below y, or the last line; within it, the offset whose
// caret x is closest to x wins.
std::uint32_t offset_at_point(const TextLayout& layout, float x, float y) {
  if (layout.lines.empty()) return 0;
  std::size_t li = layout.lines.size() - 1;
  for (std::size_t i = 0; i < layout.lines.size(); ++i) {
    if (y < layout.lines[i].top + layout.lines[i].height) {
      li = i;
      break;
    }
  }
  const LineLayout& line = layout.lines[li];
  std::uint32_t best = line.start;
  float best_d = std::numeric_limits<float>::infinity();
  auto consider = [&](std::uint32_t offset, float cx) {
    const float d = std::abs(cx - x);
    // Strictly closer only, so on a tie the earlier candidate stays.
    if (d < best_d) best_d = d, best = offset;
  };
  consider(line.start, caret_x(line, line.start));
  for (const ClusterBox& c : line.clusters) {
    consider(c.start, c.rtl ? c.x1 : c.x0);
    // Cluster ends past the line's end are skipped.
    if (c.end <= line.end) consider(c.end, c.rtl ? c.x0 : c.x1);
  }
  return best;
}

void selection_rects(const TextLayout& layout, std::uint32_t from, std::uint32_t to,
                     std::vector<std::array<float, 4>>& out) {
  out.clear();
  if (from > to) std::swap(from, to);
  if (from == to) return;
  for (const LineLayout& line : layout.lines) {
    // Lines that touch the range at all.
    if (line.end < from || line.start >= to) continue;
    const float top = line.top, bottom = line.top + line.height;
    for (const ClusterBox& c : line.clusters) {
      if (c.end <= from || c.start >= to) continue;
      // Boxes on the same line are merged when one starts where the previous ended.
      if (!out.empty() && out.back()[1] == top && std::abs(out.back()[2] - c.x0) < 0.01f) {
        out.back()[2] = c.x1;
      } else {
        out.push_back({c.x0, top, c.x1, bottom});
      }
    }
    // A selected line feed shows as a little space after the line.
    if (line.paragraph_end && line.end >= from && line.end < to && layout.lines.back().start != line.start)
      out.push_back({line.x + line.width, top, line.x + line.width + 4, bottom});
  }
}

}  // namespace tavro::text
