// Validation of loaded documents: each rule's message on a one-change
// variant of a small valid document, and the limits' edges.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavro/core/validation.h"

namespace tavro {
namespace {

// Both float and double forms are needed, since some checked fields are double (position, width)
// and others float (colors, opacity, text styles).
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Ids of the fixture's nodes.
enum : std::uint64_t {
  // Each fixture node gets one of these ids. kRoot1 and kRoot2 are page roots, named by
  // root_stable_id rather than listed among the nodes.
  kRoot1 = 1,
  kRoot2 = 2,
  kFrame = 10,
  kRect = 11,
  kText = 12,
  kVector = 13,
  kLine = 14,
  kPolygon = 15,
  kStar = 16,
  kBoolean = 17,
  kEllipse = 18,
};

// Every node starts at 100 by 50 with a name built from its id, so it differs from a valid node
// only in the fields a case changes.
NodeSnapshotData make_node(StableId id, StableId parent, NodeKind kind) {
  NodeSnapshotData n;
  n.stable_id = id;
  n.parent_stable_id = parent;
  n.name = "node " + std::to_string(static_cast<unsigned>(id));
  n.kind = std::move(kind);
  n.width = 100;
  n.height = 50;
  return n;
}

// A style run over bytes start..end, with the run's other fields at their defaults.
TextStyleRun run(std::uint32_t start, std::uint32_t end) {
  TextStyleRun r;
  r.start = start;
  r.end = end;
  return r;
}

// "héllo wörld": 'é' is bytes 1-2, 'ö' bytes 8-9; 13 bytes in all.
TextData make_text() {
  // Run 0..3 ends right after 'é' and 3..13 covers the rest, so both runs sit on character
  // boundaries and together cover all 13 bytes.
  TextData t;
  t.content = "h\xC3\xA9llo w\xC3\xB6rld";
  t.runs = {run(0, 3), run(3, 13)};
  ParagraphStyle p;
  p.start = 0;
  p.end = 13;
  p.line_height = line_height::Pixels{20.0f};
  t.paragraphs = {p};
  return t;
}

// A closed triangle over vertices 1 to 3: segment 1 runs from vertex 1 to 2, segment 2 from 2 to
// 3, and segment 3 from 3 back to 1. The single region's loop lists segments 1, 2 and 3.
VectorData make_vector() {
  VectorData v;
  v.vertices = {
      {1, 0, 0, HandleType::Corner, 0}, {2, 10, 0, HandleType::Corner, 2}, {3, 10, 10, HandleType::Smooth, 0}};
  v.segments = {{1, 1, 2, {0, 0}, {0, 0}}, {2, 2, 3, {1, 1}, {-1, -1}}, {3, 3, 1, {0, 0}, {0, 0}}};
  v.regions = {{FillRule::NonZero, {{1, 2, 3}}}};
  v.fill = SolidFill{};
  v.stroke = StrokeStyle{};
  v.next_vertex_id = 4;
  v.next_segment_id = 4;
  return v;
}

// Two pages: the first holds one node of every checked kind, the second only
// its root.
DocumentSnapshot make_document() {
  // Only page 1000 holds nodes; page 2000 has just its root, so cases can add nodes there without
  // disturbing the first page.
  DocumentSnapshot doc;
  doc.document_id = 99;
  doc.name = "Doc";
  PageRecord p1;
  p1.page_id = 1000;
  p1.name = "Page 1";
  p1.root_stable_id = kRoot1;
  p1.guides = {{5000, GuideAxis::Vertical, 12.5}};

  // The frame carries a container layout with a grid and one default visual grid, which grid() and
  // vgrid() reach.
  NodeSnapshotData frame = make_node(kFrame, kRoot1, node_kind::Frame{SolidFill{}, true});
  frame.layout = LayoutContainerConfig{};
  frame.layout->grid = GridLayoutConfig{};
  frame.layout_grids = {VisualLayoutGrid{}};
  p1.nodes.push_back(std::move(frame));

  // Sits inside the frame and holds a child layout with min_width 10 and max_width 20, plus a grid
  // placement, constraints with a reference box and a node stroke; the layout and stroke cases
  // alter these.
  NodeSnapshotData rect = make_node(kRect, kFrame, node_kind::Rectangle{SolidFill{}, 4.0f});
  rect.child_layout = ChildLayoutConfig{};
  rect.child_layout->min_width = 10;
  rect.child_layout->max_width = 20;
  rect.child_layout->grid_placement = GridPlacement{1, 2, 1, 1};
  rect.constraints = NodeConstraints{};
  rect.constraints->reference = ConstraintReference{200, 100, -5, 10, 50, 40};
  rect.stroke = StrokeStyle{};
  p1.nodes.push_back(std::move(rect));

  p1.nodes.push_back(make_node(kText, kRoot1, node_kind::Text{make_text()}));
  p1.nodes.push_back(make_node(kVector, kRoot1, node_kind::Vector{make_vector()}));
  p1.nodes.push_back(make_node(kLine, kRoot1, node_kind::Line{LineData{}}));
  PolygonData polygon;
  polygon.stroke = StrokeStyle{};
  p1.nodes.push_back(make_node(kPolygon, kRoot1, node_kind::Polygon{polygon}));
  StarData star;
  star.fill = SolidFill{};
  star.stroke = StrokeStyle{};
  p1.nodes.push_back(make_node(kStar, kRoot1, node_kind::Star{star}));
  BooleanOpData boolean;
  boolean.stroke = StrokeStyle{};
  p1.nodes.push_back(make_node(kBoolean, kRoot1, node_kind::BooleanOp{boolean}));
  // The ellipse is the boolean node's only child, and the boolean node is listed before it, as a
  // parent must be.
  p1.nodes.push_back(make_node(kEllipse, kBoolean, node_kind::Ellipse{}));

  PageRecord p2;
  p2.page_id = 2000;
  p2.name = "Page 2";
  p2.root_stable_id = kRoot2;

  doc.pages = {std::move(p1), std::move(p2)};
  doc.active_page_id = 1000;
  ImageAsset asset;
  asset.asset_id = 7;
  doc.image_assets = {asset};
  return doc;
}

// Searches every page for the id and throws if none has it, so a case naming a missing node fails
// at once instead of changing nothing.
NodeSnapshotData& node(DocumentSnapshot& doc, StableId id) {
  for (auto& page : doc.pages)
    for (auto& n : page.nodes)
      if (n.stable_id == id) return n;
  throw std::runtime_error("no such node");
}
// Each accessor unwraps the kind variant with std::get, which throws bad_variant_access if the
// node holds another kind, and then dereferences its data.
TextData& text(DocumentSnapshot& d) { return *std::get<node_kind::Text>(node(d, kText).kind).data; }
VectorData& vec(DocumentSnapshot& d) { return *std::get<node_kind::Vector>(node(d, kVector).kind).data; }
LineData& line(DocumentSnapshot& d) { return *std::get<node_kind::Line>(node(d, kLine).kind).data; }
PolygonData& polygon(DocumentSnapshot& d) { return *std::get<node_kind::Polygon>(node(d, kPolygon).kind).data; }
StarData& star(DocumentSnapshot& d) { return *std::get<node_kind::Star>(node(d, kStar).kind).data; }
BooleanOpData& boolean(DocumentSnapshot& d) { return *std::get<node_kind::BooleanOp>(node(d, kBoolean).kind).data; }
// These dereference optionals that only make_document sets: the frame's layout and grid, and the
// rectangle's child_layout and constraints reference.
LayoutContainerConfig& layout(DocumentSnapshot& d) { return *node(d, kFrame).layout; }
GridLayoutConfig& grid(DocumentSnapshot& d) { return *layout(d).grid; }
ChildLayoutConfig& child(DocumentSnapshot& d) { return *node(d, kRect).child_layout; }
ConstraintReference& reference(DocumentSnapshot& d) { return *node(d, kRect).constraints->reference; }
VisualLayoutGrid& vgrid(DocumentSnapshot& d) { return node(d, kFrame).layout_grids[0]; }
// Switch the frame's visual grid to another kind, with that kind's defaults.
visual_grid_kind::Columns& columns(DocumentSnapshot& d) {
  // The assignment returns the variant, and std::get then yields the new alternative, so a case
  // edits one field of a freshly defaulted Columns grid.
  return std::get<visual_grid_kind::Columns>(vgrid(d).kind = visual_grid_kind::Columns{});
}
visual_grid_kind::Rows& rows(DocumentSnapshot& d) {
  return std::get<visual_grid_kind::Rows>(vgrid(d).kind = visual_grid_kind::Rows{});
}
VisualGridBands& bands(DocumentSnapshot& d) {
  return std::get<visual_grid_kind::Bands>(vgrid(d).kind = visual_grid_kind::Bands{}).bands;
}

// Appends a chain of `levels` groups under the second page's root.
void add_chain(DocumentSnapshot& d, int levels) {
  // Ids start at 100000, clear of the fixture's ids, and each new group's parent is the previous
  // one, so the groups form one straight chain under the root.
  StableId parent = kRoot2;
  for (int i = 0; i < levels; ++i) {
    StableId id = 100000 + static_cast<StableId>(i);
    d.pages[1].nodes.push_back(make_node(id, parent, node_kind::Group{}));
    parent = id;
  }
}

// expected holds the full message validate_document should return.
struct Case {
  const char* what;
  std::function<void(DocumentSnapshot&)> mutate;
  std::string expected;  // "" = valid
};

// Each case starts from a fresh fixture, so no change carries over to the next. A case that should
// fail but passes compares as <valid>, which keeps the failure report readable.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocumentSnapshot doc = make_document();
    c.mutate(doc);
    auto result = validate_document(doc);
    if (c.expected.empty()) {
      EXPECT_EQ(result, std::nullopt);
    } else {
      EXPECT_EQ(result.value_or("<valid>"), c.expected);
    }
  }
}

