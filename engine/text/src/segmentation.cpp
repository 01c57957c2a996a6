#include "tavro/text/segmentation.h"

#include <algorithm>
#include <cstddef>

#include "segmentation_tables.h"
#include "utf8.h"

namespace tavro::text {
namespace {

using detail::char_props;
using detail::CharProps;
using detail::Gcb;
using detail::Lb;

// --- UTF-8 -------------------------------------------------------------------

struct Decoded {
  char32_t cp;
  std::uint32_t size;  // bytes
};

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Text as bytes, read the way decode_utf8() splits it into code points.
struct Utf8 {
  std::string_view view;
  const unsigned char* s;
  std::uint32_t n;

  explicit Utf8(std::string_view t)
      : view(t), s(reinterpret_cast<const unsigned char*>(t.data())), n(static_cast<std::uint32_t>(t.size())) {}

  Decoded at(std::uint32_t offset) const { return decode(view, offset); }

  static Decoded decode(std::string_view bytes, std::uint32_t offset) {
    std::uint32_t end = offset;
    const char32_t cp = decode_utf8(bytes, end);
    return {cp, end - offset};
  }

  // A code point start at or just before `offset` (n past the end): any byte
  // but a continuation byte starts one.
  std::uint32_t start_near(std::uint32_t offset) const {
    if (offset >= n) return n;
    for (std::uint32_t back = 0; back <= 3 && back <= offset; ++back) {
      if (!is_continuation(s[offset - back])) return offset - back;
    }
    return offset;
  }

  // The start of the code point before the one starting at `offset` (> 0). A
  // lead byte followed by continuations up to `offset` starts it only when
  // they form exactly one well-formed sequence; otherwise the last byte was
  // read on its own.
  std::uint32_t previous_start(std::uint32_t offset) const {
    for (std::uint32_t back = 1; back <= 4 && back <= offset; ++back) {
      const std::uint32_t lead = offset - back;
      if (!is_continuation(s[lead]))
        return back > 1 && decode(view.substr(lead, back), 0).size != back ? offset - 1 : lead;
    }
    return offset - 1;
  }
};

// --- Line breaking (UAX #14) ---------------------------------------------------

template <Lb... set>
bool is_any(Lb c) {
  return ((c == set) || ...);
}

// The rules see the text as a sequence of classes in which combining marks and
// ZWJ after a base have been absorbed into it (LB9). Besides the previous
// class the state keeps what the rules with a longer left context need.
class LineBreaker {
 public:
  explicit LineBreaker(Utf8 text) : text_(text) {}

  // The first code point: nothing is decided before it (LB2).
  void start(const CharProps& props) { take(props); }

  // The status before a code point at `offset`, `size` bytes long; then takes
  // it into the state.
  LineBreak step(const CharProps& props, std::uint32_t offset, std::uint32_t size) {
    const Lb actual = props.line;
    // LB9: X (CM | ZWJ)* is X for every X but BK, CR, LF, NL, SP and ZW.
    if ((actual == Lb::CM || actual == Lb::ZWJ) && !is_any<Lb::BK, Lb::CR, Lb::LF, Lb::NL, Lb::SP, Lb::ZW>(prev_)) {
      after_zwj_ = actual == Lb::ZWJ;
      return LineBreak::None;
    }
    const LineBreak status = decide(props, offset + size);
    take(props);
    return status;
  }

