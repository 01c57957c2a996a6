// Rich-text editing over TextData: typing, deleting and styling, as tables of
// small texts, and a seeded run of random edits checked against a plain model
// that keeps one style per byte and one style per paragraph.
#include "tavro/text/rich_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tavro/core/validation.h"

namespace tavro::text {
namespace {

// Styles are named by one letter in the tables: "A" is font size 10, "B" 20
// and so on; "d" is the default style (font size 16); a "u" after the letter
// marks underline.
TextStyleRun style(char tag) {
  // A default run has font size 16 (the 'd' tag). Letters map as 'A' → 10, 'B' → 20, 'C' → 30.
  TextStyleRun run;
  if (tag != 'd') run.font_size = static_cast<float>(10 * (tag - 'A' + 1));
  return run;
}

TextStyleRun with_range(TextStyleRun run, std::uint32_t start, std::uint32_t end) {
  run.start = start;
  run.end = end;
  return run;
}

std::string tag(const TextStyleRun& run) {
  // Inverts style(): a size of 20 gives 'A' + 20 / 10 − 1 = 'B'. Only the size and underline are
  // read, so runs that differ in other fields print alike.
  std::string out = run.font_size == 16.0f ? "d" : std::string(1, static_cast<char>('A' + run.font_size / 10 - 1));
  if (run.underline) out += 'u';
  return out;
}

// Characters of more than one byte.
const std::string kEAcute = "\xC3\xA9";           // é, 2 bytes
const std::string kEmoji = "\xF0\x9F\x98\x80";    // 😀, 4 bytes
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD, 3 bytes

// Paragraph styles are named by their alignment's initial.
char align_tag(TextAlign align) { return "LCRJ"[static_cast<int>(align)]; }
TextAlign align_of(char tag) {
  switch (tag) {
    case 'C': return TextAlign::Center;
    case 'R': return TextAlign::Right;
    case 'J': return TextAlign::Justified;
    default: return TextAlign::Left;
  }
}

// "0-3A 5-8B | 0-2C": ranges with a style (runs), then after a bar ranges with
// an alignment (paragraph styles).
struct Spec {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  char tag = 'd';
};
std::vector<Spec> parse(const std::string& spec) {
  std::vector<Spec> out;
  std::istringstream in(spec);
  std::string item;
  while (in >> item) {
    Spec s;
    char dash = 0;
    std::istringstream part(item);
    // "5-8B" reads as start 5, dash, end 8 and tag 'B'. A missing tag leaves the default 'd',
    // because a failed character read does not change s.tag.
    part >> s.start >> dash >> s.end >> s.tag;
    out.push_back(s);
  }
  return out;
}

TextData make_text(const std::string& content, const std::string& spec) {
  // Without a bar, find returns npos and substr takes the whole spec as runs; with "| 0-2C" the
  // run part before the bar is empty.
  const std::size_t bar = spec.find('|');
  TextData text;
  text.content = content;
  for (const Spec& s : parse(spec.substr(0, bar))) text.runs.push_back(with_range(style(s.tag), s.start, s.end));
  if (bar != std::string::npos) {
    for (const Spec& s : parse(spec.substr(bar + 1))) {
      ParagraphStyle p;
      p.start = s.start;
      p.end = s.end;
      p.align = align_of(s.tag);
      text.paragraphs.push_back(p);
    }
  }
  // Each fixture must pass validation itself, so a malformed table row fails where it was written
  // rather than inside the code under test.
  EXPECT_EQ(validate_text_data(text), std::nullopt) << "fixture " << content;
  return text;
}

// The runs and paragraph styles as stored, in the form make_text reads.
std::string describe(const TextData& text) {
  std::string out;
  for (const TextStyleRun& run : text.runs)
    out += (out.empty() ? "" : " ") + std::to_string(run.start) + "-" + std::to_string(run.end) + tag(run);
  if (text.paragraphs.empty()) return out;
  // Matches make_text's input, including the spacing, so the expected strings compare exactly:
  // "0-1A 1-2B | 0-3C", or "| 0-2C" with no runs.
  out += out.empty() ? "|" : " |";
  for (const ParagraphStyle& p : text.paragraphs)
    out += " " + std::to_string(p.start) + "-" + std::to_string(p.end) + align_tag(p.align);
  return out;
}

std::string describe_spans(const TextData& text, std::uint32_t from, std::uint32_t to) {
  std::string out;
  for_each_style_span(text, from, to, [&](const TextStyleRun& run, std::uint32_t s, std::uint32_t e) {
    out += (out.empty() ? "" : " ") + std::to_string(s) + "-" + std::to_string(e) + tag(run);
  });
  return out;
}

// The alignment of each paragraph, in order: "CLR".
std::string describe_aligns(const TextData& text) {
  std::string out;
  // Reads the effective alignment at each paragraph's start, so paragraphs without an entry show
  // as 'L'.
  for (const auto& [start, end] : paragraph_ranges(text.content))
    out += align_tag(paragraph_style_at(text, start).align);
  return out;
}

struct ReplaceCase {
  const char* name;
  std::string content;
  const char* spec;  // runs | paragraph styles
  std::uint32_t from, to;
  std::string inserted;
  char style;
  std::string expected_content;
  const char* expected_spec;
  const char* expected_aligns;  // the alignment of each paragraph
};

TEST(RichTextReplace, RunsAndParagraphStylesFollowTheEdit) {
  // Worked examples: inserting in the default style at offset 2 of a run 0–4A needs no run, so A
  // splits into 0–2 and 3–5. Offset 2 inside é (bytes 1–2) snaps back to 1. Deleting 1–7 of
  // "aabbccdd" leaves "ad" with two A ends that merge into 0–2A.
  const std::vector<ReplaceCase> cases = {
      {"start, same style", "abc", "0-3A", 0, 0, "x", 'A', "xabc", "0-4A", "L"},
      {"start, other style", "abc", "0-3A", 0, 0, "x", 'B', "xabc", "0-1B 1-4A", "L"},
      {"inside a run", "abcd", "0-4A", 2, 2, "x", 'B', "abxcd", "0-2A 2-3B 3-5A", "L"},
      {"end, same style", "abc", "0-3A", 3, 3, "xy", 'A', "abcxy", "0-5A", "L"},
      {"end, other style", "abc", "0-3A", 3, 3, "x", 'B', "abcx", "0-3A 3-4B", "L"},
      {"between runs, left style", "abcd", "0-2A 2-4B", 2, 2, "x", 'A', "abxcd", "0-3A 3-5B", "L"},
      {"between runs, right style", "abcd", "0-2A 2-4B", 2, 2, "x", 'B', "abxcd", "0-2A 2-5B", "L"},
      {"between runs, new style", "abcd", "0-2A 2-4B", 2, 2, "x", 'C', "abxcd", "0-2A 2-3C 3-5B", "L"},
      {"default style needs no run", "abcd", "", 2, 2, "x", 'd', "abxcd", "", "L"},
      {"default style in a gap", "abcd", "0-1A 3-4A", 2, 2, "x", 'd', "abxcd", "0-1A 4-5A", "L"},
      {"default style splits a run", "abcd", "0-4A", 2, 2, "x", 'd', "abxcd", "0-2A 3-5A", "L"},
      {"into a gap beside a run", "abcd", "0-2A", 2, 2, "x", 'A', "abxcd", "0-3A", "L"},
      {"into a gap apart from runs", "abcd", "0-1A", 3, 3, "x", 'A', "abcxd", "0-1A 3-4A", "L"},
      {"delete inside a run", "abcdef", "0-6A", 2, 4, "", 'd', "abef", "0-4A", "L"},
      {"delete across runs joins equal ends", "aabbccdd", "0-2A 2-4B 4-6C 6-8A", 1, 7, "", 'd', "ad", "0-2A", "L"},
      {"delete across runs and gaps", "aabbccdd", "0-2A 4-6B", 1, 5, "", 'd', "acdd", "0-1A 1-2B", "L"},
      {"delete a whole run", "aabbcc", "0-2A 2-4B 4-6C", 2, 4, "", 'd', "aacc", "0-2A 2-4C", "L"},
      {"delete everything", "abc", "0-3A", 0, 3, "", 'd', "", "", "L"},
      {"replace across runs", "aabbcc", "0-2A 2-4B 4-6C", 1, 5, "xyz", 'B', "axyzc", "0-1A 1-4B 4-5C", "L"},
      {"replace joins both sides", "aabbaa", "0-2A 2-4B 4-6A", 2, 4, "x", 'A', "aaxaa", "0-5A", "L"},
      {"empty runs are dropped", "abcd", "0-2A 2-2B 2-4A", 2, 2, "x", 'A', "abxcd", "0-5A", "L"},
      // a é b c: é is bytes 1-2.
      {"insert inside a character", "a" + kEAcute + "bc", "0-3A 3-5B", 2, 2, "x", 'C', "ax" + kEAcute + "bc",
       "0-1A 1-2C 2-4A 4-6B", "L"},
      {"delete from inside a character", "a" + kEAcute + "bc", "0-3A 3-5B", 2, 4, "", 'd', "ac", "0-1A 1-2B", "L"},
      // a 😀 b: the emoji is bytes 1-4.
      {"emoji snapped both ways", "a" + kEmoji + "b", "0-6A", 2, 3, "", 'd', "ab", "0-2A", "L"},
      {"replace an emoji", "a" + kEmoji + "b", "", 1, 5, kEAcute, 'B', "a" + kEAcute + "b", "1-3B", "L"},
      {"invalid bytes become U+FFFD", "ab", "", 1, 1, "\xFFx\xE2\x82", 'A',
       "a" + kReplacement + "x" + kReplacement + "b", "1-8A", "L"},
      {"offsets clamped", "abc", "0-3A", 10, 99, "d", 'A', "abcd", "0-4A", "L"},
      {"range in either order", "abcd", "", 3, 1, "x", 'A', "axd", "1-2A", "L"},
      {"empty edit changes nothing", "abcd", "0-2A 2-4B", 2, 2, "", 'C', "abcd", "0-2A 2-4B", "L"},
      {"runs and paragraphs together", "ab\ncd", "0-3A | 0-2C 3-5R", 1, 4, "x", 'B', "axd", "0-1A 1-2B | 0-3C", "C"},
      // Paragraph styles.
      {"typing grows the paragraph", "ab\ncd", "| 0-2C 3-5R", 1, 1, "x", 'd', "axb\ncd", "| 0-3C 4-6R", "CR"},
      {"typing at a paragraph's start", "ab\ncd", "| 0-2C 3-5R", 3, 3, "x", 'd', "ab\nxcd", "| 0-2C 3-6R", "CR"},
      {"typing at a paragraph's end", "ab\ncd", "| 0-2C 3-5R", 2, 2, "x", 'd', "abx\ncd", "| 0-3C 4-6R", "CR"},
      {"line feed splits, both parts keep", "ab\ncd", "| 0-2C 3-5R", 1, 1, "\n", 'd', "a\nb\ncd", "| 0-3C 4-6R", "CCR"},
      {"line feed at a paragraph's start", "ab\ncd", "| 0-2C 3-5R", 3, 3, "\n", 'd', "ab\n\ncd", "| 0-2C 3-6R", "CRR"},
      {"line feed at the end", "ab\ncd", "| 0-2C 3-5R", 5, 5, "\n", 'd', "ab\ncd\n", "| 0-2C 3-6R", "CRR"},
      {"line feed in a default paragraph", "ab\ncd", "| 3-5R", 1, 1, "\n", 'd', "a\nb\ncd", "| 4-6R", "LLR"},
      {"pasted lines take the paragraph's style", "ab\ncd", "| 0-2C 3-5R", 4, 4, "x\ny", 'd', "ab\ncx\nyd",
       "| 0-2C 3-8R", "CRR"},
      {"deleting a line feed keeps the first", "ab\ncd", "| 0-2C 3-5R", 2, 3, "", 'd', "abcd", "| 0-4C", "C"},
      {"joined to a default first paragraph", "ab\ncd", "| 3-5R", 2, 3, "", 'd', "abcd", "", "L"},
      {"joined to a styled first paragraph", "ab\ncd", "| 0-2C", 2, 3, "", 'd', "abcd", "| 0-4C", "C"},
      {"delete across three paragraphs", "ab\ncd\nef", "| 0-2C 3-5R 6-8J", 1, 7, "", 'd', "af", "| 0-2C", "C"},
      {"delete from a paragraph's start", "ab\ncd\nef", "| 0-2C 3-5R 6-8J", 0, 4, "", 'd', "d\nef", "| 0-1C 2-4J",
       "CJ"},
      {"delete the last paragraph", "ab\ncd", "| 0-2C 3-5R", 2, 5, "", 'd', "ab", "| 0-2C", "C"},
      {"join with an empty paragraph", "ab\n\ncd", "| 0-2C 3-3R 4-6J", 2, 3, "", 'd', "ab\ncd", "| 0-2C 3-5J", "CJ"},
      {"join an empty paragraph to the next", "ab\n\ncd", "| 0-2C 3-3R 4-6J", 3, 4, "", 'd', "ab\ncd", "| 0-2C 3-5R",
       "CR"},
      {"replace across paragraphs with lines", "ab\ncd", "| 0-2C 3-5R", 1, 4, "x\ny", 'd', "ax\nyd", "| 0-5C", "CC"},
      {"one entry over several paragraphs", "ab\ncd\nef", "| 0-8R", 4, 7, "", 'd', "ab\ncf", "| 0-5R", "RR"},
      {"an entry inside a paragraph stays off its start", "ab\ncd", "| 4-5R", 3, 4, "", 'd', "ab\nd", "| 4-4R", "LL"},
      {"edit before the paragraphs moves them", "ab\ncd\nef", "| 3-5C 6-8R", 0, 2, "xyz", 'd', "xyz\ncd\nef",
       "| 4-6C 7-9R", "LCR"},
  };
  // Each case checks the content, the stored runs and entries, the alignment of each paragraph,
  // and validity.
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextData text = make_text(c.content, c.spec);
    // replace_range returns true unless a size or run limit would be passed.
    EXPECT_TRUE(replace_range(text, c.from, c.to, c.inserted, style(c.style)));
    EXPECT_EQ(text.content, c.expected_content);
    EXPECT_EQ(describe(text), c.expected_spec);
    EXPECT_EQ(describe_aligns(text), c.expected_aligns);
    EXPECT_EQ(validate_text_data(text), std::nullopt);
  }
}

TEST(RichTextReplace, RefusesToPassTheLimits) {
  TextData text = make_text("ab", "");
  // The content is padded to exactly the byte limit, so inserting one more byte is refused while
  // replacing one byte with one byte is allowed.
  text.content.resize(kMaxTextContentBytes, 'a');
  EXPECT_FALSE(replace_range(text, 1, 1, "x", style('A')));
  EXPECT_TRUE(replace_range(text, 1, 2, "x", style('A')));  // same size
  EXPECT_EQ(text.content.substr(0, 3), "axa");

  TextData many = make_text("", "");
  // Each of kMaxTextRuns runs covers the 'a' of an "ab" pair, spanning 2k to 2k + 1, with default
  // gaps between them.
  for (std::size_t k = 0; k < kMaxTextRuns; ++k) {
    many.content += "ab";
    TextStyleRun run = style('A');
    run.start = static_cast<std::uint32_t>(2 * k);
    run.end = run.start + 1;
    many.runs.push_back(run);
  }
  // An insert at 2 in style B would add a run; it is refused and the content stays unchanged.
  EXPECT_FALSE(replace_range(many, 2, 2, "x", style('B')));  // would add a run
  EXPECT_EQ(many.content.size(), 2 * kMaxTextRuns);
  // Offset 1 is the end of run 0 and the style matches, so the run grows and the count stays at
  // the limit.
  EXPECT_TRUE(replace_range(many, 1, 1, "x", style('A')));  // joins the run before
  EXPECT_EQ(many.runs.size(), kMaxTextRuns);
  EXPECT_EQ(validate_text_data(many), std::nullopt);
}

struct ApplyStyleCase {
  const char* name;
  std::string content;
  const char* runs;
  std::uint32_t from, to;
  char size;  // the font size the change sets, as a style letter; 'u' sets underline instead
  bool also_default;
  const char* expected_runs;
  char expected_default;
};

TEST(RichTextApplyStyle, SplitsFillsAndMerges) {
  // Worked examples: underlining 1–3 of "abcd" over 0–2A gives 1–2Au, and the default byte at 2
  // becomes "du", which differs from the default and so needs a run. With also_default over the
  // whole text, the new size becomes the default and the runs vanish. Underline keeps run 1–2 as
  // Au, because it still differs in size.
  const std::vector<ApplyStyleCase> cases = {
      {"split a run in three", "abcdef", "0-6A", 2, 4, 'B', false, "0-2A 2-4B 4-6A", 'd'},
      {"fill default gaps", "abcdef", "1-2A 4-5A", 0, 6, 'B', false, "0-6B", 'd'},
      {"fill part of a gap", "abcdef", "", 2, 4, 'B', false, "2-4B", 'd'},
      {"merge back with the neighbours", "abcdef", "0-2A 2-4B 4-6A", 2, 4, 'A', false, "0-6A", 'd'},
      {"merge with the run before", "abcdef", "0-2A 2-4B", 2, 3, 'A', false, "0-3A 3-4B", 'd'},
      {"back to the default leaves no run", "abcdef", "2-4B", 2, 4, 'd', false, "", 'd'},
      {"over runs and gaps", "abcdefgh", "1-3A 5-6C", 2, 7, 'B', false, "1-2A 2-7B", 'd'},
      {"change keeps the other fields", "abcd", "0-4A", 1, 3, 'u', false, "0-1A 1-3Au 3-4A", 'd'},
      {"underline over a gap", "abcd", "0-2A", 1, 3, 'u', false, "0-1A 1-2Au 2-3du", 'd'},
      {"whole text without the default", "abc", "1-2A", 0, 3, 'B', false, "0-3B", 'd'},
      {"whole text with the default", "abc", "1-2A", 0, 3, 'B', true, "", 'B'},
      {"whole text keeps differences", "abc", "1-2A", 0, 3, 'u', true, "1-2Au", 'd'},
      {"empty node takes the default", "", "", 0, 0, 'B', true, "", 'B'},
      {"part of the text leaves the default", "abc", "", 0, 2, 'B', true, "0-2B", 'd'},
      {"empty range changes nothing", "abc", "0-3A", 1, 1, 'B', true, "0-3A", 'd'},
      {"range in either order", "abcd", "", 3, 1, 'B', false, "1-3B", 'd'},
      // a é b: é is bytes 1-2; the range widens to the whole character.
      {"widened to whole characters", "a" + kEAcute + "b", "", 2, 3, 'B', false, "1-3B", 'd'},
  };
  for (const ApplyStyleCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextData text = make_text(c.content, c.runs);
    // 'u' sets only underline and keeps each byte's size; any other letter sets only the font
    // size.
    const auto change = [&](TextStyleRun& run) {
      if (c.size == 'u') {
        run.underline = true;
      } else {
        run.font_size = style(c.size).font_size;
      }
    };
    EXPECT_TRUE(apply_style(text, c.from, c.to, change, c.also_default));
    EXPECT_EQ(describe(text), c.expected_runs);
    // Only the size letter of the default is compared, so an underlined default still reads 'd'.
    EXPECT_EQ(tag(text.default_style).front(), c.expected_default);
    EXPECT_EQ(validate_text_data(text), std::nullopt);
  }
}

struct ParagraphStyleCase {
  const char* name;
  std::string content;
  const char* paragraphs;  // "| ..." as make_text reads it
  std::uint32_t from, to;
  const char* expected_aligns;
  const char* expected_entries;
};

TEST(RichTextApplyParagraphStyle, EachTouchedParagraphGetsItsEntry) {
  // Offset 3 is the start of "cd", but an end of 3 is exclusive and touches only paragraph 0. A
  // collapsed 3 touches paragraph 1. One entry 0–8R is cut into one entry per paragraph so only
  // the middle changes. Offsets 50–60 clamp to 5, the last paragraph.
  const std::vector<ParagraphStyleCase> cases = {
      {"collapsed range", "ab\ncd\nef", "", 4, 4, "LCL", "| 3-5C"},
      {"collapsed at a paragraph's start", "ab\ncd\nef", "", 3, 3, "LCL", "| 3-5C"},
      {"across two paragraphs", "ab\ncd\nef", "", 1, 4, "CCL", "| 0-2C 3-5C"},
      {"a range ending after a line feed", "ab\ncd\nef", "", 0, 3, "CLL", "| 0-2C"},
      {"the line feed alone", "ab\ncd\nef", "", 2, 3, "CLL", "| 0-2C"},
      {"whole text", "ab\ncd\nef", "", 0, 8, "CCC", "| 0-2C 3-5C 6-8C"},
      {"between existing entries", "ab\ncd\nef", "| 0-2R 6-8J", 4, 4, "RCJ", "| 0-2R 3-5C 6-8J"},
      {"replaces an existing entry", "ab\ncd\nef", "| 0-2R 3-5J 6-8J", 3, 5, "RCJ", "| 0-2R 3-5C 6-8J"},
      {"splits an entry over several paragraphs", "ab\ncd\nef", "| 0-8R", 4, 4, "RCR", "| 0-2R 3-5C 6-8R"},
      {"empty content", "", "", 0, 0, "C", "| 0-0C"},
      {"the empty last paragraph", "ab\n", "", 3, 3, "LC", "| 3-3C"},
      {"offsets clamped", "ab\ncd", "", 50, 60, "LC", "| 3-5C"},
  };
  for (const ParagraphStyleCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextData text = make_text(c.content, c.paragraphs);
    apply_paragraph_style(text, c.from, c.to, [](ParagraphStyle& p) { p.align = TextAlign::Center; });
    EXPECT_EQ(describe_aligns(text), c.expected_aligns);
    EXPECT_EQ(describe(text), c.expected_entries);
    EXPECT_EQ(validate_text_data(text), std::nullopt);
  }
}

TEST(RichTextApplyParagraphStyle, ChangeStartsFromTheParagraphsStyle) {
  // The single entry covering both paragraphs is split, and the change starts from R, so both keep
  // R while only the first gets spacing 8.
  TextData text = make_text("ab\ncd", "| 0-5R");
  apply_paragraph_style(text, 0, 0, [](ParagraphStyle& p) { p.paragraph_spacing = 8.0f; });
  ASSERT_EQ(describe(text), "| 0-2R 3-5R");
  EXPECT_EQ(text.paragraphs[0].paragraph_spacing, 8.0f);
  EXPECT_EQ(text.paragraphs[1].paragraph_spacing, 0.0f);
}

TEST(RichTextStyleAt, TheCharacterBeforeTheOffset) {
  struct Case {
    std::string content;
    const char* runs;
    std::uint32_t offset;
    char expected;
  };
  const std::vector<Case> cases = {
      {"abcd", "1-2A 2-3B", 0, 'd'},    // first character, uncovered
      {"abcd", "0-1A", 0, 'A'},         // first character, in a run
      {"abcd", "1-2A 2-3B", 1, 'd'},    // after 'a'
      {"abcd", "1-2A 2-3B", 2, 'A'},    // after 'b'
      {"abcd", "1-2A 2-3B", 3, 'B'},    // after 'c': the run that ends here
      {"abcd", "1-2A 2-3B", 4, 'd'},    // end, uncovered
      {"abcd", "0-4B", 4, 'B'},         // end, in a run
      {"abcd", "0-4B", 99, 'B'},        // clamped
      {"", "", 0, 'd'},                 // empty content
      {"a" + kEAcute, "1-3A", 2, 'd'},  // inside é: moves to its start
      {"a" + kEAcute, "1-3A", 3, 'A'},  // after é
      {"a\n", "0-2A", 2, 'A'},          // after a line feed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content + " at " + std::to_string(c.offset));
    const TextData text = make_text(c.content, c.runs);
    const TextStyleRun at = style_at(text, c.offset);
    EXPECT_EQ(tag(at).front(), c.expected);
    // The returned style carries no range: start and end come back as 0.
    EXPECT_EQ(at.start, 0u);
    EXPECT_EQ(at.end, 0u);
  }
}

TEST(RichTextParagraphs, RangesBetweenLineFeeds) {
  using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  // Paragraphs split at each line feed, and the feed belongs to neither side: n feeds give n + 1
  // ranges, so "\n\n" gives 0–0, 1–1 and 2–2.
  const std::vector<std::pair<std::string, Ranges>> cases = {
      {"", {{0, 0}}},
      {"ab", {{0, 2}}},
      {"a\nb", {{0, 1}, {2, 3}}},
      {"a\n", {{0, 1}, {2, 2}}},
      {"\n\n", {{0, 0}, {1, 1}, {2, 2}}},
  };
  for (const auto& [content, expected] : cases) EXPECT_EQ(paragraph_ranges(content), expected) << content;
}

TEST(RichTextParagraphs, StyleIsTheFirstEntryHoldingTheStart) {
  // The entries overlap. Start 0 lies only in 0–5J; start 3 lies in both, and 3–8R is listed
  // first, so R wins; start 6 gives R.
  const TextData text = make_text("ab\ncd\nef", "| 3-8R 0-5J");
  EXPECT_EQ(describe_aligns(text), "JRR");
  // An offset that no entry holds returns a reference to one shared default object, the same
  // address for any TextData.
  EXPECT_EQ(&paragraph_style_at(text, 99), &paragraph_style_at(make_text("", ""), 0));  // the shared default
  EXPECT_EQ(paragraph_style_at(text, 99).align, TextAlign::Left);
}

TEST(RichTextSpans, MaximalSpansWithDefaultGaps) {
  struct Case {
    const char* runs;
    std::uint32_t from, to;
    const char* expected;
  };
  // Gaps are filled with the default 'd', touching equal runs merge (1–3A and 3–4A give 1–4A), and
  // spans are clipped to the asked range.
  const std::vector<Case> cases = {
      {"1-3A 3-4A 5-6B", 0, 8, "0-1d 1-4A 4-5d 5-6B 6-8d"},  // touching equal runs form one span
      {"1-3A 3-4A 5-6B", 2, 5, "2-4A 4-5d"},
      {"2-3d", 0, 8, "0-8d"},                 // a run in the default style joins the gaps
      {"0-2A 2-2B 2-4A", 0, 8, "0-4A 4-8d"},  // empty runs are skipped
      {"", 0, 8, "0-8d"},
      {"0-8A", 3, 99, "3-8A"},
      {"0-8A", 4, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runs);
    EXPECT_EQ(describe_spans(make_text("abcdefgh", c.runs), c.from, c.to), c.expected);
  }
}

// A model of the text that keeps one style per byte and one style per
// paragraph, edited the plain way.
struct Model {
  std::string content;
  // One size per byte of content, so an edit is a plain erase and insert on this vector.
  std::vector<float> sizes;  // font size of each byte
  float default_size = 16.0f;
  // One alignment per paragraph, indexed like paragraph_ranges.
  std::vector<TextAlign> aligns;  // alignment of each paragraph