// validate_document puts this before most messages. Duplicate-id messages lack it, as do
// validate_node's messages and check_document's message field.
const std::string kPrefix = "validation failed: ";

TEST(ValidateDocument, FixtureIsValid) {
  // The fixture must pass both entry points, or every case below would fail for the wrong reason.
  EXPECT_EQ(validate_document(make_document()), std::nullopt);
  EXPECT_EQ(check_document(make_document()), std::nullopt);
}

TEST(ValidateDocument, PagesAndGuides) {
  // Page count and guide count are each accepted at 10000 and refused at 10001.
  run_cases({
      {"no pages", [](auto& d) { d.pages.clear(); }, kPrefix + "document must contain at least one page"},
      {"10001 pages",
       [](auto& d) {
         // Pages added by resize get root id 0, which is refused as a zero stable id, and equal
         // roots would count as duplicates. So pages from index 2 on get roots 1000002 upward,
         // while pages 0 and 1 keep theirs.
         d.pages.resize(10001);
         for (std::size_t i = 2; i < d.pages.size(); ++i) d.pages[i].root_stable_id = 1000000 + i;
       },
       kPrefix + "page count 10001 exceeds limit 10000"},
      {"10000 pages",
       [](auto& d) {
         d.pages.resize(10000);
         for (std::size_t i = 2; i < d.pages.size(); ++i) d.pages[i].root_stable_id = 1000000 + i;
       },
       ""},
      {"page with only its root", [](auto& d) { d.pages[0].nodes.clear(); }, ""},
      {"10001 guides",
       [](auto& d) {
         // All added guides share id 1, and the 10000-guide case below with the same repeats
         // passes, so here only the count is at fault.
         d.pages[1].guides.resize(10001, CustomGuide{1, GuideAxis::Horizontal, 0});
       },
       kPrefix + "guide count 10001 exceeds limit 10000"},
      {"10000 guides",
       [](auto& d) {
         d.pages[1].guides.resize(10000, CustomGuide{1, GuideAxis::Horizontal, 0});
       },
       ""},
      {"zero guide id", [](auto& d) { d.pages[0].guides[0].id = 0; }, kPrefix + "zero guide id"},
      {"guide position nan", [](auto& d) { d.pages[0].guides[0].position = kNaN; },
       kPrefix + "non-finite guide position"},
      {"guide position inf", [](auto& d) { d.pages[0].guides[0].position = -kInf; },
       kPrefix + "non-finite guide position"},
      {"zero asset id", [](auto& d) { d.image_assets[0].asset_id = 0; }, kPrefix + "zero asset id"},
  });
}