 private:
  LineBreak decide(const CharProps& props, std::uint32_t next_offset) const {
    const Lb prev = prev_;
    const Lb c = resolve(props.line);
    // The class before the spaces that end at this position (LB8, LB14-17).
    const Lb before = prev == Lb::SP ? before_spaces_ : prev;
    if (prev == Lb::BK) return LineBreak::Mandatory;                                        // LB4
    if (prev == Lb::CR) return c == Lb::LF ? LineBreak::None : LineBreak::Mandatory;        // LB5
    if (prev == Lb::LF || prev == Lb::NL) return LineBreak::Mandatory;                      // LB5
    if (is_any<Lb::BK, Lb::CR, Lb::LF, Lb::NL, Lb::SP, Lb::ZW>(c)) return LineBreak::None;  // LB6, LB7
    if (before == Lb::ZW) return LineBreak::Allowed;                                        // LB8
    if (after_zwj_) return LineBreak::None;                                                 // LB8a
    // LB9 was applied by step(); LB10 by resolve().
    if (c == Lb::WJ || prev == Lb::WJ) return LineBreak::None;                                 // LB11
    if (prev == Lb::GL) return LineBreak::None;                                                // LB12
    if (c == Lb::GL && !is_any<Lb::SP, Lb::BA, Lb::HY>(prev)) return LineBreak::None;          // LB12a
    if (is_any<Lb::CL, Lb::CP, Lb::EX, Lb::IS, Lb::SY>(c)) return LineBreak::None;             // LB13
    if (before == Lb::OP) return LineBreak::None;                                              // LB14
    if (before == Lb::QU && c == Lb::OP) return LineBreak::None;                               // LB15
    if ((before == Lb::CL || before == Lb::CP) && c == Lb::NS) return LineBreak::None;         // LB16
    if (before == Lb::B2 && c == Lb::B2) return LineBreak::None;                               // LB17
    if (prev == Lb::SP) return LineBreak::Allowed;                                             // LB18
    if (c == Lb::QU || prev == Lb::QU) return LineBreak::None;                                 // LB19
    if (c == Lb::CB || prev == Lb::CB) return LineBreak::Allowed;                              // LB20
    if (is_any<Lb::BA, Lb::HY, Lb::NS>(c) || prev == Lb::BB) return LineBreak::None;           // LB21
    if ((prev == Lb::HY || prev == Lb::BA) && before_prev_ == Lb::HL) return LineBreak::None;  // LB21a
    if (prev == Lb::SY && c == Lb::HL) return LineBreak::None;                                 // LB21b
    if (c == Lb::IN) return LineBreak::None;                                                   // LB22
    const bool letter = c == Lb::AL || c == Lb::HL;
    const bool prev_letter = prev == Lb::AL || prev == Lb::HL;
    if ((prev_letter && c == Lb::NU) || (prev == Lb::NU && letter)) return LineBreak::None;  // LB23
    if ((prev == Lb::PR && is_any<Lb::ID, Lb::EB, Lb::EM>(c)) || (is_any<Lb::ID, Lb::EB, Lb::EM>(prev) && c == Lb::PO))
      return LineBreak::None;  // LB23a
    const bool prefix = prev == Lb::PR || prev == Lb::PO;
    if ((prefix && letter) || (prev_letter && (c == Lb::PR || c == Lb::PO))) return LineBreak::None;  // LB24
    if (numeric_break(c, next_offset)) return LineBreak::None;                                        // LB25
    if ((prev == Lb::JL && is_any<Lb::JL, Lb::JV, Lb::H2, Lb::H3>(c)) ||
        ((prev == Lb::JV || prev == Lb::H2) && (c == Lb::JV || c == Lb::JT)) ||
        ((prev == Lb::JT || prev == Lb::H3) && c == Lb::JT))
      return LineBreak::None;  // LB26
    const bool korean = is_any<Lb::JL, Lb::JV, Lb::JT, Lb::H2, Lb::H3>(c);
    if ((is_any<Lb::JL, Lb::JV, Lb::JT, Lb::H2, Lb::H3>(prev) && c == Lb::PO) || (prev == Lb::PR && korean))
      return LineBreak::None;                              // LB27
    if (prev_letter && letter) return LineBreak::None;     // LB28
    if (prev == Lb::IS && letter) return LineBreak::None;  // LB29
    const bool wide = (props.flags & detail::kEastAsianWide) != 0;
    if ((is_any<Lb::AL, Lb::HL, Lb::NU>(prev) && c == Lb::OP && !wide) ||
        (prev == Lb::CP && !prev_wide_ && (letter || c == Lb::NU)))
      return LineBreak::None;                                                                      // LB30
    if (prev == Lb::RI && c == Lb::RI && odd_ri_) return LineBreak::None;                          // LB30a
    if (c == Lb::EM && (prev == Lb::EB || prev_pictographic_unassigned_)) return LineBreak::None;  // LB30b
    return LineBreak::Allowed;                                                                     // LB31
  }

  // LB25 with the numeric tailoring the conformance data use (UAX #14,
  // "Examples of Customization"):
  //   (PR | PO) × (OP | HY)? NU          (OP | HY) × NU
  //   NU (NU | SY | IS)* × (NU | SY | IS | CL | CP)
  //   NU (NU | SY | IS)* (CL | CP)? × (PO | PR)
  bool numeric_break(Lb c, std::uint32_t next_offset) const {
    if (prev_ == Lb::PR || prev_ == Lb::PO) {
      if (c == Lb::NU) return true;
      if (c == Lb::OP || c == Lb::HY) return next_class(next_offset) == Lb::NU;
    }
    if ((prev_ == Lb::OP || prev_ == Lb::HY) && c == Lb::NU) return true;
    if (number_ == Number::Digits && is_any<Lb::NU, Lb::SY, Lb::IS, Lb::CL, Lb::CP>(c)) return true;
    return number_ != Number::None && (c == Lb::PO || c == Lb::PR);
  }

