// The Unicode Consortium's conformance data for the bidirectional algorithm
// (BidiCharacterTest.txt and BidiTest.txt of the unicode-data package)
// against bidi_levels: the resolved paragraph direction and the level of
// every character that rule X9 keeps. Reordering (rule L2) is layout's and
// is not checked here.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tavro/text/bidi.h"

#ifndef TAVRO_UNICODE_DATA_DIR
#define TAVRO_UNICODE_DATA_DIR "/usr/share/unicode"
#endif

namespace tavro::text {
namespace {

constexpr int kRemoved = -1;
// Failures reported one by one; the rest are counted.
constexpr int kMaxReported = 40;

struct BidiCase {
  int line = 0;
  std::string source;
  std::vector<char32_t> text;
  TextDirection direction = TextDirection::Auto;
  bool rtl = false;
  std::vector<int> levels;  // kRemoved: removed by rule X9, not checked
};

// Opens a file of the Unicode data folder; a missing one fails the test.
std::ifstream open_data(const std::string& name) {
  const std::string path = std::string(TAVRO_UNICODE_DATA_DIR) + "/" + name;
  std::ifstream file(path);
  if (!file)
    ADD_FAILURE() << "cannot read " << path << ": install the Debian package unicode-data (scripts/bootstrap.sh does)";
  return file;
}

// A list of levels, "x" standing for a character that rule X9 removes.
std::vector<int> parse_levels(const std::string& text) {
  std::vector<int> levels;
  std::istringstream in(text);
  for (std::string token; in >> token;) levels.push_back(token == "x" ? kRemoved : std::stoi(token));
  return levels;
}

bool same_levels(const std::vector<std::uint8_t>& levels, const std::vector<int>& expected) {
  if (levels.size() != expected.size()) return false;
  for (std::size_t i = 0; i < levels.size(); ++i)
    if (expected[i] != kRemoved && expected[i] != levels[i]) return false;
  return true;
}

std::vector<BidiCase> read_character_cases() {
  std::ifstream file = open_data("BidiCharacterTest.txt");
  std::vector<BidiCase> cases;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ';');) fields.push_back(field);
    if (fields.size() != 5) {
      ADD_FAILURE() << "BidiCharacterTest.txt:" << number << ": cannot read \"" << line << "\"";
      continue;
    }
    BidiCase c;
    c.line = number;
    c.source = line;
    std::istringstream cps(fields[0]);
    for (std::string token; cps >> token;) c.text.push_back(static_cast<char32_t>(std::stoul(token, nullptr, 16)));
    c.direction = fields[1] == "0" ? TextDirection::Ltr : fields[1] == "1" ? TextDirection::Rtl : TextDirection::Auto;
    c.rtl = fields[2] == "1";
    c.levels = parse_levels(fields[3]);
    if (c.levels.size() != c.text.size()) {
      ADD_FAILURE() << "BidiCharacterTest.txt:" << number << ": " << c.levels.size() << " levels for " << c.text.size()
                    << " characters";
      continue;
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

std::string describe(const std::vector<std::uint8_t>& levels, const std::vector<int>& expected) {
  std::string out;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    out += i ? " " : "";
    out += i < expected.size() && expected[i] == kRemoved ? "x" : std::to_string(levels[i]);
  }
  return out;
}

TEST(BidiConformance, BidiCharacterTest) {
  const std::vector<BidiCase> cases = read_character_cases();
  ASSERT_FALSE(cases.empty()) << "BidiCharacterTest.txt holds no cases";
  std::vector<std::uint8_t> levels;
  BidiScratch scratch;
  int passed = 0, failed = 0;
  for (const BidiCase& c : cases) {
    const bool rtl = bidi_levels(c.text, c.direction, levels, scratch);
    if (rtl == c.rtl && same_levels(levels, c.levels)) {
      ++passed;
    } else if (++failed <= kMaxReported) {
      ADD_FAILURE() << "BidiCharacterTest.txt:" << c.line << ": " << c.source << "\n  found " << (rtl ? 1 : 0) << "; "
                    << describe(levels, c.levels);
    }
  }
  std::cout << "BidiCharacterTest.txt: " << passed << " of " << cases.size() << " cases pass\n";
  EXPECT_EQ(failed, 0);
}

// BidiTest.txt gives sequences of bidirectional classes; each class is
// spelled with one character of that class (none of them a paired bracket).
const std::map<std::string, char32_t, std::less<>> kClassCharacter = {
    {"L", U'a'},        {"R", U'\u05D0'},   {"AL", U'\u0627'},  {"EN", U'1'},       {"ES", U'+'},
    {"ET", U'$'},       {"AN", U'\u0660'},  {"CS", U','},       {"NSM", U'\u0300'}, {"BN", U'\u00AD'},
    {"B", U'\u2029'},   {"S", U'\t'},       {"WS", U' '},       {"ON", U'!'},       {"LRE", U'\u202A'},
    {"LRO", U'\u202D'}, {"RLE", U'\u202B'}, {"RLO", U'\u202E'}, {"PDF", U'\u202C'}, {"LRI", U'\u2066'},
    {"RLI", U'\u2067'}, {"FSI", U'\u2068'}, {"PDI", U'\u2069'},
};

// Each data line holds a class sequence and a bitset of paragraph
// directions (1 auto, 2 left to right, 4 right to left); the expected
// levels come from the last "@Levels:" line. B only ends a sequence, so
// every sequence is one paragraph.
TEST(BidiConformance, BidiTest) {
  std::ifstream file = open_data("BidiTest.txt");
  ASSERT_TRUE(file);
  std::vector<int> expected;
  std::vector<char32_t> text;
  std::vector<std::uint8_t> levels;
  BidiScratch scratch;
  int passed = 0, failed = 0;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("@Levels:", 0) == 0) {
      expected = parse_levels(line.substr(8));
      continue;
    }
    if (line[0] == '@') continue;
    const std::size_t semicolon = line.find(';');
    ASSERT_NE(semicolon, std::string::npos) << "BidiTest.txt:" << number << ": cannot read \"" << line << "\"";
    text.clear();
    std::istringstream classes(line.substr(0, semicolon));
    for (std::string name; classes >> name;) {
      const auto found = kClassCharacter.find(name);
      ASSERT_NE(found, kClassCharacter.end()) << "BidiTest.txt:" << number << ": unknown class " << name;
      text.push_back(found->second);
    }
    ASSERT_EQ(text.size(), expected.size()) << "BidiTest.txt:" << number << ": " << line;
    const unsigned long directions = std::stoul(line.substr(semicolon + 1), nullptr, 16);
    for (const auto& [bit, direction] :
         {std::pair{1u, TextDirection::Auto}, std::pair{2u, TextDirection::Ltr}, std::pair{4u, TextDirection::Rtl}}) {
      if ((directions & bit) == 0) continue;
      const bool rtl = bidi_levels(text, direction, levels, scratch);
      if ((direction == TextDirection::Auto || rtl == (direction == TextDirection::Rtl)) &&
          same_levels(levels, expected)) {
        ++passed;
      } else if (++failed <= kMaxReported) {
        ADD_FAILURE() << "BidiTest.txt:" << number << ": " << line << " (paragraph bit " << bit << ")\n  found "
                      << describe(levels, expected);
      }
    }
  }
  std::cout << "BidiTest.txt: " << passed << " of " << passed + failed << " cases pass\n";
  EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace tavro::text
