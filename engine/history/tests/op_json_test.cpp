// The JSON form of operation batches: every operation survives a round trip
// with its nested records intact, ids and floats are exact, the text has the
// agreed shape, and malformed batches are refused with a precise message.
#include "tavro/history/op_json.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "tavro/core/errors.h"
#include "tavro/history/json_codec.h"

namespace tavro {
namespace {

// All 128 bits are set, the largest id. It checks that ids are written and read exactly above 64
// bits, and it is used as a map key and a map value.
constexpr Id128 kMaxId = ~Id128{0};
// Fixed non-zero values go in both arguments of `make_id128`, so an encoder that dropped either
// part would produce a different id.
const Id128 kPage = make_id128(0x66E9F142F5C27422, 0x356AC4A616BA80B8);
const Id128 kNode = make_id128(0x05BC18BF05C1D893, 0x5EABDEE9C197E0CC);

// ---------------------------------------------------------------------------
// Sample records with non-default values in every corner

StrokeStyle sample_stroke() {
  // This stroke is reused as a node's stroke and nested inside vector, star and line payloads. One
  // encoding fault in StrokeStyle therefore shows up in several operations.
  StrokeStyle s;
  s.enabled = false;
  s.color = {0.1f, 0.2f, 0.3f, 0.4f};
  s.opacity = 0.75f;
  s.width = 2.5f;
  s.align = StrokeAlign::Outside;
  s.cap = StrokeCap::Round;
  s.join = StrokeJoin::Bevel;
  s.miter_limit = 10.0f;
  s.dash_pattern = {4.0f, 2.0f, 0.5f};
  s.dash_offset = 1.25f;
  return s;
}

// A diamond gradient with a width handle and two stops. It is shared by a fill and a stroke in the
// sample appearance and, through that, by a paint style.
GradientData sample_gradient() {
  GradientData g;
  g.kind = GradientKind::Diamond;
  g.start = {0.1f, 0.2f};
  g.end = {0.9f, 0.8f};
  g.width_handle = {0.3f, 0.7f};
  g.stops = {{0.0f, {1, 0, 0, 1}}, {0.33f, {0, 1, 0, 0.5f}}};
  return g;
}

// Three fills, one per fill kind, two strokes, one per paint kind, and four effects, one per
// effect kind listed. The image fill's `asset_id` is the largest 64-bit value, and its negative
// offset and adjustments check signs.
NodeAppearance sample_appearance() {
  NodeAppearance a;
  FillPaint solid;
  solid.kind = fill_kind::Solid{{0.5f, 0.25f, 0.125f, 1}};
  FillPaint gradient;
  gradient.visible = false;
  gradient.opacity = 0.3f;
  gradient.blend_mode = BlendMode::ColorBurn;
  gradient.kind = fill_kind::Gradient{sample_gradient()};
  ImageFillData image;
  image.asset_id = std::numeric_limits<std::uint64_t>::max();
  image.mode = ImageScaleMode::Tile;
  image.scale = 0.5f;
  image.offset_x = -3;
  image.rotation_deg = 90;
  image.crop_rect = {0.1f, 0.2f, 0.8f, 0.9f};
  image.adjustments = {0.1f, -0.2f, 0.3f, -0.4f};
  FillPaint image_fill;
  image_fill.kind = fill_kind::Image{image};
  a.fills = {solid, gradient, image_fill};
  StrokeEntry solid_stroke;
  solid_stroke.dash_pattern = {1, 2};
  solid_stroke.paint = stroke_paint::Solid{{0, 0, 1, 1}};
  StrokeEntry gradient_stroke;
  gradient_stroke.align = StrokeAlign::Inside;
  gradient_stroke.paint = stroke_paint::Gradient{sample_gradient()};
  a.strokes = {solid_stroke, gradient_stroke};
  // The InnerShadow entry is hidden and left at its defaults, so a record with default fields
  // still has to round-trip inside a list.
  a.effects = {{true, effect_kind::DropShadow{{0, 0, 0, 0.5f}, 1, 2, 3, 4}},
               {false, effect_kind::InnerShadow{}},
               {true, effect_kind::LayerBlur{7}},
               {true, effect_kind::BackgroundBlur{12.5f}}};
  a.blend_mode = BlendMode::Multiply;
  a.is_isolated = true;
  return a;
}

// A grid container whose column tracks mix the three track kinds (fixed, flex, auto), with
// `auto_rows` set as well.
LayoutContainerConfig sample_layout() {
  LayoutContainerConfig l;
  l.mode = LayoutMode::Grid;
  l.wrap = LayoutWrap::Wrap;
  l.main_align = MainAxisAlign::End;
  l.cross_align = CrossAxisAlign::Baseline;
  l.distribution = Distribution::SpaceEvenly;
  l.padding = {1, 2, 3, 4};
  l.item_spacing = 5.5;
  l.include_stroke_in_layout = true;
  GridLayoutConfig grid;
  grid.columns = {grid_track::Fixed{120}, grid_track::Flex{2}, grid_track::Auto{}};
  grid.rows = {grid_track::Auto{}};
  grid.row_gap = 4;
  grid.flow = GridFlow::ColumnMajor;
  grid.auto_rows = grid_track::Fixed{48};
  l.grid = grid;
  return l;
}

// `grid_placement` holds a `std::nullopt` in its second position, which checks that an absent
// value inside a record encodes and decodes in place. `max_height` is large, to test magnitude.
ChildLayoutConfig sample_child_layout() {
  ChildLayoutConfig c;
  c.sizing_x = SizingMode::Fill;
  c.sizing_y = SizingMode::Hug;
  c.authored_width = 320.0;
  c.max_height = 1e6;
  c.aspect_ratio = 1.5;
  c.fill_weight = 2;
  c.participation = LayoutParticipation::Absolute;
  c.align_override = AlignOverride::Stretch;
  c.grid_placement = GridPlacement{std::uint16_t{2}, std::nullopt, 3, 1};
  return c;
}

NodeConstraints sample_constraints() {
  return {HorizontalConstraint::LeftAndRight, VerticalConstraint::Scale, ConstraintReference{800, 600, 10, 20, 30, 40}};
}

// One grid per visual grid kind. The Columns entry has a size of 80 while the Rows entry has none,
// so both forms of the optional size appear.
std::vector<VisualLayoutGrid> sample_grids() {
  VisualGridBands bands;
  bands.axis = GridAxis::Rows;
  bands.count = 12;
  bands.size = 64.0;
  bands.align = VisualGridAlign::Center;
  return {{true, {1, 0, 0, 1}, 0.1f, visual_grid_kind::Square{8}},
          {false, {0, 1, 0, 1}, 0.2f, visual_grid_kind::Columns{6, 16, 24, 80.0, VisualGridAlign::Start}},
          {true, {0, 0, 1, 1}, 0.3f, visual_grid_kind::Rows{4, 8, 0, std::nullopt, VisualGridAlign::End}},
          {true, {0, 0, 0, 1}, 0.4f, visual_grid_kind::Bands{bands}}};
}

// The bindings mix targets that carry a field (FillColor, ShadowColor) with targets that carry
// none (Width, Visible). These are the two variant encodings pinned by the golden texts. The first
// variable id is the largest id.
std::vector<VariableBinding> sample_bindings() {
  return {{variable_binding_target::FillColor{2}, kMaxId},
          {variable_binding_target::Width{}, 77},
          {variable_binding_target::ShadowColor{1}, 78},
          {variable_binding_target::Visible{}, 79}};
}

// The run's font has a version string and variation axes, one with a fractional value. Letter
// spacing is a negative percentage, and features map tags to numbers.
TextStyleRun sample_run(std::uint32_t start, std::uint32_t end) {
  TextStyleRun r;
  r.start = start;
  r.end = end;
  r.font = {"Noto Sans",
            FontStyle::Italic,
            650,
            FontSource::GoogleFonts,
            std::string("2.013"),
            {{"wght", 650.5f}, {"opsz", 14}}};
  r.font_size = 13.5f;
  r.letter_spacing = letter_spacing::Percent{-2.5f};
  r.color = {0.2f, 0.4f, 0.6f, 0.8f};
  r.underline = true;
  r.features = {{"liga", 0}, {"ss01", 1}};
  return r;
}

// The text's two runs and two paragraphs differ in line height: the first uses pixels, the second
// is auto. `default_style` switches letter spacing to pixels, so both letter-spacing alternatives
// appear.
TextData sample_text() {
  TextData t;
  // The content contains quotes, a newline, a tab and non-ASCII bytes. This checks both the
  // escaping on output and the UTF-8 check on input.
  t.content = "H\xC3\xA9llo \"w\xC3\xB6rld\"\n\t\xE2\x9C\x93 \xF0\x9F\x98\x80";
  // The second run starts where the first ends, at 6. The runs are generated with identical
  // styling.
  t.runs = {sample_run(0, 6), sample_run(6, 12)};
  ParagraphStyle p;
  p.end = 12;
  p.align = TextAlign::Justified;
  p.line_height = line_height::Pixels{20};
  p.paragraph_spacing = 6;
  p.direction = TextDirection::Rtl;
  ParagraphStyle q = p;
  q.line_height = line_height::Auto{};
  t.paragraphs = {p, q};
  t.sizing_mode = TextSizingMode::FixedSize;
  t.vertical_align = TextVerticalAlign::Bottom;
  t.default_style = sample_run(0, 0);
  t.default_style.letter_spacing = letter_spacing::Pixels{0.5f};
  return t;
}

// Vertex ids 0 to 2 and segment ids 0 to 1 are taken, so the next ids are 3 and 2. The region
// holds nested lists two levels deep, and each handle type appears once.
VectorData sample_vector() {
  VectorData v;
  v.next_vertex_id = 3;
  v.next_segment_id = 2;
  v.vertices = {
      {0, 0, 0, HandleType::Corner, 0}, {1, 100.5, 0, HandleType::Smooth, 4}, {2, 50, 80, HandleType::Asymmetric, 0}};
  v.segments = {{0, 0, 1, {10, 0}, {-10, 0}}, {1, 1, 2, {0, 0}, {0.125, -3}}};
  v.regions = {{FillRule::EvenOdd, {{0, 1}, {1}}}};
  v.fill = SolidFill{{1, 1, 0, 1}};
  v.fill_rule = FillRule::EvenOdd;
  v.stroke = sample_stroke();
  // Only the top bit of a 64-bit value is set. This is beyond a signed 64-bit integer and beyond
  // what a double holds exactly, so it checks the unsigned path.
  v.geometry_revision = std::uint64_t{1} << 63;
  return v;
}

// Eight overrides share one target, each with a different value alternative. Only the FillColor
// one carries an optional id. Property values are keyed by small ids and by the largest id.
InstanceData sample_instance() {
  InstanceData d;
  d.component_id = make_id128(1, 2);
  d.variant_id = make_id128(3, 4);
  OverrideTarget target{{11, 12}, 13, OptId{14}};
  d.overrides = {{target, OverrideProperty::Name, override_value::String{"Renamed"}, OptId{}},
                 {target, OverrideProperty::Visible, override_value::Bool{true}, OptId{}},
                 {target, OverrideProperty::Opacity, override_value::Float{0.25}, OptId{}},
                 {target, OverrideProperty::FillColor, override_value::Color{{1, 0, 1, 1}}, OptId{99}},
                 {target, OverrideProperty::InstanceSwap, override_value::StableId{kMaxId}, OptId{}},
                 {target, OverrideProperty::Padding, override_value::Padding{{1, 2, 3, 4}}, OptId{}},
                 {target, OverrideProperty::FontWeight, override_value::FontWeight{700}, OptId{}},
                 {target, OverrideProperty::LayoutMode, override_value::LayoutMode{LayoutMode::Vertical}, OptId{}}};
  d.property_values = {{21, component_property_value::Text{"Label"}},
                       {22, component_property_value::Bool{false}},
                       {23, component_property_value::InstanceSwap{make_id128(9, 9)}},
                       {24, component_property_value::Number{-12.5}},
                       {kMaxId, component_property_value::Color{{0, 0.5f, 1, 1}}}};
  d.override_revision = 42;
  d.retained_fallback_name = "Button";
  // A fixed two-element array. The refusal test checks that a one-element array is rejected at
  // this field.
  d.retained_fallback_size = std::array<double, 2>{120, 40};
  return d;
}

// Five properties, one per property kind used here. Their targets include one that names a nested
// path ending in the largest id. `published_version` is set and `external_library_id` is empty;
// `component2` in `sample_ops` flips both.
ComponentDef sample_component() {
  ComponentDef c;
  c.id = make_id128(1, 2);
  c.name = "Button";
  c.description = "Primary button";
  c.source_page = kPage;
  c.source_node = kNode;
  c.revision = 5;
  c.component_set_id = make_id128(7, 7);
  c.variant_values = {{31, "Primary"}, {32, "Large"}};
  c.properties = {
      {41, "Label", component_property_kind::Text{"OK"}, {component_property_target::TextContent{kNode}}},
      {42, "Show icon", component_property_kind::Boolean{false}, {component_property_target::Visible{kNode}}},
      {43,
       "Icon",
       component_property_kind::InstanceSwap{51, {52, 53}},
       {component_property_target::InstanceSwap{kNode}}},
      {44,
       "Radius",
       component_property_kind::Number{4},
       {component_property_target::NumberProperty{kNode, OverrideProperty::CornerRadius}}},
      {45,
       "Tint",
       component_property_kind::Color{{1, 0, 0, 1}},
       {component_property_target::FillColor{kNode, 1}, component_property_target::ExposedNested{{kNode, kMaxId}, 46}}},
  };
  // The largest id appears once as a value and once as a key of the slot map.
  c.slot_map = {{61, kNode}, {kMaxId, 62}};
  c.external_library_id = OptId{};
  c.published_version = std::uint64_t{3};
  return c;
}

// Its id, 7/7, matches the `component_set_id` of `sample_component`. The members mix a 128-bit id
// with the small id 8.
ComponentSetDef sample_component_set() {
  ComponentSetDef s;
  s.id = make_id128(7, 7);
  s.name = "Buttons";
  s.source_page = kPage;
  s.source_node = kNode;
  s.variant_properties = {{31, "Kind", {"Primary", "Secondary"}, "Primary"}, {32, "Size", {"Large"}, "Large"}};
  s.member_components = {make_id128(1, 2), 8};
  s.default_variant = make_id128(1, 2);
  return s;
}

// Two modes, 101 and 102, with 101 as the default, and two variable ids, 201 and 202, which match
// `sample_variable` and its alias.
VariableCollectionDef sample_collection() {
  return {make_id128(5, 0), "Theme", {{101, "Light"}, {102, "Dark"}}, 101, {201, 202}};
}

VariableDef sample_variable() {
  VariableDef v;
  v.id = 201;
  v.name = "color/primary";
  v.description = "Brand";
  v.var_type = VariableType::Color;
  v.collection_id = make_id128(5, 0);
  // One value per variable value alternative. Mode 102 holds an alias to variable 202, and modes
  // 103 to 105 fall outside the collection's two modes.
  v.values_by_mode = {{101, variable_value::Color{{0, 0.4f, 1, 1}}},
                      {102, variable_value::Alias{202}},
                      {103, variable_value::Number{8}},
                      {104, variable_value::String{"x"}},
                      {105, variable_value::Boolean{true}}};
  v.scopes = 0x80000001u;
  v.code_syntax = "--color-primary";
  v.revision = 9;
  return v;
}

// `which` picks the style kind: 0 gives paint, 1 typography, 2 effect, and any other value a
// layout grid. The id is 300 + `which`, so `sample_style(1)` has id 301, the id given to
// UnregisterStyle in `sample_ops`.
StyleDef sample_style(int which) {
  StyleDef s;
  s.id = 300 + static_cast<Id128>(which);
  s.name = "Style " + std::to_string(which);
  s.revision = 2;
  switch (which) {
    case 0: s.kind = style_kind::Paint{sample_appearance().fills, sample_bindings()}; break;
    case 1: {
      style_kind::Typography t;
      t.font_family = "Inter Display";
      t.font_weight = 600;
      t.line_height = line_height::Percent{120};
      t.letter_spacing = letter_spacing::Pixels{-0.25f};
      t.strikethrough = true;
      t.font_size_var = OptId{203};
      s.kind = t;
      break;
    }
    case 2: s.kind = style_kind::Effect{sample_appearance().effects}; break;
    default: s.kind = style_kind::LayoutGrid{sample_grids()}; break;
  }
  return s;
}

// Every optional record of a node is filled, and most scalar fields differ from their defaults.
// The name contains a quote and a non-ASCII byte sequence.
NodeSnapshotData sample_node(StableId id, StableId parent, NodeKind kind) {
  NodeSnapshotData n;
  n.stable_id = id;
  n.parent_stable_id = parent;
  n.component_id = make_id128(1, 2);
  n.index = 3;
  n.opacity = 0.5f;
  n.kind = std::move(kind);
  n.name = "Layer \xE2\x80\x94 \"quoted\"";
  n.transform = {10.5, -3.25, 0.7853981633974483, 2, -1};
  n.width = 123.456;
  n.height = 0.1;
  n.visible = false;
  n.locked = true;
  n.is_mask = true;
  n.mask_kind = MaskKind::Vector;
  n.corner_radii = {1, 2, 3, 4};
  n.stroke = sample_stroke();
  n.appearance = sample_appearance();
  n.layout = sample_layout();
  n.child_layout = sample_child_layout();
  n.constraints = sample_constraints();
  n.layout_grids = sample_grids();
  n.variable_bindings = sample_bindings();
  n.mode_assignments = ModeAssignments{{make_id128(5, 0), 102}};
  // The second reference is left empty between set ones, so an absent optional between present
  // ones must keep its position.
  n.style_refs = NodeStyleRefs{300, OptId{}, 302, 303};
  return n;
}

// One node of every kind; the plain ones carry no optional records.
SubtreeBackup sample_subtree() {
  PolygonData polygon;
  polygon.sides = 7;
  polygon.fill = SolidFill{{0, 1, 1, 1}};
  StarData star;
  star.points = 9;
  star.stroke = sample_stroke();
  BooleanOpData boolean;
  boolean.operation = BooleanOperation::Exclude;
  boolean.fill_rule = FillRule::EvenOdd;
  LineData line;
  line.dx = -40;
  line.dy = 30;
  line.stroke = sample_stroke();
  line.end_arrow = ArrowHead::Triangle;
  SubtreeBackup b;
  // The first node is the fully filled frame at `kNode`, with parent 0.
  b.nodes.push_back(sample_node(kNode, 0, node_kind::Frame{SolidFill{{1, 1, 1, 1}}, false}));
  const std::vector<NodeKind> kinds = {
      node_kind::Root{},
      node_kind::Rectangle{{{1, 0, 0, 1}}, 6},
      node_kind::Ellipse{},
      node_kind::Group{},
      node_kind::Frame{},
      node_kind::Text{sample_text()},
      node_kind::Vector{sample_vector()},
      node_kind::Line{line},
      node_kind::Polygon{polygon},
      node_kind::Star{star},
      node_kind::BooleanOp{boolean},
      node_kind::Instance{sample_instance()},
  };
  // Plain nodes take consecutive ids after `kNode` and are all children of `kNode`. Their index is
  // left at its default.
  Id128 next = kNode + 1;
  for (const NodeKind& k : kinds) {
    NodeSnapshotData plain;
    plain.stable_id = next++;
    plain.parent_stable_id = kNode;
    plain.kind = k;
    b.nodes.push_back(plain);
  }
  return b;
}

PageBackup sample_page() {
  PageBackup p;
  p.page_id = kPage;
  p.name = "Page \xC3\xA9";
  p.visible = false;
  p.index = 2;
  p.root_stable_id = make_id128(0, 1);
  p.nodes = sample_subtree().nodes;
  return p;
}

// One sample of every operation, in variant order.
std::vector<DeltaOp> sample_ops() {
  // `t2` mixes a tiny value, a negative angle close to pi and scales far from 1, to test float
  // text at both ends.
  const Transform2D t1{1, 2, 0.5, 1, 1};
  const Transform2D t2{-7.75, 1e-9, -3.141592653589793, 0.001, 1000};
  TextData text2 = sample_text();
  text2.content = "Bye";
  VectorData vector2 = sample_vector();
  // Each second value clears optionals that the first value sets, so the operation carries both
  // the present and the absent form of each optional.
  vector2.stroke.reset();
  vector2.fill.reset();
  InstanceData instance2 = sample_instance();
  instance2.variant_id = OptId{};
  instance2.retained_fallback_size.reset();
  ComponentDef component2 = sample_component();
  component2.published_version.reset();
  component2.external_library_id = make_id128(0xFFFF, 0);
  ComponentSetDef set2 = sample_component_set();
  set2.default_variant = OptId{};
  VariableCollectionDef collection2 = sample_collection();
  collection2.name = "Theme 2";
  VariableDef variable2 = sample_variable();
  variable2.code_syntax.reset();

  std::vector<DeltaOp> ops;
  ops.push_back(op::CreateSubtree{kPage, sample_subtree()});
  ops.push_back(op::DeleteSubtree{kPage, sample_subtree()});
  ops.push_back(op::SetTransform{kPage, kNode, t1, t2});
  ops.push_back(op::SetGeometry{kPage, kNode, 100, 50.5, 0.1, 1e300});
  // The new name contains a backslash, a quote and a control byte, all of which the encoder must
  // escape.
  ops.push_back(op::SetName{kPage, kNode, "old \xE2\x9C\x93", "new \\ \"x\"\x01"});
  ops.push_back(op::SetVisible{kPage, kNode, true, false});
  ops.push_back(op::SetLocked{kPage, kNode, false, true});
  ops.push_back(op::SetOpacity{kPage, kNode, 1.0f, 0.1f});
  ops.push_back(op::SetFillColor{kPage, kNode, std::nullopt, Color{0.1f, 0.2f, 0.3f, 1}});
  ops.push_back(op::SetFrameClip{kPage, kNode, true, false});
  // The parent ids include the largest id, and the indices range from 4 to 0.
  ops.push_back(op::Reparent{kPage, kNode, make_id128(1, 1), 4, kMaxId, 0, t1, t2});
  // The new index is the largest 32-bit value. The refusal test shows that one more is out of
  // range.
  ops.push_back(op::Reorder{kPage, kNode, 0, 4294967295u});
  ops.push_back(op::CreatePage{sample_page()});
  ops.push_back(op::DeletePage{sample_page()});
  ops.push_back(op::RenamePage{kPage, "Page 1", "Cover"});
  ops.push_back(op::ReorderPage{kPage, 3, 0});
  ops.push_back(op::AddGuide{kPage, CustomGuide{make_id128(2, 2), GuideAxis::Vertical, -12.5}});
  ops.push_back(op::MoveGuide{kPage, make_id128(2, 2), -12.5, 400});
  ops.push_back(op::RemoveGuide{kPage, CustomGuide{make_id128(2, 2), GuideAxis::Horizontal, 0.25}});
  ops.push_back(op::SetTextData{kPage, kNode, sample_text(), text2});
  ops.push_back(op::SetVectorData{kPage, kNode, sample_vector(), vector2});
  ops.push_back(op::SetStroke{kPage, kNode, Box<StrokeStyle>{}, sample_stroke()});
  ops.push_back(op::SetCornerRadii{kPage, kNode, CornerRadii{}, CornerRadii{1, 2.5f, 0, 8}});
  // The node kind changes from a rectangle to a text node, so the old and new values encode
  // different variant alternatives.
  ops.push_back(op::SetNodeKind{kPage, kNode, node_kind::Rectangle{{{1, 0, 0, 1}}, 4}, node_kind::Text{sample_text()}});
  ops.push_back(op::SetAppearance{kPage, kNode, sample_appearance(), Box<NodeAppearance>{}});
  ops.push_back(op::SetMask{kPage, kNode, false, MaskKind::Alpha, true, MaskKind::Vector});
  ops.push_back(op::SetLayout{kPage, kNode, Box<LayoutContainerConfig>{}, sample_layout()});
  ops.push_back(op::SetChildLayout{kPage, kNode, sample_child_layout(), ChildLayoutConfig{}});
  ops.push_back(op::SetConstraints{kPage, kNode, NodeConstraints{}, sample_constraints()});
  ops.push_back(op::SetLayoutGrids{kPage, kNode, {}, sample_grids()});
  ops.push_back(op::SetNodeComponentMeta{kPage, kNode, OptId{}, make_id128(7, 7), make_id128(1, 2), OptId{}});
  ops.push_back(op::RegisterComponent{sample_component()});
  ops.push_back(op::UnregisterComponent{make_id128(1, 2), sample_component()});
  ops.push_back(op::UpdateComponentDef{make_id128(1, 2), sample_component(), component2});
  ops.push_back(op::RegisterComponentSet{sample_component_set()});
  ops.push_back(op::UnregisterComponentSet{make_id128(7, 7), sample_component_set()});
  ops.push_back(op::UpdateComponentSetDef{make_id128(7, 7), sample_component_set(), set2});
  ops.push_back(op::SetInstanceData{kPage, kNode, sample_instance(), instance2});
  ops.push_back(op::RegisterVariableCollection{sample_collection()});
  ops.push_back(op::UnregisterVariableCollection{make_id128(5, 0), sample_collection()});
  ops.push_back(op::UpdateVariableCollection{make_id128(5, 0), sample_collection(), collection2});
  ops.push_back(op::RegisterVariable{sample_variable()});
  ops.push_back(op::UnregisterVariable{201, sample_variable()});
  ops.push_back(op::UpdateVariable{201, sample_variable(), variable2});
  ops.push_back(op::SetNodeVariableBindings{kPage, kNode, sample_bindings(), {}});
  ops.push_back(op::SetNodeModeAssignments{kPage, kNode, Box<ModeAssignments>{}, ModeAssignments{{kMaxId, 1}, {2, 3}}});
  ops.push_back(op::SetPageModeAssignments{kPage, ModeAssignments{{make_id128(5, 0), 101}}, ModeAssignments{}});
  ops.push_back(op::SetDocumentModeAssignments{ModeAssignments{}, ModeAssignments{{make_id128(5, 0), 102}}});
  ops.push_back(op::RegisterStyle{sample_style(0)});
  ops.push_back(op::UnregisterStyle{301, sample_style(1)});
  // The old and new styles have different ids (302 and 303) and different kinds. This only has to
  // survive encoding, not to make sense when applied.
  ops.push_back(op::UpdateStyle{302, sample_style(2), sample_style(3)});
  ops.push_back(op::SetNodeStyleRefs{kPage, kNode, NodeStyleRefs{1, 2, 3, 4}, Box<NodeStyleRefs>{}});
  return ops;
}

// Returns the message of the EngineError thrown while parsing and checks that its kind is Other.
// If parsing succeeds, it returns "(no error)", so a wrongly accepted batch shows up as a message
// mismatch. Any other exception escapes and fails the test.
std::string error_text(std::string_view json) {
  try {
    ops_from_json(json);
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), EngineErrorKind::Other);
    return e.what();
  }
  return "(no error)";
}

