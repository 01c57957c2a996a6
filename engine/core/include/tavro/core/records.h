// The document model: every record the engine stores for a document, with
// the field order and variant order that the compact binary encoding and the
// JSON encoding follow.
//
// Conventions
// - A record lists its fields once with TAVRO_RECORD, in encoding order.
// - A plain enumeration is a TAVRO_ENUM; an enumeration whose variants carry
//   data is a std::variant whose alternatives (one struct per variant, named
//   as the variant) live in a namespace of their own, in variant order.
// - Optional ids are OptId (0 = absent). Optional records that most nodes
//   never use are Box<T>; small plain optionals are std::optional<T>.
// - The large per-kind payloads of NodeKind (text, vector, line, polygon,
//   star, boolean, instance) sit behind Heap<T> so that a plain rectangle
//   stays small: a page can hold two million nodes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tavro/core/assets.h"
#include "tavro/core/box.h"
#include "tavro/core/enums.h"
#include "tavro/core/ids.h"
#include "tavro/core/reflect.h"

namespace tavro {

// Version of the document model written by this engine.
inline constexpr std::uint32_t kSchemaVersion = 7;

// Collection id to mode id (document, page and node mode assignments).
using ModeAssignments = std::map<Id128, Id128>;

// ---------------------------------------------------------------------------
// Plain enumerations (variant order is the encoding order)

TAVRO_ENUM(BlendMode, Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, HardLight, SoftLight,
           Difference, Exclusion)
TAVRO_ENUM(GradientKind, Linear, Radial, Angular, Diamond)
TAVRO_ENUM(ImageScaleMode, Fill, Fit, Crop, Tile)
TAVRO_ENUM(MaskKind, Alpha, Vector)
TAVRO_ENUM(FontStyle, Normal, Italic, Oblique)
TAVRO_ENUM(FontSource, Bundled, GoogleFonts, LocalImport)
TAVRO_ENUM(TextAlign, Left, Center, Right, Justified)
TAVRO_ENUM(TextVerticalAlign, Top, Middle, Bottom)
TAVRO_ENUM(TextDirection, Auto, Ltr, Rtl)
TAVRO_ENUM(TextSizingMode, AutoWidth, AutoHeight, FixedSize)
TAVRO_ENUM(LayoutMode, None, Horizontal, Vertical, Grid)
TAVRO_ENUM(LayoutWrap, NoWrap, Wrap)
TAVRO_ENUM(MainAxisAlign, Start, Center, End)
TAVRO_ENUM(CrossAxisAlign, Start, Center, End, Stretch, Baseline)
TAVRO_ENUM(Distribution, Packed, SpaceBetween, SpaceAround, SpaceEvenly)
TAVRO_ENUM(VisualGridAlign, Stretch, Center, Start, End)
TAVRO_ENUM(GridAxis, Columns, Rows)
TAVRO_ENUM(GridFlow, RowMajor, ColumnMajor)
TAVRO_ENUM(SizingMode, Fixed, Hug, Fill)
TAVRO_ENUM(LayoutParticipation, Auto, Absolute)
TAVRO_ENUM(AlignOverride, Auto, Start, Center, End, Stretch, Baseline)
TAVRO_ENUM(HorizontalConstraint, Left, Right, LeftAndRight, Center, Scale)
TAVRO_ENUM(VerticalConstraint, Top, Bottom, TopAndBottom, Center, Scale)
TAVRO_ENUM(StrokeAlign, Center, Inside, Outside)
TAVRO_ENUM(StrokeCap, Butt, Round, Square)
TAVRO_ENUM(StrokeJoin, Miter, Round, Bevel)
TAVRO_ENUM(ArrowHead, None, Triangle, OpenArrow, Circle, Diamond)
TAVRO_ENUM(FillRule, NonZero, EvenOdd)
TAVRO_ENUM(HandleType, Corner, Smooth, Symmetric, Asymmetric)
TAVRO_ENUM(BooleanOperation, Union, Subtract, Intersect, Exclude)
TAVRO_ENUM(GuideAxis, Horizontal, Vertical)
TAVRO_ENUM(VariableType, Color, Number, String, Boolean)
TAVRO_ENUM(OverrideProperty, Name, Visible, Opacity, FillColor, StrokeColor, StrokeWidth, CornerRadius, TextContent,
           TextColor, FontFamily, FontSize, FontWeight, ImageAsset, Width, Height, Padding, ItemSpacing, InstanceSwap,
           LayoutMode)

// ---------------------------------------------------------------------------
// Geometry

struct Transform2D {
  // Placement relative to the parent. local_matrix combines it as translation times rotation times
  // scale, so scale acts first: with x = 10, y = 5, scale_x = 2 and rotation 0, the local point
  // (3, 0) lands at (16, 5). decompose_matrix goes the other way and reports a mirrored matrix
  // through a negative scale_y, never a negative scale_x.
  double x = 0.0;
  double y = 0.0;
  double rotation = 0.0;  // radians
  double scale_x = 1.0;
  double scale_y = 1.0;
  // Every field is a double checked by is_finite_transform; non_finite_field reports a bad one by
  // its path, e.g. "transform.scale_x" for a node whose horizontal scale is NaN.
  TAVRO_RECORD(Transform2D, x, y, rotation, scale_x, scale_y)
};

// Four float radii in clockwise order from the top left, unlike the double geometry of
// Transform2D.
struct CornerRadii {
  float top_left = 0.0f;
  float top_right = 0.0f;
  float bottom_right = 0.0f;
  float bottom_left = 0.0f;
  TAVRO_RECORD(CornerRadii, top_left, top_right, bottom_right, bottom_left)
};

// Float channels; the default is opaque black (a = 1, the rest 0), which is also what a default
// SolidFill, StrokeStyle or text run starts with.
struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;
  TAVRO_RECORD(Color, r, g, b, a)
};

// A full record rather than a newtype, so a path from non_finite_field keeps its key, as in
// "kind.Rectangle.fill.color.r", whereas the fill_kind::Solid alternative drops it.
struct SolidFill {
  Color color;
  TAVRO_RECORD(SolidFill, color)
};

