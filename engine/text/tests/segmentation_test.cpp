/*
 * Checks the text segmentation API against fixed tables and random input. grapheme_boundaries
 * fills a vector with the byte offsets of every cluster boundary, always starting at 0 and ending
 * at the text size. next_grapheme_boundary and previous_grapheme_boundary return single neighbours
 * of any offset, and one test checks them against that whole-text list. line_breaks gives one
 * LineBreak entry per byte offset, including the end.
 */
#include "tavro/text/segmentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tavro::text {
namespace {

using Offsets = std::vector<std::uint32_t>;

// Each expected list holds UTF-8 byte offsets: a regional indicator or a four-byte emoji takes 4
// bytes, a Hangul syllable or jamo 3, and a combining acute 2.
TEST(GraphemeBoundaries, EditorCases) {
  struct Case {
    const char* name;
    std::string text;
    Offsets expected;
  };
  // Regional indicators pair from the start of a run, so with three of them the first two form one
  // cluster (0 to 8) and the third stands alone (8 to 12). Each invalid or truncated byte is its
  // own cluster, but a following combining mark still attaches to it.
  const Case cases[] = {
      {"empty", "", {0}},
      {"ascii", "ab", {0, 1, 2}},
      {"flag: two regional indicators", "\U0001F1E9\U0001F1EA", {0, 8}},
      {"three regional indicators pair from the start", "\U0001F1E9\U0001F1EA\U0001F1EB", {0, 8, 12}},
      {"e + combining acute", "e\u0301x", {0, 3, 4}},
      {"family: ZWJ sequence", "\U0001F468\u200D\U0001F469\u200D\U0001F467!", {0, 18, 19}},
      {"ZWJ then a letter breaks", "\U0001F468\u200Dx", {0, 7, 8}},
      {"thumbs up + skin tone", "\U0001F44D\U0001F3FD\U0001F44D", {0, 8, 12}},
      {"Hangul syllables", "\uD55C\uAD6D", {0, 3, 6}},
      {"conjoining jamo L V T", "\u1100\u1161\u11A8\u1100", {0, 9, 12}},
      {"CRLF is one cluster", "a\r\nb", {0, 1, 3, 4}},
      {"CR CR", "\r\r", {0, 1, 2}},
      {"mark after LF starts a cluster", "\n\u0301", {0, 1, 3}},
      // Unicode 15.0 has no conjunct rule (GB9c): the virama ends the first cluster.
      {"Devanagari conjunct ksha", "\u0915\u094D\u0937", {0, 6, 9}},
      {"Devanagari vowel sign", "\u0915\u093F", {0, 6}},
      {"invalid byte alone",
       "a\xFF"
       "b",
       {0, 1, 2, 3}},
      {"truncated sequence: one cluster per byte", "\xE2\x82", {0, 1, 2}},
      {"mark after an invalid byte joins it", "\xFF\xCC\x81", {0, 3}},
      {"surrogate encoding is three invalid bytes", "\xED\xA0\x80", {0, 1, 2, 3}},
  };
  // Seeded with a stray value so the test fails if grapheme_boundaries appends instead of
  // replacing the contents.
  Offsets out{99};  // overwritten
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grapheme_boundaries(c.text, out);
    EXPECT_EQ(out, c.expected);
  }
}

