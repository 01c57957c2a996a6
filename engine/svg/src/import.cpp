// SVG documents as shapes: the element tree is walked once, each element's
// style cascaded from its parent, its presentation attributes and its style
// attribute (in that order of precedence, lowest first), its geometry made
// into cubic paths and carried into document coordinates by the transforms
// of the element and its ancestors.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "number_scanner.h"
#include "path_data.h"
#include "tavro/core/errors.h"
#include "tavro/svg/svg.h"
#include "values.h"
#include "xml.h"

namespace tavro::svg {

namespace {

using vector::Pt;

// A paint value as written, not yet resolved: Url references are looked up against the element ids
// in Importer::paint, where a failed lookup falls back to the fallback colour, if one was given.
struct PaintSpec {
  enum Kind { None, Solid, Current, Url } kind = None;
  Color color;
  std::string url;            // the referenced id
  bool fallback_none = true;  // "url(#x) none" or no fallback
  Color fallback;
  // Set only when a parsable colour follows the url(...) reference.
  bool has_fallback_color = false;
};

// SVG's initial fill, opaque black; the initial stroke is the default PaintSpec, kind None.
PaintSpec solid_black() {
  PaintSpec p;
  p.kind = PaintSpec::Solid;
  p.color = Color{0, 0, 0, 1};
  return p;
}

// Each element starts from a copy of its parent's Style; walk resets the non-inherited fields
// before the element's own cascade.
struct Style {
  // Inherited.
  PaintSpec fill = solid_black();
  float fill_opacity = 1;
  FillRule fill_rule = FillRule::NonZero;
  PaintSpec stroke;
  float stroke_opacity = 1;
  double stroke_width = 1;
  StrokeCap cap = StrokeCap::Butt;
  StrokeJoin join = StrokeJoin::Miter;
  double miter_limit = 4;
  std::vector<double> dashes;
  double dash_offset = 0;
  // The colour that currentColor paints with, taken at the element that uses it.
  Color color{0, 0, 0, 1};
  bool visible = true;
  // Not inherited: reset for every element.
  float opacity = 1;
  bool displayed = true;
  std::string clip, mask, filter;  // referenced by the element
};

// Accepts a plain number or a percentage and clamps the result to 0 to 1: "50%" gives 0.5 and
// "1.5" gives 1; text that does not parse gives 1.
float fraction(std::string_view v) {
  v = trim(v);
  const bool pct = !v.empty() && v.back() == '%';
  if (pct) v.remove_suffix(1);
  const std::optional<double> n = parse_length(v, 100);
  if (!n) return 1;
  return static_cast<float>(std::clamp(pct ? *n / 100 : *n, 0.0, 1.0));
}

// nullopt means the value does not parse, so the caller keeps the inherited paint; "none" returns
// the default spec, kind None.
std::optional<PaintSpec> parse_paint(std::string_view v) {
  v = trim(v);
  PaintSpec p;
  if (v == "none") return p;
  if (v == "currentColor" || v == "currentcolor") {
    p.kind = PaintSpec::Current;
    return p;
  }
  if (v.starts_with("url(")) {
    // The first ')' ends the reference, and whatever follows it is the fallback.
    const std::size_t close = v.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view ref = trim(v.substr(4, close - 4));
    // One pair of surrounding quotes is stripped, then a leading '#'.
    if (ref.size() >= 2 && (ref.front() == '"' || ref.front() == '\'')) ref = ref.substr(1, ref.size() - 2);
    if (ref.starts_with('#')) ref.remove_prefix(1);
    p.kind = PaintSpec::Url;
    p.url = std::string(ref);
    const std::string_view rest = trim(v.substr(close + 1));
    // A fallback of "none", or one that is not a colour, leaves has_fallback_color false, so an
    // unresolved reference paints nothing.
    if (!rest.empty() && rest != "none") {
      if (const std::optional<Color> c = parse_color(rest)) {
        p.fallback = *c;
        p.has_fallback_color = true;
      }
    }
    return p;
  }
  if (const std::optional<Color> c = parse_color(v)) {
    p.kind = PaintSpec::Solid;
    p.color = *c;
    return p;
  }
  return std::nullopt;
}

// Returns an empty string when the value is not url(...); an empty reference becomes "?" so that
// walk, which tests for non-emptiness, still reports it.
std::string url_id(std::string_view v) {
  v = trim(v);
  if (!v.starts_with("url(")) return {};
  const std::size_t close = v.find(')');
  std::string_view ref = trim(v.substr(4, close == std::string_view::npos ? v.size() : close - 4));
  if (ref.starts_with('#')) ref.remove_prefix(1);
  return std::string(ref.empty() ? "?" : ref);
}

// One property of the cascade; unknown names and values that do not parse
// leave the style as it was (as SVG ignores an invalid declaration).
void apply_property(Style& s, std::string_view name, std::string_view value) {
  value = trim(value);
  // Leaving the style untouched keeps the inherited value, since the style already starts as a
  // copy of the parent's.
  if (value == "inherit" || value.empty()) return;
  if (name == "fill") {
    if (std::optional<PaintSpec> p = parse_paint(value)) s.fill = std::move(*p);
  } else if (name == "stroke") {
    if (std::optional<PaintSpec> p = parse_paint(value)) s.stroke = std::move(*p);
  } else if (name == "fill-opacity") {
    s.fill_opacity = fraction(value);
  } else if (name == "stroke-opacity") {
    s.stroke_opacity = fraction(value);
  } else if (name == "opacity") {
    s.opacity = fraction(value);
  } else if (name == "fill-rule") {
    if (value == "evenodd") s.fill_rule = FillRule::EvenOdd;
    if (value == "nonzero") s.fill_rule = FillRule::NonZero;
  } else if (name == "stroke-width") {
    // Negative widths are ignored and larger ones are capped at kMaxStrokeWidth.
    if (const std::optional<double> w = parse_length(value, 100); w && *w >= 0)
      s.stroke_width = std::min(*w, kMaxStrokeWidth);
  } else if (name == "stroke-linecap") {
    if (value == "butt") s.cap = StrokeCap::Butt;
    if (value == "round") s.cap = StrokeCap::Round;
    if (value == "square") s.cap = StrokeCap::Square;
  } else if (name == "stroke-linejoin") {
    // miter-clip and arcs are read as plain miter joins.
    if (value == "miter" || value == "miter-clip" || value == "arcs") s.join = StrokeJoin::Miter;
    if (value == "round") s.join = StrokeJoin::Round;
    if (value == "bevel") s.join = StrokeJoin::Bevel;
  } else if (name == "stroke-miterlimit") {
    // The miter limit is clamped to 1 to 100.
    if (const std::optional<double> m = parse_length(value, 0)) s.miter_limit = std::clamp(*m, 1.0, 100.0);
  } else if (name == "stroke-dasharray") {
    // Cleared first, so a later declaration (the style attribute after the presentation attribute)
    // replaces the list instead of appending to it.
    s.dashes.clear();
    if (value == "none") return;
    std::string_view rest = value;
    while (!rest.empty()) {
      // Items are split on commas and whitespace; runs of separators leave empty items, which are
      // skipped.
      const std::size_t sep = rest.find_first_of(", \t\n\r");
      const std::string_view item = rest.substr(0, sep);
      rest = sep == std::string_view::npos ? std::string_view{} : rest.substr(sep + 1);
      if (trim(item).empty()) continue;
      const std::optional<double> d = parse_length(item, 100);
      if (!d || *d < 0) {
        s.dashes.clear();  // an invalid list draws solid
        return;
      }
      s.dashes.push_back(*d);
    }
    // An odd list repeats to become even; all zeros draw solid.
    if (s.dashes.size() % 2 == 1) s.dashes.insert(s.dashes.end(), s.dashes.begin(), s.dashes.end());
    if (std::all_of(s.dashes.begin(), s.dashes.end(), [](double d) { return d == 0; })) s.dashes.clear();
  } else if (name == "stroke-dashoffset") {
    if (const std::optional<double> o = parse_length(value, 100)) s.dash_offset = *o;
  } else if (name == "color") {
    if (const std::optional<Color> c = parse_color(value)) s.color = *c;
  } else if (name == "display") {
    // display has no inherited form here: walk resets displayed for every element, and a hidden
    // group hides its children through the group's visible flag.
    s.displayed = value != "none";
  } else if (name == "visibility") {
    // Any value other than "visible", such as "hidden" or "collapse", hides the element.
    s.visible = value == "visible";
  } else if (name == "clip-path") {
    s.clip = url_id(value);
  } else if (name == "mask") {
    s.mask = url_id(value);
  } else if (name == "filter") {
    s.filter = url_id(value);
  }
}

// Only attributes named here go through the cascade as presentation attributes; the list must stay
// in step with the names apply_property handles.
constexpr std::string_view kProperties[] = {"fill",
                                            "stroke",
                                            "fill-opacity",
                                            "stroke-opacity",
                                            "opacity",
                                            "fill-rule",
                                            "stroke-width",
                                            "stroke-linecap",
                                            "stroke-linejoin",
                                            "stroke-miterlimit",
                                            "stroke-dasharray",
                                            "stroke-dashoffset",
                                            "color",
                                            "display",
                                            "visibility",
                                            "clip-path",
                                            "mask",
                                            "filter"};

bool is_property(std::string_view name) {
  return std::find(std::begin(kProperties), std::end(kProperties), name) != std::end(kProperties);
}

// Elements whose content is never drawn and never reported.
bool silent(std::string_view tag) {
  // Symbols and gradients are only reached through references: symbols through <use> and gradients
  // through Importer::paint.
  return tag == "metadata" || tag == "title" || tag == "desc" || tag == "defs" || tag == "symbol" ||
         tag == "linearGradient" || tag == "radialGradient" || tag == "stop";
}

// Geometric mean of the transform's axis scales, used for stroke widths and dashes: scale(2, 8)
// gives sqrt(16) = 4.
double det_scale(const Affine& m) { return std::sqrt(std::fabs(m.determinant())); }

Pt apply(const Affine& m, double x, double y) {
  Pt p;
  m.apply(x, y, p.x, p.y);
  return p;
}

// The ellipse of centre (cx, cy) and radii as four cubics, clockwise on
// screen from its rightmost point.
vector::Path ellipse_path(double cx, double cy, double rx, double ry) {
  // The control-point distance, as a fraction of the radius, with which one cubic approximates a
  // quarter of an ellipse.
  constexpr double k = 0.5522847498;
  vector::Path p;
  const Pt r{cx + rx, cy}, b{cx, cy + ry}, l{cx - rx, cy}, t{cx, cy - ry};
  // Right to bottom, bottom to left, left to top and top back to right; with y pointing down this
  // runs clockwise on screen.
  p.segs.push_back({r, {r.x, r.y + k * ry}, {b.x + k * rx, b.y}, b});
  p.segs.push_back({b, {b.x - k * rx, b.y}, {l.x, l.y + k * ry}, l});
  p.segs.push_back({l, {l.x, l.y - k * ry}, {t.x - k * rx, t.y}, t});
  p.segs.push_back({t, {t.x + k * rx, t.y}, {r.x, r.y - k * ry}, r});
  p.closed = true;
  return p;
}

// One Importer is made per read: it holds the id index, the report list, the stack of <use>
// targets being expanded, the element count and the current viewport size that percentages resolve
// against.
class Importer {
 public:
  explicit Importer(const XmlTree& tree) : tree_(tree) {
    // emplace keeps the first element with a given id, so later duplicates are never referenced.
    for (std::size_t i = 0; i < tree.elements.size(); ++i)
      if (const std::string* id = tree.elements[i].attribute("id")) ids_.emplace(*id, i);
  }