  // The class of the first code point from `offset` that LB9 does not absorb.
  Lb next_class(std::uint32_t offset) const {
    while (offset < text_.n) {
      const Decoded d = text_.at(offset);
      const Lb c = char_props(d.cp).line;
      if (c != Lb::CM && c != Lb::ZWJ) return c;
      offset += d.size;
    }
    return Lb::BK;  // end of text: anything but NU
  }

  // LB10: a combining mark or ZWJ that no base absorbed is AL.
  static Lb resolve(Lb c) { return c == Lb::CM || c == Lb::ZWJ ? Lb::AL : c; }

  void take(const CharProps& props) {
    const Lb c = resolve(props.line);
    if (c == Lb::SP && prev_ != Lb::SP) before_spaces_ = prev_;
    before_prev_ = prev_;
    if (c == Lb::NU) number_ = Number::Digits;
    else if (number_ == Number::Digits && (c == Lb::SY || c == Lb::IS)) number_ = Number::Digits;
    else if (number_ == Number::Digits && (c == Lb::CL || c == Lb::CP)) number_ = Number::Closed;
    else number_ = Number::None;
    odd_ri_ = c == Lb::RI && !(prev_ == Lb::RI && odd_ri_);
    prev_wide_ = (props.flags & detail::kEastAsianWide) != 0;
    prev_pictographic_unassigned_ = (props.flags & detail::kPictographicUnassigned) != 0;
    after_zwj_ = props.line == Lb::ZWJ;
    prev_ = c;
  }

  // Where LB25's left context stands: after NU (NU | SY | IS)*, or after that
  // and one CL or CP.
  enum class Number : std::uint8_t { None, Digits, Closed };

  Utf8 text_;
  Lb prev_ = Lb::BK;
  Lb before_prev_ = Lb::BK;
  // With prev_ SP: the class before the run of spaces; sot (here BK) at the
  // start of the text.
  Lb before_spaces_ = Lb::BK;
  Number number_ = Number::None;
  bool odd_ri_ = false;  // prev_ ends an odd run of RI
  bool prev_wide_ = false;
  bool prev_pictographic_unassigned_ = false;
  bool after_zwj_ = false;  // the last code point, absorbed or not, is ZWJ (LB8a)
};

// --- Grapheme clusters (UAX #29) -----------------------------------------------

enum class Pair : std::uint8_t { Break, Join, Context };

// The rules that look at two code points only (GB3-GB9b); Context where GB11
// or GB12/13 decide from what comes before.
Pair grapheme_pair(Gcb a, Gcb b) {
  if (a == Gcb::CR && b == Gcb::LF) return Pair::Join;                                                  // GB3
  if (a == Gcb::Control || a == Gcb::CR || a == Gcb::LF) return Pair::Break;                            // GB4
  if (b == Gcb::Control || b == Gcb::CR || b == Gcb::LF) return Pair::Break;                            // GB5
  if (a == Gcb::L && (b == Gcb::L || b == Gcb::V || b == Gcb::LV || b == Gcb::LVT)) return Pair::Join;  // GB6
  if ((a == Gcb::LV || a == Gcb::V) && (b == Gcb::V || b == Gcb::T)) return Pair::Join;                 // GB7
  if ((a == Gcb::LVT || a == Gcb::T) && b == Gcb::T) return Pair::Join;                                 // GB8
  if (b == Gcb::Extend || b == Gcb::ZWJ || b == Gcb::SpacingMark) return Pair::Join;                    // GB9, GB9a
  if (a == Gcb::Prepend) return Pair::Join;                                                             // GB9b
  if ((a == Gcb::ZWJ && b == Gcb::ExtendedPictographic) || (a == Gcb::RegionalIndicator && b == a))
    return Pair::Context;  // GB11, GB12, GB13
  return Pair::Break;      // GB999
}

class GraphemeBreaker {
 public:
  // The first code point after a boundary.
  void start(Gcb c) { take(c); }

  // Whether a boundary comes before `c`; then takes it into the state.
  bool step(Gcb c) {
    bool boundary = true;
    switch (grapheme_pair(prev_, c)) {
      case Pair::Break: break;
      case Pair::Join: boundary = false; break;
      case Pair::Context:
        // GB11: ExtPict Extend* ZWJ × ExtPict. GB12/13: RI pairs from the start
        // of a run of RI.
        boundary = c == Gcb::ExtendedPictographic ? pictographic_ != Pictographic::Joined : !odd_ri_;
        break;
    }
    take(c);
    return boundary;
  }