TEST(ValidateDocument, NodeIdentity) {
  // Stable ids must be unique across the whole document. The same id on two pages, a root equal to
  // a node id, and two equal roots are all refused, and the duplicate message has no prefix.
  run_cases({
      {"zero node id", [](auto& d) { node(d, kEllipse).stable_id = 0; }, kPrefix + "zero stable id"},
      {"zero root id", [](auto& d) { d.pages[1].root_stable_id = 0; }, kPrefix + "zero stable id"},
      {"same id on two pages",
       [](auto& d) { d.pages[1].nodes.push_back(make_node(kText, kRoot2, node_kind::Group{})); },
       "duplicate stable id in document: 12"},
      {"root repeats a node id", [](auto& d) { d.pages[1].root_stable_id = kLine; },
       "duplicate stable id in document: 14"},
      {"two roots alike", [](auto& d) { d.pages[1].root_stable_id = kRoot1; }, "duplicate stable id in document: 1"},
      {"full-width id",
       [](auto& d) {
         // Both halves are all ones, so the message prints the largest 128-bit value, 2^128 - 1,
         // in decimal.
         StableId big = make_id128(0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull);
         d.pages[1].nodes.push_back(make_node(big, kRoot2, node_kind::Group{}));
         d.pages[1].nodes.push_back(make_node(big, kRoot2, node_kind::Group{}));
       },
       "duplicate stable id in document: 340282366920938463463374607431768211455"},
  });
}

TEST(ValidateDocument, DuplicateIsItsOwnKindOfFailure) {
  DocumentSnapshot doc = make_document();
  doc.pages[1].nodes.push_back(make_node(kRect, kRoot2, node_kind::Group{}));
  // check_document returns a structured failure: a duplicate comes back as its own kind carrying
  // the id, while other failures come back as Invalid with the unprefixed message.
  auto failure = check_document(doc);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, ValidationFailure::Kind::DuplicateStableId);
  EXPECT_EQ(failure->duplicate_id, StableId{kRect});

  doc = make_document();
  node(doc, kRect).width = kNaN;
  failure = check_document(doc);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, ValidationFailure::Kind::Invalid);
  EXPECT_EQ(failure->message, "non-finite numeric value in node");
}