  Imported run() {
    // read_svg has already checked that element 0 is the <svg> root.
    const XmlElement& root = tree_.elements[0];
    Style style;
    cascade(root, style);
    // Must run before the walk: it sets view_w_, view_h_ and root_viewport_, which the children's
    // lengths and the result depend on.
    const Affine m = viewport_transform(root, true);
    Imported out;
    out.viewport = root_viewport_;
    // The root's children start at depth 1, and each nesting level adds one.
    for (std::size_t child : root.children) walk(child, m, style, out.shapes, 1);
    out.unsupported = std::move(unsupported_);
    return out;
  }

 private:
  // Each text is reported once, in the order it was first met.
  void report(std::string text) {
    if (std::find(unsupported_.begin(), unsupported_.end(), text) == unsupported_.end())
      unsupported_.push_back(std::move(text));
  }

  // A missing or unparsable attribute gives the fallback; percentages resolve against percent_of.
  double length_attr(const XmlElement& e, std::string_view name, double fallback, double percent_of) const {
    const std::string* v = e.attribute(name);
    if (!v) return fallback;
    return parse_length(*v, percent_of).value_or(fallback);
  }

  void cascade(const XmlElement& e, Style& s) const {
    for (const auto& [name, value] : e.attributes)
      if (is_property(name)) apply_property(s, name, value);
    if (const std::string* style = e.attribute("style"))
      for_each_declaration(*style, [&](std::string_view n, std::string_view v) { apply_property(s, n, v); });
  }

