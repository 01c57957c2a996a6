// Shapes as SVG text: every number with three decimals, colours as hex or
// rgba(), each shape placed by its matrix.
#include <cmath>

#include <fmt/format.h>

#include "tavro/svg/svg.h"

namespace tavro::svg {

namespace {

// Three decimals, without a sign on zero.
std::string num(double v) {
  // Non-finite values are written as 0 so the text always holds plain numbers.
  if (!std::isfinite(v)) v = 0;
  std::string s = fmt::format("{:.3f}", v);
  // Small negatives such as -0.0004 also format as "-0.000" and are written as zero.
  if (s == "-0.000") s = "0.000";
  return s;
}

// Maps a 0 to 1 channel to 0 to 255 with rounding: 0.5 gives 127.5, which rounds to 128; NaN gives
// 0 and out-of-range values clamp.
int channel(float c) {
  if (!std::isfinite(c)) return 0;
  return static_cast<int>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f));
}

std::string color(const Color& c) {
  // A non-finite alpha counts as opaque; an opaque colour is written as #rrggbb, any other as
  // rgba(), for example {1, 0, 0, 0.5} as "rgba(255,0,0,0.500)".
  const float a = std::isfinite(c.a) ? std::clamp(c.a, 0.0f, 1.0f) : 1.0f;
  if (a >= 1.0f) return fmt::format("#{:02x}{:02x}{:02x}", channel(c.r), channel(c.g), channel(c.b));
  return fmt::format("rgba({},{},{},{})", channel(c.r), channel(c.g), channel(c.b), num(a));
}

std::string matrix(const Affine& m) {
  // SVG's matrix() takes the six coefficients in the order a, b, c, d, e, f.
  return fmt::format("matrix({},{},{},{},{},{})", num(m.a), num(m.b), num(m.c), num(m.d), num(m.e), num(m.f));
}

constexpr const char* kCaps[] = {"butt", "round", "square"};
constexpr const char* kJoins[] = {"miter", "round", "bevel"};

}  // namespace

std::string path_data(const vector::PathSet& paths) {
  std::string d;
  const auto point = [&](const vector::Pt& p) {
    d += num(p.x);
    d += ' ';
    d += num(p.y);
  };
  for (const vector::Path& p : paths.paths) {
    // Paths without segments write nothing, not even an M.
    if (p.segs.empty()) continue;
    if (!d.empty()) d += ' ';
    d += 'M';
    // Only each segment's end point is written after the M, so every segment is taken to start
    // where the previous one ends.
    point(p.segs.front().p0);
    for (std::size_t i = 0; i < p.segs.size(); ++i) {
      const vector::Cubic& c = p.segs[i];
      // A closed path's last straight edge back to its start is the Z.
      if (p.closed && i + 1 == p.segs.size() && c.straight() && c.p3.x == p.segs.front().p0.x &&
          c.p3.y == p.segs.front().p0.y)
        break;
      if (c.straight()) {
        d += " L";
        point(c.p3);
      } else {
        d += " C";
        point(c.c1);
        d += ' ';
        point(c.c2);
        d += ' ';
        point(c.p3);
      }
    }
    if (p.closed) d += " Z";
  }
  return d;
}

std::string write_svg(const Rect& bounds, const std::vector<ExportShape>& shapes) {
  // The viewBox and the size are the same bounds, so one user unit is one document unit; reading
  // keeps such a root's coordinates, so the drawing reads back in place.
  std::string out = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"{} {} {} {}\" width=\"{}\" height=\"{}\">\n",
      num(bounds.min_x), num(bounds.min_y), num(bounds.width()), num(bounds.height()), num(bounds.width()),
      num(bounds.height()));
  for (const ExportShape& s : shapes) {
    const std::string fill = s.fill ? color(*s.fill) : std::string("none");
    // Opacity is clamped to 0 to 1, and a non-finite value is written as 1.
    const std::string opacity = num(std::isfinite(s.opacity) ? std::clamp(s.opacity, 0.0f, 1.0f) : 1.0f);
    if (s.rect) {
      // A rectangle is drawn from its own origin; position, rotation and scale all come from the
      // matrix.
      out += fmt::format("  <rect width=\"{}\" height=\"{}\" fill=\"{}\" opacity=\"{}\" transform=\"{}\"/>\n",
                         num(s.width), num(s.height), fill, opacity, matrix(s.transform));
      continue;
    }
    out += fmt::format("  <path d=\"{}\" fill=\"{}\" fill-rule=\"{}\" opacity=\"{}\" transform=\"{}\"",
                       path_data(s.paths), fill, s.paths.rule == FillRule::EvenOdd ? "evenodd" : "nonzero", opacity,
                       matrix(s.transform));
    // Only paths carry stroke attributes; rectangles are written without any.
    if (s.stroke) {
      const StrokeStyle& st = *s.stroke;
      Color c = st.color;
      // The stroke colour is written opaque and its alpha times the style's opacity goes to
      // stroke-opacity: alpha 0.5 with opacity 0.5 writes "0.250".
      out += fmt::format(
          " stroke=\"{}\" stroke-opacity=\"{}\" stroke-width=\"{}\" stroke-linecap=\"{}\" stroke-linejoin=\"{}\""
          " stroke-miterlimit=\"{}\"",
          color(Color{c.r, c.g, c.b, 1.0f}), num(std::clamp(c.a * st.opacity, 0.0f, 1.0f)), num(st.width),
          kCaps[static_cast<int>(st.cap) % 3], kJoins[static_cast<int>(st.join) % 3], num(st.miter_limit));
      // Dash offset is written only together with a dash list.
      if (!st.dash_pattern.empty()) {
        std::string dashes;
        for (float d : st.dash_pattern) dashes += (dashes.empty() ? "" : ",") + num(d);
        out += fmt::format(" stroke-dasharray=\"{}\" stroke-dashoffset=\"{}\"", dashes, num(st.dash_offset));
      }
    } else {
      out += " stroke=\"none\"";
    }
    out += "/>\n";
  }
  out += "</svg>\n";
  return out;
}

}  // namespace tavro::svg
