/*
 * Tests layout_text together with the caret, hit-test and selection helpers, using the bundled
 * fonts. It covers box sizes for each sizing mode, wrapping, line metrics, alignment and
 * justification, letter spacing, bidi order and shaping of several scripts, fallback for missing
 * families, and reuse of unchanged paragraphs from a previous layout. One FontRegistry is built
 * for the whole suite and every test reads it, so no test may change it; face 0 is Inter regular.
 * Many expected widths are measured with advance() rather than fixed, so the tests depend on
 * Inter's metrics only through those measurements.
 */
#include "tavro/text/layout.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tavro/text/rich_text.h"
#include "test_fonts.h"

namespace tavro::text {
namespace {

using namespace testing;

class Layout : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Created once before the suite's first test and deleted after its last; every test shares
    // this registry.
    fonts_ = new FontRegistry;
    add_bundled_fonts(*fonts_);
  }
  static void TearDownTestSuite() {
    delete fonts_;
    fonts_ = nullptr;
  }
  static TextData text(std::string content, TextSizingMode mode = TextSizingMode::AutoWidth) {
    TextData t;
    t.content = std::move(content);
    t.sizing_mode = mode;
    return t;
  }
  // No previous layout is passed, so every paragraph is laid out from scratch.
  static TextLayout lay(const TextData& t, float w = 100, float h = 100) { return layout_text(t, w, h, *fonts_); }
  // The width of the single line of an AutoWidth text, used as the measured advance of a string.
  static float advance(std::string_view s) { return lay(text(std::string(s))).lines.at(0).width; }
  static std::string line_text(const TextData& t, const LineLayout& l) {
    // start and end are byte offsets into content.
    return t.content.substr(l.start, l.end - l.start);
  }
  // The clusters' first bytes in visual order.
  static std::vector<std::uint32_t> visual(const LineLayout& l) {
    std::vector<std::uint32_t> out;
    for (const ClusterBox& c : l.clusters) out.push_back(c.start);
    return out;
  }
  static FontRegistry* fonts_;
};
FontRegistry* Layout::fonts_ = nullptr;

TEST_F(Layout, EmptyAndSingleLineBoxes) {
  const TextLayout empty = lay(text(""));
  EXPECT_TRUE(empty.lines.empty());
  // An empty text has no lines but still gets a box of nonzero width and height.
  EXPECT_EQ(empty.width, 8);
  EXPECT_EQ(empty.height, 16);

  const TextData hello = text("Hello");
  const TextLayout l = lay(hello);
  ASSERT_EQ(l.lines.size(), 1u);
  const LineLayout& line = l.lines[0];
  EXPECT_GT(line.width, 30);
  EXPECT_LT(line.width, 45);
  EXPECT_FLOAT_EQ(l.width, line.width);
  // From Inter's horizontal header.
  const FaceInfo& inter = fonts_->face(0);
  // Font units scale by size over units per em, here 16 / units_per_em for Inter regular.
  const double scale = 16.0 / inter.units_per_em;
  EXPECT_NEAR(line.ascent, inter.ascender * scale, 0.01);
  EXPECT_NEAR(line.descent, -inter.descender * scale, 0.01);
  // The line height is the scaled ascender minus descender plus line gap, but never less than 1.2
  // × 16 = 19.2 px.
  EXPECT_NEAR(line.height, std::max(19.2, (inter.ascender - inter.descender + inter.line_gap) * scale), 0.01);
  EXPECT_NEAR(l.height, line.height, 0.01);
  // The spare height left after ascent and descent is split evenly above and below, and the
  // baseline sits one ascent below the top half of it.
  EXPECT_NEAR(line.baseline, line.ascent + (line.height - line.ascent - line.descent) / 2, 0.01);
  ASSERT_EQ(line.runs.size(), 1u);
  EXPECT_EQ(line.runs[0].glyphs.size(), 5u);
  EXPECT_TRUE(l.missing_families.empty());
}