  // The root's (or a nested svg's) mapping of its viewBox into its
  // viewport. The root scales its drawing by the ratio of its width and
  // height to its viewBox, about the origin (without a width and height it
  // keeps its own coordinates); a nested svg maps its viewBox into the box
  // at its x and y.
  Affine viewport_transform(const XmlElement& e, bool root) {
    // A nested svg's x and y are percentages of the enclosing viewport; the root always sits at
    // the origin.
    const double x = root ? 0 : length_attr(e, "x", 0, view_w_);
    const double y = root ? 0 : length_attr(e, "y", 0, view_h_);
    double vb[4] = {0, 0, 0, 0};
    bool has_vb = false;
    if (const std::string* v = e.attribute("viewBox")) {
      NumberScanner scan(*v);
      int n = 0;
      while (n < 4 && scan.number(vb[n])) ++n;
      // A viewBox counts only with four numbers and a positive, finite width and height; otherwise
      // it is ignored.
      has_vb = n == 4 && vb[2] > 0 && vb[3] > 0 && std::isfinite(vb[2]) && std::isfinite(vb[3]);
    }
    const std::string* w_attr = e.attribute("width");
    const std::string* h_attr = e.attribute("height");
    // A missing width or height defaults to the viewBox's, or to 100 without one.
    double w = length_attr(e, "width", has_vb ? vb[2] : 100, view_w_);
    double h = length_attr(e, "height", has_vb ? vb[3] : 100, view_h_);
    // With only one of width and height given, the other follows the viewBox's aspect: viewBox "0
    // 0 200 100" with width 50 gives height 25.
    if (has_vb && w_attr && !h_attr) h = w * vb[3] / vb[2];
    if (has_vb && h_attr && !w_attr) w = h * vb[2] / vb[3];
    Affine m = Affine::translate(x, y);
    // Percentages inside resolve against the viewBox size when there is one, and otherwise against
    // the viewport size.
    if (has_vb) {
      view_w_ = vb[2];
      view_h_ = vb[3];
    } else {
      view_w_ = w;
      view_h_ = h;
    }
    if (root && !has_vb && w_attr && h_attr) root_viewport_ = Rect{0, 0, w, h};
    if (root && has_vb && !w_attr && !h_attr) root_viewport_ = Rect{vb[0], vb[1], vb[0] + vb[2], vb[1] + vb[3]};
    // Without a viewBox, or at a root without width and height, no scaling applies, only the
    // translation to x and y.
    if (!has_vb || (root && !w_attr && !h_attr)) return m;
    std::string_view par = "xMidYMid meet";
    if (const std::string* p = e.attribute("preserveAspectRatio")) par = trim(*p);
    double sx = w / vb[2], sy = h / vb[3];
    double tx = -vb[0] * sx, ty = -vb[1] * sy;
    // "none" scales each axis on its own; every other value uses one scale, the smaller (meet) or
    // the larger (slice).
    if (!par.starts_with("none")) {
      const bool slice = par.find("slice") != std::string_view::npos;
      const double s = slice ? std::max(sx, sy) : std::min(sx, sy);
      sx = sy = s;
      const double free_x = w - vb[2] * s, free_y = h - vb[3] * s;
      // Alignment spreads the free space: viewBox "0 0 100 50" meeting a 200 by 200 box gives s =
      // 2, free_y = 100 and, with YMid, ty = 50.
      const double ax = par.find("xMid") != std::string_view::npos   ? 0.5
                        : par.find("xMax") != std::string_view::npos ? 1.0
                                                                     : 0.0;
      const double ay = par.find("YMid") != std::string_view::npos   ? 0.5
                        : par.find("YMax") != std::string_view::npos ? 1.0
                                                                     : 0.0;
      tx = -vb[0] * s + free_x * ax;
      ty = -vb[1] * s + free_y * ay;
    }
    // The root keeps its user coordinates where it is not scaled: a drawing
    // written with a viewBox at its own bounds (as exports are) reads back
    // where it was.
    if (root) {
      // Adds back the scaled viewBox origin: viewBox "10 10 100 100" at 200 by 200 gives tx = -20
      // + 0 + 20 = 0, so user point (10, 10) lands at (20, 20) and the viewport is (20, 20) to
      // (220, 220).
      tx += vb[0] * sx;
      ty += vb[1] * sy;
      root_viewport_ = Rect{vb[0] * sx, vb[1] * sy, vb[0] * sx + w, vb[1] * sy + h};
    }
    // The translation to x and y is applied after the viewBox mapping.
    return m * Affine{sx, 0, 0, sy, tx, ty};
  }