TEST(ValidateDocument, NodeNumbersAndColors) {
  // Named numeric fields of a node produce the first message, and fill colors of any node kind
  // produce the second.
  const std::string numeric = kPrefix + "non-finite numeric value in node";
  const std::string color = kPrefix + "non-finite color value";
  run_cases({
      {"x", [](auto& d) { node(d, kRect).transform.x = kNaN; }, numeric},
      {"rotation", [](auto& d) { node(d, kRect).transform.rotation = kInf; }, numeric},
      {"scale_y", [](auto& d) { node(d, kText).transform.scale_y = kNaN; }, numeric},
      {"width", [](auto& d) { node(d, kFrame).width = kInf; }, numeric},
      {"height", [](auto& d) { node(d, kEllipse).height = kNaN; }, numeric},
      {"opacity", [](auto& d) { node(d, kEllipse).opacity = kNaNf; }, numeric},
      {"rectangle fill", [](auto& d) { std::get<node_kind::Rectangle>(node(d, kRect).kind).fill.color.g = kNaNf; },
       color},
      {"ellipse fill", [](auto& d) { std::get<node_kind::Ellipse>(node(d, kEllipse).kind).fill.color.a = kNaNf; },
       color},
      {"frame fill", [](auto& d) { std::get<node_kind::Frame>(node(d, kFrame).kind).fill->color.r = kNaNf; }, color},
      {"vector fill", [](auto& d) { vec(d).fill->color.b = kNaNf; }, color},
      {"polygon fill",
       [](auto& d) {
         // The polygon fill is assigned whole, because the fixture gives the polygon no fill,
         // unlike the star whose fill it sets.
         polygon(d).fill = SolidFill{Color{kNaNf, 0, 0, 1}};
       },
       color},
      {"star fill", [](auto& d) { star(d).fill->color.r = kNaNf; }, color},
      {"boolean fill",
       [](auto& d) {
         boolean(d).fill = SolidFill{Color{0, 0, 0, kNaNf}};
       },
       color},
      // Numbers that no rule names are refused with their field's path.
      {"stroke color", [](auto& d) { node(d, kRect).stroke->color.r = kNaNf; },
       kPrefix + "non-finite numeric value in node field stroke.color.r"},
  });
}

TEST(ValidateDocument, Text) {
  // Appending 2000001 - 13 bytes to the 13-byte content gives 2,000,001 bytes, which is refused.
  // Font size 4096 passes and 4097 fails.
  run_cases({
      {"content 2,000,001 bytes", [](auto& d) { text(d).content.append(2000001 - 13, 'x'); },
       kPrefix + "text content or style runs exceed limits"},
      {"50,001 runs",
       [](auto& d) {
         auto& t = text(d);
         // Since 50,000 such empty runs pass, the count alone decides here, and repeated empty
         // runs at byte 0 are not taken as overlapping.
         t.runs.assign(50001, run(0, 0));
       },
       kPrefix + "text content or style runs exceed limits"},
      {"50,000 empty runs", [](auto& d) { text(d).runs.assign(50000, run(0, 0)); }, ""},
      {"default size 0", [](auto& d) { text(d).default_style.font_size = 0; },
       kPrefix + "invalid default text style values"},
      {"default size 4097", [](auto& d) { text(d).default_style.font_size = 4097; },
       kPrefix + "invalid default text style values"},
      {"default size 4096", [](auto& d) { text(d).default_style.font_size = 4096; }, ""},
      {"default color nan", [](auto& d) { text(d).default_style.color.a = kNaNf; },
       kPrefix + "invalid default text style values"},
      {"run size nan", [](auto& d) { text(d).runs[1].font_size = kNaNf; }, kPrefix + "invalid style run values"},
      {"run size negative", [](auto& d) { text(d).runs[0].font_size = -1; }, kPrefix + "invalid style run values"},
      {"run spacing inf",
       [](auto& d) { text(d).runs[0].letter_spacing = letter_spacing::Percent{static_cast<float>(kInf)}; },
       kPrefix + "invalid style run values"},
      {"run color nan", [](auto& d) { text(d).runs[1].color.r = kNaNf; }, kPrefix + "invalid style run values"},
      {"run past the end", [](auto& d) { text(d).runs[1].end = 14; }, kPrefix + "style run out of content bounds"},
      {"run reversed", [](auto& d) { text(d).runs[1] = run(5, 4); }, kPrefix + "style run out of content bounds"},
      {"run ends inside a character", [](auto& d) { text(d).runs[0].end = 2; },
       kPrefix + "style run not on UTF-8 char boundary"},
      {"run starts inside a character",
       [](auto& d) {
         // Byte 9 is the second byte of 'ö' (bytes 8-9), so a run starting there splits the
         // character, just as ending a run at 2 splits 'é'.
         text(d).runs = {run(0, 3), run(9, 13)};
       },
       kPrefix + "style run not on UTF-8 char boundary"},
      {"runs overlap", [](auto& d) { text(d).runs[1].start = 1; }, kPrefix + "overlapping or unsorted style runs"},
      {"runs unsorted",
       [](auto& d) {
         // Both runs are in bounds and on character boundaries, so only their order is wrong.
         text(d).runs = {run(3, 13), run(0, 3)};
       },
       kPrefix + "overlapping or unsorted style runs"},
      {"runs with gaps",
       [](auto& d) {
         // Runs need not cover the text: 0..1 and 8..10 leave bytes 1-7 and 10-12 uncovered, and
         // 8..10 spans 'ö' exactly.
         text(d).runs = {run(0, 1), run(8, 10)};
       },
       ""},
      {"paragraph past the end", [](auto& d) { text(d).paragraphs[0].end = 14; },
       kPrefix + "paragraph range out of content bounds"},
      {"paragraph negative line height",
       [](auto& d) { text(d).paragraphs[0].line_height = line_height::Percent{-1.0f}; },
       kPrefix + "invalid paragraph style values"},
      {"paragraph spacing nan", [](auto& d) { text(d).paragraphs[0].paragraph_spacing = kNaNf; },
       kPrefix + "invalid paragraph style values"},
      {"paragraph spacing negative", [](auto& d) { text(d).paragraphs[0].paragraph_spacing = -2; },
       kPrefix + "invalid paragraph style values"},
  });
}