// The single stroke a node or a shape payload may carry in a Box. NodeAppearance::strokes is a
// separate list of StrokeEntry, with its own paint, visibility and blend mode per entry.
struct StrokeStyle {
  bool enabled = true;
  Color color;
  float opacity = 1.0f;
  float width = 1.0f;
  StrokeAlign align = StrokeAlign::Center;
  StrokeCap cap = StrokeCap::Butt;
  StrokeJoin join = StrokeJoin::Miter;
  float miter_limit = 4.0f;
  // A list of plain floats: for_each_value skips it unless the target type is float, while
  // non_finite_field still checks each element, e.g. "stroke.dash_pattern[1]".
  std::vector<float> dash_pattern;
  float dash_offset = 0.0f;
  TAVRO_RECORD(StrokeStyle, enabled, color, opacity, width, align, cap, join, miter_limit, dash_pattern, dash_offset)
};

struct LineData {
  // The line runs from the node's origin to (dx, dy). node_local_bounds widens this segment by
  // half the stroke width but by at least 5 units, so the default width of 1 gives a margin of 5,
  // not 0.5.
  double dx = 100.0;  // end point relative to the start
  double dy = 0.0;
  StrokeStyle stroke;
  ArrowHead start_arrow = ArrowHead::None;
  ArrowHead end_arrow = ArrowHead::None;
  TAVRO_RECORD(LineData, dx, dy, stroke, start_arrow, end_arrow)
};

struct PolygonData {
  std::uint32_t sides = 3;  // 3 to 256
  float corner_radius = 0.0f;
  std::optional<SolidFill> fill;
  // A Box keeps the usually absent stroke small. Record walks look inside a Box only when it holds
  // a value, so an empty one adds nothing to for_each_value or non_finite_field.
  Box<StrokeStyle> stroke;
  TAVRO_RECORD(PolygonData, sides, corner_radius, fill, stroke)
};

struct StarData {
  std::uint32_t points = 5;           // 3 to 256
  float inner_radius_ratio = 0.382f;  // 0.01 to 0.99
  float corner_radius = 0.0f;
  std::optional<SolidFill> fill;
  Box<StrokeStyle> stroke;
  TAVRO_RECORD(StarData, points, inner_radius_ratio, corner_radius, fill, stroke)
};

struct BooleanOpData {
  BooleanOperation operation = BooleanOperation::Union;
  std::optional<SolidFill> fill;
  Box<StrokeStyle> stroke;
  FillRule fill_rule = FillRule::NonZero;
  TAVRO_RECORD(BooleanOpData, operation, fill, stroke, fill_rule)
};

struct VectorVertex {
  // Vertices are named by this id rather than by position, so VectorSegment::start and end keep
  // naming the same vertex when the vertices list is reordered or shortened.
  std::uint32_t id = 0;
  double x = 0.0;
  double y = 0.0;
  HandleType handle_type = HandleType::Corner;
  float corner_radius = 0.0f;
  TAVRO_RECORD(VectorVertex, id, x, y, handle_type, corner_radius)
};

struct VectorSegment {
  // The segment id is what VectorRegion loops list.
  std::uint32_t id = 0;
  std::uint32_t start = 0;  // vertex ids
  std::uint32_t end = 0;
  // Offsets, not absolute points: a control point sits at its vertex plus this offset. (0, 0) at
  // both ends puts the control points on the end vertices.
  std::array<double, 2> tangent_start{};  // control-point offset from the start vertex
  std::array<double, 2> tangent_end{};    // control-point offset from the end vertex
  TAVRO_RECORD(VectorSegment, id, start, end, tangent_start, tangent_end)
};

struct VectorRegion {
  FillRule fill_rule = FillRule::NonZero;
  // Each inner list is one loop of segment ids. Being lists of unsigned integers, they are passed
  // over by for_each_value unless the target is std::uint32_t, and non_finite_field never looks at
  // their elements.
  std::vector<std::vector<std::uint32_t>> loops;  // each loop: segment ids
  TAVRO_RECORD(VectorRegion, fill_rule, loops)
};

struct VectorData {
  std::uint32_t next_vertex_id = 0;
  std::uint32_t next_segment_id = 0;
  std::vector<VectorVertex> vertices;
  std::vector<VectorSegment> segments;
  std::vector<VectorRegion> regions;
  std::optional<SolidFill> fill;
  FillRule fill_rule = FillRule::NonZero;
  Box<StrokeStyle> stroke;
  std::uint64_t geometry_revision = 0;  // bumped on every geometry change
  TAVRO_RECORD(VectorData, next_vertex_id, next_segment_id, vertices, segments, regions, fill, fill_rule, stroke,
               geometry_revision)
};

// ---------------------------------------------------------------------------
// Text

namespace letter_spacing {
// Pixels and Percent are one-field newtype records, so a non-finite value is named by its
// alternative alone, e.g. "kind.Text.default_style.letter_spacing.Percent", with no ".value" after
// it.
struct Pixels {
  float value = 0.0f;
  TAVRO_NEWTYPE_RECORD(Pixels, value)
};
struct Percent {
  float value = 0.0f;
  TAVRO_NEWTYPE_RECORD(Percent, value)
};
}  // namespace letter_spacing
using LetterSpacing = std::variant<letter_spacing::Pixels, letter_spacing::Percent>;

namespace line_height {
// A unit record with no fields. As the first alternative of LineHeight, it is what a
// default-constructed LineHeight holds, so ParagraphStyle and style_kind::Typography start on
// Auto.
struct Auto {
  TAVRO_UNIT_RECORD(Auto)
};
struct Pixels {
  float value = 0.0f;
  TAVRO_NEWTYPE_RECORD(Pixels, value)
};
struct Percent {
  float value = 0.0f;
  TAVRO_NEWTYPE_RECORD(Percent, value)
};
}  // namespace line_height
using LineHeight = std::variant<line_height::Auto, line_height::Pixels, line_height::Percent>;

struct FontRefData {
  // std::map keeps the variation axis tags sorted, so iteration, including the record walks,
  // visits them in tag order whatever order they were set in.
  std::string family = "Inter";
  FontStyle style = FontStyle::Normal;
  std::uint16_t weight = 400;
  FontSource source = FontSource::Bundled;
  std::optional<std::string> version;
  std::map<std::string, float> variations;  // variation-axis tag to value
  TAVRO_RECORD(FontRefData, family, style, weight, source, version, variations)
};