  void walk(std::size_t index, const Affine& parent_m, const Style& parent_style, std::vector<Shape>& out,
            std::size_t depth) {
    // Depth is checked before counting, and the count runs over the whole import, so content
    // expanded by <use> counts again each time it is drawn.
    if (depth > kMaxDepth) throw EngineError::other("SVG nesting depth exceeds " + std::to_string(kMaxDepth));
    if (++walked_ > kMaxElements) throw EngineError::other("SVG element count exceeds " + std::to_string(kMaxElements));
    const XmlElement& e = tree_.elements[index];
    const std::string_view tag = e.local_tag();
    // Elements of other vocabularies (editor metadata) are not SVG content.
    if (tag.find(':') != std::string_view::npos) return;
    if (silent(tag)) return;
    if (tag == "script") {
      report("<script> blocked for security");
      return;
    }
    const bool container = tag == "g" || tag == "a" || tag == "svg" || tag == "switch";
    const bool shape = tag == "path" || tag == "rect" || tag == "circle" || tag == "ellipse" || tag == "line" ||
                       tag == "polyline" || tag == "polygon";
    // Unknown elements are reported by tag, and their content is not read.
    if (!container && !shape && tag != "use") {
      report("<" + std::string(tag) + ">");
      return;
    }
    // Copy the parent's style, then reset the fields that are not inherited before applying this
    // element's own.
    Style style = parent_style;
    style.opacity = 1;
    style.displayed = true;
    style.clip.clear();
    style.mask.clear();
    style.filter.clear();
    cascade(e, style);
    // Clips, masks and filters are only reported; the element is still drawn without them.
    if (!style.clip.empty()) report("<clipPath>");
    if (!style.mask.empty()) report("<mask>");
    if (!style.filter.empty()) report("<filter>");
    Affine m = parent_m;
    if (const std::string* t = e.attribute("transform")) {
      // An unparsable transform is reported, and the element is drawn with its parent's transform.
      if (const std::optional<Affine> local = parse_transform(*t)) m = m * *local;
      else report("transform \"" + *t + "\"");
    }

    // Handled after the cascade and the transform, so the use element's own style and transform
    // carry into the referenced content.
    if (tag == "use") {
      use(e, m, style, out, depth);
      return;
    }
    if (container) {
      // A nested svg changes view_w_ and view_h_; restoring them after its children lets later
      // siblings resolve percentages against the outer viewport.
      const double saved_w = view_w_, saved_h = view_h_;
      if (tag == "svg") m = m * viewport_transform(e, false);
      Shape g;
      g.group = true;
      g.name = name_of(e, "Group");
      g.opacity = style.opacity;
      // A group's visible flag comes from display only; visibility reaches the shapes through the
      // inherited style.
      g.visible = style.displayed;
      if (tag == "switch") {
        // The first child that is drawn at all.
        for (std::size_t child : e.children) {
          walk(child, m, style, g.children, depth + 1);
          if (!g.children.empty()) break;
        }
      } else {
        for (std::size_t child : e.children) walk(child, m, style, g.children, depth + 1);
      }
      view_w_ = saved_w;
      view_h_ = saved_h;
      // Groups that end up empty are dropped.
      if (g.children.empty()) return;
      // A group that only passes its one child through adds nothing.
      if (g.children.size() == 1 && g.opacity == 1 && g.visible && !e.attribute("id")) {
        out.push_back(std::move(g.children.front()));
        return;
      }
      out.push_back(std::move(g));
      return;
    }
    std::optional<Shape> s = shape_of(e, tag, m, style);
    if (s) add_filled_open_paths(std::move(*s), out);
  }