TEST(ValidateDocument, Vector) {
  // Every vector rule gives this one message, so each case changes just one thing from the valid
  // triangle.
  const std::string bad = kPrefix + "invalid vector geometry or topology";
  run_cases({
      {"200,001 vertices",
       [](auto& d) {
         auto& v = vec(d);
         // Ids 1 to 200001 stay distinct, so only the vertex count can fail. The first three
         // vertices get ids 1 to 3 again, so the segments still resolve.
         v.vertices.resize(200001);
         for (std::uint32_t i = 0; i < v.vertices.size(); ++i) v.vertices[i].id = i + 1;
       },
       bad},
      {"200,000 vertices",
       [](auto& d) {
         auto& v = vec(d);
         v.vertices.resize(200000);
         for (std::uint32_t i = 0; i < v.vertices.size(); ++i) v.vertices[i].id = i + 1;
       },
       ""},
      {"250,001 segments", [](auto& d) { vec(d).segments.resize(250001); }, bad},
      {"vertex x nan", [](auto& d) { vec(d).vertices[1].x = kNaN; }, bad},
      {"vertex y inf", [](auto& d) { vec(d).vertices[2].y = kInf; }, bad},
      {"vertex radius negative", [](auto& d) { vec(d).vertices[0].corner_radius = -1; }, bad},
      {"vertex radius nan", [](auto& d) { vec(d).vertices[0].corner_radius = kNaNf; }, bad},
      {"vertex id repeated", [](auto& d) { vec(d).vertices[2].id = 1; }, bad},
      {"vertex id 0 is fine",
       [](auto& d) {
         // Vertex 0's id becomes 0 and the segments touching it are pointed at 0, showing that id
         // 0 is accepted like any other.
         vec(d).vertices[0].id = 0;
         vec(d).segments[0].start = 0;
         vec(d).segments[2].end = 0;
       },
       ""},
      {"segment to itself", [](auto& d) { vec(d).segments[0].end = 1; }, bad},
      {"segment to missing vertex", [](auto& d) { vec(d).segments[1].end = 42; }, bad},
      {"segment tangent nan", [](auto& d) { vec(d).segments[1].tangent_end[1] = kNaN; }, bad},
      {"segment id repeated", [](auto& d) { vec(d).segments[2].id = 2; }, bad},
      {"empty loop", [](auto& d) { vec(d).regions[0].loops.push_back({}); }, bad},
      {"loop with unknown segment", [](auto& d) { vec(d).regions[0].loops[0].push_back(9); }, bad},
      {"open, disconnected loop",
       [](auto& d) {
         // Loops need not be closed or joined: segment 1 alone and segment 3 alone form two loops
         // and still pass.
         vec(d).regions[0].loops = {{1}, {3}};
       },
       ""},
      {"vector stroke", [](auto& d) { vec(d).stroke->miter_limit = 0.5f; }, bad},
  });
}

TEST(ValidateDocument, ShapesAndStrokes) {
  // Polygon sides are accepted from 3 to 256; star points up to 256 pass and 2 fails; the inner
  // radius ratio passes at 0.01 and 0.99 but fails at 0.009 and 0.995.
  run_cases({
      {"line dx inf", [](auto& d) { line(d).dx = kInf; }, kPrefix + "invalid line geometry or stroke"},
      {"line stroke", [](auto& d) { line(d).stroke.width = -1; }, kPrefix + "invalid line geometry or stroke"},
      {"polygon 2 sides", [](auto& d) { polygon(d).sides = 2; }, kPrefix + "invalid polygon parameters"},
      {"polygon 257 sides", [](auto& d) { polygon(d).sides = 257; }, kPrefix + "invalid polygon parameters"},
      {"polygon 3 sides", [](auto& d) { polygon(d).sides = 3; }, ""},
      {"polygon 256 sides", [](auto& d) { polygon(d).sides = 256; }, ""},
      {"polygon radius negative", [](auto& d) { polygon(d).corner_radius = -0.5f; },
       kPrefix + "invalid polygon parameters"},
      {"polygon stroke", [](auto& d) { polygon(d).stroke->opacity = 2; }, kPrefix + "invalid polygon stroke"},
      {"star 2 points", [](auto& d) { star(d).points = 2; }, kPrefix + "invalid star parameters"},
      {"star 257 points", [](auto& d) { star(d).points = 257; }, kPrefix + "invalid star parameters"},
      {"star 256 points", [](auto& d) { star(d).points = 256; }, ""},
      {"star ratio 0.99", [](auto& d) { star(d).inner_radius_ratio = 0.99f; }, ""},
      {"star ratio 0.995", [](auto& d) { star(d).inner_radius_ratio = 0.995f; }, kPrefix + "invalid star parameters"},
      {"star ratio 0.01", [](auto& d) { star(d).inner_radius_ratio = 0.01f; }, ""},
      {"star ratio 0.009", [](auto& d) { star(d).inner_radius_ratio = 0.009f; }, kPrefix + "invalid star parameters"},
      {"star ratio nan", [](auto& d) { star(d).inner_radius_ratio = kNaNf; }, kPrefix + "invalid star parameters"},
      {"star radius nan", [](auto& d) { star(d).corner_radius = kNaNf; }, kPrefix + "invalid star parameters"},
      {"star stroke", [](auto& d) { star(d).stroke->dash_offset = kNaNf; }, kPrefix + "invalid star stroke"},
      {"boolean stroke", [](auto& d) { boolean(d).stroke->width = 10001; }, kPrefix + "invalid boolean stroke"},
      {"node stroke", [](auto& d) { node(d, kRect).stroke->miter_limit = 101; }, kPrefix + "invalid node stroke"},
      {"node stroke on a polygon",
       [](auto& d) {
         // A node-level stroke is checked apart from the polygon's own stroke and gets the node
         // stroke message.
         node(d, kPolygon).stroke = StrokeStyle{};
         node(d, kPolygon).stroke->width = -1;
       },
       kPrefix + "invalid node stroke"},
  });
}

