// SVG reading and writing by what comes out: path data in every command
// form, the cascade of attributes and style declarations, transforms and
// viewBoxes, gradients, use, the report of what was skipped, every limit's
// message, and text written back out that reads in to the same geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tavro/core/errors.h"
#include "tavro/svg/svg.h"

namespace tavro::svg {
namespace {

// Wraps body in an svg root carrying the SVG namespace; root_attrs must begin with a blank, as
// every caller's does.
std::string doc(const std::string& body, const std::string& root_attrs = "") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\"" + root_attrs + ">" + body + "</svg>";
}

// The message read_svg throws, or "" when it reads.
std::string failure(const std::string& text) {
  // Only EngineError is caught; any other exception escapes and fails the test.
  try {
    read_svg(text);
  } catch (const EngineError& e) {
    return e.what();
  }
  return "";
}

// Only the end points p0 and p3 are measured, not the control points, so for curves this is the
// box of the ends, not of the curve.
Rect bounds_of(const vector::PathSet& set) {
  Rect r{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const auto& p : set.paths)
    for (const auto& c : p.segs)
      for (const auto& q : {c.p0, c.p3}) {
        r.min_x = std::min(r.min_x, q.x);
        r.min_y = std::min(r.min_y, q.y);
        r.max_x = std::max(r.max_x, q.x);
        r.max_y = std::max(r.max_y, q.y);
      }
  return r;
}

const Shape& only(const Imported& in) {
  // A non-fatal check, so the test carries on and reads the first shape.
  EXPECT_EQ(in.shapes.size(), 1u);
  return in.shapes.front();
}

TEST(SvgPathData, EveryCommandFormGivesTheSameSquare) {
  // The same 10 x 10 square at (5, 5) written in absolute, relative,
  // horizontal/vertical, implicit-lineto and unseparated forms.
  for (const char* d : {"M5 5 L15 5 L15 15 L5 15 Z", "m5 5 l10 0 0 10 -10 0 z", "M5,5H15V15H5Z",
                        "M5 5 15 5 15 15 5 15z", "M5 5h10v10h-10z"}) {
    SCOPED_TRACE(d);
    const Imported in = read_svg(doc(std::string("<path d=\"") + d + "\"/>"));
    const Shape& s = only(in);
    ASSERT_EQ(s.paths.paths.size(), 1u);
    EXPECT_TRUE(s.paths.paths[0].closed);
    const Rect b = bounds_of(s.paths);
    EXPECT_DOUBLE_EQ(b.min_x, 5);
    EXPECT_DOUBLE_EQ(b.min_y, 5);
    EXPECT_DOUBLE_EQ(b.max_x, 15);
    EXPECT_DOUBLE_EQ(b.max_y, 15);
  }
}

TEST(SvgPathData, CurvesArcsAndNumbersWithoutSeparators) {
  struct Case {
    const char* d;
    std::size_t segments;
    double end_x, end_y;
  };
  // Worked examples: "M0 0a10 10 0 1020 0" reads the flags 1 and 0 and then the point (20, 0).
  // Radius 1 cannot reach 20 away, so it grows to 10 and still yields a half circle of two cubics.
  // ".5.5" is the point (0.5, 0.5), and "1e1-1.5" is 10 and -1.5.
  const Case cases[] = {
      {"M0 0C10 0 10 10 0 10", 1, 0, 10},   {"M0 0c10 0 10 10 0 10s-10 10 0 10", 2, 0, 20},
      {"M0 0Q10 0 10 10T20 20", 2, 20, 20}, {"M0 0q10 0 10 10t10 10", 2, 20, 20},
      {"M0 0A10 10 0 0 1 20 0", 2, 20, 0},  // a half circle: two quarter-turn cubics
      {"M0 0a10 10 0 1020 0", 2, 20, 0},    // flags need no separators
      {"M0 0A1 1 0 0 1 20 0", 2, 20, 0},    // radii too small grow to reach
      {"M0 0A0 5 0 0 1 20 0", 1, 20, 0},    // a zero radius is a straight line
      {"M.5.5L1e1-1.5", 1, 10, -1.5},       // ".5.5" is two numbers, "1e1-1.5" too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    // fill="none" with a stroke keeps each path open; a filled open path would be closed for the
    // fill.
    const Imported in = read_svg(doc(std::string("<path d=\"") + c.d + "\" fill=\"none\" stroke=\"red\"/>"));
    const vector::Path& p = only(in).paths.paths.at(0);
    EXPECT_FALSE(p.closed);
    EXPECT_EQ(p.segs.size(), c.segments);
    EXPECT_NEAR(p.segs.back().p3.x, c.end_x, 1e-9);
    EXPECT_NEAR(p.segs.back().p3.y, c.end_y, 1e-9);
  }
  // A half-circle arc through its top: the middle point lies on the circle.
  const Imported arc = read_svg(doc("<path d=\"M0 0A10 10 0 0 0 20 0\"/>"));
  const vector::Cubic& first = only(arc).paths.paths[0].segs[0];
  EXPECT_NEAR(first.p3.x, 10, 1e-9);
  EXPECT_NEAR(std::fabs(first.p3.y), 10, 1e-9);
}

TEST(SvgPathData, ErrorsAndLimits) {
  struct Case {
    const char* d;
    const char* message_start;
  };
  const Case cases[] = {
      {"L10 10", "Invalid SVG path syntax: path data must begin with a moveto"},
      {"M0 0 L10", "Invalid SVG path syntax: missing arguments of 'L'"},
      {"M0 0 X10 10", "Invalid SVG path syntax: unexpected 'X'"},
      {"M0 0 Z 5 5", "Invalid SVG path syntax: unexpected '5'"},
      {"M0 0 A10 10 0 2 1 5 5", "Invalid SVG path syntax: unexpected '2'"},
      {"M0 0 L1e999 0", "Non-finite SVG coordinate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    // rfind(prefix, 0) == 0 tests that the message starts with the prefix; the stream prints the
    // whole message on failure.
    EXPECT_EQ(failure(doc(std::string("<path d=\"") + c.d + "\"/>")).rfind(c.message_start, 0), 0u)
        << failure(doc(std::string("<path d=\"") + c.d + "\"/>"));
  }
  std::string many = "M0 0";
  // One moveto and 50000 linetos make 50001 commands, one past the limit.
  for (int i = 0; i < 50'000; ++i) many += " L1 1";
  EXPECT_EQ(failure(doc("<path d=\"" + many + "\"/>")), "SVG path command count exceeds 50000");
}

TEST(SvgRead, DocumentLimitsAndRefusals) {
  std::string nested;
  // 63 open groups and one empty one make 64 groups in the root, 65 levels counting the root.
  for (int i = 0; i < 63; ++i) nested += "<g>";
  nested += "<g/>";
  for (int i = 0; i < 63; ++i) nested += "</g>";
  std::string elements;
  // 10000 groups plus the root make 10001 elements, one past the limit.
  for (int i = 0; i < 10'000; ++i) elements += "<g/>";
  // Nested entity declarations in an internal subset; they are refused at the DOCTYPE before any
  // expansion.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><svg xmlns=\"http://www.w3.org/2000/svg\"><desc>&c;</desc></svg>";
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {std::string(kMaxSourceBytes + 1, ' '), "SVG exceeds max size (8388608 bytes)"},
      {doc(nested), "SVG nesting depth exceeds 64"},  // the root and 64 groups: 65 levels
      {doc(elements), "SVG element count exceeds 10000"},
      {laughs, "Invalid SVG XML: DTD is not allowed"},
      {"<html/>", "Root element is not <svg>"},
      {"<svg><rect></svg>", "Invalid SVG XML: mismatched tag at line 1, column 14"},
      {"", "Invalid SVG XML: no element found at line 1, column 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.text), c.message);
  // 63 nested groups in the root still read; a DOCTYPE naming the
  // external SVG DTD (never fetched) is accepted.
  EXPECT_EQ(failure(doc(nested.substr(3, nested.size() - 7))), "");
  EXPECT_EQ(failure("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                    "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">" +
                    doc("<rect width=\"1\" height=\"1\"/>")),
            "");
}

TEST(SvgRead, ScriptsAreBlockedAndTheRestIsReported) {
  const Imported in = read_svg(
      doc("<title>t</title><metadata/><script>alert(1)</script><rect width=\"10\" height=\"10\"/>"
          "<text>hi</text><image href=\"x.png\"/><style>.a{}</style><foreignObject/>"
          "<circle r=\"5\" clip-path=\"url(#c)\" fill=\"url(#nowhere)\"/><pattern id=\"p\"/>"
          "<rect width=\"4\" height=\"4\" fill=\"url(#p) blue\" stroke=\"url(#p)\"/>"
          "<sodipodi:namedview xmlns:sodipodi=\"http://example.org/s\"/>"));
  // Only the rect, the circle and the rect with a fallback become shapes.
  ASSERT_EQ(in.shapes.size(), 3u);
  // title, metadata and the foreign namespaced element are skipped without a report; clip-path is
  // reported as "<clipPath>".
  EXPECT_EQ(in.unsupported,
            (std::vector<std::string>{"<script> blocked for security", "<text>", "<image>", "<style>",
                                      "<foreignObject>", "<clipPath>", "<pattern>", "fill url(...) gradient/pattern",
                                      "stroke url(...) gradient/pattern"}));
  // A paint server that is missing paints nothing; a pattern its fallback.
  EXPECT_FALSE(in.shapes[1].fill);
  ASSERT_TRUE(in.shapes[2].fill);
  // "url(#p) blue" falls back to blue; the stroke url(#p) has no fallback, so there is no stroke.
  EXPECT_EQ(in.shapes[2].fill->color.b, 1.0f);
  EXPECT_FALSE(in.shapes[2].stroke);
}

TEST(SvgRead, StyleCascade) {
  const Imported in = read_svg(
      doc("<g fill=\"red\" stroke=\"blue\" stroke-width=\"2\" color=\"#00ff00\" opacity=\"0.5\">"
          "<rect width=\"10\" height=\"10\" fill=\"green\" style=\"fill: rgb(0, 0, 255); fill-opacity:50%\"/>"
          "<rect width=\"10\" height=\"10\" fill-opacity=\"0.25\" stroke=\"currentColor\" stroke-linecap=\"round\""
          " stroke-linejoin=\"bevel\" stroke-miterlimit=\"500\" stroke-dasharray=\"1 2 3\" stroke-dashoffset=\"1\"/>"
          "<rect width=\"10\" height=\"10\" style=\"stroke:none;fill:hsl(120, 100%, 50%) !important\" "
          "fill-rule=\"evenodd\"/>"
          "<line x2=\"10\" style=\"display:none\"/>"
          "</g>"));
  const Shape& g = only(in);
  ASSERT_TRUE(g.group);
  EXPECT_FLOAT_EQ(g.opacity, 0.5f);
  ASSERT_EQ(g.children.size(), 4u);
  const Shape& a = g.children[0];
  EXPECT_EQ(a.name, "Rectangle");
  EXPECT_FLOAT_EQ(a.opacity, 1.0f);  // opacity is the group's, not inherited
  EXPECT_EQ(a.fill->color.b, 1.0f);  // the style attribute wins over the attribute
  EXPECT_FLOAT_EQ(a.fill->color.a, 0.5f);
  EXPECT_EQ(a.stroke->color.b, 1.0f);
  EXPECT_FLOAT_EQ(a.stroke_style.width, 2.0f);
  const Shape& b = g.children[1];
  EXPECT_EQ(b.fill->color.r, 1.0f);
  EXPECT_FLOAT_EQ(b.fill->color.a, 0.25f);
  EXPECT_EQ(b.stroke->color.g, 1.0f);  // currentColor
  EXPECT_EQ(b.stroke_style.cap, StrokeCap::Round);
  EXPECT_EQ(b.stroke_style.join, StrokeJoin::Bevel);
  // A miter limit of 500 comes out as 100.
  EXPECT_FLOAT_EQ(b.stroke_style.miter_limit, 100.0f);
  // An odd dash list is repeated once, so three values become six.
  EXPECT_EQ(b.stroke_style.dash_pattern, (std::vector<float>{1, 2, 3, 1, 2, 3}));
  EXPECT_FLOAT_EQ(b.stroke_style.dash_offset, 1.0f);
  const Shape& c = g.children[2];
  EXPECT_FALSE(c.stroke);
  EXPECT_EQ(c.fill->color.g, 1.0f);
  EXPECT_EQ(c.paths.rule, FillRule::EvenOdd);
  // display:none keeps the shape but marks it invisible.
  EXPECT_FALSE(g.children[3].visible);
  EXPECT_FALSE(g.children[3].fill);  // a line encloses nothing
}

TEST(SvgRead, ColourValues) {
  struct Case {
    const char* value;
    std::optional<Color> want;
  };
  const Case cases[] = {
      {"#f00", Color{1, 0, 0, 1}},
      {"#ff000080", Color{1, 0, 0, 128 / 255.0f}},
      {"#F0F8FF", Color{240 / 255.0f, 248 / 255.0f, 1, 1}},
      {"rgb(255, 0, 0)", Color{1, 0, 0, 1}},
      {"rgba(0,0,255,0.5)", Color{0, 0, 1, 0.5f}},
      {"rgb(100%, 50%, 0%)", Color{1, 0.5f, 0, 1}},
      {"hsl(240, 100%, 50%)", Color{0, 0, 1, 1}},
      {"RebeccaPurple", Color{0x66 / 255.0f, 0x33 / 255.0f, 0x99 / 255.0f, 1}},
      {"yellowgreen", Color{0x9a / 255.0f, 0xcd / 255.0f, 0x32 / 255.0f, 1}},
      {"transparent", Color{0, 0, 0, 0}},
      {"#ff", std::nullopt},
      {"#faaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa00", std::nullopt},  // longer than any hex form
      {"#ggg", std::nullopt},
      {"notacolour", std::nullopt},
      {"rgb(1,2)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Imported in = read_svg(doc(std::string("<rect width=\"1\" height=\"1\" fill=\"") + c.value + "\"/>"));
    const std::optional<Paint>& fill = only(in).fill;
    // Covers both the rejected values and values that parse but are not wanted.
    if (!c.want) {
      // A value that does not parse leaves the default black.
      ASSERT_TRUE(fill);
      EXPECT_EQ(fill->color.r + fill->color.g + fill->color.b, 0.0f);
      continue;
    }
    ASSERT_TRUE(fill);
    EXPECT_NEAR(fill->color.r, c.want->r, 1e-6);
    EXPECT_NEAR(fill->color.g, c.want->g, 1e-6);
    EXPECT_NEAR(fill->color.b, c.want->b, 1e-6);
    EXPECT_NEAR(fill->color.a, c.want->a, 1e-6);
  }
}

TEST(SvgRead, TransformsAndViewBoxes) {
  struct Case {
    std::string text;
    Rect expected;
    float stroke_width;
  };
  // Traces: scale(2) makes 20 x 40, then translate(100 50) gives 100..120 and 50..90, and the
  // width-1 stroke scales to 2. A viewBox of 10 into 40 x 20 with meet uses min(4,2) = 2; 20 wide
  // inside 40 is centred at x 10..30. Slice uses max(4,2) = 4, giving 40 x 40 and stroke 4. With
  // "none", the scales are 4 and 2, and the stroke becomes sqrt(4*2) = sqrt(8). 1in is 96, and 50%
  // of the viewBox height 100 is 50.
  const Case cases[] = {
      // Transforms compose left to right, ancestors first.
      {doc("<g transform=\"translate(100 50)\"><rect width=\"10\" height=\"20\" transform=\"scale(2)\" "
           "stroke=\"red\"/></g>"),
       {100, 50, 120, 90},
       2},
      {doc("<rect width=\"10\" height=\"10\" transform=\"matrix(1 0 0 1 5 6)\"/>"), {5, 6, 15, 16}, 1},
      {doc("<rect width=\"10\" height=\"10\" transform=\"rotate(90 5 5)\"/>"), {0, 0, 10, 10}, 1},
      // The root's viewBox scaled into its width and height, centred ("xMidYMid meet").
      {doc("<rect width=\"10\" height=\"10\"/>", " viewBox=\"0 0 10 10\" width=\"40\" height=\"20\""),
       {10, 0, 30, 20},
       2},
      // Scaled about the origin: the drawing keeps its place in user units.
      {doc("<rect x=\"10\" y=\"10\" width=\"10\" height=\"10\"/>",
           " viewBox=\"10 10 10 10\" width=\"20\" height=\"20\""),
       {20, 20, 40, 40},
       2},
      {doc("<rect width=\"10\" height=\"10\"/>",
           " viewBox=\"0 0 10 10\" width=\"40\" height=\"20\" preserveAspectRatio=\"none\""),
       {0, 0, 40, 20},
       std::sqrt(8.0f)},
      {doc("<rect width=\"10\" height=\"10\"/>",
           " viewBox=\"0 0 10 10\" width=\"40\" height=\"20\" preserveAspectRatio=\"xMinYMin slice\""),
       {0, 0, 40, 40},
       4},
      // Without a width and height the drawing keeps its own coordinates.
      {doc("<rect x=\"-5\" width=\"10\" height=\"10\"/>", " viewBox=\"-5 0 10 10\""), {-5, 0, 5, 10}, 1},
      // Units and percentages of the viewBox.
      {doc("<rect width=\"1in\" height=\"50%\"/>", " viewBox=\"0 0 200 100\""), {0, 0, 96, 50}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Imported in = read_svg(c.text);
    const Shape& s = only(in);
    const Rect b = bounds_of(s.paths);
    EXPECT_NEAR(b.min_x, c.expected.min_x, 1e-9);
    EXPECT_NEAR(b.min_y, c.expected.min_y, 1e-9);
    EXPECT_NEAR(b.max_x, c.expected.max_x, 1e-9);
    EXPECT_NEAR(b.max_y, c.expected.max_y, 1e-9);
    // The stroke width must scale with the same transform as the geometry.
    EXPECT_NEAR(s.stroke_style.width, c.stroke_width, 1e-5);
  }
  // The viewport that frames the drawing, in document units.
  struct Frame {
    const char* root;
    std::optional<Rect> viewport;
  };
  // The last frame: the viewBox origin (10,10) times the scale 2 gives (20,20), extended by the
  // root's width 20 and height 40.
  const Frame frames[] = {
      {"", std::nullopt},
      {" width=\"30\" height=\"20\"", Rect{0, 0, 30, 20}},
      {" viewBox=\"-5 2 10 10\"", Rect{-5, 2, 5, 12}},
      {" viewBox=\"10 10 10 10\" width=\"20\" height=\"40\"", Rect{20, 20, 40, 60}},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.root);
    const std::optional<Rect> v = read_svg(doc("", f.root)).viewport;
    ASSERT_EQ(v.has_value(), f.viewport.has_value());
    if (v) {
      EXPECT_DOUBLE_EQ(v->min_x, f.viewport->min_x);
      EXPECT_DOUBLE_EQ(v->min_y, f.viewport->min_y);
      EXPECT_DOUBLE_EQ(v->max_x, f.viewport->max_x);
      EXPECT_DOUBLE_EQ(v->max_y, f.viewport->max_y);
    }
  }
  // An unparsed transform is reported with its text; the shape itself still reads.
  EXPECT_EQ(read_svg(doc("<rect width=\"1\" height=\"1\" transform=\"wobble(3)\"/>")).unsupported,
            (std::vector<std::string>{"transform \"wobble(3)\""}));
}

TEST(SvgRead, ShapesOfEveryElement) {
  const Imported in = read_svg(
      doc("<rect x=\"1\" y=\"2\" width=\"10\" height=\"6\" rx=\"2\"/><rect width=\"0\" height=\"5\"/>"
          "<circle cx=\"5\" cy=\"5\" r=\"5\"/><ellipse cx=\"5\" cy=\"5\" rx=\"4\"/><ellipse rx=\"4\" ry=\"2\"/>"
          "<line x1=\"1\" y1=\"1\" x2=\"5\" y2=\"1\" stroke=\"black\"/><polyline points=\"0,0 5,5 10,0 3\"/>"
          "<polygon points=\"0 0 10 0 5 8\"/>"));
  // Eight elements give seven shapes, so shapes[1] is the circle, which is named "Ellipse".
  ASSERT_EQ(in.shapes.size(), 7u);                         // the empty rectangle makes nothing
  EXPECT_EQ(in.shapes[0].paths.paths[0].segs.size(), 8u);  // four sides, four rounded corners
  EXPECT_EQ(in.shapes[1].name, "Ellipse");
  EXPECT_EQ(in.shapes[2].paths.paths[0].segs.size(), 4u);  // ry taken from rx
  // An ellipse at the origin with ry 2 reaches y = 2.
  EXPECT_NEAR(bounds_of(in.shapes[3].paths).max_y, 2, 1e-12);
  EXPECT_FALSE(in.shapes[4].paths.paths[0].closed);        // a line
  EXPECT_EQ(in.shapes[5].paths.paths[0].segs.size(), 2u);  // an odd coordinate is dropped
  EXPECT_TRUE(in.shapes[5].paths.paths[0].closed);         // filled, stroked by nothing: closed for the fill
  EXPECT_EQ(in.shapes[6].paths.paths[0].segs.size(), 3u);  // closed back to the start
}

TEST(SvgRead, FilledOpenSubpathsAreFilledAsSvgFillsThem) {
  // Ends apart and a stroke: the fill goes into a closed copy beneath the
  // open, stroked path. Ends together: closed in place.
  const Imported in = read_svg(
      doc("<path d=\"M0 0 L10 0 L10 10\" fill=\"red\" stroke=\"blue\"/>"
          "<path d=\"M0 0 L10 0 L10 10 L0 0\" fill=\"red\" stroke=\"blue\"/>"));
  // The first path splits into two shapes, a closed filled copy and the open stroked path; the
  // second stays one shape.
  ASSERT_EQ(in.shapes.size(), 3u);
  EXPECT_TRUE(in.shapes[0].paths.paths[0].closed);
  EXPECT_TRUE(in.shapes[0].fill);
  EXPECT_FALSE(in.shapes[0].stroke);
  EXPECT_FALSE(in.shapes[1].paths.paths[0].closed);
  EXPECT_FALSE(in.shapes[1].fill);
  EXPECT_TRUE(in.shapes[1].stroke);
  EXPECT_TRUE(in.shapes[2].paths.paths[0].closed);
  EXPECT_TRUE(in.shapes[2].fill && in.shapes[2].stroke);
}

TEST(SvgRead, GradientsBecomeGradientPaints) {
  const Imported in = read_svg(doc(
      "<defs><linearGradient id=\"base\"><stop offset=\"0\" stop-color=\"red\"/>"
      "<stop offset=\"50%\" style=\"stop-color:blue;stop-opacity:0.5\"/><stop offset=\"0.2\" stop-color=\"lime\"/>"
      "</linearGradient><linearGradient id=\"down\" href=\"#base\" x2=\"0\" y2=\"1\"/>"
      "<radialGradient id=\"r\" gradientUnits=\"userSpaceOnUse\" cx=\"50\" cy=\"50\" r=\"20\" xlink:href=\"#base\""
      " xmlns:xlink=\"http://www.w3.org/1999/xlink\"/><linearGradient id=\"one\"><stop stop-color=\"#123456\"/>"
      "</linearGradient></defs>"
      "<rect x=\"10\" y=\"20\" width=\"100\" height=\"50\" fill=\"url(#down)\" fill-opacity=\"0.5\"/>"
      "<rect width=\"100\" height=\"100\" fill=\"url('#r')\"/><rect width=\"1\" height=\"1\" fill=\"url(#one)\"/>"));
  ASSERT_EQ(in.shapes.size(), 3u);
  const GradientData& down = *in.shapes[0].fill->gradient;
  EXPECT_EQ(down.kind, GradientKind::Linear);
  ASSERT_EQ(down.stops.size(), 3u);
  EXPECT_FLOAT_EQ(down.stops[1].offset, 0.5f);
  // Stop opacity 0.5 times fill-opacity 0.5 gives 0.25.
  EXPECT_FLOAT_EQ(down.stops[1].color.a, 0.25f);  // stop opacity times fill opacity
  // A stop at 0.2 after one at 0.5 is raised to 0.5.
  EXPECT_FLOAT_EQ(down.stops[2].offset, 0.5f);    // offsets never go back
  // From the top of the box to its bottom, in document units.
  EXPECT_FLOAT_EQ(down.start[0], 10);
  EXPECT_FLOAT_EQ(down.start[1], 20);
  EXPECT_FLOAT_EQ(down.end[0], 10);
  EXPECT_FLOAT_EQ(down.end[1], 70);
  const GradientData& radial = *in.shapes[1].fill->gradient;
  EXPECT_EQ(radial.kind, GradientKind::Radial);
  EXPECT_FLOAT_EQ(radial.start[0], 50);
  // In user space the radial end lies one radius from the centre: 50 + 20 = 70.
  EXPECT_FLOAT_EQ(radial.end[0], 70);
  // A gradient of one stop paints its colour.
  EXPECT_FALSE(in.shapes[2].fill->gradient);
  EXPECT_NEAR(in.shapes[2].fill->color.r, 0x12 / 255.0, 1e-6);
  EXPECT_TRUE(in.unsupported.empty());
}

TEST(SvgRead, UseRepeatsShapesAndGroups) {
  const Imported in = read_svg(
      doc("<defs><g id=\"pair\"><rect width=\"2\" height=\"2\"/><circle cx=\"5\" r=\"1\"/></g>"
          "<symbol id=\"sym\"><rect width=\"3\" height=\"3\" fill=\"red\"/></symbol></defs>"
          "<use href=\"#pair\" x=\"10\" y=\"10\" fill=\"blue\"/><use xlink:href=\"#sym\" transform=\"translate(50 0)\""
          " xmlns:xlink=\"http://www.w3.org/1999/xlink\"/><use href=\"#loop\" id=\"loop\"/><use href=\"#missing\"/>"));
  // The use that refers to itself and the use with a missing target both add nothing.
  ASSERT_EQ(in.shapes.size(), 2u);
  const Shape& pair = in.shapes[0];
  ASSERT_TRUE(pair.group);
  ASSERT_EQ(pair.children.size(), 2u);
  // x=10 moves the whole group, so the rect at 0 starts at 10.
  EXPECT_NEAR(bounds_of(pair.children[0].paths).min_x, 10, 1e-12);
  EXPECT_EQ(pair.children[0].fill->color.b, 1.0f);  // inherited through the use
  EXPECT_NEAR(bounds_of(in.shapes[1].paths).min_x, 50, 1e-12);
  EXPECT_EQ(in.shapes[1].fill->color.r, 1.0f);
}

TEST(SvgWrite, NumbersColoursAndElements) {
  ExportShape rect;
  rect.rect = true;
  rect.width = 10;
  rect.height = 5.25;
  rect.fill = Color{1, 0, 0.5f, 1};
  rect.transform = Affine::translate(-0.0001, 3);
  ExportShape path;
  vector::Path p;
  p.segs = {vector::line_segment({0, 0}, {10, 0}),
            {{10, 0}, {10, 5}, {5, 10}, {0, 10}},
            vector::line_segment({0, 10}, {0, 0})};
  path.paths.paths.push_back(p);
  path.paths.rule = FillRule::EvenOdd;
  path.fill = Color{0, 0, 0, 0.5f};
  path.opacity = 0.75f;
  StrokeStyle st;
  st.color = Color{0, 0, 1, 1};
  st.opacity = 0.5f;
  st.width = 2;
  st.cap = StrokeCap::Round;
  st.dash_pattern = {4, 2};
  path.stroke = st;
  ExportShape open;
  vector::Path line;
  line.closed = false;
  line.segs = {vector::line_segment({0, 0}, {3, 4})};
  open.paths.paths.push_back(line);
  // Numbers are written with three decimals. The viewBox is the rect's minimum with its size:
  // 19-(-1) = 20 and 12.5-2 = 10.5. 0.5 of 255 rounds to 0x80 in "#ff0080". The offset -0.0001 is
  // written as 0.000 with no sign. A translucent fill is written as rgba, and the open path gets
  // fill and stroke "none".
  EXPECT_EQ(write_svg(Rect{-1, 2, 19, 12.5}, {rect, path, open}),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-1.000 2.000 20.000 10.500\" width=\"20.000\" "
            "height=\"10.500\">\n"
            "  <rect width=\"10.000\" height=\"5.250\" fill=\"#ff0080\" opacity=\"1.000\" "
            "transform=\"matrix(1.000,0.000,0.000,1.000,0.000,3.000)\"/>\n"
            "  <path d=\"M0.000 0.000 L10.000 0.000 C10.000 5.000 5.000 10.000 0.000 10.000 Z\" "
            "fill=\"rgba(0,0,0,0.500)\" fill-rule=\"evenodd\" opacity=\"0.750\" "
            "transform=\"matrix(1.000,0.000,0.000,1.000,0.000,0.000)\" stroke=\"#0000ff\" stroke-opacity=\"0.500\" "
            "stroke-width=\"2.000\" stroke-linecap=\"round\" stroke-linejoin=\"miter\" stroke-miterlimit=\"4.000\" "
            "stroke-dasharray=\"4.000,2.000\" stroke-dashoffset=\"0.000\"/>\n"
            "  <path d=\"M0.000 0.000 L3.000 4.000\" fill=\"none\" fill-rule=\"nonzero\" opacity=\"1.000\" "
            "transform=\"matrix(1.000,0.000,0.000,1.000,0.000,0.000)\" stroke=\"none\"/>\n"
            "</svg>\n");
}

TEST(SvgWrite, WrittenTextReadsBackToTheSameGeometry) {
  const std::string source = doc(
      "<path d=\"M3.25 4 C 10 0 20 30 7.125 9.5 Z M40 40 l5 0 0 5z\" transform=\"rotate(30) translate(3 -2)\"/>"
      "<ellipse cx=\"50\" cy=\"20\" rx=\"7.5\" ry=\"3\" stroke=\"red\" stroke-width=\"3\"/>");
  const Imported first = read_svg(source);
  std::vector<ExportShape> shapes;
  Rect all{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const Shape& s : first.shapes) {
    ExportShape e;
    e.paths = s.paths;
    if (s.fill) e.fill = s.fill->color;
    all.unite(bounds_of(s.paths));
    shapes.push_back(e);
  }
  // The union of the bounds becomes the viewBox and size, so the written coordinates read back
  // unscaled.
  const Imported second = read_svg(write_svg(all, shapes));
  ASSERT_EQ(second.shapes.size(), first.shapes.size());
  for (std::size_t i = 0; i < first.shapes.size(); ++i) {
    const auto& a = first.shapes[i].paths.paths;
    const auto& b = second.shapes[i].paths.paths;
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t j = 0; j < a.size(); ++j) {
      ASSERT_EQ(a[j].segs.size(), b[j].segs.size());
      for (std::size_t k = 0; k < a[j].segs.size(); ++k) {
        const vector::Cubic& x = a[j].segs[k];
        const vector::Cubic& y = b[j].segs[k];
        for (auto [p, q] : {std::pair{x.p0, y.p0}, {x.c1, y.c1}, {x.c2, y.c2}, {x.p3, y.p3}}) {
          // The tolerance 0.001 covers the three-decimal rounding of the written numbers.
          EXPECT_NEAR(p.x, q.x, 0.001);
          EXPECT_NEAR(p.y, q.y, 0.001);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavro::svg