  // SVG fills open subpaths as if they were closed, and a vector network
  // fills closed loops only. A subpath that ends where it starts, or one
  // that no stroke follows, is closed; with a stroke along an open subpath
  // the fill goes into a copy beneath the stroked shape, so that the stroke
  // keeps its ends.
  static void add_filled_open_paths(Shape s, std::vector<Shape>& out) {
    // Without a fill the shape goes out unchanged, and its open paths stay open.
    if (!s.fill) {
      out.push_back(std::move(s));
      return;
    }
    bool split = false;
    for (vector::Path& p : s.paths.paths) {
      if (p.closed) continue;
      const Pt a = p.segs.front().p0, b = p.segs.back().p3;
      // Closing a path that already ends at its start changes no point.
      if (a.x == b.x && a.y == b.y) p.closed = true;
      else if (!s.stroke) p.closed = true;
      else split = true;
    }
    if (!split) {
      out.push_back(std::move(s));
      return;
    }
    // The filled copy, with every path closed and no stroke, goes first so that it lies beneath;
    // the stroked original, now without a fill, follows above it.
    Shape filled = s;
    filled.stroke.reset();
    for (vector::Path& p : filled.paths.paths) p.closed = true;
    s.fill.reset();
    out.push_back(std::move(filled));
    out.push_back(std::move(s));
  }

  void use(const XmlElement& e, const Affine& m, const Style& style, std::vector<Shape>& out, std::size_t depth) {
    // href is tried before xlink:href; only local "#id" references are followed.
    const std::string* href = e.attribute("href");
    if (!href) href = e.attribute("xlink:href");
    if (!href || !href->starts_with('#')) return;
    const auto it = ids_.find(href->substr(1));
    if (it == ids_.end()) return;
    const std::size_t target = it->second;
    // A reference to itself or to an element that holds the use.
    if (std::find(active_uses_.begin(), active_uses_.end(), target) != active_uses_.end()) return;
    // The use's x and y are applied inside its transform, as an extra translation.
    const Affine placed = m * Affine::translate(length_attr(e, "x", 0, view_w_), length_attr(e, "y", 0, view_h_));
    active_uses_.push_back(target);
    std::vector<Shape> made;
    const XmlElement& t = tree_.elements[target];
    // A symbol's children are walked directly with the symbol's cascade on top of the use's style;
    // walking the symbol itself would draw nothing, since it is silent.
    if (t.local_tag() == "symbol") {
      Style inner = style;
      inner.opacity = 1;
      cascade(t, inner);
      for (std::size_t child : t.children) walk(child, placed, inner, made, depth + 1);
    } else {
      // Any other target is drawn as if it were the use's child, inheriting the use's style.
      walk(target, placed, style, made, depth + 1);
    }
    active_uses_.pop_back();
    if (made.empty()) return;
    // A single result takes the use's place, renamed after the use's id if it has one; otherwise
    // the results are wrapped in a group carrying the use's opacity and display.
    if (made.size() == 1 && style.opacity == 1 && style.displayed) {
      if (const std::string* id = e.attribute("id")) made.front().name = *id;
      out.push_back(std::move(made.front()));
      return;
    }
    Shape g;
    g.group = true;
    g.name = name_of(e, "Group");
    g.opacity = style.opacity;
    g.visible = style.displayed;
    g.children = std::move(made);
    out.push_back(std::move(g));
  }

  std::string name_of(const XmlElement& e, std::string_view fallback) const {
    // An Inkscape label takes precedence over the id.
    if (const std::string* label = e.attribute("inkscape:label")) return *label;
    if (const std::string* id = e.attribute("id")) return *id;
    return std::string(fallback);
  }

  std::vector<double> numbers(const XmlElement& e, std::string_view name) const {
    std::vector<double> v;
    const std::string* s = e.attribute(name);
    if (!s) return v;
    NumberScanner scan(*s);
    double d = 0;
    // Reading stops at the first text that is not a number; a non-finite number throws.
    while (scan.number(d)) {
      if (!std::isfinite(d)) throw EngineError::other("Non-finite SVG coordinate");
      v.push_back(d);
    }
    return v;
  }

