/*
 * Turns SVG attribute strings into engine values: colours as float RGBA, lengths in px, a
 * transform list folded into one Affine, and the declarations of a style attribute. Numbers are
 * read with NumberScanner, and trim uses the same blank test, so scanning and trimming agree on
 * what counts as blank. Every parser returns nullopt on input it does not accept and never throws.
 * parse_color tries hex, then "transparent", then the rgb/hsl functions, and last the keyword
 * table. Lengths and transforms that come out non-finite are rejected rather than returned.
 */
#include "values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "number_scanner.h"

namespace tavro::svg {

namespace {

// The CSS colour keywords SVG accepts.
struct NamedColor {
  // Must stay lower case: parse_color compares it with the lowered input, so a mixed-case entry
  // could never match.
  const char* name;
  // Packed as 0xRRGGBB; parse_color splits it with shifts of 16 and 8 and divides each byte by
  // 255.
  std::uint32_t rgb;
};
// Searched front to back by parse_color, so lookup cost grows with the table, and the first entry
// with a matching name wins.
constexpr NamedColor kNamedColors[] = {
    {"aliceblue", 0xF0F8FF},
    {"antiquewhite", 0xFAEBD7},
    {"aqua", 0x00FFFF},
    {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF},
    {"beige", 0xF5F5DC},
    {"bisque", 0xFFE4C4},
    {"black", 0x000000},
    {"blanchedalmond", 0xFFEBCD},
    {"blue", 0x0000FF},
    {"blueviolet", 0x8A2BE2},
    {"brown", 0xA52A2A},
    {"burlywood", 0xDEB887},
    {"cadetblue", 0x5F9EA0},
    {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50},
    {"cornflowerblue", 0x6495ED},
    {"cornsilk", 0xFFF8DC},
    {"crimson", 0xDC143C},
    {"cyan", 0x00FFFF},
    {"darkblue", 0x00008B},
    {"darkcyan", 0x008B8B},
    {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xA9A9A9},
    {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B},
    {"darkolivegreen", 0x556B2F},
    {"darkorange", 0xFF8C00},
    {"darkorchid", 0x9932CC},
    {"darkred", 0x8B0000},
    {"darksalmon", 0xE9967A},
    {"darkseagreen", 0x8FBC8F},
    {"darkslateblue", 0x483D8B},
    {"darkslategray", 0x2F4F4F},
    {"darkslategrey", 0x2F4F4F},
    {"darkturquoise", 0x00CED1},
    {"darkviolet", 0x9400D3},
    {"deeppink", 0xFF1493},
    {"deepskyblue", 0x00BFFF},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1E90FF},
    {"firebrick", 0xB22222},
    {"floralwhite", 0xFFFAF0},
    {"forestgreen", 0x228B22},
    {"fuchsia", 0xFF00FF},
    {"gainsboro", 0xDCDCDC},
    {"ghostwhite", 0xF8F8FF},
    {"gold", 0xFFD700},
    {"goldenrod", 0xDAA520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xADFF2F},
    {"grey", 0x808080},
    {"honeydew", 0xF0FFF0},
    {"hotpink", 0xFF69B4},
    {"indianred", 0xCD5C5C},
    {"indigo", 0x4B0082},
    {"ivory", 0xFFFFF0},
    {"khaki", 0xF0E68C},
    {"lavender", 0xE6E6FA},
    {"lavenderblush", 0xFFF0F5},
    {"lawngreen", 0x7CFC00},
    {"lemonchiffon", 0xFFFACD},
    {"lightblue", 0xADD8E6},
    {"lightcoral", 0xF08080},
    {"lightcyan", 0xE0FFFF},
    {"lightgoldenrodyellow", 0xFAFAD2},
    {"lightgray", 0xD3D3D3},
    {"lightgreen", 0x90EE90},
    {"lightgrey", 0xD3D3D3},
    {"lightpink", 0xFFB6C1},
    {"lightsalmon", 0xFFA07A},
    {"lightseagreen", 0x20B2AA},
    {"lightskyblue", 0x87CEFA},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xB0C4DE},
    {"lightyellow", 0xFFFFE0},
    {"lime", 0x00FF00},
    {"limegreen", 0x32CD32},
    {"linen", 0xFAF0E6},
    {"magenta", 0xFF00FF},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66CDAA},
    {"mediumblue", 0x0000CD},
    {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB},
    {"mediumseagreen", 0x3CB371},
    {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A},
    {"mediumturquoise", 0x48D1CC},
    {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xF5FFFA},
    {"mistyrose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5},
    {"navajowhite", 0xFFDEAD},
    {"navy", 0x000080},
    {"oldlace", 0xFDF5E6},
    {"olive", 0x808000},
    {"olivedrab", 0x6B8E23},
    {"orange", 0xFFA500},
    {"orangered", 0xFF4500},
    {"orchid", 0xDA70D6},
    {"palegoldenrod", 0xEEE8AA},
    {"palegreen", 0x98FB98},
    {"paleturquoise", 0xAFEEEE},
    {"palevioletred", 0xDB7093},
    {"papayawhip", 0xFFEFD5},
    {"peachpuff", 0xFFDAB9},
    {"peru", 0xCD853F},
    {"pink", 0xFFC0CB},
    {"plum", 0xDDA0DD},
    {"powderblue", 0xB0E0E6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xFF0000},
    {"rosybrown", 0xBC8F8F},
    {"royalblue", 0x4169E1},
    {"saddlebrown", 0x8B4513},
    {"salmon", 0xFA8072},
    {"sandybrown", 0xF4A460},
    {"seagreen", 0x2E8B57},
    {"seashell", 0xFFF5EE},
    {"sienna", 0xA0522D},
    {"silver", 0xC0C0C0},
    {"skyblue", 0x87CEEB},
    {"slateblue", 0x6A5ACD},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xFFFAFA},
    {"springgreen", 0x00FF7F},
    {"steelblue", 0x4682B4},
    {"tan", 0xD2B48C},
    {"teal", 0x008080},
    {"thistle", 0xD8BFD8},
    {"tomato", 0xFF6347},
    {"turquoise", 0x40E0D0},
    {"violet", 0xEE82EE},
    {"wheat", 0xF5DEB3},
    {"white", 0xFFFFFF},
    {"whitesmoke", 0xF5F5F5},
    {"yellow", 0xFFFF00},
    {"yellowgreen", 0x9ACD32},
};