TEST_F(Layout, WrapsAtBreakOpportunitiesAndKeepsLongWordsWhole) {
  const TextData t = text("one two three fourfivesix", TextSizingMode::AutoHeight);
  const float two_words = advance("one two");
  // The box is one pixel wider than "one two", so "three" cannot join the first line; the first
  // line still ends with its trailing space.
  const TextLayout l = lay(t, two_words + 1);
  std::vector<std::string> lines;
  for (const LineLayout& line : l.lines) lines.push_back(line_text(t, line));
  EXPECT_EQ(lines, (std::vector<std::string>{"one two ", "three ", "fourfivesix"}));
  // In AutoHeight mode the layout width is the wrap width, not the widest line.
  EXPECT_FLOAT_EQ(l.width, two_words + 1);
  EXPECT_GT(l.lines[2].width, two_words + 1) << "a word wider than the box stays whole on its line";
  EXPECT_NEAR(l.height, l.lines[0].height * 3, 0.01);
  EXPECT_NEAR(l.lines[1].top, l.lines[0].height, 0.01);

  // Ideographs break anywhere; closing punctuation stays with its character.
  const TextData cjk = text("中文字符测试。", TextSizingMode::AutoHeight);
  // A 40 px line holds two ideographs. Because "。" may not start a line, "试" moves down with it,
  // leaving "测" alone on the third line, which gives four lines in all.
  const TextLayout c = lay(cjk, 16 * 2.5f);
  ASSERT_EQ(c.lines.size(), 4u);
  EXPECT_EQ(line_text(cjk, c.lines[0]), "中文");
  EXPECT_EQ(line_text(cjk, c.lines[3]), "试。");
}

TEST_F(Layout, LineHeightsParagraphSpacingAndAlignment) {
  TextData t = text("a\nb\n", TextSizingMode::FixedSize);
  apply_paragraph_style(t, 0, 3, [](ParagraphStyle& p) {
    p.line_height = line_height::Pixels{0};
    p.paragraph_spacing = 10;
    p.align = TextAlign::Center;
  });
  const TextLayout l = lay(t, 100, 100);
  ASSERT_EQ(l.lines.size(), 3u) << "a line feed at the end makes an empty last line";
  // A pixel line height of 0 is raised to 1.
  EXPECT_EQ(l.lines[0].height, 1) << "a line height of 0 pixels counts as 1";
  // The second line's top is 11: the first line's 1 px plus 10 px of paragraph spacing.
  EXPECT_EQ(l.lines[1].top, 11);
  // 12 = 11 + 1, the second line's height with no spacing added.
  EXPECT_EQ(l.lines[2].top, 12) << "the empty last paragraph has the default style: no spacing before it";
  EXPECT_NEAR(l.lines[0].x, (100 - l.lines[0].width) / 2, 0.01);

  TextData right = text("ab", TextSizingMode::FixedSize);
  // A collapsed range at 0 still styles the paragraph that holds offset 0.
  apply_paragraph_style(right, 0, 0, [](ParagraphStyle& p) { p.align = TextAlign::Right; });
  const TextLayout r = lay(right, 100, 40);
  EXPECT_NEAR(r.lines[0].x + r.lines[0].width, 100, 0.01);
  // With right alignment, the first glyph stands at the line's left edge to within half a pixel.
  EXPECT_NEAR(r.lines[0].runs[0].glyphs[0].x, r.lines[0].x, 0.5);
}