  static std::uint32_t paragraph_of(const std::string& content, std::uint32_t offset) {
    std::uint32_t index = 0;
    // The paragraph index is the number of line feeds before offset.
    for (std::uint32_t k = 0; k < offset; ++k) index += content[k] == '\n';
    return index;
  }
  bool boundary(std::uint32_t offset) const {
    // A continuation byte (10xxxxxx) is not a boundary; the end of the content counts as one.
    return offset >= content.size() || (static_cast<unsigned char>(content[offset]) & 0xC0) != 0x80;
  }
  // Orders and clamps the range, moves from back to a character start and moves a non-empty
  // range's end forward: with "aéb", 2–3 becomes 1–3, as in the tables.
  std::pair<std::uint32_t, std::uint32_t> whole(std::uint32_t from, std::uint32_t to) const {
    if (from > to) std::swap(from, to);
    const auto size = static_cast<std::uint32_t>(content.size());
    from = std::min(from, size);
    to = std::min(to, size);
    const bool empty = from == to;
    while (!boundary(from)) --from;
    // A collapsed range only moves back, so it stays collapsed.
    if (empty) return {from, from};
    while (!boundary(to)) ++to;
    return {from, to};
  }
  void replace(std::uint32_t from, std::uint32_t to, const std::string& inserted, float size) {
    std::tie(from, to) = whole(from, to);
    const std::uint32_t first = paragraph_of(content, from);
    const std::uint32_t last = paragraph_of(content, to);
    const auto feeds = static_cast<std::uint32_t>(std::count(inserted.begin(), inserted.end(), '\n'));
    // Built before the erase from the first touched paragraph: the paragraphs from first to last
    // become feeds + 1 paragraphs, all with its alignment.
    std::vector<TextAlign> middle(feeds + 1, aligns[first]);
    aligns.erase(aligns.begin() + first, aligns.begin() + last + 1);
    aligns.insert(aligns.begin() + first, middle.begin(), middle.end());
    content.replace(from, to - from, inserted);
    sizes.erase(sizes.begin() + from, sizes.begin() + to);
    // Every inserted byte takes the given size; the model does not rewrite bytes, so it relies on
    // the inserted pieces being valid UTF-8.
    sizes.insert(sizes.begin() + from, inserted.size(), size);
  }
  void restyle(std::uint32_t from, std::uint32_t to, float size) {
    std::tie(from, to) = whole(from, to);
    std::fill(sizes.begin() + from, sizes.begin() + to, size);
  }
  void realign(std::uint32_t from, std::uint32_t to, TextAlign align) {
    std::tie(from, to) = whole(from, to);
    const std::uint32_t first = paragraph_of(content, from);
    // Uses to − 1 so a range ending just after a line feed leaves the next paragraph alone; a
    // collapsed range realigns only its own paragraph.
    const std::uint32_t last = to > from ? paragraph_of(content, to - 1) : first;
    std::fill(aligns.begin() + first, aligns.begin() + last + 1, align);
  }
};

TEST(RichTextRandomEdits, AgreeWithAPerByteModel) {
  // The pieces are single and multi-byte characters, line feeds and an empty piece for pure
  // deletion, all valid UTF-8 so the model's byte copy matches.
  const std::vector<std::string> pieces = {"a", "bc", "\n", kEAcute, kEmoji, "xyz\nw", ""};
  const std::vector<float> sizes = {10.0f, 20.0f, 16.0f};
  // A fixed seed makes the run repeatable, so a failing step named by the trace can be replayed.
  std::mt19937 random(20240611u);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 40; ++round) {
    TextData text;
    Model model;
    model.aligns = {TextAlign::Left};
    for (int step = 0; step < 150; ++step) {
      const auto size = static_cast<std::uint32_t>(text.content.size());
      // from may be size or size + 1, past the end, to exercise clamping.
      const auto from = static_cast<std::uint32_t>(pick(size + 2));
      // Mostly short ranges near the caret, so that the text grows.
      const auto to = static_cast<std::uint32_t>(pick(10) == 0 ? pick(size + 2) : from + pick(4));
      const float font_size = sizes[pick(sizes.size())];
      std::string what;
      switch (pick(4)) {
        case 0:
        case 1: {
          const std::string& inserted = pieces[pick(pieces.size())];
          what = "replace " + std::to_string(from) + "-" + std::to_string(to) + " by '" + inserted + "'";
          TextStyleRun run;
          run.font_size = font_size;
          ASSERT_TRUE(replace_range(text, from, to, inserted, run));
          model.replace(from, to, inserted, font_size);
          break;
        }
        case 2: {
          what = "style " + std::to_string(from) + "-" + std::to_string(to);
          // One style step in four restyles the whole text and sets the default too, so the
          // model's default size follows.
          const bool whole = pick(4) == 0;
          const auto change = [&](TextStyleRun& run) { run.font_size = font_size; };
          if (whole) {
            ASSERT_TRUE(apply_style(text, 0, size, change, true));
            model.restyle(0, size, font_size);
            model.default_size = font_size;
          } else {
            ASSERT_TRUE(apply_style(text, from, to, change));
            model.restyle(from, to, font_size);
          }
          break;
        }
        default: {
          what = "align " + std::to_string(from) + "-" + std::to_string(to);
          const auto align = static_cast<TextAlign>(pick(4));
          apply_paragraph_style(text, from, to, [&](ParagraphStyle& p) { p.align = align; });
          model.realign(from, to, align);
          break;
        }
      }
      // The trace lives until the end of this step, so it names the edit in every assertion below.
      SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step) + ": " + what);
      ASSERT_EQ(validate_text_data(text), std::nullopt);
      ASSERT_EQ(text.content, model.content);
      ASSERT_EQ(text.default_style.font_size, model.default_size);