// ASCII only: each 'A'..'Z' moves up 32 to its lower-case letter, and every other byte, UTF-8
// included, passes through unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// -1 marks a byte that is not a hex digit, and parse_hex rejects the whole value on it.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Clamps before narrowing to float, so an out-of-range channel such as rgb(300,0,0) saturates at 1
// and a negative one stops at 0.
float unit(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

// Takes the digits after '#'. Only 3, 4, 6 or 8 digits pass, and d is sized for the longest form.
// In the short forms a digit times 17 repeats the nibble: 'f' gives 15*17 = 255, or 1.0, so "#f00"
// is opaque red. The long forms pair digits: "80" gives 8*16+0 = 128, so the alpha is 128/255.
std::optional<Color> parse_hex(std::string_view h) {
  if (h.size() != 3 && h.size() != 4 && h.size() != 6 && h.size() != 8) return std::nullopt;
  int d[8];
  for (std::size_t i = 0; i < h.size(); ++i)
    if ((d[i] = hex_digit(h[i])) < 0) return std::nullopt;
  if (h.size() == 3 || h.size() == 4) {
    Color c{d[0] * 17 / 255.0f, d[1] * 17 / 255.0f, d[2] * 17 / 255.0f, 1.0f};
    if (h.size() == 4) c.a = d[3] * 17 / 255.0f;
    return c;
  }
  if (h.size() == 6 || h.size() == 8) {
    Color c{(d[0] * 16 + d[1]) / 255.0f, (d[2] * 16 + d[3]) / 255.0f, (d[4] * 16 + d[5]) / 255.0f, 1.0f};
    if (h.size() == 8) c.a = (d[6] * 16 + d[7]) / 255.0f;
    return c;
  }
  return std::nullopt;
}

// The arguments of a colour function: numbers, each maybe a percentage,
// separated by commas, blanks or a slash.
bool function_arguments(std::string_view args, double* v, bool* percent, int& count) {
  NumberScanner scan(args);
  count = 0;
  while (true) {
    // A slash is consumed like a separator, so "rgb(0 0 255 / 0.5)" reads as four numbers.
    scan.skip_separators(false);
    if (!scan.done() && scan.peek() == '/') {
      scan.advance();
      continue;
    }
    // Succeeds only at the end of the text with at least one number read, so "rgb()" fails.
    // Whether three or four numbers were read is left for parse_color to check.
    if (scan.done()) return count > 0;
    // A fifth number fails here before it can be written past the four slots of v and percent.
    if (count == 4 || !scan.number(v[count])) return false;
    percent[count] = !scan.done() && scan.peek() == '%';
    if (percent[count]) scan.advance();
    // An angle unit on a hue.
    if (!scan.done() && scan.rest().starts_with("deg")) {
      for (int i = 0; i < 3; ++i) scan.advance();
    }
    ++count;
  }
}

// t is the hue in turns, shifted by plus or minus 1/3 per channel, and one wrap into [0,1] is
// enough for that shift. Example hsl(240,100%,50%): p=0, q=1, h=2/3. Red gets t=1, which returns
// p=0; green gets t=2/3, also p=0; blue gets t=1/3, which is below 0.5 and returns q=1, giving
// pure blue.
double hue_to_rgb(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

}  // namespace

// Strips blanks from both ends with NumberScanner's own blank test; an all-blank value becomes
// empty.
std::string_view trim(std::string_view s) {
  while (!s.empty() && NumberScanner::space(s.front())) s.remove_prefix(1);
  while (!s.empty() && NumberScanner::space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<Color> parse_color(std::string_view value) {
  value = trim(value);
  if (value.empty()) return std::nullopt;
  // Handled before lowering; hex_digit accepts both cases anyway, so "#F0F8FF" and "#f0f8ff"
  // agree.
  if (value[0] == '#') return parse_hex(value.substr(1));
  // A lowered copy, so function names, "transparent" and keywords match in any case, e.g.
  // "RebeccaPurple".
  const std::string v = lower(value);
  if (v == "transparent") return Color{0, 0, 0, 0};
  const std::size_t open = v.find('(');
  // Needs a '(' and a final ')'. Anything else, "rgb(1,2" included, falls through to the keyword
  // search and fails there.
  if (open != std::string::npos && v.back() == ')') {
    const std::string name(trim(std::string_view(v).substr(0, open)));
    double a[4];
    bool pct[4];
    int n = 0;
    // The arguments lie strictly between '(' and the last ')', which is v.size() - open - 2
    // characters.
    if (!function_arguments(std::string_view(v).substr(open + 1, v.size() - open - 2), a, pct, n)) return std::nullopt;
    // Two numbers, as in "rgb(1,2)", or more than four give nothing.
    if (n != 3 && n != 4) return std::nullopt;
    // A percentage alpha is divided by 100 and a plain number is taken as is, so "0.5" and "50%"
    // agree; with three arguments the colour is opaque.
    const double alpha = n == 4 ? (pct[3] ? a[3] / 100 : a[3]) : 1.0;
    if (name == "rgb" || name == "rgba") {
      Color c;
      float* ch[3] = {&c.r, &c.g, &c.b};
      // Percentages are of 100 and plain numbers of 255: rgb(100%, 50%, 0%) gives 1, 0.5 and 0,
      // and rgb(255,0,0) gives 1, 0 and 0.
      for (int i = 0; i < 3; ++i) *ch[i] = unit(pct[i] ? a[i] / 100 : a[i] / 255);
      c.a = unit(alpha);
      return c;
    }
    if (name == "hsl" || name == "hsla") {
      // The inner fmod can be negative, so 360 is added and the result wrapped again: -120 becomes
      // -120+360 = 240, and 240/360 = 2/3 of a turn.
      const double h = std::fmod(std::fmod(a[0], 360.0) + 360.0, 360.0) / 360.0;
      // Saturation and lightness are always divided by 100, whether or not '%' was written.
      const double s = std::clamp(a[1] / 100, 0.0, 1.0), l = std::clamp(a[2] / 100, 0.0, 1.0);
      // For l=0.5 and s=1 the second branch gives q = 0.5+1-0.5 = 1 and p = 2*0.5-1 = 0.
      const double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
      return Color{unit(hue_to_rgb(p, q, h + 1.0 / 3)), unit(hue_to_rgb(p, q, h)), unit(hue_to_rgb(p, q, h - 1.0 / 3)),
                   unit(alpha)};
    }
    // A bracketed value whose name is none of the four gives nothing and is not tried as a
    // keyword.
    return std::nullopt;
  }
  const auto* end = std::end(kNamedColors);
  const auto* it = std::find_if(std::begin(kNamedColors), end, [&](const NamedColor& c) { return v == c.name; });
  if (it == end) return std::nullopt;
  // Example 0xF0F8FF: the shifts give 0xF0, 0xF8 and 0xFF, so the channels are 240/255, 248/255
  // and 1, always opaque.
  return Color{((it->rgb >> 16) & 0xFF) / 255.0f, ((it->rgb >> 8) & 0xFF) / 255.0f, (it->rgb & 0xFF) / 255.0f, 1.0f};
}

std::optional<double> parse_length(std::string_view value, double percent_of) {
  // A value that does not start with a number, after trimming, gives nothing.
  NumberScanner scan(trim(value));
  double v = 0;
  if (!scan.number(v)) return std::nullopt;
  // Whatever follows the number is the unit, trimmed and lowered, so "10 PX" and "10px" agree and
  // a bare number counts as px.
  const std::string u = lower(trim(scan.rest()));
  double k = 1;
  // Factors convert to px at 96 per inch: pt is 96/72 = 4/3 and mm is 96/25.4, so "1in" gives 96.
  // With "%", "50%" and percent_of 100 give 50.
  if (u.empty() || u == "px") k = 1;
  else if (u == "%") k = percent_of / 100;
  else if (u == "pt") k = 4.0 / 3.0;
  else if (u == "pc") k = 16;
  else if (u == "mm") k = 96 / 25.4;
  else if (u == "cm") k = 96 / 2.54;
  else if (u == "in") k = 96;
  else if (u == "em") k = 16;
  else if (u == "ex") k = 8;
  else return std::nullopt;
  const double out = v * k;
  // Overflow, e.g. "1e308in" times 96, gives infinity, which is rejected rather than returned.
  if (!std::isfinite(out)) return std::nullopt;
  return out;
}

std::optional<Affine> parse_transform(std::string_view value) {
  Affine m;
  std::size_t i = 0;
  // Blanks and commas between functions are both skipped, so "translate(1) , scale(2)" reads.
  const auto skip = [&] {
    while (i < value.size() && (NumberScanner::space(value[i]) || value[i] == ',')) ++i;
  };
  skip();
  while (i < value.size()) {
    const std::size_t name_start = i;
    while (i < value.size() && ((value[i] >= 'a' && value[i] <= 'z') || (value[i] >= 'A' && value[i] <= 'Z'))) ++i;
    const std::string_view name = value.substr(name_start, i - name_start);
    while (i < value.size() && NumberScanner::space(value[i])) ++i;
    // A name not followed, after blanks, by '(' rejects the whole list.
    if (i >= value.size() || value[i] != '(') return std::nullopt;
    // The first ')' closes the arguments; no nesting is possible inside them.
    const std::size_t close = value.find(')', i);
    if (close == std::string_view::npos) return std::nullopt;
    NumberScanner scan(value.substr(i + 1, close - i - 1));
    double a[6];
    int n = 0;
    while (n < 6 && scan.number(a[n])) ++n;
    scan.skip_separators(false);
    // Leftover text, a seventh number or a stray word alike, rejects the whole list.
    if (!scan.done()) return std::nullopt;
    Affine t;
    const double deg = std::numbers::pi / 180;
    // Each function accepts only its own argument counts, e.g. rotate with 1 or 3 and skewX with
    // 1; any other combination falls to the final else.
    if (name == "matrix" && n == 6) {
      t = {a[0], a[1], a[2], a[3], a[4], a[5]};
    } else if (name == "translate" && (n == 1 || n == 2)) {
      // A translate with one argument leaves y at 0.
      t = Affine::translate(a[0], n == 2 ? a[1] : 0);
    } else if (name == "scale" && (n == 1 || n == 2)) {
      // A scale with one argument scales both axes by it.
      t = {a[0], 0, 0, n == 2 ? a[1] : a[0], 0, 0};
    } else if (name == "rotate" && (n == 1 || n == 3)) {
      const double c = std::cos(a[0] * deg), s = std::sin(a[0] * deg);
      t = {c, s, -s, c, 0, 0};
      // Rotation about (cx, cy): move the centre to the origin, rotate, then move back. rotate(90
      // 5 5) maps the 10 x 10 square at the origin onto itself.
      if (n == 3) t = Affine::translate(a[1], a[2]) * t * Affine::translate(-a[1], -a[2]);
    } else if (name == "skewX" && n == 1) {
      t = {1, 0, std::tan(a[0] * deg), 1, 0, 0};
    } else if (name == "skewY" && n == 1) {
      t = {1, std::tan(a[0] * deg), 0, 1, 0, 0};
    } else {
      return std::nullopt;
    }
    // The running product takes each function on its right in the order written. A blank value
    // skips the loop and returns m as it was constructed.
    m = m * t;
    i = close + 1;
    skip();
  }
  // Any non-finite entry rejects the whole list, so no NaN or infinity reaches the caller.
  for (double v : {m.a, m.b, m.c, m.d, m.e, m.f})
    if (!std::isfinite(v)) return std::nullopt;
  return m;
}

void for_each_declaration(std::string_view style, const std::function<void(std::string_view, std::string_view)>& f) {
  while (!style.empty()) {
    // Without a further ';' the rest of the text is the last declaration and style is emptied,
    // which ends the loop.
    const std::size_t semi = style.find(';');
    const std::string_view decl = style.substr(0, semi);
    style = semi == std::string_view::npos ? std::string_view{} : style.substr(semi + 1);
    const std::size_t colon = decl.find(':');
    // A piece without ':', such as "foo" or the empty piece after a trailing ';', is skipped
    // silently.
    if (colon == std::string_view::npos) continue;
    // The lowered name lives in this local string, so the view f receives is valid only during
    // that call.
    const std::string name = lower(trim(decl.substr(0, colon)));
    std::string_view v = trim(decl.substr(colon + 1));
    // Everything from "!important" on is cut and the rest trimmed again; the value keeps its case.
    if (const std::size_t bang = v.find("!important"); bang != std::string_view::npos) v = trim(v.substr(0, bang));
    // A declaration with an empty name, such as ": red", is dropped.
    if (!name.empty()) f(name, v);
  }
}

}  // namespace tavro::svg
