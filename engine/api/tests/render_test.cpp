// Frames drawn natively (EGL + GLES 3 on Mesa's software rasteriser, no
// display) and checked pixel by pixel.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "png_fixture.h"
#include "tavro/renderer/renderer.h"
#include "test_support.h"

namespace tavro {
namespace {

using testing::add_node;
using testing::node_record;

struct Rgba {
  int r, g, b, a;
};

std::ostream& operator<<(std::ostream& os, const Rgba& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Channels 0..255 of a colour given in 0..1.
Rgba rgb(double r, double g, double b) {
  auto c = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return {c(r), c(g), c(b), 255};
}

const Rgba kBackground = rgb(0.90, 0.91, 0.93);

::testing::AssertionResult near(const Rgba& got, const Rgba& want, int tolerance = 3) {
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << ", want " << want;
}

// A 200 x 100 canvas whose pixels are document units: the camera looks at
// (100, 50) at zoom 1.
class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    e = TavroEngine::create_with_renderer(200, 100, 1);
    e->editor().viewport.camera.x = 100;
    e->editor().viewport.camera.y = 50;
    e->editor().viewport.options.show_guides = false;
  }

  void frame() {
    e->force_render();
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(e->read_canvas_pixels(pixels, w, h));
    ASSERT_EQ(w, 200u);
    ASSERT_EQ(h, 100u);
  }
  Rgba at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * 200 + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }

  StableId rect(double x, double y, double w, double h, Color c, StableId parent = 0, float radius = 0) {
    node_kind::Rectangle r;
    r.fill.color = c;
    r.corner_radius = radius;
    return add_node(*e, node_record(r, "R", x, y, w, h), parent);
  }
  StableId frame_node(double x, double y, double w, double h, bool clip, StableId parent = 0) {
    node_kind::Frame f;
    f.clip_content = clip;
    return add_node(*e, node_record(f, "F", x, y, w, h), parent);
  }
  // A white rectangle with a black stroke.
  StableId stroked_rect(double x, double y, double w, double h, float width, StrokeAlign align) {
    node_kind::Rectangle r;
    r.fill.color = Color{1, 1, 1, 1};
    NodeSnapshotData d = node_record(r, "S", x, y, w, h);
    StrokeStyle st;
    st.color = Color{0, 0, 0, 1};
    st.width = width;
    st.align = align;
    d.stroke = st;
    return add_node(*e, std::move(d));
  }
  // A horizontal blue line.
  StableId line(double x, double y, double length, float width) {
    node_kind::Line l;
    l.data->dx = length;
    l.data->dy = 0;
    l.data->stroke.color = Color{0, 0, 1, 1};
    l.data->stroke.width = width;
    return add_node(*e, node_record(l, "L", x, y, length, 0));
  }
  NodeSnapshotData& record(StableId id) { return e->editor().doc().node(e->editor().doc().find(id)).data; }

  std::unique_ptr<TavroEngine> e;
  std::vector<std::uint8_t> pixels;
};

const Color kRed{1, 0, 0, 1};
const Color kBlue{0, 0, 1, 1};

TEST_F(Render, BackendAndFramesOnlyWhenNeeded) {
  EXPECT_EQ(e->backend_name(), "OpenGL ES 3 (EGL)");
  EXPECT_TRUE(e->render_if_needed());
  EXPECT_FALSE(e->render_if_needed());
  rect(10, 10, 20, 20, kRed);
  EXPECT_TRUE(e->render_if_needed());
  EXPECT_FALSE(e->render_if_needed());
  e->pan(5, 0);
  EXPECT_TRUE(e->render_if_needed());
  e->dispose();
  EXPECT_FALSE(e->render_if_needed());
  EXPECT_FALSE(e->render_clean_thumbnail_frame());
  EXPECT_EQ(e->backend_name(), "None");
}

TEST_F(Render, RectangleAndEllipseFills) {
  rect(20, 20, 60, 40, kRed);
  node_kind::Ellipse el;
  el.fill.color = kBlue;
  add_node(*e, node_record(el, "E", 110, 10, 80, 40));
  frame();
  EXPECT_TRUE(near(at(5, 5), kBackground));
  EXPECT_TRUE(near(at(21, 21), rgb(1, 0, 0)));
  EXPECT_TRUE(near(at(78, 58), rgb(1, 0, 0)));
  EXPECT_TRUE(near(at(82, 40), kBackground));
  // Ellipse centre (150, 30), radii 40 x 20.
  EXPECT_TRUE(near(at(150, 30), rgb(0, 0, 1)));
  EXPECT_TRUE(near(at(112, 30), rgb(0, 0, 1)));  // just inside the left end
  EXPECT_TRUE(near(at(113, 13), kBackground));   // the box's corner
  EXPECT_TRUE(near(at(150, 48), rgb(0, 0, 1)));  // just inside the bottom
  EXPECT_TRUE(near(at(150, 52), kBackground));
}

TEST_F(Render, CornerRadiusAboveHalfTheSideIsAStadium) {
  rect(20, 30, 100, 40, kRed, 0, 50);  // radius clamps to 20
  frame();
  EXPECT_TRUE(near(at(21, 50), rgb(1, 0, 0)));  // the left cap's middle
  EXPECT_TRUE(near(at(23, 35), kBackground));   // outside the cap's circle
  EXPECT_TRUE(near(at(70, 31), rgb(1, 0, 0)));  // straight top edge
  EXPECT_TRUE(near(at(117, 67), kBackground));  // bottom right corner cut
}