  // Returns nullopt when the element draws nothing: no d, a non-positive size or radius, fewer
  // than two points, or no paths at all.
  std::optional<Shape> shape_of(const XmlElement& e, std::string_view tag, const Affine& m, const Style& style) {
    Shape s;
    const auto len = [&](std::string_view n, double percent_of) {
      // Missing or unparsable geometry attributes count as 0.
      const double v = length_attr(e, n, 0, percent_of);
      return v;
    };
    vector::PathSet& paths = s.paths;
    paths.rule = style.fill_rule;
    const char* fallback_name = "Path";
    bool fills = true;  // lines and open polylines enclose nothing drawn by their fill
    if (tag == "path") {
      const std::string* d = e.attribute("d");
      if (!d) return std::nullopt;
      paths = parse_path_data(*d, kMaxPathCommands);
      // parse_path_data replaced the whole PathSet, so the fill rule is set again.
      paths.rule = style.fill_rule;
    } else if (tag == "rect") {
      fallback_name = "Rectangle";
      const double x = len("x", view_w_), y = len("y", view_h_);
      const double w = len("width", view_w_), h = len("height", view_h_);
      // The negated comparisons also reject NaN sizes.
      if (!(w > 0) || !(h > 0)) return std::nullopt;
      const std::string* rx_attr = e.attribute("rx");
      const std::string* ry_attr = e.attribute("ry");
      double rx = rx_attr ? parse_length(*rx_attr, view_w_).value_or(0) : 0;
      double ry = ry_attr ? parse_length(*ry_attr, view_h_).value_or(0) : 0;
      // A single radius given applies to both axes.
      if (rx_attr && !ry_attr) ry = rx;
      if (ry_attr && !rx_attr) rx = ry;
      rx = std::clamp(rx, 0.0, w / 2);
      ry = std::clamp(ry, 0.0, h / 2);
      vector::Path p;
      p.closed = true;
      // Rounded corners run clockwise from the end of the top-left corner; edges of zero length (a
      // radius of half the side) are left out.
      if (rx > 0 && ry > 0) {
        constexpr double k = 0.5522847498;
        const auto corner = [&](Pt from, Pt to, Pt c1, Pt c2) { p.segs.push_back({from, c1, c2, to}); };
        const auto line = [&](Pt a, Pt b) {
          if (a.x != b.x || a.y != b.y) p.segs.push_back(vector::line_segment(a, b));
        };
        line({x + rx, y}, {x + w - rx, y});
        corner({x + w - rx, y}, {x + w, y + ry}, {x + w - rx + k * rx, y}, {x + w, y + ry - k * ry});
        line({x + w, y + ry}, {x + w, y + h - ry});
        corner({x + w, y + h - ry}, {x + w - rx, y + h}, {x + w, y + h - ry + k * ry}, {x + w - rx + k * rx, y + h});
        line({x + w - rx, y + h}, {x + rx, y + h});
        corner({x + rx, y + h}, {x, y + h - ry}, {x + rx - k * rx, y + h}, {x, y + h - ry + k * ry});
        line({x, y + h - ry}, {x, y + ry});
        corner({x, y + ry}, {x + rx, y}, {x, y + ry - k * ry}, {x + rx - k * rx, y});
      } else {
        const Pt a{x, y}, b{x + w, y}, c{x + w, y + h}, d{x, y + h};
        p.segs = {vector::line_segment(a, b), vector::line_segment(b, c), vector::line_segment(c, d),
                  vector::line_segment(d, a)};
      }
      paths.paths.push_back(std::move(p));
    } else if (tag == "circle" || tag == "ellipse") {
      fallback_name = "Ellipse";
      const double cx = len("cx", view_w_), cy = len("cy", view_h_);
      double rx = 0, ry = 0;
      if (tag == "circle") {
        // A circle's percentage radius resolves against the viewport diagonal divided by sqrt 2:
        // 100 by 100 gives a base of 100.
        rx = ry = len("r", std::hypot(view_w_, view_h_) / std::numbers::sqrt2);
      } else {
        const std::string* rx_attr = e.attribute("rx");
        const std::string* ry_attr = e.attribute("ry");
        rx = rx_attr ? parse_length(*rx_attr, view_w_).value_or(0) : 0;
        ry = ry_attr ? parse_length(*ry_attr, view_h_).value_or(0) : 0;
        // "auto" (or a missing radius) takes the other one.
        if (!rx_attr || trim(*rx_attr) == "auto") rx = ry;
        if (!ry_attr || trim(*ry_attr) == "auto") ry = rx;
      }
      if (!(rx > 0) || !(ry > 0)) return std::nullopt;
      paths.paths.push_back(ellipse_path(cx, cy, rx, ry));
    } else if (tag == "line") {
      fallback_name = "Line";
      // Lines never fill, so shapes from them get no fill paint.
      fills = false;
      vector::Path p;
      p.closed = false;
      p.segs.push_back(
          vector::line_segment({len("x1", view_w_), len("y1", view_h_)}, {len("x2", view_w_), len("y2", view_h_)}));
      paths.paths.push_back(std::move(p));
    } else {  // polyline, polygon
      fallback_name = tag == "polygon" ? "Polygon" : "Polyline";
      const std::vector<double> pts = numbers(e, "points");
      if (pts.size() < 4) return std::nullopt;
      vector::Path p;
      p.closed = tag == "polygon";
      // Each pair of consecutive points makes one straight segment; an odd trailing number is
      // ignored.
      for (std::size_t i = 2; i + 1 < pts.size(); i += 2)
        p.segs.push_back(vector::line_segment({pts[i - 2], pts[i - 1]}, {pts[i], pts[i + 1]}));
      // pts.size() / 2 * 2 - 2 indexes the last whole point; a polygon gets a closing edge only
      // when that point differs from the first, as in "0 0 10 0 10 10", which closes from (10, 10)
      // back to (0, 0).
      if (p.closed && (pts[0] != pts[pts.size() / 2 * 2 - 2] || pts[1] != pts[pts.size() / 2 * 2 - 1]))
        p.segs.push_back(vector::line_segment(p.segs.back().p3, p.segs.front().p0));
      paths.paths.push_back(std::move(p));
    }
    if (paths.paths.empty()) return std::nullopt;

    // The outline's bounds before the transform: where a gradient in
    // bounding-box units sits.
    Rect box = bounds(paths);
    // From here on the geometry is in document coordinates.
    vector::transform(paths, m);
    // The check runs after the transform, since large matrices can overflow even finite input.
    for (const vector::Path& p : paths.paths)
      for (const vector::Cubic& c : p.segs)
        for (const Pt& q : {c.p0, c.c1, c.c2, c.p3})
          if (!std::isfinite(q.x) || !std::isfinite(q.y))
            throw EngineError::other("Imported SVG produced invalid vector geometry");

    s.name = name_of(e, fallback_name);
    s.opacity = style.opacity;
    // Hidden by either display or visibility.
    s.visible = style.displayed && style.visible;
    // Paints resolve with the transform and the untransformed box, so gradients land in document
    // coordinates.
    if (fills) s.fill = paint(style.fill, style.fill_opacity, style, m, box, "fill");
    s.stroke = paint(style.stroke, style.stroke_opacity, style, m, box, "stroke");
    const double k = det_scale(m);
    StrokeStyle& st = s.stroke_style;
    // Widths are scaled into document units and capped again after scaling.
    st.width = static_cast<float>(std::min(style.stroke_width * k, kMaxStrokeWidth));
    st.cap = style.cap;
    st.join = style.join;
    st.miter_limit = static_cast<float>(style.miter_limit);
    for (double d : style.dashes) st.dash_pattern.push_back(static_cast<float>(d * k));
    st.dash_offset = static_cast<float>(style.dash_offset * k);
    // A stroke that scales to zero width, or has none, is dropped.
    if (s.stroke && !(st.width > 0)) s.stroke.reset();
    // A path whose every subpath is open and that strokes nothing draws
    // nothing, but is kept: it is part of the drawing's structure.
    return s;
  }