struct TextStyleRun {
  // Byte offsets, not characters. In the content "né!", a run covering only the é spans bytes 1
  // and 2, because é takes two bytes in UTF-8.
  std::uint32_t start = 0;  // byte offsets into the content
  std::uint32_t end = 0;
  FontRefData font;
  float font_size = 16.0f;
  // A default run gets the first alternative, letter_spacing::Pixels with value 0.
  LetterSpacing letter_spacing;
  Color color;
  bool underline = false;
  bool strikethrough = false;
  std::map<std::string, std::uint32_t> features;  // OpenType feature tag to value
  TAVRO_RECORD(TextStyleRun, start, end, font, font_size, letter_spacing, color, underline, strikethrough, features)
};

struct ParagraphStyle {
  // Same byte-offset convention as TextStyleRun. Paragraph ranges are kept apart from run ranges.
  std::uint32_t start = 0;  // byte offsets into the content
  std::uint32_t end = 0;
  TextAlign align = TextAlign::Left;
  LineHeight line_height;
  float paragraph_spacing = 0.0f;
  TextDirection direction = TextDirection::Auto;
  TAVRO_RECORD(ParagraphStyle, start, end, align, line_height, paragraph_spacing, direction)
};

struct TextData {
  std::string content;  // UTF-8
  std::vector<TextStyleRun> runs;
  std::vector<ParagraphStyle> paragraphs;
  TextSizingMode sizing_mode = TextSizingMode::AutoWidth;
  TextVerticalAlign vertical_align = TextVerticalAlign::Top;
  // Its start and end are still stored and encoded with the rest of the run.
  TextStyleRun default_style;  // its range is ignored
  TAVRO_RECORD(TextData, content, runs, paragraphs, sizing_mode, vertical_align, default_style)
};

// ---------------------------------------------------------------------------
// Paint and appearance

struct GradientStop {
  float offset = 0.0f;  // 0 to 1
  Color color;
  TAVRO_RECORD(GradientStop, offset, color)
};

struct GradientData {
  GradientKind kind = GradientKind::Linear;
  // Handles in the node's unit square.
  std::array<float, 2> start{0.0f, 0.5f};
  // With the default start (0, 0.5) and end (1, 0.5), the handles run across the middle of the
  // unit square, from its left edge to its right.
  std::array<float, 2> end{1.0f, 0.5f};
  std::array<float, 2> width_handle{0.0f, 1.0f};
  std::vector<GradientStop> stops;  // at most 16 are drawn
  TAVRO_RECORD(GradientData, kind, start, end, width_handle, stops)
};

struct ImageAdjustments {
  float exposure = 0.0f;
  float contrast = 0.0f;
  float saturation = 0.0f;
  float brightness = 0.0f;
  TAVRO_RECORD(ImageAdjustments, exposure, contrast, saturation, brightness)
};

struct ImageFillData {
  // A 64-bit asset id, unlike the 128-bit Id128 of components, styles and variables, so
  // for_each_value with Id128 as the target does not reach it.
  std::uint64_t asset_id = 0;
  ImageScaleMode mode = ImageScaleMode::Fill;
  float scale = 1.0f;
  float offset_x = 0.0f;
  float offset_y = 0.0f;
  float rotation_deg = 0.0f;
  // Four values in u0, v0, u1, v1 order. The default (0, 0, 1, 1) spans the whole unit range.
  std::array<float, 4> crop_rect{0.0f, 0.0f, 1.0f, 1.0f};  // u0, v0, u1, v1
  ImageAdjustments adjustments;
  TAVRO_RECORD(ImageFillData, asset_id, mode, scale, offset_x, offset_y, rotation_deg, crop_rect, adjustments)
};

namespace fill_kind {
// The fill_kind alternatives are newtype records, so non_finite_field names them by alternative
// alone. A NaN red channel in a node's first fill is reported as
// "appearance.fills[0].kind.Solid.r".
struct Solid {
  Color color;
  TAVRO_NEWTYPE_RECORD(Solid, color)
};
struct Gradient {
  GradientData gradient;
  TAVRO_NEWTYPE_RECORD(Gradient, gradient)
};
struct Image {
  ImageFillData image;
  TAVRO_NEWTYPE_RECORD(Image, image)
};
}  // namespace fill_kind
using FillKind = std::variant<fill_kind::Solid, fill_kind::Gradient, fill_kind::Image>;

struct FillPaint {
  bool visible = true;
  float opacity = 1.0f;
  BlendMode blend_mode = BlendMode::Normal;
  // A default FillPaint holds the first alternative, a solid fill of opaque black.
  FillKind kind;
  TAVRO_RECORD(FillPaint, visible, opacity, blend_mode, kind)
};

namespace stroke_paint {
// The same shape as fill_kind without the image alternative: a stroke paint is only a solid color
// or a gradient.
struct Solid {
  Color color;
  TAVRO_NEWTYPE_RECORD(Solid, color)
};
struct Gradient {
  GradientData gradient;
  TAVRO_NEWTYPE_RECORD(Gradient, gradient)
};
}  // namespace stroke_paint
using StrokePaint = std::variant<stroke_paint::Solid, stroke_paint::Gradient>;

struct StrokeEntry {
  bool visible = true;
  float opacity = 1.0f;
  BlendMode blend_mode = BlendMode::Normal;
  float width = 1.0f;
  StrokeAlign align = StrokeAlign::Center;
  StrokeCap cap = StrokeCap::Butt;
  StrokeJoin join = StrokeJoin::Miter;
  std::vector<float> dash_pattern;
  StrokePaint paint;
  TAVRO_RECORD(StrokeEntry, visible, opacity, blend_mode, width, align, cap, join, dash_pattern, paint)
};