TEST(ValidateDocument, Layout) {
  // Padding runs from 0 to 1000000, item spacing from -1000000 upward, and cross spacing may not
  // be negative.
  const std::string container = kPrefix + "invalid container layout";
  const std::string child_msg = kPrefix + "invalid child layout";
  const std::string constraints = kPrefix + "invalid node constraints";
  // A frame may have at most 32 visual grids, and square sizes of 0.5 and 10001, a columns count
  // of 0 or 257, and zero widths or sizes are all refused.
  const std::string grids = kPrefix + "invalid visual layout grid";
  run_cases({
      {"padding negative", [](auto& d) { layout(d).padding.left = -1; }, container},
      {"padding above limit", [](auto& d) { layout(d).padding.top = 1000000.5; }, container},
      {"padding at limit", [](auto& d) { layout(d).padding.bottom = 1000000; }, ""},
      {"item spacing negative", [](auto& d) { layout(d).item_spacing = -1000000; }, ""},
      {"item spacing too negative", [](auto& d) { layout(d).item_spacing = -1000001; }, container},
      {"item spacing nan", [](auto& d) { layout(d).item_spacing = kNaN; }, container},
      {"cross spacing negative", [](auto& d) { layout(d).cross_spacing = -1; }, container},
      {"grid without columns", [](auto& d) { grid(d).columns.clear(); }, container},
      {"grid 129 columns", [](auto& d) { grid(d).columns.assign(129, grid_track::Auto{}); }, container},
      {"grid 128 columns, 128 rows",
       [](auto& d) {
         // 128 columns and 128 rows together pass, while 129 on either axis fails, so each axis is
         // capped at 128 on its own.
         grid(d).columns.assign(128, grid_track::Auto{});
         grid(d).rows.assign(128, grid_track::Auto{});
       },
       ""},
      {"grid 129 rows", [](auto& d) { grid(d).rows.assign(129, grid_track::Auto{}); }, container},
      {"grid gap negative", [](auto& d) { grid(d).row_gap = -1; }, container},
      {"grid gap inf", [](auto& d) { grid(d).column_gap = kInf; }, container},
      {"fixed track negative", [](auto& d) { grid(d).columns = {grid_track::Fixed{-1}}; }, container},
      {"fixed track 0", [](auto& d) { grid(d).columns = {grid_track::Fixed{0}}; }, ""},
      {"flex track 0", [](auto& d) { grid(d).rows = {grid_track::Flex{0}}; }, container},
      {"flex track 10001", [](auto& d) { grid(d).rows = {grid_track::Flex{10001}}; }, container},
      {"auto rows flex 0", [](auto& d) { grid(d).auto_rows = grid_track::Flex{0}; }, container},
      {"grid checked whatever the mode",
       [](auto& d) {
         // Turning layout off doesn't skip the grid check: an empty column list is still refused.
         layout(d).mode = LayoutMode::None;
         grid(d).columns.clear();
       },
       container},

      {"authored width negative", [](auto& d) { child(d).authored_width = -1; }, child_msg},
      {"max height nan", [](auto& d) { child(d).max_height = kNaN; }, child_msg},
      {"min above max", [](auto& d) { child(d).min_width = 30; }, child_msg},
      {"min equals max", [](auto& d) { child(d).min_width = 20; }, ""},
      {"height min above max",
       [](auto& d) {
         // Height bounds are compared the same way as width bounds: a minimum of 5 above a maximum
         // of 4 fails.
         child(d).min_height = 5;
         child(d).max_height = 4;
       },
       child_msg},
      {"aspect ratio 0", [](auto& d) { child(d).aspect_ratio = 0.0; }, child_msg},
      {"aspect ratio 10000", [](auto& d) { child(d).aspect_ratio = 10000.0; }, ""},
      {"fill weight 0", [](auto& d) { child(d).fill_weight = 0; }, child_msg},
      {"fill weight 10001", [](auto& d) { child(d).fill_weight = 10001; }, child_msg},
      {"span 0", [](auto& d) { child(d).grid_placement->col_span = 0; }, child_msg},
      {"span 129", [](auto& d) { child(d).grid_placement->row_span = 129; }, child_msg},
      {"start 0", [](auto& d) { child(d).grid_placement->row_start = 0; }, child_msg},
      {"start 128, span 128",
       [](auto& d) {
         // Start and span of 128 on both axes pass, while a start of 0 or a span of 0 or 129
         // fails, so starts count from 1.
         child(d).grid_placement = GridPlacement{128, 128, 128, 128};
       },
       ""},

      {"reference parent width negative", [](auto& d) { reference(d).parent_w = -1; }, constraints},
      {"reference height negative", [](auto& d) { reference(d).h = -1; }, constraints},
      {"reference x beyond a million", [](auto& d) { reference(d).x = -1000001; }, constraints},
      {"reference y nan", [](auto& d) { reference(d).y = kNaN; }, constraints},

      {"33 grids", [](auto& d) { node(d, kFrame).layout_grids.resize(33); }, grids},
      {"32 grids", [](auto& d) { node(d, kFrame).layout_grids.resize(32); }, ""},
      {"grid opacity 1.5", [](auto& d) { vgrid(d).opacity = 1.5f; }, grids},
      {"square size 0.5", [](auto& d) { vgrid(d).kind = visual_grid_kind::Square{0.5}; }, grids},
      {"square size 10001", [](auto& d) { vgrid(d).kind = visual_grid_kind::Square{10001}; }, grids},
      {"columns count 0", [](auto& d) { columns(d).count = 0; }, grids},
      {"columns count 257", [](auto& d) { columns(d).count = 257; }, grids},
      {"columns count 256", [](auto& d) { columns(d).count = 256; }, ""},
      {"columns width 0", [](auto& d) { columns(d).width = 0.0; }, grids},
      {"rows gutter negative", [](auto& d) { rows(d).gutter = -1; }, grids},
      {"rows height 4", [](auto& d) { rows(d).height = 4.0; }, ""},
      {"bands margin nan", [](auto& d) { bands(d).end_margin = kNaN; }, grids},
      {"bands size 0", [](auto& d) { bands(d).size = 0.0; }, grids},
  });
}