 private:
  void take(Gcb c) {
    if (c == Gcb::ExtendedPictographic) pictographic_ = Pictographic::Seen;
    else if (c == Gcb::Extend && pictographic_ == Pictographic::Seen) pictographic_ = Pictographic::Seen;
    else if (c == Gcb::ZWJ && pictographic_ == Pictographic::Seen) pictographic_ = Pictographic::Joined;
    else pictographic_ = Pictographic::None;
    odd_ri_ = c == Gcb::RegionalIndicator && !(prev_ == Gcb::RegionalIndicator && odd_ri_);
    prev_ = c;
  }

  // Progress through GB11's left side: ExtPict Extend* (Seen), then ZWJ (Joined).
  enum class Pictographic : std::uint8_t { None, Seen, Joined };

  Gcb prev_ = Gcb::Control;
  Pictographic pictographic_ = Pictographic::None;
  bool odd_ri_ = false;  // prev_ ends an odd run of RI
};

Gcb grapheme_class(const Utf8& text, std::uint32_t offset) { return char_props(text.at(offset).cp).grapheme; }

// The nearest boundary at or before the code point start `offset` that is one
// whatever precedes it: where the two code points around it break by the pair
// rules alone.
std::uint32_t certain_boundary_before(const Utf8& text, std::uint32_t offset) {
  if (offset >= text.n) return offset;
  Gcb after = grapheme_class(text, offset);
  while (offset > 0) {
    const std::uint32_t previous = text.previous_start(offset);
    const Gcb before = grapheme_class(text, previous);
    if (grapheme_pair(before, after) == Pair::Break) return offset;
    offset = previous;
    after = before;
  }
  return 0;
}

// Calls visit(boundary) for each boundary after `from` (a certain boundary)
// until visit returns false; the end of the text is the last boundary.
template <typename Visit>
void walk_graphemes(const Utf8& text, std::uint32_t from, Visit visit) {
  if (from >= text.n) return;
  GraphemeBreaker breaker;
  Decoded d = text.at(from);
  breaker.start(char_props(d.cp).grapheme);
  for (std::uint32_t offset = from + d.size; offset < text.n; offset += d.size) {
    d = text.at(offset);
    if (breaker.step(char_props(d.cp).grapheme) && !visit(offset)) return;
  }
  visit(text.n);
}

}  // namespace

void line_breaks(std::string_view utf8, std::vector<LineBreak>& out) {
  const Utf8 text(utf8);
  out.assign(std::size_t{text.n} + 1, LineBreak::None);
  if (text.n == 0) return;
  LineBreaker breaker(text);
  Decoded d = text.at(0);
  breaker.start(char_props(d.cp));
  for (std::uint32_t offset = d.size; offset < text.n; offset += d.size) {
    d = text.at(offset);
    out[offset] = breaker.step(char_props(d.cp), offset, d.size);
  }
  out[text.n] = LineBreak::Mandatory;  // LB3
}

void grapheme_boundaries(std::string_view utf8, std::vector<std::uint32_t>& out) {
  const Utf8 text(utf8);
  out.assign(1, 0);
  walk_graphemes(text, 0, [&](std::uint32_t boundary) {
    out.push_back(boundary);
    return true;
  });
}

std::uint32_t next_grapheme_boundary(std::string_view utf8, std::uint32_t offset) {
  const Utf8 text(utf8);
  if (offset >= text.n) return text.n;
  std::uint32_t result = text.n;
  walk_graphemes(text, certain_boundary_before(text, text.start_near(offset)), [&](std::uint32_t boundary) {
    result = boundary;
    return boundary <= offset;
  });
  return result;
}

std::uint32_t previous_grapheme_boundary(std::string_view utf8, std::uint32_t offset) {
  const Utf8 text(utf8);
  offset = std::min(offset, text.n);
  if (offset == 0) return 0;
  // A code point start before `offset`.
  std::uint32_t start = text.start_near(offset);
  if (start == offset) start = text.previous_start(offset);
  std::uint32_t result = certain_boundary_before(text, start);
  walk_graphemes(text, result, [&](std::uint32_t boundary) {
    if (boundary >= offset) return false;
    result = boundary;
    return true;
  });
  return result;
}

}  // namespace tavro::text