namespace effect_kind {
// Default shadow: black at alpha 0.25, offset (0, 4), blur radius 4, no spread. It is a full
// record, so its field keys appear in paths.
struct DropShadow {
  Color color{0.0f, 0.0f, 0.0f, 0.25f};
  float offset_x = 0.0f;
  float offset_y = 4.0f;
  float blur_radius = 4.0f;
  float spread = 0.0f;
  TAVRO_RECORD(DropShadow, color, offset_x, offset_y, blur_radius, spread)
};
// Same fields and defaults as DropShadow, but a type of its own, so the two stay distinct
// alternatives of EffectKind, each with its own variant position in the encoding.
struct InnerShadow {
  Color color{0.0f, 0.0f, 0.0f, 0.25f};
  float offset_x = 0.0f;
  float offset_y = 4.0f;
  float blur_radius = 4.0f;
  float spread = 0.0f;
  TAVRO_RECORD(InnerShadow, color, offset_x, offset_y, blur_radius, spread)
};
// LayerBlur and BackgroundBlur have the same single radius field and differ only by their
// alternative.
struct LayerBlur {
  float radius = 4.0f;
  TAVRO_RECORD(LayerBlur, radius)
};
struct BackgroundBlur {
  float radius = 4.0f;
  TAVRO_RECORD(BackgroundBlur, radius)
};
}  // namespace effect_kind
using EffectKind = std::variant<effect_kind::DropShadow, effect_kind::InnerShadow, effect_kind::LayerBlur,
                                effect_kind::BackgroundBlur>;

struct EffectEntry {
  bool visible = true;
  EffectKind kind;
  TAVRO_RECORD(EffectEntry, visible, kind)
};

struct NodeAppearance {
  std::vector<FillPaint> fills;  // bottom first
  std::vector<StrokeEntry> strokes;
  std::vector<EffectEntry> effects;
  BlendMode blend_mode = BlendMode::Normal;
  bool is_isolated = false;
  TAVRO_RECORD(NodeAppearance, fills, strokes, effects, blend_mode, is_isolated)
};

// ---------------------------------------------------------------------------
// Layout

struct LayoutPadding {
  // Same top, right, bottom, left order as the four values of override_value::Padding.
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
  double left = 0.0;
  TAVRO_RECORD(LayoutPadding, top, right, bottom, left)
};

namespace grid_track {
struct Fixed {
  // Fixed sizes are doubles like other lengths, while Flex weights are floats.
  double value = 0.0;  // size
  TAVRO_NEWTYPE_RECORD(Fixed, value)
};
struct Flex {
  float value = 1.0f;  // weight
  TAVRO_NEWTYPE_RECORD(Flex, value)
};
struct Auto {
  TAVRO_UNIT_RECORD(Auto)
};
}  // namespace grid_track
using GridTrack = std::variant<grid_track::Fixed, grid_track::Flex, grid_track::Auto>;

struct GridLayoutConfig {
  // A default grid has one flexible column of weight 1 and no explicit rows, and auto_rows
  // defaults to grid_track::Auto.
  std::vector<GridTrack> columns{GridTrack{grid_track::Flex{1.0f}}};  // 1 to 128
  std::vector<GridTrack> rows;                                        // 0 to 128
  double row_gap = 0.0;
  double column_gap = 0.0;
  GridFlow flow = GridFlow::RowMajor;
  GridTrack auto_rows = grid_track::Auto{};
  TAVRO_RECORD(GridLayoutConfig, columns, rows, row_gap, column_gap, flow, auto_rows)
};

struct LayoutContainerConfig {
  // Defaults: horizontal mode without wrapping, 12 units of padding on each side, item_spacing and
  // cross_spacing of 8, and no grid settings.
  LayoutMode mode = LayoutMode::Horizontal;
  LayoutWrap wrap = LayoutWrap::NoWrap;
  MainAxisAlign main_align = MainAxisAlign::Start;
  CrossAxisAlign cross_align = CrossAxisAlign::Start;
  Distribution distribution = Distribution::Packed;
  LayoutPadding padding{12.0, 12.0, 12.0, 12.0};
  double item_spacing = 8.0;
  double cross_spacing = 8.0;
  bool include_stroke_in_layout = false;
  bool reverse_stacking = false;
  Box<GridLayoutConfig> grid;
  TAVRO_RECORD(LayoutContainerConfig, mode, wrap, main_align, cross_align, distribution, padding, item_spacing,
               cross_spacing, include_stroke_in_layout, reverse_stacking, grid)
};

struct GridPlacement {
  // Numbering is 1-based: col_start = 2 with col_span = 3 covers columns 2, 3 and 4.
  std::optional<std::uint16_t> col_start;  // 1-based; absent = auto placement
  std::optional<std::uint16_t> row_start;
  std::uint16_t col_span = 1;
  std::uint16_t row_span = 1;
  TAVRO_RECORD(GridPlacement, col_start, row_start, col_span, row_span)
};

struct ChildLayoutConfig {
  // Both axes default to Fixed. The optional limits stay absent until set, and record walks skip
  // them while empty.
  SizingMode sizing_x = SizingMode::Fixed;
  SizingMode sizing_y = SizingMode::Fixed;
  std::optional<double> authored_width;
  std::optional<double> authored_height;
  std::optional<double> min_width;
  std::optional<double> max_width;
  std::optional<double> min_height;
  std::optional<double> max_height;
  std::optional<double> aspect_ratio;
  float fill_weight = 1.0f;
  LayoutParticipation participation = LayoutParticipation::Auto;
  AlignOverride align_override = AlignOverride::Auto;
  std::optional<GridPlacement> grid_placement;
  TAVRO_RECORD(ChildLayoutConfig, sizing_x, sizing_y, authored_width, authored_height, min_width, max_width, min_height,
               max_height, aspect_ratio, fill_weight, participation, align_override, grid_placement)
};

// The parent size and the node box captured when constraints were last set.
struct ConstraintReference {
  double parent_w = 0.0;
  double parent_h = 0.0;
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
  TAVRO_RECORD(ConstraintReference, parent_w, parent_h, x, y, w, h)
};

struct NodeConstraints {
  HorizontalConstraint horizontal = HorizontalConstraint::Left;
  VerticalConstraint vertical = VerticalConstraint::Top;
  // Absent until a reference box has been captured.
  std::optional<ConstraintReference> reference;
  TAVRO_RECORD(NodeConstraints, horizontal, vertical, reference)
};

struct VisualGridBands {
  GridAxis axis = GridAxis::Columns;
  std::uint16_t count = 5;
  double gutter = 20.0;
  double start_margin = 0.0;
  double end_margin = 0.0;
  std::optional<double> size;
  VisualGridAlign align = VisualGridAlign::Stretch;
  TAVRO_RECORD(VisualGridBands, axis, count, gutter, start_margin, end_margin, size, align)
};