// ---------------------------------------------------------------------------
// Round trips

TEST(OpJson, EveryOperationSurvivesARoundTrip) {
  const std::vector<DeltaOp> ops = sample_ops();
  std::set<std::size_t> variants;
  for (const DeltaOp& op : ops) variants.insert(op.index());
  // A set is used, so duplicate samples do not count twice. The size must equal the number of
  // alternatives.
  ASSERT_EQ(variants.size(), std::variant_size_v<DeltaOp>) << "the samples must cover every operation";

  for (const DeltaOp& op : ops) {
    SCOPED_TRACE(delta_op_name(op));
    const std::string text = op_to_json(op);
    // `ops_from_json` reads only arrays, so a single operation is wrapped as a one-element batch.
    const std::vector<DeltaOp> back = ops_from_json("[" + text + "]");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0] == op) << text;
    // Re-encoding the decoded operation must give the same text, so encoding is deterministic and
    // decoding loses nothing that the encoder writes.
    EXPECT_EQ(op_to_json(back[0]), text);
  }
}

TEST(OpJson, ABatchKeepsItsOrder) {
  const std::vector<DeltaOp> ops = sample_ops();
  const std::string text = ops_to_json(ops);
  EXPECT_TRUE(ops_from_json(text) == ops);
  // An empty batch is written as "[]". Whitespace around and inside the brackets is accepted.
  EXPECT_EQ(ops_to_json({}), "[]");
  EXPECT_TRUE(ops_from_json(" [ ] ").empty());
}