  // Spans control points as well as end points, so a curve's box can exceed its outline; without
  // points it stays inverted, with no positive width.
  static Rect bounds(const vector::PathSet& paths) {
    Rect r{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const vector::Path& p : paths.paths)
      for (const vector::Cubic& c : p.segs)
        for (const Pt& q : {c.p0, c.c1, c.c2, c.p3}) {
          r.min_x = std::min(r.min_x, q.x);
          r.min_y = std::min(r.min_y, q.y);
          r.max_x = std::max(r.max_x, q.x);
          r.max_y = std::max(r.max_y, q.y);
        }
    return r;
  }

  std::optional<Paint> paint(const PaintSpec& spec, float opacity, const Style& style, const Affine& m, const Rect& box,
                             std::string_view what) {
    Paint p;
    switch (spec.kind) {
      case PaintSpec::None: return std::nullopt;
      case PaintSpec::Solid: p.color = spec.color; break;
      // Uses the color property of the element being drawn.
      case PaintSpec::Current: p.color = style.color; break;
      case PaintSpec::Url: {
        const auto it = ids_.find(spec.url);
        // An unknown id gives an empty tag, which falls through to the fallback.
        const std::string_view tag = it == ids_.end() ? std::string_view{} : tree_.elements[it->second].local_tag();
        if (tag == "linearGradient" || tag == "radialGradient") {
          std::optional<GradientData> g = gradient(it->second, m, box);
          if (!g) return std::nullopt;
          // A single stop is a plain colour and takes the opacity below, like any solid paint.
          if (g->stops.size() == 1) {
            p.color = g->stops.front().color;
          } else {
            // With several stops the fill or stroke opacity goes into each stop's alpha.
            for (GradientStop& stop : g->stops) stop.color.a *= opacity;
            p.gradient = std::move(g);
            return p;
          }
          break;
        }
        // Only references to existing elements that are not gradients (patterns and the like) are
        // reported; a missing id uses the fallback silently.
        if (it != ids_.end()) report(std::string(what) + " url(...) gradient/pattern");
        if (!spec.has_fallback_color) return std::nullopt;
        p.color = spec.fallback;
        break;
      }
    }
    p.color.a *= opacity;
    return p;
  }

  // The attribute of a gradient or of the gradients it refers to.
  const std::string* gradient_attr(std::size_t index, std::string_view name) const {
    for (int hop = 0; hop < 16; ++hop) {
      const XmlElement& e = tree_.elements[index];
      if (const std::string* v = e.attribute(name)) return v;
      const std::string* href = e.attribute("href");
      if (!href) href = e.attribute("xlink:href");
      if (!href || !href->starts_with('#')) return nullptr;
      const auto it = ids_.find(href->substr(1));
      if (it == ids_.end()) return nullptr;
      index = it->second;
    }
    return nullptr;
  }