namespace visual_grid_kind {
// Square needs one size. Columns and Rows carry a count, gutter and single margin. Bands wraps
// VisualGridBands, which adds an axis and separate start and end margins.
struct Square {
  double size = 10.0;
  TAVRO_RECORD(Square, size)
};
struct Columns {
  std::uint16_t count = 5;
  double gutter = 20.0;
  double margin = 0.0;
  std::optional<double> width;
  VisualGridAlign align = VisualGridAlign::Stretch;
  TAVRO_RECORD(Columns, count, gutter, margin, width, align)
};
struct Rows {
  std::uint16_t count = 5;
  double gutter = 20.0;
  double margin = 0.0;
  std::optional<double> height;
  VisualGridAlign align = VisualGridAlign::Stretch;
  TAVRO_RECORD(Rows, count, gutter, margin, height, align)
};
struct Bands {
  VisualGridBands bands;
  TAVRO_NEWTYPE_RECORD(Bands, bands)
};
}  // namespace visual_grid_kind
using VisualGridKind =
    std::variant<visual_grid_kind::Square, visual_grid_kind::Columns, visual_grid_kind::Rows, visual_grid_kind::Bands>;

struct VisualLayoutGrid {
  bool visible = true;
  // Red at opacity 0.1 by default.
  Color color{1.0f, 0.0f, 0.0f, 1.0f};
  float opacity = 0.1f;
  VisualGridKind kind;
  TAVRO_RECORD(VisualLayoutGrid, visible, color, opacity, kind)
};

// ---------------------------------------------------------------------------
// Components and instances

namespace component_property_kind {
// The property kinds are full records, so paths into them keep ".default_value", unlike the
// newtype value records further down.
struct Text {
  std::string default_value;
  TAVRO_RECORD(Text, default_value)
};
struct Boolean {
  bool default_value = true;
  TAVRO_RECORD(Boolean, default_value)
};
struct InstanceSwap {
  Id128 default_component = 0;
  std::vector<Id128> preferred_components;
  TAVRO_RECORD(InstanceSwap, default_component, preferred_components)
};
struct Number {
  double default_value = 0.0;
  TAVRO_RECORD(Number, default_value)
};
// Inside this struct the name Color means the struct itself, so the payload type must be spelled
// ::tavro::Color. The same holds for the other Color alternatives and for
// override_value::StableId.
struct Color {
  ::tavro::Color default_value;
  TAVRO_RECORD(Color, default_value)
};
}  // namespace component_property_kind
using ComponentPropertyKind =
    std::variant<component_property_kind::Text, component_property_kind::Boolean, component_property_kind::InstanceSwap,
                 component_property_kind::Number, component_property_kind::Color>;

namespace component_property_target {
// Each target names a node inside the component by its StableId.
struct TextContent {
  StableId source_node = 0;
  TAVRO_RECORD(TextContent, source_node)
};
struct Visible {
  StableId source_node = 0;
  TAVRO_RECORD(Visible, source_node)
};
struct InstanceSwap {
  StableId source_node = 0;
  TAVRO_RECORD(InstanceSwap, source_node)
};
struct FillColor {
  StableId source_node = 0;
  std::uint32_t fill_index = 0;
  TAVRO_RECORD(FillColor, source_node, fill_index)
};
struct NumberProperty {
  StableId source_node = 0;
  OverrideProperty property = OverrideProperty::Opacity;
  TAVRO_RECORD(NumberProperty, source_node, property)
};
struct ExposedNested {
  std::vector<StableId> nested_instance_path;
  Id128 nested_property = 0;
  TAVRO_RECORD(ExposedNested, nested_instance_path, nested_property)
};
}  // namespace component_property_target
using ComponentPropertyTarget =
    std::variant<component_property_target::TextContent, component_property_target::Visible,
                 component_property_target::InstanceSwap, component_property_target::FillColor,
                 component_property_target::NumberProperty, component_property_target::ExposedNested>;

struct ComponentPropertyDef {
  Id128 id = 0;
  std::string name;
  ComponentPropertyKind kind;
  std::vector<ComponentPropertyTarget> targets;
  TAVRO_RECORD(ComponentPropertyDef, id, name, kind, targets)
};

// source_page and source_node locate the main component's node, and
// DocumentSnapshot::source_node_index maps that node back to this id.
struct ComponentDef {
  Id128 id = 0;
  std::string name;
  std::string description;
  PageId source_page = 0;
  StableId source_node = 0;  // the main component's node
  std::uint64_t revision = 0;
  OptId component_set_id;
  // Keys are variant property ids, values are the chosen value texts. As a std::map, it is ordered
  // by id.
  std::map<Id128, std::string> variant_values;  // variant property id to value
  std::vector<ComponentPropertyDef> properties;
  std::map<Id128, StableId> slot_map;  // slot id to node
  OptId external_library_id;
  std::optional<std::uint64_t> published_version;
  TAVRO_RECORD(ComponentDef, id, name, description, source_page, source_node, revision, component_set_id,
               variant_values, properties, slot_map, external_library_id, published_version)
};

struct VariantPropertyDef {
  Id128 id = 0;
  std::string name;
  std::vector<std::string> values;
  std::string default_value;
  TAVRO_RECORD(VariantPropertyDef, id, name, values, default_value)
};

// source_node is an OptId here, 0 when absent, whereas ComponentDef::source_node is a plain
// StableId.
struct ComponentSetDef {
  Id128 id = 0;
  std::string name;
  std::string description;
  PageId source_page = 0;
  OptId source_node;
  std::vector<VariantPropertyDef> variant_properties;
  std::vector<Id128> member_components;
  OptId default_variant;
  TAVRO_RECORD(ComponentSetDef, id, name, description, source_page, source_node, variant_properties, member_components,
               default_variant)
};

struct OverrideTarget {
  // With the path [A, B] and source_node N, the target is N inside the component that B shows,
  // where B itself is nested inside A.
  std::vector<StableId> instance_path;  // nested instances, outer one first
  StableId source_node = 0;             // node inside the component
  OptId slot_id;
  TAVRO_RECORD(OverrideTarget, instance_path, source_node, slot_id)
};