TEST(ValidateDocument, Hierarchy) {
  // A chain of 256 groups is accepted and one of 257 refused; a node with no parent gets this
  // message too, not the missing-parent one.
  const std::string bad = kPrefix + "hierarchy depth limit exceeded or cycle detected";
  // A parent is found only among the same page's root and the nodes listed earlier on that page. A
  // later node, the node itself, a node on another page or another page's root are all reported
  // missing.
  const auto missing = [](std::uint64_t id) { return kPrefix + "missing parent reference " + std::to_string(id); };
  run_cases({
      {"depth 256", [](auto& d) { add_chain(d, 256); }, ""},
      {"depth 257", [](auto& d) { add_chain(d, 257); }, bad},
      {"unknown parent", [](auto& d) { node(d, kEllipse).parent_stable_id = 4242; }, missing(4242)},
      {"no parent", [](auto& d) { node(d, kEllipse).parent_stable_id = OptId{}; }, bad},
      {"own parent", [](auto& d) { node(d, kEllipse).parent_stable_id = kEllipse; }, missing(kEllipse)},
      {"parent listed later", [](auto& d) { node(d, kRect).parent_stable_id = kEllipse; }, missing(kEllipse)},
      {"parent on another page",
       [](auto& d) { d.pages[1].nodes.push_back(make_node(777, kFrame, node_kind::Group{})); }, missing(kFrame)},
      {"root of another page", [](auto& d) { node(d, kEllipse).parent_stable_id = kRoot2; }, missing(kRoot2)},
  });
}

// validate_node and the per-kind functions return bare messages; only validate_document adds the
// prefix.
TEST(ValidateNode, MessagesHaveNoPrefix) {
  DocumentSnapshot doc = make_document();
  EXPECT_EQ(validate_node(node(doc, kStar)), std::nullopt);
  star(doc).points = 1;
  EXPECT_EQ(validate_node(node(doc, kStar)), "invalid star parameters");
  EXPECT_EQ(validate_text_data(text(doc)), std::nullopt);
  text(doc).runs[0].end = 2;
  EXPECT_EQ(validate_text_data(text(doc)), "style run not on UTF-8 char boundary");
  EXPECT_EQ(validate_vector_data(vec(doc)), std::nullopt);
  vec(doc).segments[0].end = 99;
  EXPECT_EQ(validate_vector_data(vec(doc)), "invalid vector geometry or topology");
  // Returns false for the same broken segment that validate_vector_data reports.
  EXPECT_FALSE(is_valid_vector_data(vec(doc)));
}