TEST_F(Render, ClipChainsFollowSixteenLevels) {
  // An outer frame clips to x < 50; below it a chain of full-size clipping
  // frames; the rectangle at the bottom covers the canvas. The rectangle's
  // clip chain starts at its parent: with the outer frame among the first 16
  // levels it still clips.
  struct Case {
    int chain;
    bool clipped_at_150;
  };
  for (const Case c : {Case{5, true}, Case{15, true}, Case{16, false}, Case{20, false}, Case{250, false}}) {
    SCOPED_TRACE(c.chain);
    e->new_document("Clip");
    e->editor().viewport.camera.x = 100;
    e->editor().viewport.camera.y = 50;
    StableId parent = frame_node(0, 0, 50, 100, true);
    for (int i = 0; i < c.chain; ++i) parent = frame_node(0, 0, 200, 100, true, parent);
    rect(0, 0, 200, 100, kRed, parent);
    frame();
    EXPECT_TRUE(near(at(25, 50), rgb(1, 0, 0)));
    EXPECT_TRUE(near(at(150, 50), c.clipped_at_150 ? kBackground : rgb(1, 0, 0)));
  }
}

TEST_F(Render, MoreThan256ClippingFramesGrowTheClipBuffer) {
  // 300 frames of 6 x 4 on a 10 x 6 grid, each holding a rectangle that
  // overflows it by 2 on every side.
  for (int j = 0; j < 15; ++j)
    for (int i = 0; i < 20; ++i) {
      const StableId f = frame_node(i * 10 + 2, j * 6 + 1, 6, 4, true);
      rect(-2, -2, 10, 8, kBlue, f);
    }
  frame();
  const auto& stats = e->editor().canvas.renderer->stats();
  EXPECT_EQ(stats.clip_rect_count, 300u);
  EXPECT_EQ(e->editor().canvas.renderer->last_frame().clip_groups(), 2u);
  for (int k : {0, 137, 255, 256, 299}) {
    SCOPED_TRACE(k);
    const int i = k % 20, j = k / 20;
    EXPECT_TRUE(near(at(i * 10 + 4, j * 6 + 2), rgb(0, 0, 1)));
    EXPECT_TRUE(near(at(i * 10 + 1, j * 6 + 2), kBackground));  // left of the frame, inside the rectangle
  }
}

FillPaint solid(Color c) {
  FillPaint f;
  f.kind = fill_kind::Solid{c};
  return f;
}

// A rectangle with one fill paint in its appearance.
StableId paint_rect(TavroEngine& e, double x, double y, double w, double h, FillPaint fill,
                    BlendMode blend = BlendMode::Normal) {
  node_kind::Rectangle r;
  NodeSnapshotData d = node_record(r, "P", x, y, w, h);
  NodeAppearance a;
  a.fills.push_back(std::move(fill));
  a.blend_mode = blend;
  d.appearance = a;
  return add_node(e, std::move(d));
}

TEST_F(Render, GradientUsesItsFirstSixteenStops) {
  GradientData g;
  g.start = {0, 0.5f};
  g.end = {1, 0.5f};
  // Sixteen blue stops over the first half, four red ones after them.
  for (int i = 0; i < 16; ++i) g.stops.push_back({i / 30.0f, Color{0, 0, 1, 1}});
  for (int i = 0; i < 4; ++i) g.stops.push_back({0.6f + i * 0.1f, Color{1, 0, 0, 1}});
  FillPaint fill;
  fill.kind = fill_kind::Gradient{g};
  paint_rect(*e, 0, 0, 200, 100, fill);
  frame();
  EXPECT_TRUE(near(at(10, 50), rgb(0, 0, 1)));
  EXPECT_TRUE(near(at(190, 50), rgb(0, 0, 1)));
}

TEST_F(Render, GradientKinds) {
  GradientData g;
  g.start = {0, 0.5f};
  g.end = {1, 0.5f};
  g.stops = {{0, Color{0, 0, 0, 1}}, {1, Color{1, 1, 1, 1}}};
  struct Case {
    GradientKind kind;
    int x, y;
    double t;  // expected position in the gradient
  };
  const Case cases[] = {
      {GradientKind::Linear, 50, 50, 0.25}, {GradientKind::Linear, 150, 10, 0.75},
      {GradientKind::Radial, 100, 50, 0.5}, {GradientKind::Angular, 2, 95, 0.246},  // a quarter turn from the axis
      {GradientKind::Diamond, 50, 25, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    e->new_document("G");
    e->editor().viewport.camera.x = 100;
    e->editor().viewport.camera.y = 50;
    g.kind = c.kind;
    FillPaint fill;
    fill.kind = fill_kind::Gradient{g};
    paint_rect(*e, 0, 0, 200, 100, fill);
    frame();
    // Pixel centres sit half a pixel further on.
    EXPECT_TRUE(near(at(c.x, c.y), rgb(c.t, c.t, c.t), 6));
  }
}

double blend_ref(int mode, double b, double s) {
  switch (mode) {
    case 1: return b * s;
    case 2: return 1 - (1 - b) * (1 - s);
    case 3: return b < 0.5 ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s);
    case 4: return std::min(b, s);
    case 5: return std::max(b, s);
    case 6: return s >= 0.9999 ? 1 : std::min(1.0, b / std::max(0.0001, 1 - s));
    case 7: return s <= 0.0001 ? 0 : 1 - std::min(1.0, (1 - b) / std::max(0.0001, s));
    case 8: return s < 0.5 ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s);
    case 9: {
      if (s <= 0.5) return b - (1 - 2 * s) * b * (1 - b);
      const double d = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
      return b + (2 * s - 1) * (d - b);
    }
    case 10: return std::fabs(b - s);
    case 11: return b + s - 2 * b * s;
    default: return s;
  }
}

TEST_F(Render, BlendModes) {
  const Color back{0.2f, 0.6f, 0.8f, 1}, src{0.7f, 0.3f, 0.1f, 1};
  for (int mode = 0; mode < 12; ++mode) {
    SCOPED_TRACE(mode);
    e->new_document("B");
    e->editor().viewport.camera.x = 100;
    e->editor().viewport.camera.y = 50;
    rect(0, 0, 200, 100, back);
    paint_rect(*e, 50, 25, 100, 50, solid(src), static_cast<BlendMode>(mode));
    frame();
    EXPECT_TRUE(near(at(10, 10), rgb(back.r, back.g, back.b)));
    EXPECT_TRUE(near(at(100, 50), rgb(blend_ref(mode, back.r, src.r), blend_ref(mode, back.g, src.g),
                                      blend_ref(mode, back.b, src.b))));
  }
}

