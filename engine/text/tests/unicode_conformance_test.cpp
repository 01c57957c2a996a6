// The Unicode Consortium's conformance data for line breaking and grapheme
// clusters (auxiliary/LineBreakTest.txt and GraphemeBreakTest.txt of the
// unicode-data package, the version the tables are generated from): every
// case is converted to UTF-8 and every position checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "../src/utf8.h"
#include "tavro/text/segmentation.h"

#ifndef TAVRO_UNICODE_DATA_DIR
#define TAVRO_UNICODE_DATA_DIR "/usr/share/unicode"
#endif

namespace tavro::text {
namespace {

struct BreakCase {
  int line = 0;             // in the data file
  std::string source;       // the line, for messages
  std::string utf8;         // the case's text
  std::vector<bool> split;  // per byte offset 0..size: whether the data puts a break (÷) there
  std::vector<bool> start;  // per byte offset 0..size: whether a code point starts (or the text ends) there
  std::vector<bool> hard;   // per byte offset 0..size: whether it follows BK, CR, LF or NL (LB4, LB5)
};

bool ends_line(char32_t cp) {
  return cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

// Reads a UCD break test file: lines like "× 0023 ÷ 0020 ÷  # comment".
// A file that cannot be read fails the calling test.
std::vector<BreakCase> read_break_cases(const std::string& name) {
  const std::string path = std::string(TAVRO_UNICODE_DATA_DIR) + "/auxiliary/" + name;
  std::ifstream file(path);
  std::vector<BreakCase> cases;
  if (!file) {
    ADD_FAILURE() << "cannot read " << path << ": install the Debian package unicode-data (scripts/bootstrap.sh does)";
    return cases;
  }
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    const std::string data = line.substr(0, line.find('#'));
    if (data.find_first_not_of(" \t") == std::string::npos) continue;
    BreakCase c;
    c.line = number;
    c.source = line;
    std::istringstream tokens(data);
    std::string token;
    char32_t last = 0;
    while (tokens >> token) {
      if (token == "\xC3\xB7" || token == "\xC3\x97") {  // ÷ or ×
        for (auto* flags : {&c.split, &c.start, &c.hard}) flags->resize(c.utf8.size() + 1, false);
        c.split.back() = token == "\xC3\xB7";
        c.start.back() = true;
        c.hard.back() = ends_line(last);
      } else {
        last = static_cast<char32_t>(std::stoul(token, nullptr, 16));
        append_utf8(c.utf8, last);
      }
    }
    if (c.split.size() != c.utf8.size() + 1) {
      ADD_FAILURE() << name << ":" << number << ": cannot read \"" << line << "\"";
      continue;
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

std::string describe_breaks(const std::vector<bool>& breaks) {
  std::string out;
  for (std::size_t i = 0; i < breaks.size(); ++i)
    if (breaks[i]) out += (out.empty() ? "" : " ") + std::to_string(i);
  return "{" + out + "}";
}

// Runs `check` (which returns the break offsets it found, as split flags) on
// each case of `name`, and compares. Every case is expected to pass.
template <typename Check>
void check_file(const std::string& name, Check check) {
  const std::vector<BreakCase> cases = read_break_cases(name);
  ASSERT_FALSE(cases.empty()) << name << " holds no cases";
  int passed = 0;
  for (const BreakCase& c : cases) {
    const std::vector<bool> actual = check(c);
    const bool same = actual == c.split;
    if (same) ++passed;
    EXPECT_TRUE(same) << name << ":" << c.line << ": " << c.source << "\n  expected breaks at bytes "
                      << describe_breaks(c.split) << ", found " << describe_breaks(actual);
  }
  std::cout << name << ": " << passed << " of " << cases.size() << " cases pass\n";
}

TEST(UnicodeConformance, LineBreakTest) {
  std::vector<LineBreak> breaks;
  check_file("LineBreakTest.txt", [&](const BreakCase& c) {
    line_breaks(c.utf8, breaks);
    std::vector<bool> found(c.utf8.size() + 1, false);
    if (breaks.size() != found.size()) {
      ADD_FAILURE() << "line " << c.line << ": " << breaks.size() << " entries for " << c.utf8.size() << " bytes";
      return found;
    }
    // A break is mandatory after a line end and at the end of the text,
    // allowed elsewhere; none falls inside a code point.
    for (std::size_t i = 0; i < breaks.size(); ++i) {
      found[i] = breaks[i] != LineBreak::None;
      const bool mandatory = i == breaks.size() - 1 || c.hard[i];
      if (!c.start[i]) {
        EXPECT_EQ(breaks[i], LineBreak::None) << "line " << c.line << ": inside a code point at " << i;
      } else if (found[i]) {
        EXPECT_EQ(breaks[i], mandatory ? LineBreak::Mandatory : LineBreak::Allowed) << "line " << c.line << " at " << i;
      }
    }
    return found;
  });
}

TEST(UnicodeConformance, GraphemeBreakTest) {
  std::vector<std::uint32_t> boundaries;
  check_file("GraphemeBreakTest.txt", [&](const BreakCase& c) {
    grapheme_boundaries(c.utf8, boundaries);
    std::vector<bool> found(c.utf8.size() + 1, false);
    for (std::uint32_t b : boundaries) {
      if (b < found.size()) found[b] = true;
    }
    EXPECT_TRUE(std::is_sorted(boundaries.begin(), boundaries.end()));
    EXPECT_EQ(boundaries.front(), 0u) << "line " << c.line;
    // next/previous from every offset agree with the whole-text answer.
    const auto size = static_cast<std::uint32_t>(c.utf8.size());
    // Offsets past the end are read as the end.
    for (std::uint32_t offset = 0; offset <= size + 1; ++offset) {
      const std::uint32_t clamped = std::min(offset, size);
      const auto after = std::upper_bound(boundaries.begin(), boundaries.end(), clamped);
      const auto before = std::lower_bound(boundaries.begin(), boundaries.end(), clamped);
      EXPECT_EQ(next_grapheme_boundary(c.utf8, offset), after == boundaries.end() ? size : *after)
          << "line " << c.line << " offset " << offset;
      EXPECT_EQ(previous_grapheme_boundary(c.utf8, offset), before == boundaries.begin() ? 0 : *std::prev(before))
          << "line " << c.line << " offset " << offset;
    }
    return found;
  });
}

}  // namespace
}  // namespace tavro::text
