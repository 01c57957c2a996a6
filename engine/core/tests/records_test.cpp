// The document records: field lists, enumeration and variant orders (these
// fix the binary encoding), defaults and value semantics.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tavro/core/records.h"

namespace tavro {
namespace {

// Default-constructs a T and lets visit_fields call back with each field's name, joining the names
// with commas in visiting order.
template <class T>
std::string field_names() {
  std::string out;
  T value{};
  T::visit_fields(value, [&](auto name, auto&) {
    if (!out.empty()) out += ",";
    out += std::string(name);
  });
  return out;
}

// Joins EnumInfo<E>::names in their stored order.
template <class E>
std::string enum_names() {
  std::string out;
  for (const char* n : EnumInfo<E>::names) {
    if (!out.empty()) out += ",";
    out += n;
  }
  return out;
}

// Expands the record_name of each variant alternative in index order, so the string lists the
// alternatives in the order the variant declares them.
template <class V, std::size_t... I>
std::string alternative_names(std::index_sequence<I...>) {
  std::vector<std::string> names{std::variant_alternative_t<I, V>::record_name...};
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}
// Supplies the index sequence from 0 to variant_size - 1 for the overload above.
template <class V>
std::string alternative_names() {
  return alternative_names<V>(std::make_index_sequence<std::variant_size_v<V>>{});
}

// One row per record: a name for the failure message, the record's own field_count and the number
// expected.
struct CountRow {
  const char* name;
  std::size_t actual;
  std::size_t expected;
};

// Builds a row from a record type's record_name and field_count; a type lacking either does not
// compile.
#define ROW(T, n) \
  CountRow { T::record_name, T::field_count, n }

// Each row compares a record's field_count with a fixed number, and the failure message names the
// record. Nested alternatives such as DropShadow are listed with their namespace.
TEST(Records, FieldCounts) {
  // clang-format off
  const CountRow rows[] = {
      ROW(NodeSnapshotData, 25), ROW(SubtreeBackup, 1),       ROW(PageBackup, 6),
      ROW(Transform2D, 5),       ROW(CornerRadii, 4),         ROW(Color, 4),
      ROW(SolidFill, 1),         ROW(LineData, 5),            ROW(PolygonData, 4),
      ROW(StarData, 5),          ROW(BooleanOpData, 4),       ROW(VectorData, 9),
      ROW(VectorVertex, 5),      ROW(VectorSegment, 5),       ROW(VectorRegion, 2),
      ROW(TextData, 6),          ROW(TextStyleRun, 9),        ROW(ParagraphStyle, 6),
      ROW(FontRefData, 6),       ROW(NodeAppearance, 5),      ROW(FillPaint, 4),
      ROW(GradientData, 5),      ROW(GradientStop, 2),        ROW(ImageFillData, 8),
      ROW(ImageAdjustments, 4),  ROW(StrokeEntry, 9),         ROW(StrokeStyle, 10),
      ROW(EffectEntry, 2),       ROW(LayoutContainerConfig, 11), ROW(LayoutPadding, 4),
      ROW(GridLayoutConfig, 6),  ROW(ChildLayoutConfig, 13),  ROW(GridPlacement, 4),
      ROW(NodeConstraints, 3),   ROW(ConstraintReference, 6), ROW(VisualLayoutGrid, 4),
      ROW(VisualGridBands, 7),   ROW(ComponentDef, 12),       ROW(ComponentPropertyDef, 4),
      ROW(ComponentSetDef, 8),   ROW(VariantPropertyDef, 4),  ROW(InstanceData, 7),
      ROW(OverrideEntry, 4),     ROW(OverrideTarget, 3),      ROW(VariableCollectionDef, 5),
      ROW(VariableModeDef, 2),   ROW(VariableDef, 9),         ROW(VariableBinding, 2),
      ROW(StyleDef, 5),          ROW(NodeStyleRefs, 4),       ROW(CustomGuide, 3),
      ROW(PageRecord, 7),        ROW(DocumentSnapshot, 23),
      ROW(effect_kind::DropShadow, 5), ROW(effect_kind::LayerBlur, 1),
      ROW(visual_grid_kind::Columns, 5), ROW(style_kind::Typography, 9),
  };
  // clang-format on
  for (const auto& row : rows) EXPECT_EQ(row.actual, row.expected) << row.name;
}

#undef ROW

// Pairs the text a helper produced with the expected comma-joined list.
struct NamesRow {
  const char* record;
  std::string actual;
  const char* expected;
};

// Field order is the encoding order; the node record's members are declared
// in a different (memory) order, so its list is checked name by name.
TEST(Records, FieldOrder) {
  // Several of these records have many optional or boxed members; listing every name catches a
  // swap of two adjacent fields, which a count alone would miss.
  const NamesRow rows[] = {
      {"NodeSnapshotData", field_names<NodeSnapshotData>(),
       "stable_id,parent_stable_id,index,name,kind,transform,width,height,visible,locked,opacity,stroke,"
       "corner_radii,appearance,is_mask,mask_kind,layout,child_layout,constraints,layout_grids,component_id,"
       "component_set_id,variable_bindings,mode_assignments,style_refs"},
      {"PageBackup", field_names<PageBackup>(), "page_id,name,visible,index,root_stable_id,nodes"},
      {"PageRecord", field_names<PageRecord>(), "page_id,name,visible,root_stable_id,nodes,guides,mode_assignments"},
      {"DocumentSnapshot", field_names<DocumentSnapshot>(),
       "document_id,name,document_stamp,last_change_stamp,document_revision,saved_revision,autosaved_revision,"
       "schema_version,active_page_id,pages,image_assets,components,component_sets,source_node_index,"
       "component_order,component_set_order,variable_collections,variables,collection_order,variable_order,"
       "styles,style_order,mode_assignments"},
      {"ChildLayoutConfig", field_names<ChildLayoutConfig>(),
       "sizing_x,sizing_y,authored_width,authored_height,min_width,max_width,min_height,max_height,aspect_ratio,"
       "fill_weight,participation,align_override,grid_placement"},
      {"StrokeStyle", field_names<StrokeStyle>(),
       "enabled,color,opacity,width,align,cap,join,miter_limit,dash_pattern,dash_offset"},
      {"StrokeEntry", field_names<StrokeEntry>(), "visible,opacity,blend_mode,width,align,cap,join,dash_pattern,paint"},
      {"ComponentDef", field_names<ComponentDef>(),
       "id,name,description,source_page,source_node,revision,component_set_id,variant_values,properties,slot_map,"
       "external_library_id,published_version"},
      {"InstanceData", field_names<InstanceData>(),
       "component_id,variant_id,overrides,property_values,override_revision,retained_fallback_name,"
       "retained_fallback_size"},
      {"VariableDef", field_names<VariableDef>(),
       "id,name,description,var_type,collection_id,values_by_mode,scopes,code_syntax,revision"},
      {"VectorData", field_names<VectorData>(),
       "next_vertex_id,next_segment_id,vertices,segments,regions,fill,fill_rule,stroke,geometry_revision"},
      {"LayoutContainerConfig", field_names<LayoutContainerConfig>(),
       "mode,wrap,main_align,cross_align,distribution,padding,item_spacing,cross_spacing,include_stroke_in_layout,"
       "reverse_stacking,grid"},
      {"Typography", field_names<style_kind::Typography>(),
       "font_family,font_weight,font_size,line_height,letter_spacing,paragraph_spacing,underline,strikethrough,"
       "font_size_var"},
  };
  // The record name in the message identifies which list differs.
  for (const auto& row : rows) EXPECT_EQ(row.actual, row.expected) << row.record;
}

// Names must appear exactly in this order; a name inserted anywhere but the end shifts the
// position of every later enumerator.
TEST(Records, EnumerationOrder) {
  const NamesRow rows[] = {
      {"BlendMode", enum_names<BlendMode>(),
       "Normal,Multiply,Screen,Overlay,Darken,Lighten,ColorDodge,ColorBurn,HardLight,SoftLight,Difference,"
       "Exclusion"},
      {"CrossAxisAlign", enum_names<CrossAxisAlign>(), "Start,Center,End,Stretch,Baseline"},
      {"VisualGridAlign", enum_names<VisualGridAlign>(), "Stretch,Center,Start,End"},
      {"AlignOverride", enum_names<AlignOverride>(), "Auto,Start,Center,End,Stretch,Baseline"},
      {"HorizontalConstraint", enum_names<HorizontalConstraint>(), "Left,Right,LeftAndRight,Center,Scale"},
      {"VerticalConstraint", enum_names<VerticalConstraint>(), "Top,Bottom,TopAndBottom,Center,Scale"},
      {"ArrowHead", enum_names<ArrowHead>(), "None,Triangle,OpenArrow,Circle,Diamond"},
      {"HandleType", enum_names<HandleType>(), "Corner,Smooth,Symmetric,Asymmetric"},
      {"TextSizingMode", enum_names<TextSizingMode>(), "AutoWidth,AutoHeight,FixedSize"},
      {"LayoutMode", enum_names<LayoutMode>(), "None,Horizontal,Vertical,Grid"},
      {"Distribution", enum_names<Distribution>(), "Packed,SpaceBetween,SpaceAround,SpaceEvenly"},
      {"FontSource", enum_names<FontSource>(), "Bundled,GoogleFonts,LocalImport"},
      {"ImageScaleMode", enum_names<ImageScaleMode>(), "Fill,Fit,Crop,Tile"},
      {"BooleanOperation", enum_names<BooleanOperation>(), "Union,Subtract,Intersect,Exclude"},
      {"OverrideProperty", enum_names<OverrideProperty>(),
       "Name,Visible,Opacity,FillColor,StrokeColor,StrokeWidth,CornerRadius,TextContent,TextColor,FontFamily,"
       "FontSize,FontWeight,ImageAsset,Width,Height,Padding,ItemSpacing,InstanceSwap,LayoutMode"},
      {"VariableType", enum_names<VariableType>(), "Color,Number,String,Boolean"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.actual, row.expected) << row.record;
}

// A variant's index is its alternative's position, so reordering or inserting an alternative
// changes the index that every later alternative gets.
TEST(Records, VariantOrder) {
  const NamesRow rows[] = {
      {"NodeKind", alternative_names<NodeKind>(),
       "Root,Rectangle,Ellipse,Group,Frame,Text,Vector,Line,Polygon,Star,BooleanOp,Instance"},
      {"LetterSpacing", alternative_names<LetterSpacing>(), "Pixels,Percent"},
      {"LineHeight", alternative_names<LineHeight>(), "Auto,Pixels,Percent"},
      {"GridTrack", alternative_names<GridTrack>(), "Fixed,Flex,Auto"},
      {"EffectKind", alternative_names<EffectKind>(), "DropShadow,InnerShadow,LayerBlur,BackgroundBlur"},
      {"VisualGridKind", alternative_names<VisualGridKind>(), "Square,Columns,Rows,Bands"},
      {"FillKind", alternative_names<FillKind>(), "Solid,Gradient,Image"},
      {"StrokePaint", alternative_names<StrokePaint>(), "Solid,Gradient"},
      {"ComponentPropertyKind", alternative_names<ComponentPropertyKind>(), "Text,Boolean,InstanceSwap,Number,Color"},
      {"ComponentPropertyTarget", alternative_names<ComponentPropertyTarget>(),
       "TextContent,Visible,InstanceSwap,FillColor,NumberProperty,ExposedNested"},
      {"OverrideValue", alternative_names<OverrideValue>(),
       "String,Bool,Float,Color,StableId,Padding,FontWeight,LayoutMode"},
      {"ComponentPropertyValue", alternative_names<ComponentPropertyValue>(), "Text,Bool,InstanceSwap,Number,Color"},
      {"VariableValue", alternative_names<VariableValue>(), "Color,Number,String,Boolean,Alias"},
      {"VariableBindingTarget", alternative_names<VariableBindingTarget>(),
       "FillColor,StrokeColor,TextColor,ShadowColor,Width,Height,PaddingTop,PaddingRight,PaddingBottom,"
       "PaddingLeft,ItemSpacing,CornerRadius,StrokeWidth,FontSize,LineHeight,LetterSpacing,Opacity,TextContent,"
       "Visible"},
      {"StyleKind", alternative_names<StyleKind>(), "Paint,Typography,Effect,LayoutGrid"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.actual, row.expected) << row.record;
}

// Tuple variants wrap their payload; variants with named fields are records.
TEST(Records, NewtypeAlternatives) {
  // Root and Rectangle carry no wrapped payload and are not newtypes. A single named field, as in
  // LayerBlur or Square, still makes a record, and so does a plain record such as SolidFill.
  EXPECT_TRUE(is_newtype<node_kind::Text>::value);
  EXPECT_TRUE(is_newtype<node_kind::Instance>::value);
  EXPECT_TRUE(is_newtype<letter_spacing::Pixels>::value);
  EXPECT_TRUE(is_newtype<grid_track::Fixed>::value);
  EXPECT_TRUE(is_newtype<visual_grid_kind::Bands>::value);
  EXPECT_TRUE(is_newtype<override_value::Padding>::value);
  EXPECT_TRUE(is_newtype<fill_kind::Image>::value);
  EXPECT_FALSE(is_newtype<node_kind::Rectangle>::value);
  EXPECT_FALSE(is_newtype<node_kind::Root>::value);
  EXPECT_FALSE(is_newtype<effect_kind::LayerBlur>::value);              // {radius}
  EXPECT_FALSE(is_newtype<visual_grid_kind::Square>::value);            // {size}
  EXPECT_FALSE(is_newtype<variable_binding_target::FillColor>::value);  // {fill_index}
  EXPECT_FALSE(is_newtype<SolidFill>::value);
}

// A new snapshot has a schema version equal to kSchemaVersion, revisions at one and a stamp of
// zero. A default node is a visible Root with full opacity, unit scale, and no parent or stroke.
TEST(Records, NewDocumentDefaults) {
  DocumentSnapshot doc;
  EXPECT_EQ(doc.schema_version, 7u);
  EXPECT_EQ(kSchemaVersion, 7u);
  EXPECT_EQ(doc.document_revision, 1u);
  EXPECT_EQ(doc.saved_revision, 1u);
  EXPECT_EQ(doc.autosaved_revision, 1u);
  EXPECT_EQ(doc.document_stamp, 0u);

  NodeSnapshotData node;
  EXPECT_TRUE(std::holds_alternative<node_kind::Root>(node.kind));
  EXPECT_TRUE(node.visible);
  EXPECT_EQ(node.opacity, 1.0f);
  EXPECT_EQ(node.transform.scale_x, 1.0);
  EXPECT_EQ(node.transform.scale_y, 1.0);
  EXPECT_FALSE(node.parent_stable_id.has_value());
  EXPECT_FALSE(node.stroke.has_value());
  // Index 2 is Auto in GridTrack's order Fixed, Flex, Auto.
  EXPECT_EQ(GridLayoutConfig{}.auto_rows.index(), 2u);  // Auto
}

// Text reaches its payload through data and stroke is an optional; a copied node must own separate
// payloads, so edits to b leave a unchanged and equality then tells them apart.
TEST(Records, HeapPayloadsCopyByValue) {
  TextData text;
  text.content = "abc";
  NodeSnapshotData a;
  a.kind = node_kind::Text{text};
  a.stroke = StrokeStyle{};
  NodeSnapshotData b = a;
  EXPECT_EQ(a, b);

  // Changes only b's text; a keeps abc only if the copy did not share the payload.
  std::get<node_kind::Text>(b.kind).data->content = "xyz";
  b.stroke->width = 3.0f;
  EXPECT_EQ(std::get<node_kind::Text>(a.kind).data->content, "abc");
  // 1.0f is a default StrokeStyle's width, which a still has.
  EXPECT_EQ(a.stroke->width, 1.0f);
  EXPECT_NE(a, b);
}

// Boxed layout values compare by content: an absent value differs from a present one, two default
// configs are equal, and a changed field makes them differ again.
TEST(Records, EqualityLooksThroughBoxes) {
  NodeSnapshotData a;
  NodeSnapshotData b;
  a.layout = LayoutContainerConfig{};
  EXPECT_NE(a, b);
  b.layout = LayoutContainerConfig{};
  EXPECT_EQ(a, b);
  b.layout->item_spacing = 3.0;
  EXPECT_NE(a, b);
}

// Root, Group, Frame and BooleanOp can take children, while Text, Instance and Rectangle cannot;
// DocumentTest relies on a Rectangle parent being refused.
TEST(Records, OnlyContainerKindsHoldChildren) {
  EXPECT_TRUE(kind_can_contain_children(node_kind::Root{}));
  EXPECT_TRUE(kind_can_contain_children(node_kind::Group{}));
  EXPECT_TRUE(kind_can_contain_children(node_kind::Frame{}));
  EXPECT_TRUE(kind_can_contain_children(node_kind::BooleanOp{}));
  EXPECT_FALSE(kind_can_contain_children(node_kind::Text{}));
  EXPECT_FALSE(kind_can_contain_children(node_kind::Instance{}));
  EXPECT_FALSE(kind_can_contain_children(node_kind::Rectangle{}));
}

}  // namespace
}  // namespace tavro