// Expected values follow one rule: next is the first boundary after the offset, clamped to the
// text end; previous is the last boundary before it, or 0. An offset that is itself a boundary
// does not count as either, and one past the end behaves like the end.
TEST(GraphemeBoundaries, NextAndPrevious) {
  const std::string flags = "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7";  // two flags, 16 bytes
  const std::string five_ri = flags + "\U0001F1E6";                      // boundaries 0 8 16 20
  const std::string accent = "e\u0301x";                                 // boundaries 0 3 4
  const std::string family = "a\U0001F468\u200D\U0001F469b";             // boundaries 0 1 12 13
  struct Case {
    const char* name;
    // A reference, so every string it names must be declared before the table and outlive it.
    const std::string& text;
    std::uint32_t offset, next, previous;
  };
  // Declared ahead of the table because the empty-text cases refer to it.
  const std::string empty;
  const Case cases[] = {
      {"empty text", empty, 0, 0, 0},
      {"empty text, past the end", empty, 5, 0, 0},
      {"flags: start", flags, 0, 8, 0},
      {"flags: second indicator of the first flag", flags, 4, 8, 0},
      {"flags: inside an indicator's bytes", flags, 6, 8, 0},
      {"flags: between the flags", flags, 8, 16, 0},
      {"flags: inside the second flag", flags, 12, 16, 8},
      {"flags: end", flags, 16, 16, 8},
      {"flags: past the end is the end", flags, 100, 16, 8},
      {"odd indicator run: inside the second pair", five_ri, 12, 16, 8},
      {"odd indicator run: the lone last one", five_ri, 16, 20, 8},
      {"odd indicator run: inside the lone last one", five_ri, 18, 20, 16},
      {"accent: at the mark", accent, 1, 3, 0},
      {"accent: inside the mark's bytes", accent, 2, 3, 0},
      {"accent: after the cluster", accent, 3, 4, 0},
      {"accent: end", accent, 4, 4, 3},
      {"family: at the ZWJ", family, 5, 12, 1},
      {"family: at the second person", family, 8, 12, 1},
      {"family: at the start of the sequence", family, 1, 12, 0},
      {"family: after it", family, 12, 13, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(next_grapheme_boundary(c.text, c.offset), c.next);
    EXPECT_EQ(previous_grapheme_boundary(c.text, c.offset), c.previous);
  }
}

// next/previous read only a neighbourhood; on mixed text (with invalid bytes
// and long runs of joiners) they must agree with the whole-text boundaries.
TEST(GraphemeBoundaries, NextAndPreviousAgreeWithWholeText) {
  // Pieces include lone continuation bytes, a truncated sequence, joiners, regional indicators and
  // jamo, so random concatenations reach invalid input and long joined runs.
  const std::string pieces[] = {
      "a",          "\r",     "\n",     "\u0301",   "\u200D", "\U0001F468", "\U0001F1E9",
      "\U0001F3FD", "\u1100", "\u1161", "\u11A8",   "\uAC00", "\u0915",     "\u094D",
      "\u093F",     "\u0600", "\xFF",   "\xE2\x82", "\xCC",   "\x80",       "\u00E9",
  };
  // Fixed seed, so a failing round and offset can be reproduced from the message.
  std::mt19937 random(12345);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  // Lengths start at 0, so empty text is among the rounds.
  std::uniform_int_distribution<int> length(0, 16);
  Offsets boundaries;
  for (int round = 0; round < 500; ++round) {
    std::string text;
    for (int i = length(random); i > 0; --i) text += pieces[pick(random)];
    grapheme_boundaries(text, boundaries);
    // The lookups below rely on the list starting at 0 and ending at the text size.
    ASSERT_EQ(boundaries.front(), 0u);
    ASSERT_EQ(boundaries.back(), text.size());
    for (std::uint32_t offset = 0; offset <= text.size(); ++offset) {
      // upper_bound gives the first boundary greater than the offset, and the element before
      // lower_bound is the last one smaller. For boundaries {0, 3, 4} at offset 3, next is 4 and
      // previous is 0.
      const auto after = std::upper_bound(boundaries.begin(), boundaries.end(), offset);
      const auto before = std::lower_bound(boundaries.begin(), boundaries.end(), offset);
      // The end is reached only at offset == text size, where next stays at the end.
      const std::uint32_t next = after == boundaries.end() ? boundaries.back() : *after;
      // Only offset 0 has no smaller boundary, so previous is 0 there.
      const std::uint32_t previous = before == boundaries.begin() ? 0 : *std::prev(before);
      ASSERT_EQ(next_grapheme_boundary(text, offset), next) << "round " << round << " offset " << offset;
      ASSERT_EQ(previous_grapheme_boundary(text, offset), previous) << "round " << round << " offset " << offset;
    }
  }
}

// Line break cases as the pieces a line may end after: a break before each
// piece but the first, none elsewhere. The only hard line end in the table is
// LF, so a break is mandatory exactly after "\n" and at the end.
TEST(LineBreaks, EditorCases) {
  // The expected vector has text.size() + 1 entries; entry i describes a break before byte offset
  // i.
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"one word", {"word"}},
      {"after spaces", {"hello ", "world"}},
      {"after a run of spaces", {"a   ", "b"}},
      {"leading spaces", {"  ", "a"}},
      {"after a hyphen", {"well-", "known"}},
      {"not after a minus sign", {"a ", "-5"}},
      {"between CJK ideographs", {"\u4E2D", "\u6587", "\u5B57"}},
      {"not before an ideographic full stop", {"\u4E2D", "\u6587\u3002"}},
      {"not before closing punctuation", {"(word) ", "next"}},
      {"not before an exclamation mark after a space", {"oui !"}},
      {"mandatory at LF", {"line\n", "next"}},
      {"CR LF is one line end", {"line\r\n", "next"}},
      {"empty lines", {"a\n", "\n", "b"}},
      {"URL-ish text", {"https://", "example.com/", "path-", "to?", "q=1"}},
      {"numbers stay whole", {"1,000.50"}},
      {"numbers with prefix and postfix", {"$1,000.50 ", "12% ", "(3.5)"}},
      {"no-break space", {"a\u00A0b"}},
      {"quotation marks", {"\"quoted\" ", "text"}},
      {"combining mark stays with its base", {"e\u0301 ", "x"}},
      {"emoji modifier stays with its base", {"\U0001F44D\U0001F3FD", "\U0001F44D"}},
      {"flags pair up", {"\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7"}},
      {"invalid bytes are U+FFFD (AL)",
       {"a\xFF"
        "b ",
        "\xE2\x82"}},
  };
  // Seeded with a stray entry so the test fails if line_breaks appends instead of replacing.
  std::vector<LineBreak> out{LineBreak::Allowed};  // overwritten
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    // Offset 0 never allows a break.
    std::vector<LineBreak> expected{LineBreak::None};
    for (const std::string& piece : c.pieces) {
      text += piece;
      // For "hello " then "world", this marks offsets 1 to 5 and then 7 to 10 as None, and the
      // push_back marks offsets 6 and 11. Every piece must be non-empty because piece.back() is
      // read.
      expected.resize(text.size(), LineBreak::None);
      expected.push_back(piece.back() == '\n' ? LineBreak::Mandatory : LineBreak::Allowed);
    }
    // The text end is always mandatory, overriding the Allowed pushed for the last piece.
    expected.back() = LineBreak::Mandatory;
    line_breaks(text, out);
    EXPECT_EQ(out, expected);
  }
}

// Unlike non-empty text, whose last entry is Mandatory, empty text yields only the single None
// entry for offset 0.
TEST(LineBreaks, EmptyTextHasOneEntry) {
  std::vector<LineBreak> out{LineBreak::Allowed, LineBreak::Allowed};
  line_breaks("", out);
  EXPECT_EQ(out, std::vector<LineBreak>{LineBreak::None});
}

}  // namespace
}  // namespace tavro::text