TEST_F(Render, LayerBlurSoftensEdgesOnly) {
  const StableId id = paint_rect(*e, 60, 20, 80, 60, solid(Color{0, 0, 0, 1}));
  record(id).appearance->effects.push_back({true, effect_kind::LayerBlur{6}});
  e->editor().canvas.needs_render = true;
  frame();
  EXPECT_TRUE(near(at(100, 50), rgb(0, 0, 0)));  // the middle stays black
  const Rgba edge = at(60, 50);                  // on the left edge: half way
  EXPECT_GT(edge.r, 40);
  EXPECT_LT(edge.r, 200);
  EXPECT_TRUE(near(at(20, 50), kBackground));  // far outside: untouched
}

TEST_F(Render, BlurredDropShadowLiesUnderASharpNode) {
  const StableId id = paint_rect(*e, 60, 20, 80, 40, solid(Color{1, 1, 1, 1}));
  effect_kind::DropShadow ds;
  ds.color = Color{0, 0, 0, 1};
  ds.offset_y = 20;
  ds.blur_radius = 8;
  record(id).appearance->effects.push_back({true, ds});
  frame();
  EXPECT_TRUE(near(at(100, 40), rgb(1, 1, 1)));
  EXPECT_TRUE(near(at(61, 21), rgb(1, 1, 1)));  // the node's corner is not blurred
  const Rgba shadow = at(100, 70);              // below the node, inside the offset shadow
  EXPECT_LT(shadow.r, kBackground.r - 20);
  EXPECT_TRUE(near(at(100, 98), kBackground, 30));
}

TEST_F(Render, InnerShadowDarkensTheInsideNearItsEdge) {
  const StableId id = paint_rect(*e, 50, 20, 100, 60, solid(Color{1, 1, 1, 1}));
  effect_kind::InnerShadow is;
  is.color = Color{0, 0, 0, 1};
  is.offset_x = 0;
  is.offset_y = 10;
  is.blur_radius = 0;
  record(id).appearance->effects.push_back({true, is});
  frame();
  // With no blur: the top 10 units inside are shadow, the rest is the fill,
  // and nothing shows outside.
  EXPECT_TRUE(near(at(100, 24), rgb(0, 0, 0)));
  EXPECT_TRUE(near(at(100, 50), rgb(1, 1, 1)));
  EXPECT_TRUE(near(at(100, 15), kBackground));
  // Blurred, the edge fades into the fill.
  std::get<effect_kind::InnerShadow>(record(id).appearance->effects[0].kind).blur_radius = 8;
  frame();
  EXPECT_TRUE(near(at(100, 60), rgb(1, 1, 1), 8));
  const Rgba soft = at(100, 29);
  EXPECT_GT(soft.r, 20);
  EXPECT_LT(soft.r, 235);
  EXPECT_TRUE(near(at(100, 15), kBackground));
}

TEST_F(Render, BackgroundBlurBlursWhatLiesBeneathInsideTheShape) {
  // Black and white stripes 4 units wide, then a clear rectangle with a
  // background blur over the middle: inside it the stripes turn grey.
  for (int x = 0; x < 200; x += 8) rect(x, 0, 4, 100, Color{0, 0, 0, 1});
  const StableId id = paint_rect(*e, 60, 20, 80, 60, solid(Color{1, 1, 1, 0}));
  record(id).appearance->effects.push_back({true, effect_kind::BackgroundBlur{6}});
  frame();
  const Rgba inside_black = at(97, 50), inside_white = at(101, 50);
  EXPECT_GT(inside_black.r, 40);
  EXPECT_LT(inside_white.r, 200);
  EXPECT_TRUE(near(at(33, 50), rgb(0, 0, 0)));  // outside: sharp stripes
  EXPECT_TRUE(near(at(37, 50), kBackground));
}

TEST_F(Render, MaskCutsOutTheSiblingsAfterIt) {
  // A mask ellipse over the left half, then a red rectangle over everything.
  node_kind::Ellipse mask;
  mask.fill.color = Color{1, 1, 1, 1};
  NodeSnapshotData m = node_record(mask, "Mask", 0, 0, 100, 100);
  m.is_mask = true;
  add_node(*e, std::move(m));
  rect(0, 0, 200, 100, kRed);
  frame();
  EXPECT_TRUE(near(at(50, 50), rgb(1, 0, 0)));
  EXPECT_TRUE(near(at(150, 50), kBackground));
  EXPECT_TRUE(near(at(3, 3), kBackground));  // outside the ellipse
}

// Nodes whose boxes lie just outside the view still draw into it.
TEST_F(Render, ShadowsAndStrokesReachInFromOutOfView) {
  // A black shadow moved 40 units right from a node left of the view.
  const StableId shadowed = paint_rect(*e, -60, 10, 50, 30, solid(Color{1, 1, 1, 1}));
  effect_kind::DropShadow ds;
  ds.color = Color{0, 0, 0, 1};
  ds.offset_x = 40;
  ds.offset_y = 0;
  ds.blur_radius = 0;
  record(shadowed).appearance->effects.push_back({true, ds});
  stroked_rect(202, 10, 28, 30, 10, StrokeAlign::Outside);  // right of the view
  line(0, 103, 200, 10);                                    // 3 units below it
  frame();
  EXPECT_TRUE(near(at(10, 25), rgb(0, 0, 0)));
  EXPECT_TRUE(near(at(196, 25), rgb(0, 0, 0)));
  EXPECT_TRUE(near(at(100, 99), rgb(0, 0, 1)));
  EXPECT_TRUE(near(at(100, 50), kBackground));
}

