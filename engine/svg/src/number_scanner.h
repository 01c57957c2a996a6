// Numbers as SVG writes them in path data, point lists, transform lists and
// lengths: an optional sign, digits with an optional fraction (".5" and
// "1." included) and an optional exponent; separated by white space and
// commas, or by nothing where the next number's sign or point shows where
// it starts ("1-2", "0.5.5").
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace tavro::svg {

class NumberScanner {
 public:
  explicit NumberScanner(std::string_view text) : s_(text) {}

  bool done() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  void advance() { ++i_; }
  std::size_t offset() const { return i_; }
  std::string_view rest() const { return s_.substr(i_); }

  static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

  // White space, and commas unless `spaces_only`.
  void skip_separators(bool spaces_only) {
    while (i_ < s_.size() && (space(s_[i_]) || (!spaces_only && s_[i_] == ','))) ++i_;
  }

  // Reads a number after optional separators; false (nothing consumed but
  // separators) when none starts here.
  bool number(double& out) {
    skip_separators(false);
    std::size_t j = i_;
    if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
    const std::size_t int_start = j;
    while (j < s_.size() && digit(s_[j])) ++j;
    bool any = j > int_start;
    if (j < s_.size() && s_[j] == '.') {
      const std::size_t frac_start = ++j;
      while (j < s_.size() && digit(s_[j])) ++j;
      any = any || j > frac_start;
    }
    if (!any) return false;
    if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
      std::size_t k = j + 1;
      if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
      const std::size_t exp_start = k;
      while (k < s_.size() && digit(s_[k])) ++k;
      // "2em" is a number and a unit, not a broken exponent.
      if (k > exp_start) j = k;
    }
    // strtod needs a terminated copy; the lexeme is known to be a number,
    // so the C locale's reading of it is the whole of it.
    const std::string lexeme(s_.substr(i_, j - i_));
    out = std::strtod(lexeme.c_str(), nullptr);
    i_ = j;
    return true;
  }

  // An arc flag: a single 0 or 1, which needs no separator after it.
  bool flag(double& out) {
    skip_separators(false);
    if (i_ < s_.size() && (s_[i_] == '0' || s_[i_] == '1')) {
      out = s_[i_++] == '1' ? 1 : 0;
      return true;
    }
    return false;
  }

 private:
  static bool digit(char c) { return c >= '0' && c <= '9'; }
  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace tavro::svg