// Ids are written as bare decimal numbers, never as strings or floats.
TEST(OpJson, IdsAreExactDecimalNumbers) {
  struct Case {
    Id128 id;
    const char* text;
  };
  // The second case shows that `make_id128(1, 0)` is 2^64. The third is 2^53 + 1, the smallest
  // integer a double cannot hold, so decoding through a double would read back 2^53.
  const Case cases[] = {
      {kMaxId, "340282366920938463463374607431768211455"},
      {make_id128(1, 0), "18446744073709551616"},
      {(Id128{1} << 53) + 1, "9007199254740993"},
      {1, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Every field of this operation is an id. The `OptId{}` fields show an absent id written as
    // null.
    const DeltaOp op = op::SetNodeComponentMeta{c.id, c.id, OptId{c.id}, OptId{}, OptId{c.id}, OptId{}};
    const std::string text = op_to_json(op);
    const std::string t = c.text;
    EXPECT_EQ(text, "{\"SetNodeComponentMeta\":{\"page_id\":" + t + ",\"node_id\":" + t + ",\"old_comp\":" + t +
                        ",\"old_set\":null,\"new_comp\":" + t + ",\"new_set\":null}}");
    EXPECT_TRUE(ops_from_json("[" + text + "]").at(0) == op);
  }
}

TEST(OpJson, SixtyFourBitIntegersAreExact) {
  ImageFillData fill;
  fill.asset_id = (std::uint64_t{1} << 53) + 1;
  const std::string text = json::encode(fill);
  // Searching with the trailing comma ensures the whole number was written, not a prefix of a
  // longer digit string.
  EXPECT_NE(text.find("\"asset_id\":9007199254740993,"), std::string::npos) << text;
  EXPECT_EQ(json::decode<ImageFillData>(text, "test").asset_id, fill.asset_id);
}

TEST(OpJson, FloatsAreShortestTextAndReadBackBitForBit) {
  struct Case {
    float value;
    const char* text;
  };
  // The cases cover negative zero keeping its sign, exponent form with two digits, the largest
  // float and the smallest subnormal float.
  const Case cases[] = {
      {0.1f, "0.1"},           {1.0f, "1"},
      {-0.0f, "-0"},           {0.382f, "0.382"},
      {1e-5f, "1e-05"},        {FLT_MAX, "3.4028235e+38"},
      {FLT_TRUE_MIN, "1e-45"}, {16777216.0f, "16777216"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const DeltaOp op = op::SetOpacity{1, 2, c.value, 0.5f};
    const std::string text = op_to_json(op);
    EXPECT_EQ(text, std::string("{\"SetOpacity\":{\"page_id\":1,\"node_id\":2,\"old\":") + c.text + ",\"new\":0.5}}");
    const float back = std::get<op::SetOpacity>(ops_from_json("[" + text + "]").at(0)).old;
    // The bytes are compared, so -0 must come back as -0. A plain `==` would accept +0.
    EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0);
  }
}

TEST(OpJson, DoublesReadBackBitForBit) {
  // The values include the smallest subnormal double, negative zero and values with no short exact
  // decimal form. Each one is compared byte for byte.
  const double values[] = {0.1, -0.0, 1e300, 5e-324, 9007199254740993.0, 2.0 / 3.0, -123456.789};
  for (double v : values) {
    SCOPED_TRACE(v);
    const DeltaOp op = op::MoveGuide{1, 2, v, -v};
    const auto back = std::get<op::MoveGuide>(ops_from_json(ops_to_json({op})).at(0));
    EXPECT_EQ(std::memcmp(&back.old_position, &v, sizeof v), 0);
  }
}

// ---------------------------------------------------------------------------
// The shape of the text

TEST(OpJson, GoldenTexts) {
  // These texts fix the exact shape. An operation is an object with one key, the variant name. An
  // absent optional is null. A variant without fields is a bare string, and a variant with fields
  // is an object keyed by its name.
  struct Case {
    const char* name;
    DeltaOp op;
    const char* json;
  };
  // The Bands case fixes the default values of VisualGridBands in text. The map case prints id 10
  // before the largest id, although it was written second.
  const Case cases[] = {
      {"plain fields", op::SetName{12, 34, "a", "b"}, R"({"SetName":{"page_id":12,"node_id":34,"old":"a","new":"b"}})"},
      {"optional record", op::SetFillColor{1, 2, std::nullopt, Color{1, 0.5f, 0, 1}},
       R"({"SetFillColor":{"page_id":1,"node_id":2,"old":null,"new":{"r":1,"g":0.5,"b":0,"a":1}}})"},
      {"enumerations with and without fields",
       op::SetNodeVariableBindings{
           1, 2, {{variable_binding_target::Width{}, 3}}, {{variable_binding_target::FillColor{4}, 5}}},
       R"({"SetNodeVariableBindings":{"page_id":1,"node_id":2,)"
       R"("old":[{"target":"Width","variable_id":3}],)"
       R"("new":[{"target":{"FillColor":{"fill_index":4}},"variable_id":5}]}})"},
      {"newtype alternative and plain enumeration",
       op::SetLayoutGrids{1, 2, {}, {{true, {1, 0, 0, 1}, 0.5f, visual_grid_kind::Bands{VisualGridBands{}}}}},
       R"({"SetLayoutGrids":{"page_id":1,"node_id":2,"old":[],"new":[{"visible":true,"color":{"r":1,"g":0,"b":0,"a":1},)"
       R"("opacity":0.5,"kind":{"Bands":{"axis":"Columns","count":5,"gutter":20,"start_margin":0,)"
       R"("end_margin":0,"size":null,"align":"Stretch"}}}]}})"},
      {"maps keyed by ids", op::SetDocumentModeAssignments{{}, {{kMaxId, 7}, {10, 11}}},
       R"({"SetDocumentModeAssignments":{"old":{},)"
       R"("new":{"10":11,"340282366920938463463374607431768211455":7}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(op_to_json(c.op), c.json);
    EXPECT_TRUE(ops_from_json(std::string("[") + c.json + "]").at(0) == c.op);
  }
}

TEST(OpJson, MembersMayComeInAnyOrderAndUnknownOnesAreIgnored) {
  // The members are in reverse order and include an unknown member with a nested value. Both must
  // be accepted.
  const std::vector<DeltaOp> ops = ops_from_json(
      R"([{"SetName":{"new":"b","future":{"x":[1,2]},"old":"a","node_id":34,"page_id":12}}])");
  ASSERT_EQ(ops.size(), 1u);
  const DeltaOp expected = op::SetName{12, 34, "a", "b"};
  EXPECT_TRUE(ops[0] == expected);
}

TEST(OpJson, EscapedTextReadsBackAsUtf8) {
  const auto ops = ops_from_json(R"([{"RenamePage":{"page_id":1,"old":"\u00e9\ud83d\ude00","new":"a\u0000b"}}])");
  const auto& rename = std::get<op::RenamePage>(ops.at(0));
  EXPECT_EQ(rename.old, "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(rename.new_, std::string("a\0b", 3));
}

// Records outside the operations (image assets of the document payload)
// use the same codec: fixed-size byte arrays, byte lists and small integers.
TEST(JsonCodec, ImageAssetRoundTrips) {
  // The digest is filled with the pattern 255 - i, and the byte list includes a zero. Together
  // with the largest 64-bit id and small integers, this covers the codec's other field shapes.
  ImageAsset asset;
  asset.asset_id = std::numeric_limits<std::uint64_t>::max();
  asset.file_name = "photo.png";
  asset.format = 2;
  asset.width = 640;
  asset.height = 480;
  for (std::size_t i = 0; i < asset.digest.size(); ++i) asset.digest[i] = static_cast<std::uint8_t>(255 - i);
  asset.bytes = {0x89, 'P', 'N', 'G', 0};
  const std::string text = json::encode(asset);
  EXPECT_TRUE(json::decode<ImageAsset>(text, "test") == asset) << text;
}

// ---------------------------------------------------------------------------
// Refusals

TEST(OpJson, MalformedBatchesAreRefusedWithTheReason) {
  // Syntax errors found by the parser report a byte offset. Errors in a value of the wrong shape
  // report a path such as [0].SetName.page_id, built from array positions, variant names and field
  // names.
  struct Case {
    const char* name;
    std::string json;
    const char* message;
  };
  const std::string name_op = R"("SetName":{"page_id":1,"node_id":2,"old":"a","new":"b"})";
  // The cases split between these two reporters. 1e39 parses as a double and is refused only when
  // narrowed to float, at a path. 1e309 is refused by the parser, at an offset. "01" and "1" count
  // as duplicates because map keys are read as ids.
  const Case cases[] = {
      {"empty text", "", "invalid operation batch: the document is empty at offset 0"},
      {"unclosed array", "[", "invalid operation batch: invalid value at offset 1"},
      {"trailing text", "[] x",
       "invalid operation batch: the document root must not be followed by other values at offset 3"},
      {"not a number", R"([{"SetOpacity":{"page_id":1,"node_id":2,"old":NaN,"new":1}}])",
       "invalid operation batch: invalid value at offset 46"},
      {"invalid UTF-8", "[{\"SetName\":{\"page_id\":1,\"node_id\":2,\"old\":\"\xFF\",\"new\":\"b\"}}]",
       "invalid operation batch: invalid encoding in string at offset 44"},
      {"lone surrogate escape", R"([{"SetName":{"page_id":1,"node_id":2,"old":"\udc00","new":"b"}}])",
       "invalid operation batch: invalid UTF-8 in string at offset 51"},
      {"not an array", "{" + name_op + "}", "invalid operation batch: expected an array, found an object"},
      {"element not an object", "[1]",
       "invalid operation batch: expected a variant name or an object with one key, found a number at [0]"},
      {"no key", "[{}]",
       "invalid operation batch: expected an object with one key (the variant name), found 0 keys at [0]"},
      {"two keys", "[{" + name_op + "," + name_op + "}]",
       "invalid operation batch: expected an object with one key (the variant name), found 2 keys at [0]"},
      {"unknown operation", R"([{"Frobnicate":{}}])", "invalid operation batch: unknown variant \"Frobnicate\" at [0]"},
      {"missing field", R"([{"SetName":{"page_id":1,"node_id":2,"old":"a"}}])",
       "invalid operation batch: missing field \"new\" at [0].SetName"},
      {"duplicate field", R"([{"SetName":{"page_id":1,"node_id":2,"old":"a","new":"b","old":"c"}}])",
       "invalid operation batch: duplicate key \"old\" at [0].SetName"},
      {"id as text", R"([{"SetName":{"page_id":"1","node_id":2,"old":"a","new":"b"}}])",
       "invalid operation batch: expected an id number, found a string at [0].SetName.page_id"},
      {"id above 128 bits",
       R"([{"SetName":{"page_id":340282366920938463463374607431768211456,"node_id":2,"old":"a","new":"b"}}])",
       "invalid operation batch: number out of range: 340282366920938463463374607431768211456 at [0].SetName.page_id"},
      {"negative id", R"([{"SetName":{"page_id":-1,"node_id":2,"old":"a","new":"b"}}])",
       "invalid operation batch: number out of range: -1 at [0].SetName.page_id"},
      {"fractional id", R"([{"SetName":{"page_id":1.5,"node_id":2,"old":"a","new":"b"}}])",
       "invalid operation batch: expected a whole number, found 1.5 at [0].SetName.page_id"},
      {"index above 32 bits", R"([{"Reorder":{"page_id":1,"node_id":2,"old_index":4294967296,"new_index":0}}])",
       "invalid operation batch: number out of range: 4294967296 at [0].Reorder.old_index"},
      {"float overflow", R"([{"SetOpacity":{"page_id":1,"node_id":2,"old":1e39,"new":1}}])",
       "invalid operation batch: number out of range: 1e39 at [0].SetOpacity.old"},
      {"double overflow", R"([{"MoveGuide":{"page_id":1,"guide_id":2,"old_position":1e309,"new_position":1}}])",
       "invalid operation batch: number too big to be stored in double at offset 55"},
      {"number for a flag", R"([{"SetVisible":{"page_id":1,"node_id":2,"old":1,"new":true}}])",
       "invalid operation batch: expected a boolean, found a number at [0].SetVisible.old"},
      {"null for a required record", R"([{"SetCornerRadii":{"page_id":1,"node_id":2,"old":null,"new":null}}])",
       "invalid operation batch: expected an object, found null at [0].SetCornerRadii.old"},
      {"unknown enumeration name",
       R"([{"SetMask":{"page_id":1,"node_id":2,"old_is_mask":false,"old_kind":"Luminance","new_is_mask":true,"new_kind":"Alpha"}}])",
       "invalid operation batch: unknown variant \"Luminance\" of MaskKind at [0].SetMask.old_kind"},
      {"unit variant as an object", R"([{"SetNodeKind":{"page_id":1,"node_id":2,"old":{"Root":{}},"new":"Group"}}])",
       "invalid operation batch: variant \"Root\" has no fields: expected the string \"Root\" at [0].SetNodeKind.old"},
      {"variant with fields as a string",
       R"([{"SetNodeKind":{"page_id":1,"node_id":2,"old":"Rectangle","new":"Group"}}])",
       "invalid operation batch: variant \"Rectangle\" has fields: expected an object with the key \"Rectangle\" at "
       "[0].SetNodeKind.old"},
      {"error inside a nested record",
       R"([{"SetFillColor":{"page_id":1,"node_id":2,"old":null,"new":{"r":1,"g":1,"b":"x","a":1}}}])",
       "invalid operation batch: expected a number, found a string at [0].SetFillColor.new.b"},
      {"fixed array of the wrong length",
       R"([{"SetInstanceData":{"page_id":1,"node_id":2,"old":{"component_id":1,"variant_id":null,"overrides":[],)"
       R"("property_values":{},"override_revision":0,"retained_fallback_name":null,"retained_fallback_size":[1]},"new":{}}}])",
       "invalid operation batch: expected an array of 2 elements, found 1 at "
       "[0].SetInstanceData.old.retained_fallback_size"},
      {"map key that is not an id", R"([{"SetDocumentModeAssignments":{"old":{"abc":1},"new":{}}}])",
       "invalid operation batch: invalid id key \"abc\" at [0].SetDocumentModeAssignments.old"},
      {"map keys naming the same id", R"([{"SetDocumentModeAssignments":{"old":{"1":1,"01":2},"new":{}}}])",
       "invalid operation batch: duplicate key \"01\" at [0].SetDocumentModeAssignments.old"},
      {"error inside a map value", R"([{"SetDocumentModeAssignments":{"old":{"1":true},"new":{}}}])",
       "invalid operation batch: expected an id number, found a boolean at [0].SetDocumentModeAssignments.old.1"},
      {"error inside a list", R"([{"SetName":{"page_id":1,"node_id":2,"old":"a","new":"b"}},{"SetName":{}}])",
       "invalid operation batch: missing field \"page_id\" at [1].SetName"},
  };
  // Each case must produce exactly this message. A batch that parses without error yields "(no
  // error)" and fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text(c.json), c.message);
  }
}

// 200,000 nested arrays. The expected message shows that parsing finishes and the refusal comes
// from the first element's shape at [0], not from the nesting depth.
TEST(OpJson, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  const std::size_t depth = 200000;
  const std::string text = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_EQ(error_text(text),
            "invalid operation batch: expected a variant name or an object with one key, found an array at [0]");
}

}  // namespace
}  // namespace tavro