// A mask out of view leaves nothing of what it masks in view, whether the
// masked node is its sibling or inside one.
TEST_F(Render, AMaskOutOfViewStillHidesWhatItMasks) {
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "inside a group" : "sibling");
    SetUp();
    node_kind::Rectangle mask;
    mask.fill.color = Color{1, 1, 1, 1};
    NodeSnapshotData m = node_record(mask, "Mask", -100, 0, 50, 100);
    m.is_mask = true;
    add_node(*e, std::move(m));
    rect(-100, 0, 300, 100, kRed, nested ? testing::add_group(*e, "G") : 0);
    frame();
    EXPECT_TRUE(near(at(100, 50), kBackground));
    e->editor().viewport.camera.x = 0;  // the mask comes into view
    frame();
    EXPECT_TRUE(near(at(25, 50), rgb(1, 0, 0)));
    EXPECT_TRUE(near(at(150, 50), kBackground));
  }
}

TEST_F(Render, StrokesOfShapesAndLines) {
  stroked_rect(20, 20, 60, 60, 8, StrokeAlign::Inside);
  line(100, 50, 80, 6);
  frame();
  EXPECT_TRUE(near(at(23, 50), rgb(0, 0, 0)));  // inside stroke: within the box
  EXPECT_TRUE(near(at(18, 50), kBackground));   // not outside it
  EXPECT_TRUE(near(at(50, 50), rgb(1, 1, 1)));
  EXPECT_TRUE(near(at(140, 50), rgb(0, 0, 1)));
  EXPECT_TRUE(near(at(140, 46), kBackground));
}

TEST_F(Render, BooleanGroupsDrawTheirResultNotTheirOperands) {
  const StableId a = rect(20, 20, 60, 60, kRed);
  const StableId b = rect(50, 40, 60, 40, kBlue);
  e->editor().session.set_selection({a, b});
  ASSERT_TRUE(e->boolean_selected(1));  // Subtract: the second cut from the first
  frame();
  EXPECT_TRUE(near(at(30, 30), rgb(1, 0, 0))) << "the first operand remains, in its fill";
  EXPECT_TRUE(near(at(65, 60), kBackground)) << "where the second one was is cut away";
  EXPECT_TRUE(near(at(100, 60), kBackground)) << "the second operand is not drawn on its own";
  // Moving an operand changes the result.
  NodeSnapshotData& moved = record(b);
  moved.transform.x += 200;  // out of the first one's way, in the boolean node's coordinates
  e->editor().doc().touch(e->editor().doc().find(b));
  frame();
  EXPECT_TRUE(near(at(65, 60), rgb(1, 0, 0)));
  for (std::uint32_t op : {0u, 2u, 3u}) {
    e->undo();
    e->editor().session.set_selection({a, b});
    ASSERT_TRUE(e->boolean_selected(op));
    frame();
    const bool inside_both = op != 3;  // the overlap stays but for Exclude
    const bool first_only = op != 2;   // the first one's own part stays but for Intersect
    EXPECT_EQ(near(at(65, 60), rgb(1, 0, 0)), inside_both) << op;
    EXPECT_EQ(near(at(30, 30), rgb(1, 0, 0)), first_only) << op;
    EXPECT_EQ(near(at(100, 60), rgb(1, 0, 0)), op == 0 || op == 3) << op;
  }
}

// An operand moved far outside its boolean group's own box still brings
// the group into the frame where the operand now is.
TEST_F(Render, ABooleanGroupDrawsWhereItsOperandsMoved) {
  const StableId a = rect(20, 20, 60, 60, kRed);
  const StableId b = rect(50, 40, 60, 40, kBlue);
  e->editor().session.set_selection({a, b});
  ASSERT_TRUE(e->boolean_selected(0));
  record(b).transform.x += 1000;
  e->editor().doc().touch(e->editor().doc().find(b));
  e->editor().viewport.camera.x = 1100;
  frame();
  EXPECT_TRUE(near(at(80, 60), rgb(1, 0, 0))) << "the moved operand's part of the union, in the group's fill";
}

// Turning a stroke into an outline changes nothing on screen: dashes, round
// caps and the inside alignment included.
TEST_F(Render, AnOutlinedStrokePaintsWhatTheStrokePainted) {
  const StableId s = stroked_rect(30, 20, 140, 60, 10, StrokeAlign::Inside);
  e->editor().session.set_selection({s});
  e->set_selected_stroke(true, 0, 0, 0, 1, 10, 1, 1, 1, 4, "14 16", 3);
  frame();
  const std::vector<std::uint8_t> stroked = pixels;
  e->outline_selected_stroke();
  frame();
  std::size_t dark = 0, differ = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    dark += stroked[i] < 128;
    int most = 0;
    for (std::size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(stroked[i + c] - pixels[i + c]));
    differ += most > 100;  // more than one of the four samples of a pixel
  }
  EXPECT_GT(dark, 1500u) << "the dashes are drawn";
  EXPECT_LT(differ, dark / 50) << "pixels that differ beyond edge smoothing";
}