      // Every byte has the model's style, and the runs are in their tidy form:
      // no empty runs, no run in the default style, no touching equal runs.
      std::vector<float> seen(text.content.size(), -1.0f);
      for_each_style_span(text, 0, static_cast<std::uint32_t>(text.content.size()) + 100,
                          [&](const TextStyleRun& run, std::uint32_t s, std::uint32_t e) {
                            std::fill(seen.begin() + s, seen.begin() + e, run.font_size);
                          });
      ASSERT_EQ(seen, model.sizes);
      for (std::size_t k = 0; k < text.runs.size(); ++k) {
        ASSERT_LT(text.runs[k].start, text.runs[k].end);
        ASSERT_FALSE(same_style(text.runs[k], text.default_style));
        if (k > 0 && text.runs[k - 1].end == text.runs[k].start) {
          ASSERT_FALSE(same_style(text.runs[k - 1], text.runs[k]));
        }
      }

      // Each paragraph has the model's alignment, and the entries are in
      // order without overlapping.
      std::vector<TextAlign> aligns;
      for (const auto& [start, end] : paragraph_ranges(text.content))
        aligns.push_back(paragraph_style_at(text, start).align);
      ASSERT_EQ(aligns, model.aligns);
      // Entries must be strictly ordered, since a line feed separates each entry's end from the
      // next entry's start.
      for (std::size_t k = 1; k < text.paragraphs.size(); ++k)
        ASSERT_LT(text.paragraphs[k - 1].end, text.paragraphs[k].start);
    }
  }
}

}  // namespace
}  // namespace tavro::text