namespace override_value {
// Override values are newtype records: a non-finite Float is reported as
// "kind.Instance.overrides[0].value.Float", with no field key after the alternative.
struct String {
  std::string value;
  TAVRO_NEWTYPE_RECORD(String, value)
};
struct Bool {
  bool value = false;
  TAVRO_NEWTYPE_RECORD(Bool, value)
};
struct Float {
  double value = 0.0;
  TAVRO_NEWTYPE_RECORD(Float, value)
};
struct Color {
  ::tavro::Color value;
  TAVRO_NEWTYPE_RECORD(Color, value)
};
struct StableId {
  ::tavro::StableId value = 0;
  TAVRO_NEWTYPE_RECORD(StableId, value)
};
struct Padding {
  std::array<double, 4> value{};  // top, right, bottom, left
  TAVRO_NEWTYPE_RECORD(Padding, value)
};
struct FontWeight {
  std::uint16_t value = 400;
  TAVRO_NEWTYPE_RECORD(FontWeight, value)
};
struct LayoutMode {
  ::tavro::LayoutMode value = ::tavro::LayoutMode::None;
  TAVRO_NEWTYPE_RECORD(LayoutMode, value)
};
}  // namespace override_value
using OverrideValue = std::variant<override_value::String, override_value::Bool, override_value::Float,
                                   override_value::Color, override_value::StableId, override_value::Padding,
                                   override_value::FontWeight, override_value::LayoutMode>;

struct OverrideEntry {
  OverrideTarget target;
  OverrideProperty property = OverrideProperty::Name;
  OverrideValue value;
  OptId appearance_entry_id;
  TAVRO_RECORD(OverrideEntry, target, property, value, appearance_entry_id)
};

namespace component_property_value {
// The same five alternatives, in the same order, as ComponentPropertyKind, holding the value
// itself instead of a default.
struct Text {
  std::string value;
  TAVRO_NEWTYPE_RECORD(Text, value)
};
struct Bool {
  bool value = false;
  TAVRO_NEWTYPE_RECORD(Bool, value)
};
struct InstanceSwap {
  Id128 value = 0;  // component id
  TAVRO_NEWTYPE_RECORD(InstanceSwap, value)
};
struct Number {
  double value = 0.0;
  TAVRO_NEWTYPE_RECORD(Number, value)
};
struct Color {
  ::tavro::Color value;
  TAVRO_NEWTYPE_RECORD(Color, value)
};
}  // namespace component_property_value
using ComponentPropertyValue =
    std::variant<component_property_value::Text, component_property_value::Bool, component_property_value::InstanceSwap,
                 component_property_value::Number, component_property_value::Color>;

struct InstanceData {
  // The record walks dereference the Heap that holds this payload without testing it, so an
  // Instance node is expected to carry its data.
  Id128 component_id = 0;
  OptId variant_id;
  std::vector<OverrideEntry> overrides;
  // Keyed by component property id. As a std::map, it iterates and is walked in id order.
  std::map<Id128, ComponentPropertyValue> property_values;  // component property id to value
  std::uint64_t override_revision = 0;
  // What the instance shows while its component is missing.
  std::optional<std::string> retained_fallback_name;
  std::optional<std::array<double, 2>> retained_fallback_size;
  TAVRO_RECORD(InstanceData, component_id, variant_id, overrides, property_values, override_revision,
               retained_fallback_name, retained_fallback_size)
};

// ---------------------------------------------------------------------------
// Variables

struct VariableModeDef {
  Id128 id = 0;
  std::string name;
  TAVRO_RECORD(VariableModeDef, id, name)
};

// The variables themselves live in DocumentSnapshot::variables, a map sorted by id, so
// variable_ids alone carries their display order.
struct VariableCollectionDef {
  Id128 id = 0;
  std::string name;
  std::vector<VariableModeDef> modes;
  Id128 default_mode = 0;
  std::vector<Id128> variable_ids;  // display order
  TAVRO_RECORD(VariableCollectionDef, id, name, modes, default_mode, variable_ids)
};

namespace variable_value {
struct Color {
  ::tavro::Color value;
  TAVRO_NEWTYPE_RECORD(Color, value)
};
struct Number {
  double value = 0.0;
  TAVRO_NEWTYPE_RECORD(Number, value)
};
struct String {
  std::string value;
  TAVRO_NEWTYPE_RECORD(String, value)
};
struct Boolean {
  bool value = false;
  TAVRO_NEWTYPE_RECORD(Boolean, value)
};
struct Alias {
  // An alias names another variable by id instead of holding a value of its own.
  Id128 value = 0;  // variable id
  TAVRO_NEWTYPE_RECORD(Alias, value)
};
}  // namespace variable_value
using VariableValue = std::variant<variable_value::Color, variable_value::Number, variable_value::String,
                                   variable_value::Boolean, variable_value::Alias>;

struct VariableDef {
  Id128 id = 0;
  std::string name;
  std::string description;
  VariableType var_type = VariableType::Color;
  Id128 collection_id = 0;
  // One value per mode, keyed by mode id.
  std::map<Id128, VariableValue> values_by_mode;
  std::uint32_t scopes = 0;  // bit set, stored and copied as is
  std::optional<std::string> code_syntax;
  std::uint64_t revision = 0;
  TAVRO_RECORD(VariableDef, id, name, description, var_type, collection_id, values_by_mode, scopes, code_syntax,
               revision)
};