TEST_F(Layout, JustifiedLinesFillTheWrapWidthExceptTheLast) {
  TextData t = text("aa bb cc dd ee ff", TextSizingMode::AutoHeight);
  apply_paragraph_style(t, 0, 0, [](ParagraphStyle& p) { p.align = TextAlign::Justified; });
  // The first line holds "aa bb cc", and the 6 spare pixels go into its two spaces.
  const float wrap = advance("aa bb cc") + 6;
  const TextLayout l = lay(t, wrap);
  ASSERT_EQ(l.lines.size(), 2u);
  const LineLayout& first = l.lines[0];
  EXPECT_FLOAT_EQ(first.width, wrap);
  // The last glyph ends at the wrap width (the spaces took the extra).
  const PositionedGlyph& last = first.runs.back().glyphs[7];  // the second c
  // The cluster's extent gives the advance of that last glyph on the line.
  const float last_advance = first.clusters[7].x1 - first.clusters[7].x0;
  EXPECT_NEAR(last.x + last_advance, wrap, 0.6);
  EXPECT_LT(l.lines[1].width, wrap) << "the paragraph's last line stays left";
}

TEST_F(Layout, FixedBoxesOverflowAndAlignVertically) {
  TextData t = text("a\nb\nc\nd", TextSizingMode::FixedSize);
  t.vertical_align = TextVerticalAlign::Bottom;
  const TextLayout over = lay(t, 100, 30);
  // Four default-height lines are taller than 30 px. Bottom alignment would push them up, but the
  // first top stays at 0 and the box keeps its 30 px height.
  EXPECT_TRUE(over.overflows);
  EXPECT_EQ(over.lines[0].top, 0) << "no negative shift";
  EXPECT_EQ(over.height, 30);

  const TextLayout fits = lay(t, 100, 200);
  EXPECT_FALSE(fits.overflows);
  // With bottom alignment, the last line's bottom meets the 200 px box edge.
  EXPECT_NEAR(fits.lines.back().top + fits.lines.back().height, 200, 0.01);
  t.vertical_align = TextVerticalAlign::Middle;
  // Middle alignment leaves (200 − content_height) / 2 above the first line.
  EXPECT_NEAR(lay(t, 100, 200).lines[0].top, (200 - fits.content_height) / 2, 0.01);
}

TEST_F(Layout, LetterSpacingAndSizes) {
  TextData t = text("abc");
  const float plain = lay(t).lines[0].width;
  t.default_style.letter_spacing = letter_spacing::Pixels{2};
  // 2 px after each of the three characters, including the last, adds 6 px.
  EXPECT_NEAR(lay(t).lines[0].width, plain + 6, 0.01);
  t.default_style.letter_spacing = letter_spacing::Percent{50};
  // A percentage is of the font size: 50% of 16 is 8 px per character, so 3 × 8 = 24 px in all.
  EXPECT_NEAR(lay(t).lines[0].width, plain + 3 * 8, 0.01);
  t.default_style.letter_spacing = {};
  t.default_style.font_size = 32;
  // Doubling the font size from 16 to 32 doubles the width.
  EXPECT_NEAR(lay(t).lines[0].width, 2 * plain, 0.01);
}