  std::optional<GradientData> gradient(std::size_t index, const Affine& m, const Rect& box) {
    // The stops: the first gradient of the chain that has any.
    std::vector<GradientStop> stops;
    std::size_t at = index;
    // The stops come from the first gradient of the chain that has any; the loop follows the same
    // href chain, at most 16 hops.
    for (int hop = 0; hop < 16 && stops.empty(); ++hop) {
      const XmlElement& e = tree_.elements[at];
      for (std::size_t c : e.children) {
        const XmlElement& stop = tree_.elements[c];
        if (stop.local_tag() != "stop") continue;
        // A default Style, so currentColor in a stop resolves to its default black.
        Style st;
        Color color{0, 0, 0, 1};
        float stop_opacity = 1;
        const auto take = [&](std::string_view n, std::string_view v) {
          v = trim(v);
          if (n == "stop-color") {
            if (v == "currentColor") color = st.color;
            else if (const std::optional<Color> col = parse_color(v)) color = *col;
          } else if (n == "stop-opacity") {
            stop_opacity = fraction(v);
          }
        };
        for (const auto& [k, v] : stop.attributes) take(k, v);
        if (const std::string* s = stop.attribute("style")) for_each_declaration(*s, take);
        // A missing offset counts as 0.
        float offset = stop.attribute("offset") ? fraction(*stop.attribute("offset")) : 0.0f;
        // Offsets never decrease: 0.6 after 0.8 becomes 0.8.
        if (!stops.empty()) offset = std::max(offset, stops.back().offset);
        color.a *= stop_opacity;
        stops.push_back({offset, color});
      }
      const std::string* href = e.attribute("href");
      if (!href) href = e.attribute("xlink:href");
      if (!href || !href->starts_with('#')) break;
      const auto it = ids_.find(href->substr(1));
      if (it == ids_.end()) break;
      at = it->second;
    }
    if (stops.empty()) return std::nullopt;
    GradientData g;
    g.stops = std::move(stops);
    // A single stop needs no geometry; paint turns it into a solid colour.
    if (g.stops.size() == 1) return g;

    const std::string* units = gradient_attr(index, "gradientUnits");
    // Without userSpaceOnUse the gradient uses bounding-box units.
    const bool user_space = units && trim(*units) == "userSpaceOnUse";
    // A zero-area box, as for a horizontal line, cannot carry bounding-box coordinates.
    if (!user_space && !(box.width() > 0 && box.height() > 0)) {
      // A gradient over a box without area paints its last colour.
      g.stops = {g.stops.back()};
      return g;
    }
    const std::string* spread = gradient_attr(index, "spreadMethod");
    // Other spread methods are reported, and the gradient is returned without them.
    if (spread && trim(*spread) != "pad") report("gradient spreadMethod \"" + std::string(trim(*spread)) + "\"");
    // In bounding-box units the unit square maps onto the box; gradientTransform then applies
    // within those units.
    Affine to_user = user_space ? Affine{} : Affine{box.width(), 0, 0, box.height(), box.min_x, box.min_y};
    if (const std::string* t = gradient_attr(index, "gradientTransform"))
      if (const std::optional<Affine> gt = parse_transform(*t)) to_user = to_user * *gt;
    const Affine to_doc = m * to_user;
    // In bounding-box units "50%" gives 0.5 and plain numbers are already fractions; in user space
    // percentages resolve against the viewport.
    const auto coord = [&](std::string_view name, double fallback, double view) {
      const std::string* v = gradient_attr(index, name);
      if (!v) return fallback;
      std::string_view s = trim(*v);
      if (!user_space && s.ends_with('%'))
        return parse_length(s.substr(0, s.size() - 1), 0).value_or(fallback * 100) / 100;
      return parse_length(s, user_space ? view : 1).value_or(fallback);
    };
    Pt start, end, width_handle;
    const double vw = user_space ? view_w_ : 1, vh = user_space ? view_h_ : 1;
    if (tree_.elements[index].local_tag() == "linearGradient") {
      g.kind = GradientKind::Linear;
      const double x1 = coord("x1", 0, vw), y1 = coord("y1", 0, vh);
      // x2 defaults to 100%: 1 in bounding-box units, or the viewport width.
      const double x2 = coord("x2", user_space ? vw : 1, vw), y2 = coord("y2", 0, vh);
      start = apply(to_doc, x1, y1);
      end = apply(to_doc, x2, y2);
      // The width handle is the start-to-end vector turned a quarter turn, measured from the
      // start: from (0, 0) to (1, 0) it is (0, 1).
      width_handle = apply(to_doc, x1 - (y2 - y1), y1 + (x2 - x1));
    } else {
      g.kind = GradientKind::Radial;
      const double diag = std::hypot(vw, vh) / std::numbers::sqrt2;
      const double cx = coord("cx", user_space ? vw / 2 : 0.5, vw), cy = coord("cy", user_space ? vh / 2 : 0.5, vh);
      // A user-space percentage radius resolves against the same normalised diagonal as a circle's
      // radius.
      const double r = coord("r", user_space ? diag / 2 : 0.5, diag);
      const std::string* fx = gradient_attr(index, "fx");
      const std::string* fy = gradient_attr(index, "fy");
      // A focal point away from the centre is reported; the handles below are built from the
      // centre only.
      if ((fx && coord("fx", cx, vw) != cx) || (fy && coord("fy", cy, vh) != cy)) report("radial gradient focal point");
      start = apply(to_doc, cx, cy);
      // The end and width handles lie one radius along x and along y, so an uneven transform makes
      // the circle an ellipse.
      end = apply(to_doc, cx + r, cy);
      width_handle = apply(to_doc, cx, cy + r);
    }
    // Non-finite handles give no gradient, and paint then leaves the shape unpainted.
    for (const Pt& q : {start, end, width_handle})
      if (!std::isfinite(q.x) || !std::isfinite(q.y)) return std::nullopt;
    g.start = {static_cast<float>(start.x), static_cast<float>(start.y)};
    g.end = {static_cast<float>(end.x), static_cast<float>(end.y)};
    g.width_handle = {static_cast<float>(width_handle.x), static_cast<float>(width_handle.y)};
    return g;
  }

  // A reference: the tree must outlive the Importer, as the local in read_svg does.
  const XmlTree& tree_;
  std::unordered_map<std::string, std::size_t> ids_;
  std::vector<std::string> unsupported_;
  std::vector<std::size_t> active_uses_;
  std::size_t walked_ = 0;
  // Both start at 100 and are set by viewport_transform before any child is read.
  double view_w_ = 100, view_h_ = 100;
  std::optional<Rect> root_viewport_;
};

}  // namespace

Imported read_svg(std::string_view text) {
  // Size is checked before any parsing.
  if (text.size() > kMaxSourceBytes)
    throw EngineError::other("SVG exceeds max size (" + std::to_string(kMaxSourceBytes) + " bytes)");
  // The XML reader gets the same element and depth limits as the walk.
  const XmlTree tree = read_xml(text, kMaxElements, kMaxDepth);
  if (tree.elements[0].local_tag() != "svg") throw EngineError::other("Root element is not <svg>");
  return Importer(tree).run();
}

}  // namespace tavro::svg