namespace variable_binding_target {
// Binding targets that need a position carry an index (fill, stroke, effect). The rest are unit
// records with no fields and are told apart by their alternative alone.
struct FillColor {
  std::uint32_t fill_index = 0;
  TAVRO_RECORD(FillColor, fill_index)
};
struct StrokeColor {
  std::uint32_t stroke_index = 0;
  TAVRO_RECORD(StrokeColor, stroke_index)
};
struct TextColor {
  TAVRO_UNIT_RECORD(TextColor)
};
struct ShadowColor {
  std::uint32_t effect_index = 0;
  TAVRO_RECORD(ShadowColor, effect_index)
};
struct Width {
  TAVRO_UNIT_RECORD(Width)
};
struct Height {
  TAVRO_UNIT_RECORD(Height)
};
struct PaddingTop {
  TAVRO_UNIT_RECORD(PaddingTop)
};
struct PaddingRight {
  TAVRO_UNIT_RECORD(PaddingRight)
};
struct PaddingBottom {
  TAVRO_UNIT_RECORD(PaddingBottom)
};
struct PaddingLeft {
  TAVRO_UNIT_RECORD(PaddingLeft)
};
struct ItemSpacing {
  TAVRO_UNIT_RECORD(ItemSpacing)
};
struct CornerRadius {
  TAVRO_UNIT_RECORD(CornerRadius)
};
struct StrokeWidth {
  TAVRO_UNIT_RECORD(StrokeWidth)
};
struct FontSize {
  TAVRO_UNIT_RECORD(FontSize)
};
struct LineHeight {
  TAVRO_UNIT_RECORD(LineHeight)
};
struct LetterSpacing {
  TAVRO_UNIT_RECORD(LetterSpacing)
};
struct Opacity {
  TAVRO_UNIT_RECORD(Opacity)
};
struct TextContent {
  TAVRO_UNIT_RECORD(TextContent)
};
struct Visible {
  TAVRO_UNIT_RECORD(Visible)
};
}  // namespace variable_binding_target
using VariableBindingTarget = std::variant<
    variable_binding_target::FillColor, variable_binding_target::StrokeColor, variable_binding_target::TextColor,
    variable_binding_target::ShadowColor, variable_binding_target::Width, variable_binding_target::Height,
    variable_binding_target::PaddingTop, variable_binding_target::PaddingRight, variable_binding_target::PaddingBottom,
    variable_binding_target::PaddingLeft, variable_binding_target::ItemSpacing, variable_binding_target::CornerRadius,
    variable_binding_target::StrokeWidth, variable_binding_target::FontSize, variable_binding_target::LineHeight,
    variable_binding_target::LetterSpacing, variable_binding_target::Opacity, variable_binding_target::TextContent,
    variable_binding_target::Visible>;

struct VariableBinding {
  VariableBindingTarget target;
  Id128 variable_id = 0;
  TAVRO_RECORD(VariableBinding, target, variable_id)
};

// ---------------------------------------------------------------------------
// Styles

namespace style_kind {
// A paint style keeps its own variable bindings next to its fills.
struct Paint {
  std::vector<FillPaint> fills;
  std::vector<VariableBinding> fill_bindings;
  TAVRO_RECORD(Paint, fills, fill_bindings)
};
struct Typography {
  std::string font_family = "Inter";
  std::uint16_t font_weight = 400;
  float font_size = 16.0f;
  ::tavro::LineHeight line_height;
  ::tavro::LetterSpacing letter_spacing;
  float paragraph_spacing = 0.0f;
  bool underline = false;
  bool strikethrough = false;
  // An OptId: 0 when the font size is not bound to a variable.
  OptId font_size_var;
  TAVRO_RECORD(Typography, font_family, font_weight, font_size, line_height, letter_spacing, paragraph_spacing,
               underline, strikethrough, font_size_var)
};
struct Effect {
  std::vector<EffectEntry> effects;
  TAVRO_RECORD(Effect, effects)
};
struct LayoutGrid {
  std::vector<VisualLayoutGrid> grids;
  TAVRO_RECORD(LayoutGrid, grids)
};
}  // namespace style_kind
using StyleKind = std::variant<style_kind::Paint, style_kind::Typography, style_kind::Effect, style_kind::LayoutGrid>;

struct StyleDef {
  Id128 id = 0;
  std::string name;
  std::string description;
  StyleKind kind;
  std::uint64_t revision = 0;
  TAVRO_RECORD(StyleDef, id, name, description, kind, revision)
};

struct NodeStyleRefs {
  // Each reference is an OptId, 0 when the node uses no style of that kind. The whole record sits
  // in a Box on the node and is absent for nodes without styles.
  OptId paint_style;
  OptId typography_style;
  OptId effect_style;
  OptId layout_grid_style;
  TAVRO_RECORD(NodeStyleRefs, paint_style, typography_style, effect_style, layout_grid_style)
};

// ---------------------------------------------------------------------------
// Nodes

namespace node_kind {
// The page root kind. PageRecord and PageBackup store the root's id in root_stable_id and leave
// the root itself out of their node lists.
struct Root {
  TAVRO_UNIT_RECORD(Root)
};
struct Rectangle {
  // Rectangle and Ellipse keep their small fill inline, while the larger kinds below sit behind
  // Heap.
  SolidFill fill;
  float corner_radius = 0.0f;
  TAVRO_RECORD(Rectangle, fill, corner_radius)
};
struct Ellipse {
  SolidFill fill;
  TAVRO_RECORD(Ellipse, fill)
};
struct Group {
  TAVRO_UNIT_RECORD(Group)
};
// The fill is optional, so a frame may have none, and clip_content starts true.
struct Frame {
  std::optional<SolidFill> fill;
  bool clip_content = true;
  TAVRO_RECORD(Frame, fill, clip_content)
};
struct Text {
  // A newtype over the heap payload, so paths skip the field key: a NaN size in the second run
  // reads "kind.Text.runs[1].font_size".
  Heap<TextData> data;
  TAVRO_NEWTYPE_RECORD(Text, data)
};
struct Vector {
  Heap<VectorData> data;
  TAVRO_NEWTYPE_RECORD(Vector, data)
};
struct Line {
  Heap<LineData> data;
  TAVRO_NEWTYPE_RECORD(Line, data)
};
struct Polygon {
  Heap<PolygonData> data;
  TAVRO_NEWTYPE_RECORD(Polygon, data)
};
struct Star {
  Heap<StarData> data;
  TAVRO_NEWTYPE_RECORD(Star, data)
};
struct BooleanOp {
  Heap<BooleanOpData> data;
  TAVRO_NEWTYPE_RECORD(BooleanOp, data)
};
struct Instance {
  Heap<InstanceData> data;
  TAVRO_NEWTYPE_RECORD(Instance, data)
};
}  // namespace node_kind
using NodeKind = std::variant<node_kind::Root, node_kind::Rectangle, node_kind::Ellipse, node_kind::Group,
                              node_kind::Frame, node_kind::Text, node_kind::Vector, node_kind::Line, node_kind::Polygon,
                              node_kind::Star, node_kind::BooleanOp, node_kind::Instance>;

// Only these kinds may have children.
inline bool kind_can_contain_children(const NodeKind& kind) {
  // Only Root, Group, Frame and BooleanOp qualify. Instance, Text and every shape kind answer
  // false.
  return std::holds_alternative<node_kind::Root>(kind) || std::holds_alternative<node_kind::Group>(kind) ||
         std::holds_alternative<node_kind::Frame>(kind) || std::holds_alternative<node_kind::BooleanOp>(kind);
}