// An imported image (left half red, right half blue) on a 200 x 100 layer
// in each scale mode.
TEST_F(Render, ImageFillsInEachScaleMode) {
  const Rgba red = rgb(1, 0, 0), blue = rgb(0, 0, 1);
  struct Probe {
    int x;
    Rgba want;
  };
  struct Case {
    const char* name;
    std::uint32_t w, h;  // the image's pixels
    ImageScaleMode mode;
    std::vector<Probe> probes;  // along the middle row
  };
  const Case cases[] = {
      {"fill, same shape", 40, 20, ImageScaleMode::Fill, {{50, red}, {150, blue}}},
      {"fill, a square covers the width",
       20,
       20,
       ImageScaleMode::Fill,
       {{5, red}, {85, red}, {115, blue}, {195, blue}}},
      {"fit, a square in the middle",
       20,
       20,
       ImageScaleMode::Fit,
       {{25, kBackground}, {60, red}, {140, blue}, {175, kBackground}}},
      {"crop stretches", 20, 20, ImageScaleMode::Crop, {{5, red}, {195, blue}}},
      {"tile at its own size", 20, 20, ImageScaleMode::Tile, {{95, red}, {105, blue}, {115, red}, {125, blue}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e->new_document("Images");
    e->editor().viewport.camera.x = 100;
    e->editor().viewport.camera.y = 50;
    e->import_image_bytes("i", testing::png_of(c.w, c.h), 0, 0);
    NodeSnapshotData& d = record(e->editor().session.selection().at(0));
    d.width = 200;
    d.height = 100;
    std::get<fill_kind::Image>(d.appearance->fills[0].kind).image.mode = c.mode;
    e->editor().doc().touch(e->editor().doc().find(d.stable_id));
    e->editor().session.set_selection({});
    frame();
    for (const Probe& p : c.probes) EXPECT_TRUE(near(at(p.x, 50), p.want)) << "x " << p.x;
  }
}

TEST_F(Render, PolygonsAndStars) {
  node_kind::Polygon p;
  p.data->sides = 3;
  p.data->fill = SolidFill{Color{1, 0, 0, 1}};
  add_node(*e, node_record(p, "Tri", 0, 0, 100, 100));
  node_kind::Star s;
  s.data->points = 5;
  s.data->fill = SolidFill{Color{0, 0, 1, 1}};
  add_node(*e, node_record(s, "Star", 100, 0, 100, 100));
  frame();
  EXPECT_TRUE(near(at(50, 50), rgb(1, 0, 0)));
  EXPECT_TRUE(near(at(5, 5), kBackground));  // beside the apex
  EXPECT_TRUE(near(at(150, 50), rgb(0, 0, 1)));
  EXPECT_TRUE(near(at(150, 5), rgb(0, 0, 1)));  // the top point
  EXPECT_TRUE(near(at(125, 15), kBackground));  // between two points
}

// A vector node of square loops (corners clockwise), each given as
// (x, y, side), all in one region with the fill rule.
StableId squares(TavroEngine& e, std::vector<std::array<double, 3>> loops, FillRule rule, double x,
                 Color fill = Color{0, 0.5f, 0, 1}) {
  node_kind::Vector v;
  VectorData& data = *v.data;
  VectorRegion region;
  region.fill_rule = rule;
  for (const auto& [sx, sy, side] : loops) {
    const double xs[4] = {sx, sx + side, sx + side, sx}, ys[4] = {sy, sy, sy + side, sy + side};
    std::vector<std::uint32_t> loop;
    const std::uint32_t first = data.next_vertex_id;
    for (int i = 0; i < 4; ++i) data.vertices.push_back({data.next_vertex_id++, xs[i], ys[i]});
    for (int i = 0; i < 4; ++i) {
      data.segments.push_back({data.next_segment_id, first + i, first + (i + 1) % 4});
      loop.push_back(data.next_segment_id++);
    }
    region.loops.push_back(loop);
  }
  data.regions.push_back(region);
  data.fill = SolidFill{fill};
  return add_node(e, node_record(v, "V", x, 10, 80, 80));
}

// A linear gradient across the node's box from left to right.
GradientData across(std::vector<GradientStop> stops) {
  GradientData g;
  g.start = {0, 0.5f};
  g.end = {1, 0.5f};
  g.stops = std::move(stops);
  return g;
}

const Rgba kOlive = rgb(0.5, 0.5, 0), kTeal = rgb(0, 0.5, 0.5);
const std::vector<GradientStop> kRedGreenBlue = {
    {0, Color{1, 0, 0, 1}}, {0.5f, Color{0, 1, 0, 1}}, {1, Color{0, 0, 1, 1}}};

// Shapes drawn from meshes (here a rectangle with one rounded corner) and
// vector regions take their gradient per pixel, every stop included.
TEST_F(Render, GradientFillsOfMeshShapesAndVectorRegions) {
  FillPaint fill;
  fill.kind = fill_kind::Gradient{across(kRedGreenBlue)};
  const StableId shape = paint_rect(*e, 0, 0, 200, 50, fill);
  record(shape).corner_radii = CornerRadii{10, 0, 0, 0};
  const StableId vec = squares(*e, {{{0, 0, 200}}}, FillRule::NonZero, 0);
  NodeSnapshotData& v = record(vec);
  v.transform.y = 50;
  v.width = 200;
  v.height = 200;
  v.appearance = NodeAppearance{};
  v.appearance->fills.push_back(fill);
  frame();
  EXPECT_TRUE(near(at(50, 5), kOlive, 6));
  EXPECT_TRUE(near(at(150, 45), kTeal, 6));
  EXPECT_TRUE(near(at(50, 60), kOlive, 6));
  EXPECT_TRUE(near(at(150, 95), kTeal, 6));
}

// A gradient stroke is painted along the stroke, even where its first stop
// is transparent.
TEST_F(Render, GradientStrokes) {
  struct Case {
    const char* name;
    std::vector<GradientStop> stops;
    Rgba at_left, at_quarter, at_three_quarters;
  };
  const std::vector<Case> cases = {
      {"three stops", kRedGreenBlue, rgb(1, 0, 0), kOlive, kTeal},
      {"from transparent",
       {{0, Color{0, 0, 1, 0}}, {1, Color{0, 0, 1, 1}}},
       kBackground,
       rgb(0.9 * 0.75, 0.91 * 0.75, 0.93 * 0.75 + 0.25),
       rgb(0.9 * 0.25, 0.91 * 0.25, 0.93 * 0.25 + 0.75)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const StableId id = line(0, 50, 200, 10);
    NodeSnapshotData& d = record(id);
    d.appearance = NodeAppearance{};
    StrokeEntry stroke;
    stroke.width = 10;
    stroke.paint = stroke_paint::Gradient{across(c.stops)};
    d.appearance->strokes.push_back(stroke);
    frame();
    EXPECT_TRUE(near(at(1, 50), c.at_left, 8));
    EXPECT_TRUE(near(at(50, 50), c.at_quarter, 6));
    EXPECT_TRUE(near(at(150, 50), c.at_three_quarters, 6));
    EXPECT_TRUE(near(at(100, 40), kBackground));
  }
}

// An outline whose cover draws nothing (a transparent fill) leaves nothing
// behind for the next outline over it.
TEST_F(Render, ATransparentOutlineFillDoesNotDisturbTheNext) {
  squares(*e, {{{0, 0, 80}}}, FillRule::NonZero, 10, Color{1, 0, 0, 0});
  squares(*e, {{{0, 0, 80}}}, FillRule::EvenOdd, 10);
  frame();
  EXPECT_TRUE(near(at(50, 50), rgb(0, 0.5, 0)));
}

TEST_F(Render, VectorRegionsFillByTheirRule) {
  // Two nested squares wound the same way: non-zero fills the inner one,
  // even-odd leaves it empty.
  squares(*e, {{{0, 0, 80}}, {{20, 20, 40}}}, FillRule::NonZero, 10);
  squares(*e, {{{0, 0, 80}}, {{20, 20, 40}}}, FillRule::EvenOdd, 110);
  frame();
  const Rgba green = rgb(0, 0.5, 0);
  EXPECT_TRUE(near(at(15, 50), green));
  EXPECT_TRUE(near(at(50, 50), green));
  EXPECT_TRUE(near(at(115, 50), green));
  EXPECT_TRUE(near(at(150, 50), kBackground));
  EXPECT_TRUE(near(at(100, 50), kBackground));  // between the two nodes
}

TEST_F(Render, ConcaveVectorOutline) {
  // An L: its fan from the first corner covers the notch twice with opposite
  // windings, which must cancel.
  node_kind::Vector v;
  VectorData& data = *v.data;
  const double pts[6][2] = {{0, 0}, {80, 0}, {80, 30}, {30, 30}, {30, 80}, {0, 80}};
  VectorRegion region;
  std::vector<std::uint32_t> loop;
  for (int i = 0; i < 6; ++i) data.vertices.push_back({data.next_vertex_id++, pts[i][0], pts[i][1]});
  for (std::uint32_t i = 0; i < 6; ++i) {
    data.segments.push_back({data.next_segment_id, i, (i + 1) % 6});
    loop.push_back(data.next_segment_id++);
  }
  region.loops.push_back(loop);
  data.regions.push_back(region);
  data.fill = SolidFill{Color{1, 0, 0, 1}};
  add_node(*e, node_record(v, "L", 10, 10, 80, 80));
  frame();
  EXPECT_TRUE(near(at(20, 20), rgb(1, 0, 0)));
  EXPECT_TRUE(near(at(80, 20), rgb(1, 0, 0)));
  EXPECT_TRUE(near(at(20, 80), rgb(1, 0, 0)));
  EXPECT_TRUE(near(at(70, 70), kBackground));  // the notch
}

TEST_F(Render, InstancesShowTheirComponentInTheirBox) {
  // The main component: a 40 x 40 clipping frame at (0, 20) holding a red
  // square that overflows its right edge.
  const StableId main = frame_node(0, 20, 40, 40, true);
  rect(10, 10, 40, 20, kRed, main);
  Document& doc = e->editor().doc();
  ComponentDef def;
  def.id = doc.fresh_id();
  def.name = "Card";
  def.source_page = doc.active_page().id;
  def.source_node = main;
  doc.components[def.id] = def;
  node_kind::Instance inst;
  inst.data->component_id = def.id;
  add_node(*e, node_record(inst, "Card", 100, 20, 40, 40));
  frame();
  EXPECT_TRUE(near(at(25, 45), rgb(1, 0, 0)));   // the component itself
  EXPECT_TRUE(near(at(125, 45), rgb(1, 0, 0)));  // the same place in the instance
  EXPECT_TRUE(near(at(145, 45), kBackground));   // clipped at the instance's edge
  EXPECT_TRUE(near(at(105, 25), kBackground));
}

TEST_F(Render, OverlaysInEditorFramesOnly) {
  const StableId id = rect(50, 25, 100, 50, Color{1, 1, 1, 1});
  e->select_node_by_id(id_to_string(id), false);
  frame();
  const Rgba edge = at(50, 40);  // the left edge, away from the handles
  EXPECT_TRUE(near(edge, rgb(0.22, 0.56, 1.0), 10)) << "selection outline";
  ASSERT_TRUE(e->render_clean_thumbnail_frame());
  std::uint32_t w, h;
  ASSERT_TRUE(e->read_canvas_pixels(pixels, w, h));
  EXPECT_TRUE(near(at(50, 40), rgb(1, 1, 1)));
  EXPECT_TRUE(e->render_if_needed()) << "the editor view comes back";
}

// Straight colour c at alpha a over a background colour.
Rgba over(double r, double g, double b, double a, const Rgba& under) {
  return rgb(r * a + under.r / 255.0 * (1 - a), g * a + under.g / 255.0 * (1 - a), b * a + under.b / 255.0 * (1 - a));
}

TEST_F(Render, EditorOverlays) {
  const Rgba white = rgb(1, 1, 1);
  struct Case {
    const char* name;
    std::function<void(TavroEngine&, StableId)> setup;
    int x, y;
    Rgba want;
  };
  const Case cases[] = {
      {"guide shown",
       [](TavroEngine& e, StableId) {
         e.editor().viewport.options.show_guides = true;
         e.add_custom_guide(1, 20.5);
       },
       20, 10, over(0.06, 0.65, 0.91, 0.85, kBackground)},
      {"guide hidden", [](TavroEngine& e, StableId) { e.add_custom_guide(1, 20.5); }, 20, 10, kBackground},
      {"hover outline",
       [](TavroEngine& e, StableId id) {
         e.editor().pointer.hovered = e.editor().doc().handle(e.editor().doc().find(id));
       },
       50, 40, over(0.38, 0.65, 0.98, 0.9, white)},
      {"no hover outline on a selected node",
       [](TavroEngine& e, StableId id) {
         e.editor().pointer.hovered = e.editor().doc().handle(e.editor().doc().find(id));
         e.select_node_by_id(id_to_string(id), false);
       },
       51, 40, over(0.22, 0.56, 1.0, 1.0, white)},
      {"marquee",
       [](TavroEngine& e, StableId) {
         app::interaction::Marquee m;
         m.start_x = 5, m.start_y = 5, m.current_x = 40, m.current_y = 95;
         e.editor().pointer.gesture = m;
       },
       20, 10, over(0.22, 0.56, 1.0, 0.08, kBackground)},
      {"snap line over the stretch it marks",
       [](TavroEngine& e, StableId id) {
         e.select_node_by_id(id_to_string(id), false);
         e.editor().pointer.snap.lines.push_back({0, 160.5});
       },
       160, 50, over(0.94, 0.25, 0.56, 0.95, kBackground)},
      {"snap line not beyond it",
       [](TavroEngine& e, StableId id) {
         e.select_node_by_id(id_to_string(id), false);
         e.editor().pointer.snap.lines.push_back({0, 160.5});
       },
       160, 10, kBackground},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e->new_document("O");
    e->editor().viewport.camera.x = 100;
    e->editor().viewport.camera.y = 50;
    e->editor().viewport.options.show_guides = false;
    const StableId id = rect(50, 25, 100, 50, Color{1, 1, 1, 1});
    c.setup(*e, id);
    frame();
    EXPECT_TRUE(near(at(c.x, c.y), c.want, 4));
  }
}

TEST_F(Render, GridLinesEveryEightPixelsAtLeast) {
  e->set_editor_view_options(true, 10, false, true, false);
  frame();
  // Lines at multiples of 10 (one pixel wide, centred): pixel 49 and 50 share
  // the line at 50, pixel 55 is clear.
  EXPECT_LT(at(50, 33).r + at(49, 33).r, 2 * kBackground.r - 4);
  EXPECT_TRUE(near(at(55, 33), kBackground, 1));
  // At zoom 0.4 a 10-unit grid would be 4 pixels apart: it doubles to 20
  // units (8 pixels).
  e->set_zoom(0.4);
  frame();
  EXPECT_TRUE(near(at(100 + 4, 51), kBackground, 1)) << "no line at 10 units";
}

TEST_F(Render, OpacityAndImageFallback) {
  node_kind::Rectangle r;
  r.fill.color = Color{0, 0, 1, 1};
  NodeSnapshotData d = node_record(r, "Half", 20, 20, 60, 60);
  d.opacity = 0.5f;
  add_node(*e, std::move(d));
  FillPaint image;
  image.kind = fill_kind::Image{ImageFillData{}};
  paint_rect(*e, 120, 20, 60, 60, image);  // no image yet: the white fallback
  frame();
  EXPECT_TRUE(near(at(50, 50), over(0, 0, 1, 0.5, kBackground)));
  EXPECT_TRUE(near(at(150, 50), rgb(1, 1, 1)));
}

TEST_F(Render, CleanRegionFrameFitsAndFilters) {
  const StableId a = rect(40, 20, 20, 60, kRed);
  const StableId b = rect(70, 20, 20, 60, kBlue);
  struct Case {
    double x0, y0, x1, y1;
    std::string show, hide;
    Rgba at_centre;
    Rgba at_probe;  // 30 pixels right of the centre
  };
  const Case cases[] = {
      // A region of no width or height: zoom = min(200 / 1, 100 / 1) = 100.
      {50, 50, 50, 50, "", "", rgb(1, 0, 0), rgb(1, 0, 0)},
      // 50 x 60 around both: zoom 100 / 60; x 65 + 30 / 1.67 = 83 is blue.
      {40, 20, 90, 80, "", "", kBackground, rgb(0, 0, 1)},
      {40, 20, 90, 80, id_to_string(a), "", kBackground, kBackground},
      {40, 20, 90, 80, "", id_to_string(b), kBackground, kBackground},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(e->render_clean_region_frame(c.x0, c.y0, c.x1, c.y1, c.show, c.hide));
    std::uint32_t w, h;
    ASSERT_TRUE(e->read_canvas_pixels(pixels, w, h));
    EXPECT_TRUE(near(at(100, 50), c.at_centre));
    EXPECT_TRUE(near(at(130, 50), c.at_probe));
  }
  EXPECT_EQ(e->editor().viewport.camera.x, 100) << "the editor camera is untouched";
}

TEST_F(Render, DeviceAndSurfaceLossAreReportedAndRecovered) {
  struct Case {
    bool device;
    const char* error;
  };
  for (const Case c : {Case{true, "GPU device lost or out of memory"}, Case{false, "GPU surface lost or outdated"}}) {
    rect(10, 10, 20, 20, kRed);
    e->editor().canvas.renderer->simulate_loss(c.device);
    try {
      e->render_if_needed();
      ADD_FAILURE() << "no error";
    } catch (const EngineError& err) {
      EXPECT_STREQ(err.what(), c.error);
    }
    EXPECT_EQ(e->editor().doc().page_node_count(e->editor().doc().active_page()),
              e->editor().doc().live_node_count() - 1);
    e->reinitialize_renderer();
    EXPECT_TRUE(e->render_if_needed());
    std::uint32_t w, h;
    ASSERT_TRUE(e->read_canvas_pixels(pixels, w, h));
    EXPECT_TRUE(near(at(20, 20), rgb(1, 0, 0)));
  }
}

// The document the browser test draws on a WebGL canvas draws the same here:
// a black and a white half, a red square in Difference mode across both, a
// blue card with a blurred black shadow below it on the white half.
TEST_F(Render, TheBrowserTestsEffectsDocument) {
  const auto path = std::filesystem::path(TAVRO_SOURCE_ROOT) / "engine/wasm/tests/browser/effects.tavro";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  e->open_tavro(bytes);
  e->reset_camera();
  frame();
  EXPECT_TRUE(near(at(70, 25), rgb(1, 0, 0)));
  EXPECT_TRUE(near(at(130, 25), rgb(0, 1, 1)));
  EXPECT_TRUE(near(at(131, 51), rgb(0.2, 0.4, 1)));
  EXPECT_GT(at(150, 78).r, 10);
  EXPECT_LT(at(150, 78).r, 200);
  EXPECT_TRUE(near(at(190, 95), rgb(1, 1, 1)));
}

TEST_F(Render, ResizeFollowsTheDevicePixelRatio) {
  e->resize(100, 50, 2);
  rect(0, 0, 1000, 1000, kRed);
  e->force_render();
  std::uint32_t w, h;
  ASSERT_TRUE(e->read_canvas_pixels(pixels, w, h));
  EXPECT_EQ(w, 200u);
  EXPECT_EQ(h, 100u);
  e->resize(100.4, 50.6, 1.5);
  e->force_render();
  ASSERT_TRUE(e->read_canvas_pixels(pixels, w, h));
  EXPECT_EQ(w, 151u);
  EXPECT_EQ(h, 76u);
}

TEST_F(Render, CullingCountsWhatIsOutOfView) {
  for (int i = 0; i < 50; ++i) rect(i * 10, 0, 5, 5, kRed);  // 20 of them start inside 0..200
  frame();
  const auto& s = e->editor().canvas.renderer->stats();
  EXPECT_EQ(s.total_nodes, 50u);
  EXPECT_EQ(s.visible_nodes, 21u);  // x = 200 touches the edge
  EXPECT_EQ(s.culled_nodes, 29u);
  EXPECT_EQ(s.draw_calls, 1u) << "one instanced draw for every rectangle";
  EXPECT_TRUE(std::isnan(s.gpu_time_ms));
  EXPECT_FALSE(s.gpu_timing_supported);

  // A wide shadow far below: the rectangles beside the view stay culled,
  // since none of them reaches into it.
  const StableId far = paint_rect(*e, 0, 1000, 10, 10, solid(kRed));
  effect_kind::DropShadow ds;
  ds.blur_radius = 150;
  record(far).appearance->effects.push_back({true, ds});
  e->editor().doc().touch(e->editor().doc().find(far));
  frame();
  EXPECT_EQ(s.visible_nodes, 21u);
  EXPECT_EQ(s.culled_nodes, 30u);
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

// Text at 40 units in Inter: a 200 x 100 canvas at zoom 1 and then zoomed in.
class RenderText : public Render {
 protected:
  void SetUp() override {
    Render::SetUp();
    std::ifstream in("/usr/share/fonts/opentype/inter/Inter-Regular.otf", std::ios::binary);
    ASSERT_TRUE(in) << "fonts-inter is missing: scripts/bootstrap.sh installs it";
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    e->register_font_bytes(bytes, 0, "");
  }
  StableId text(std::string content, double x, double y) {
    node_kind::Text t;
    t.data->content = std::move(content);
    t.data->default_style.font_size = 40;
    t.data->default_style.color = Color{0, 0, 0, 1};
    return add_node(*e, node_record(t, "T", x, y, 10, 10));
  }
  // Pixels darker than `level` in a box of the canvas, and their bounds.
  struct Ink {
    int count = 0, partial = 0;
    int min_x = 1 << 30, min_y = 1 << 30, max_x = -1, max_y = -1;
  };
  Ink ink(int x0, int y0, int x1, int y1) const {
    Ink k;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const int v = at(x, y).r;
        if (v < 60) {
          ++k.count;
          k.min_x = std::min(k.min_x, x), k.max_x = std::max(k.max_x, x);
          k.min_y = std::min(k.min_y, y), k.max_y = std::max(k.max_y, y);
        } else if (v < 200) {
          ++k.partial;
        }
      }
    return k;
  }
};

TEST_F(RenderText, GlyphsSitInTheBoxAndStaySharpWhenZoomedIn) {
  const StableId id = text("H", 20, 20);
  frame();
  const NodeSnapshotData& d = e->editor().doc().node(e->editor().doc().find(id)).data;
  EXPECT_NEAR(d.height, 48.4, 1) << "the auto-width box took the laid-out size";
  const Ink all = ink(0, 0, 200, 100);
  const Ink inside = ink(20, 20, 20 + static_cast<int>(d.width) + 1, 20 + static_cast<int>(d.height) + 1);
  ASSERT_GT(all.count, 150);
  EXPECT_EQ(inside.count, all.count) << "no ink outside the node's box";
  const int cap_height = all.max_y - all.min_y + 1;
  EXPECT_NEAR(cap_height, 29, 2) << "Inter's H is 0.727 em tall";

  // At 4x the H is drawn from a glyph rasterised at that size: four times as
  // tall and just as crisp (edge pixels grow with the outline, not the area).
  e->set_zoom(4);
  e->editor().viewport.camera.x = 20 + 12;
  e->editor().viewport.camera.y = 20 + 24;
  frame();
  const Ink zoomed = ink(0, 0, 200, 100);
  ASSERT_GT(zoomed.count, 2000);
  EXPECT_LT(zoomed.partial, zoomed.count / 8) << "a blurred, stretched bitmap would have wide grey edges";
  EXPECT_GT(zoomed.max_x - zoomed.min_x, 4 * (all.max_x - all.min_x) - 8);
}

TEST_F(RenderText, UnderlineStrikethroughAndTheEditingCaret) {
  const StableId id = text("__", 20, 10);  // low bars: the strikethrough runs above them
  e->editor().session.set_selection({id});
  e->set_selected_text_decoration(false, true);
  frame();
  const NodeSnapshotData& d = e->editor().doc().node(e->editor().doc().find(id)).data;
  // The strikethrough: 0.28 em above the baseline, 2.8 units thick.
  const text::TextLayout& l = e->editor().text.layouts.get(id, *std::get<node_kind::Text>(d.kind).data,
                                                           static_cast<float>(d.width), static_cast<float>(d.height),
                                                           e->editor().text.fonts);
  const int strike_y = static_cast<int>(10 + l.lines[0].baseline - 0.28 * 40 + 1.4);
  EXPECT_LT(at(35, strike_y).r, 60);

  // Editing: the caret is drawn at the end of the text in the caret colour.
  app::begin_text_editing(e->editor(), e->editor().doc().find(id), 2);
  frame();
  const int caret_x = static_cast<int>(std::lround(20 + l.lines[0].width));
  bool blue = false;
  for (int x = caret_x - 1; x <= caret_x + 1; ++x) {
    const Rgba c = at(x, static_cast<int>(10 + l.lines[0].baseline - 10));
    blue = blue || (c.b > 150 && c.r < 120);
  }
  EXPECT_TRUE(blue);
}

}  // namespace
}  // namespace tavro