TEST_F(Layout, ScriptsAndDirections) {
  // Arabic: right to left, joined forms (other glyphs than the isolated ones).
  const TextData ar = text("مرحبا");
  const TextLayout a = lay(ar);
  ASSERT_EQ(a.lines.size(), 1u);
  EXPECT_TRUE(a.lines[0].clusters.front().rtl);
  // The word is five two-byte letters (10 bytes), so size − 2 is the start of the last letter,
  // which stands leftmost.
  EXPECT_EQ(a.lines[0].clusters.front().start, ar.content.size() - 2) << "the last letter is leftmost";
  const FaceId arabic = fonts_->face_for(kNoFace, 0x0645);
  // The last glyph in visual order is the first letter, and its joined form differs from the glyph
  // the face maps to U+0645.
  EXPECT_NE(a.lines[0].runs[0].glyphs.back().glyph, fonts_->glyph_index(arabic, 0x0645)) << "initial form of meem";
  // At offset 0 in right-to-left text, the caret stands at x equal to the line width.
  EXPECT_NEAR(caret_rect(a, 0).x, a.lines[0].width, 0.01) << "the caret at the start stands at the right";

  // Hebrew inside Latin: the Hebrew word is reversed in place.
  const TextData mixed = text("ab אבג cd");
  const auto order = visual(lay(mixed).lines[0]);
  // "ab " is bytes 0 to 2, and the Hebrew letters take two bytes each, at 3, 5 and 7. The space is
  // at 9 and "cd" is at 10 and 11, so the Hebrew clusters appear as 7, 5, 3.
  const std::vector<std::uint32_t> expected = {0, 1, 2, 7, 5, 3, 9, 10, 11};
  EXPECT_EQ(order, expected);

  // Devanagari: the vowel sign i is drawn before the consonant it follows,
  // and both make one cluster.
  const TextData hi = text("कि");
  const TextLayout d = lay(hi);
  ASSERT_EQ(d.lines[0].clusters.size(), 1u);
  const FaceId deva = fonts_->face_for(kNoFace, 0x0915);
  EXPECT_EQ(d.lines[0].runs[0].glyphs.size(), 2u);
  // The first glyph is not the consonant's, so the vowel sign was moved before it.
  EXPECT_NE(d.lines[0].runs[0].glyphs[0].glyph, fonts_->glyph_index(deva, 0x0915));

  // Emoji: a family ZWJ sequence and a flag are one cluster and one glyph each.
  const TextData emoji = text(
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
      "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
  const TextLayout e = lay(emoji);
  ASSERT_EQ(e.lines[0].clusters.size(), 2u);
  // The second cluster starts at byte 18, right after the first cluster's bytes in the escaped
  // string.
  EXPECT_EQ(e.lines[0].clusters[1].start, 18u);
  std::size_t glyphs = 0;
  for (const GlyphRun& run : e.lines[0].runs) glyphs += run.glyphs.size();
  EXPECT_EQ(glyphs, 2u);
}

TEST_F(Layout, MissingFamiliesFallBackAndAreReported) {
  TextData t = text("Hi");
  t.default_style.font.family = "No Such Sans";
  const TextLayout l = lay(t);
  // The unknown family is reported once, while its text is still laid out.
  EXPECT_EQ(l.missing_families, std::vector<std::string>{"No Such Sans"});
  ASSERT_EQ(l.lines.size(), 1u);
  EXPECT_EQ(l.lines[0].runs[0].glyphs.size(), 2u) << "drawn with the default face";

  FontRegistry none;
  const TextLayout bare = layout_text(t, 100, 100, none);
  // A registry with no faces still lays out: the ascent is 0.85 × 16, and the two characters take
  // 8 px each, 16 px in all.
  EXPECT_NEAR(bare.lines[0].ascent, 0.85 * 16, 0.01) << "fallback metrics without any face";
  EXPECT_NEAR(bare.lines[0].width, 16, 0.01);
}

TEST_F(Layout, UnchangedParagraphsAreReusedAndMatchAFreshLayout) {
  // The paragraphs are bytes 0–13 ("one two three"), 14–32 and 34–38, with line feeds at 13 and
  // 33, and the content is 39 bytes long.
  TextData t = text("one two three\nfour five six seven\neight", TextSizingMode::AutoHeight);
  const TextLayout before = lay(t, 60);
  struct Case {
    const char* name;
    std::uint32_t at;
    std::string inserted;
    std::vector<bool> reused;  // per paragraph of the result
  };
  // Offset 20 is inside the middle paragraph; offset 3 splits the first into "one" and " two
  // three"; offset 39 appends to "eight". Paragraphs after the edit are reused even though their
  // offsets moved.
  const Case cases[] = {
      {"a letter in the middle paragraph", 20, "x", {true, false, true}},
      {"a line feed splitting the first", 3, "\n", {false, false, true, true}},
      {"a letter at the very end", 39, "!", {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextData edited = t;
    ASSERT_TRUE(replace_range(edited, c.at, c.at, c.inserted, edited.default_style));
    // Passing the earlier layout lets unchanged paragraphs be shared, and a shared paragraph
    // compares equal to an entry of before.paragraphs.
    const TextLayout reused = layout_text(edited, 60, 100, *fonts_, &before);
    const TextLayout fresh = lay(edited, 60);
    ASSERT_EQ(reused.paragraphs.size(), c.reused.size());
    for (std::size_t p = 0; p < c.reused.size(); ++p) {
      const bool shared = std::find(before.paragraphs.begin(), before.paragraphs.end(), reused.paragraphs[p]) !=
                          before.paragraphs.end();
      EXPECT_EQ(shared, c.reused[p]) << "paragraph " << p;
    }
    // Reuse must not change the result: every line, cluster and glyph position must match a fresh
    // layout, including tops that moved because an edit above changed height.
    ASSERT_EQ(reused.lines.size(), fresh.lines.size());
    for (std::size_t i = 0; i < fresh.lines.size(); ++i) {
      const LineLayout &a = reused.lines[i], &b = fresh.lines[i];
      EXPECT_EQ(a.start, b.start);
      EXPECT_EQ(a.end, b.end);
      EXPECT_FLOAT_EQ(a.top, b.top);
      EXPECT_FLOAT_EQ(a.baseline, b.baseline);
      ASSERT_EQ(a.clusters.size(), b.clusters.size());
      for (std::size_t k = 0; k < a.clusters.size(); ++k) EXPECT_EQ(a.clusters[k].start, b.clusters[k].start);
      ASSERT_EQ(a.runs.size(), b.runs.size());
      for (std::size_t r = 0; r < a.runs.size(); ++r) {
        ASSERT_EQ(a.runs[r].glyphs.size(), b.runs[r].glyphs.size());
        for (std::size_t g = 0; g < a.runs[r].glyphs.size(); ++g) {
          EXPECT_EQ(a.runs[r].glyphs[g].glyph, b.runs[r].glyphs[g].glyph);
          EXPECT_FLOAT_EQ(a.runs[r].glyphs[g].x, b.runs[r].glyphs[g].x);
          EXPECT_FLOAT_EQ(a.runs[r].glyphs[g].y, b.runs[r].glyphs[g].y);
        }
      }
    }
  }
  // A style change inside a paragraph, or new fonts, lay it out again.
  TextData bold = t;
  // Bold on bytes 0 to 3 touches only the first paragraph, so only that one is laid out again.
  apply_style(bold, 0, 3, [](TextStyleRun& s) { s.font.weight = 700; });
  const TextLayout restyled = layout_text(bold, 60, 100, *fonts_, &before);
  EXPECT_NE(restyled.paragraphs[0], before.paragraphs[0]);
  EXPECT_EQ(restyled.paragraphs[1], before.paragraphs[1]);
}

TEST_F(Layout, CaretsAndHitsRoundTrip) {
  const TextData t = text("ab cd\nef", TextSizingMode::AutoWidth);
  const TextLayout l = lay(t);
  // Offsets at the start, inside, after a space, at the end of line one (5), after the line feed
  // (6) and at the end of the text each hit-test back to themselves.
  for (std::uint32_t offset : {0u, 1u, 3u, 5u, 6u, 8u}) {
    const CaretRect c = caret_rect(l, offset);
    EXPECT_EQ(offset_at_point(l, c.x + 0.1f, (c.top + c.bottom) / 2), offset) << offset;
  }
  EXPECT_GT(caret_rect(l, 6).top, caret_rect(l, 5).top) << "after the line feed, on the next line";
  std::vector<std::array<float, 4>> rects;
  selection_rects(l, 1, 7, rects);
  // The range from 1 to 7 spans the rest of line one, the line feed at 5 and "e" on line two.
  ASSERT_EQ(rects.size(), 3u) << "the rest of line one, the line feed, the start of line two";
  EXPECT_NEAR(rects[0][0], caret_rect(l, 1).x, 0.01);
}

}  // namespace
}  // namespace tavro::text