// One node of a page, as saved, copied and recorded in history.
//
// The members are declared in memory order, packed so that a plain node stays
// within 320 bytes; TAVRO_RECORD below gives the encoding order (the 25
// fields from stable_id to style_refs). Designated initialisers follow the
// declaration order.
struct NodeSnapshotData {
  // The lasting identity, kept through save and load. The run-time NodeId handle is separate and
  // never stored.
  StableId stable_id = 0;
  // An OptId, so a root is the node whose parent is 0.
  OptId parent_stable_id;   // absent only for a root
  OptId component_id;       // set on the source node of a main component
  OptId component_set_id;   // set on the frame that holds a component set
  // Paint order draws a higher index above a lower one, and the layers panel lists the highest
  // index first.
  std::uint32_t index = 0;  // position among the parent's children
  // Declared next to index so the 32-bit fields sit together, though it is encoded later, after
  // locked.
  float opacity = 1.0f;
  NodeKind kind;
  std::string name;
  Transform2D transform;
  double width = 0.0;
  double height = 0.0;
  bool visible = true;
  bool locked = false;
  bool is_mask = false;
  MaskKind mask_kind = MaskKind::Alpha;
  CornerRadii corner_radii;
  // Rarely used parts sit in Box members that stay empty unless set, which keeps a plain node
  // within the size limit asserted below.
  Box<StrokeStyle> stroke;
  Box<NodeAppearance> appearance;
  Box<LayoutContainerConfig> layout;
  Box<ChildLayoutConfig> child_layout;
  Box<NodeConstraints> constraints;
  std::vector<VisualLayoutGrid> layout_grids;
  std::vector<VariableBinding> variable_bindings;
  Box<ModeAssignments> mode_assignments;
  Box<NodeStyleRefs> style_refs;
  // The encoding order differs from the declaration order: index comes third, opacity after
  // locked, and component_id and component_set_id near the end. Reordering this list changes the
  // encoded form, while reordering the members changes memory layout and designated initialisers.
  TAVRO_RECORD(NodeSnapshotData, stable_id, parent_stable_id, index, name, kind, transform, width, height, visible,
               locked, opacity, stroke, corner_radii, appearance, is_mask, mask_kind, layout, child_layout, constraints,
               layout_grids, component_id, component_set_id, variable_bindings, mode_assignments, style_refs)
};

#if UINTPTR_MAX > 0xFFFFFFFFu
// Checked only where pointers are wider than 32 bits; other targets skip the assertion.
static_assert(sizeof(NodeSnapshotData) <= 320, "a node record must stay small: pages hold millions of nodes");
#endif

// A removed or created subtree, parents before children.
struct SubtreeBackup {
  // Read in order, every node comes after its parent, so a rebuild can attach each node to a
  // parent already created. The subtree's top node is the exception, since its parent lies outside
  // the subtree.
  std::vector<NodeSnapshotData> nodes;
  TAVRO_RECORD(SubtreeBackup, nodes)
};

// Guides are kept per page in PageRecord::guides. PageBackup carries no guide list.
struct CustomGuide {
  Id128 id = 0;
  GuideAxis axis = GuideAxis::Horizontal;
  double position = 0.0;  // page coordinates
  TAVRO_RECORD(CustomGuide, id, axis, position)
};

// A whole page as stored by history and collaboration operations.
struct PageBackup {
  PageId page_id = 0;
  std::string name;
  bool visible = true;
  // PageRecord has no index field; there the position in DocumentSnapshot::pages gives the order.
  std::uint32_t index = 0;  // position in the document's page list
  StableId root_stable_id = 0;
  std::vector<NodeSnapshotData> nodes;  // every node but the root, parents before children
  TAVRO_RECORD(PageBackup, page_id, name, visible, index, root_stable_id, nodes)
};

// ---------------------------------------------------------------------------
// The flattened whole document (the saved payload)

struct PageRecord {
  PageId page_id = 0;
  std::string name;
  bool visible = true;
  StableId root_stable_id = 0;
  std::vector<NodeSnapshotData> nodes;  // every node but the root, parents before children
  std::vector<CustomGuide> guides;
  // Page-level assignments, between the document's and each node's own ModeAssignments.
  ModeAssignments mode_assignments;
  TAVRO_RECORD(PageRecord, page_id, name, visible, root_stable_id, nodes, guides, mode_assignments)
};

struct DocumentSnapshot {
  Id128 document_id = 0;
  std::string name;
  std::uint64_t document_stamp = 0;     // carried unchanged through load and save
  std::uint64_t last_change_stamp = 0;  // engine clock milliseconds at the last committed change
  // All three revisions start at 1 in a new snapshot.
  std::uint64_t document_revision = 1;
  std::uint64_t saved_revision = 1;
  std::uint64_t autosaved_revision = 1;
  // Set to kSchemaVersion (7) by this engine; a loaded snapshot may hold another value.
  std::uint32_t schema_version = kSchemaVersion;
  PageId active_page_id = 0;
  std::vector<PageRecord> pages;
  std::vector<ImageAsset> image_assets;
  // Definitions live in maps sorted by id, so the separate order vectors carry the order in which
  // they are listed.
  std::map<Id128, ComponentDef> components;
  std::map<Id128, ComponentSetDef> component_sets;
  std::map<StableId, Id128> source_node_index;  // main component's source node to component id
  std::vector<Id128> component_order;
  std::vector<Id128> component_set_order;
  std::map<Id128, VariableCollectionDef> variable_collections;
  std::map<Id128, VariableDef> variables;
  std::vector<Id128> collection_order;
  std::vector<Id128> variable_order;
  std::map<Id128, StyleDef> styles;
  std::vector<Id128> style_order;
  ModeAssignments mode_assignments;
  TAVRO_RECORD(DocumentSnapshot, document_id, name, document_stamp, last_change_stamp, document_revision,
               saved_revision, autosaved_revision, schema_version, active_page_id, pages, image_assets, components,
               component_sets, source_node_index, component_order, component_set_order, variable_collections, variables,
               collection_order, variable_order, styles, style_order, mode_assignments)
};

}  // namespace tavro