// Every default-constructed record passes its check, so a default record can serve as a valid
// starting point.
TEST(ValidateNode, DefaultRecordsAreValid) {
  EXPECT_TRUE(is_valid_stroke_style(StrokeStyle{}));
  EXPECT_TRUE(is_valid_layout_config(LayoutContainerConfig{}));
  EXPECT_TRUE(is_valid_grid_layout(GridLayoutConfig{}));
  EXPECT_TRUE(is_valid_child_layout(ChildLayoutConfig{}));
  EXPECT_TRUE(is_valid_constraints(NodeConstraints{}));
  EXPECT_TRUE(is_valid_visual_grid(VisualLayoutGrid{}));
  // Each non-default visual grid kind is checked with its own defaults, and a failure reports the
  // variant index.
  for (VisualGridKind kind : {VisualGridKind{visual_grid_kind::Columns{}}, VisualGridKind{visual_grid_kind::Rows{}},
                              VisualGridKind{visual_grid_kind::Bands{}}}) {
    VisualLayoutGrid grid;
    grid.kind = kind;
    EXPECT_TRUE(is_valid_visual_grid(grid)) << kind.index();
  }
  EXPECT_TRUE(is_valid_line_data(LineData{}));
  EXPECT_TRUE(is_valid_polygon_parameters(PolygonData{}));
  EXPECT_TRUE(is_valid_star_parameters(StarData{}));
  EXPECT_EQ(validate_text_data(TextData{}), std::nullopt);
  EXPECT_EQ(validate_vector_data(VectorData{}), std::nullopt);
}

// Stroke limits shown: opacity 0..1, width 0..10000, miter limit 1..100, any finite dash offset,
// and up to 32 dash entries each between 0 and 10000.
TEST(StrokeStyleValidity, Limits) {
  struct Row {
    const char* what;
    std::function<void(StrokeStyle&)> mutate;
    bool valid;
  };
  const Row rows[] = {
      {"opacity 0", [](auto& s) { s.opacity = 0; }, true},
      {"opacity below 0", [](auto& s) { s.opacity = -0.01f; }, false},
      {"opacity above 1", [](auto& s) { s.opacity = 1.01f; }, false},
      {"opacity nan", [](auto& s) { s.opacity = kNaNf; }, false},
      {"width 0", [](auto& s) { s.width = 0; }, true},
      {"width 10000", [](auto& s) { s.width = 10000; }, true},
      {"width 10001", [](auto& s) { s.width = 10001; }, false},
      {"width negative", [](auto& s) { s.width = -1; }, false},
      {"width inf", [](auto& s) { s.width = static_cast<float>(kInf); }, false},
      {"miter 1", [](auto& s) { s.miter_limit = 1; }, true},
      {"miter 100", [](auto& s) { s.miter_limit = 100; }, true},
      {"miter 0.99", [](auto& s) { s.miter_limit = 0.99f; }, false},
      {"miter nan", [](auto& s) { s.miter_limit = kNaNf; }, false},
      {"dash offset negative", [](auto& s) { s.dash_offset = -50; }, true},
      {"dash offset inf", [](auto& s) { s.dash_offset = static_cast<float>(-kInf); }, false},
      {"dash 8 4",
       [](auto& s) {
         s.dash_pattern = {8, 4};
       },
       true},
      {"dash 32 entries", [](auto& s) { s.dash_pattern.assign(32, 1.0f); }, true},
      {"dash 33 entries", [](auto& s) { s.dash_pattern.assign(33, 1.0f); }, false},
      {"dash entry negative",
       [](auto& s) {
         s.dash_pattern = {4, -1};
       },
       false},
      {"dash entry 10001", [](auto& s) { s.dash_pattern = {10001}; }, false},
      {"dash entry nan",
       [](auto& s) {
         s.dash_pattern = {kNaNf, 1};
       },
       false},
      {"dash all zero",
       [](auto& s) {
         // Each entry on its own is in range, yet a pattern summing to zero is refused.
         s.dash_pattern = {0, 0};
       },
       false},
      {"dash sum 0.00005", [](auto& s) { s.dash_pattern = {0.00005f}; }, false},
      {"dash sum 0.001",
       [](auto& s) {
         // Two entries of 0.0005 sum to 0.001 and pass, while a total of 0.00005 fails, so a
         // pattern's total has a lower bound somewhere between.
         s.dash_pattern = {0.0005f, 0.0005f};
       },
       true},
  };
  for (const auto& row : rows) {
    StrokeStyle s;
    row.mutate(s);
    EXPECT_EQ(is_valid_stroke_style(s), row.valid) << row.what;
  }
}

TEST(Utf8Boundary, ContinuationBytesAreNotBoundaries) {
  const std::string s =
      "a\xE2\x82\xAC"
      "b";  // a, euro sign (3 bytes), b
  // One flag per index from 0 to 5: offsets 2 and 3 are continuation bytes of the euro sign, while
  // 5, the string's size, counts as a boundary.
  const bool expected[] = {true, true, false, false, true, true};
  for (std::uint32_t i = 0; i <= s.size(); ++i) EXPECT_EQ(is_utf8_char_boundary(s, i), expected[i]) << i;
  // Index 6 is past the end and is not a boundary.
  EXPECT_FALSE(is_utf8_char_boundary(s, 6));
}

}  // namespace
}  // namespace tavro
