/*
 * Checks a document snapshot against the engine's structural and numeric rules and reports the
 * first failure, either as a message or as a duplicate-id result. check_document first bounds the
 * page, node and guide counts. It then walks the pages in order, entering every StableId into one
 * open-addressing table with its page and depth, so duplicates, missing or cross-page parents and
 * over-deep hierarchies show up as each node is reached. Each node goes through check_node for
 * bounded values and kind payloads, then through a generic scan for any other non-finite number.
 * Smaller entry points apply the same per-value rules to text, vectors, strokes, layout and grids
 * on their own.
 */
#include "tavro/core/validation.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "tavro/core/record_walk.h"
#include "tavro/core/scratch.h"

namespace tavro {
namespace {

// Inner messages.
constexpr const char* kNoPages = "document must contain at least one page";
constexpr const char* kZeroGuideId = "zero guide id";
constexpr const char* kGuidePosition = "non-finite guide position";
constexpr const char* kZeroStableId = "zero stable id";
constexpr const char* kNonFiniteNode = "non-finite numeric value in node";
constexpr const char* kNonFiniteColor = "non-finite color value";
constexpr const char* kTextLimits = "text content or style runs exceed limits";
constexpr const char* kDefaultStyle = "invalid default text style values";
constexpr const char* kRunValues = "invalid style run values";
constexpr const char* kRunBounds = "style run out of content bounds";
constexpr const char* kRunBoundary = "style run not on UTF-8 char boundary";
constexpr const char* kRunOrder = "overlapping or unsorted style runs";
constexpr const char* kParagraphBounds = "paragraph range out of content bounds";
constexpr const char* kParagraphValues = "invalid paragraph style values";
constexpr const char* kVector = "invalid vector geometry or topology";
constexpr const char* kLine = "invalid line geometry or stroke";
constexpr const char* kPolygon = "invalid polygon parameters";
constexpr const char* kPolygonStroke = "invalid polygon stroke";
constexpr const char* kStar = "invalid star parameters";
constexpr const char* kStarStroke = "invalid star stroke";
constexpr const char* kBooleanStroke = "invalid boolean stroke";
constexpr const char* kNodeStroke = "invalid node stroke";
constexpr const char* kContainerLayout = "invalid container layout";
constexpr const char* kChildLayout = "invalid child layout";
constexpr const char* kConstraints = "invalid node constraints";
constexpr const char* kVisualGrid = "invalid visual layout grid";
constexpr const char* kHierarchy = "hierarchy depth limit exceeded or cycle detected";
constexpr const char* kZeroAssetId = "zero asset id";

bool finite(double v) { return std::isfinite(v); }

// NaN fails every comparison, so these also reject it.
bool in_range(double v, double lo, double hi) { return v >= lo && v <= hi; }
bool in_range_f(float v, float lo, float hi) { return v >= lo && v <= hi; }
// Unlike in_range, these also require finiteness, so an infinity is rejected whatever the bound.
bool non_negative_at_most(double v, double hi) { return finite(v) && v >= 0.0 && v <= hi; }
// Zero is excluded, so flex weights and aspect ratios checked with this must be strictly positive.
bool positive_at_most(double v, double hi) { return finite(v) && v > 0.0 && v <= hi; }

bool finite_color(const Color& c) { return finite(c.r) && finite(c.g) && finite(c.b) && finite(c.a); }

// Scrambles all 64 bits so that keys differing in only a few bits still spread over the low bits
// that index_of masks.
std::uint64_t mix64(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Open-addressing map from a non-zero key to a 32-bit value; a zero key marks
// an empty slot. `reset` keeps the storage, so one table serves many nodes.
// Key and value share a slot so that a probe touches one cache line.
template <class Key>
class FlatTable {
 public:
  // Capacity is the smallest power of two that is at least 16 and at least twice `expected`, so `&
  // mask_` acts as a modulo. For example, expected 100 gives 200 and then cap 256, mask 255. With
  // no more than `expected` keys inserted, at least half the slots stay empty.
  void reset(std::size_t expected) {
    std::size_t cap = 16;
    while (cap < expected * 2) cap <<= 1;
    slots_.assign(cap, Slot{});
    mask_ = cap - 1;
  }

  // Adds key -> value; false (and nothing changes) when the key is present.
  bool insert(Key key, std::uint32_t value) {
    std::size_t i = index_of(key);
    // Linear probing from the home slot, wrapping through the mask, until an empty slot or the key
    // itself. Zero can never be stored as a key, because it would read as empty; callers reject or
    // shift zero ids first.
    while (slots_[i].key != Key{0}) {
      if (slots_[i].key == key) return false;
      i = (i + 1) & mask_;
    }
    slots_[i] = Slot{key, value};
    return true;
  }

  // Follows the same probe sequence as insert, so a stored key is always met before the first
  // empty slot after its home. The table has no erase, which keeps that stop rule sound.
  const std::uint32_t* find(Key key) const {
    std::size_t i = index_of(key);
    while (slots_[i].key != Key{0}) {
      if (slots_[i].key == key) return &slots_[i].value;
      i = (i + 1) & mask_;
    }
    return nullptr;
  }

 private:
  struct Slot {
    Key key{0};
    std::uint32_t value = 0;
  };

  std::size_t index_of(Key key) const {
    std::uint64_t h;
    // A 128-bit key folds its mixed high half into its low half before the final mix, so both
    // halves affect the slot.
    if constexpr (sizeof(Key) > 8) {
      h = mix64(static_cast<std::uint64_t>(key) ^ mix64(static_cast<std::uint64_t>(key >> 64)));
    } else {
      h = mix64(static_cast<std::uint64_t>(key));
    }
    return static_cast<std::size_t>(h) & mask_;
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

// Tables reused across the vector nodes of one validation.
struct VectorScratch {
  // Ids are shifted by one because zero marks an empty slot; the tables serve as sets, and every
  // value inserted is 0.
  FlatTable<std::uint64_t> vertices;  // vertex id + 1
  FlatTable<std::uint64_t> segments;  // segment id + 1
};

// An absent stroke is valid.
bool stroke_ok(const Box<StrokeStyle>& stroke) { return !stroke || is_valid_stroke_style(*stroke); }

// Any other line-height alternative carries no number to check and passes.
bool line_height_ok(const LineHeight& lh) {
  if (auto* px = std::get_if<line_height::Pixels>(&lh)) return finite(px->value) && px->value >= 0.0f;
  if (auto* pc = std::get_if<line_height::Percent>(&lh)) return finite(pc->value) && pc->value >= 0.0f;
  return true;
}

// Reads `.value` from whichever alternative is held, so every LetterSpacing alternative must have
// one.
float letter_spacing_value(const LetterSpacing& ls) {
  return std::visit([](const auto& v) { return v.value; }, ls);
}

// in_range_f rejects NaN and sizes above kMaxFontSize; the extra test excludes zero itself.
bool style_values_ok(const TextStyleRun& run) {
  return in_range_f(run.font_size, 0.0f, kMaxFontSize) && run.font_size > 0.0f &&
         finite(letter_spacing_value(run.letter_spacing)) && finite_color(run.color);
}

// Returns nullptr when valid, otherwise the first failing message. Runs must lie on UTF-8
// character boundaries, be sorted and not overlap; gaps and empty runs are allowed. For example,
// in "héllo" the é takes bytes 1–2, so a run ending at 2 fails the boundary check.
const char* check_text(const TextData& text) {
  const std::size_t len = text.content.size();
  // Sizes are checked before either loop, so both loops are bounded.
  if (len > kMaxTextContentBytes || text.runs.size() > kMaxTextRuns) return kTextLimits;
  if (!style_values_ok(text.default_style)) return kDefaultStyle;
  std::uint32_t previous_end = 0;
  for (const TextStyleRun& run : text.runs) {
    if (!style_values_ok(run)) return kRunValues;
    if (run.start > run.end || run.end > len) return kRunBounds;
    if (!is_utf8_char_boundary(text.content, run.start) || !is_utf8_char_boundary(text.content, run.end))
      return kRunBoundary;
    // Runs [0,4) then [3,6) fail because 3 < 4; [0,4) then [4,6) pass, since touching runs are
    // allowed.
    if (run.start < previous_end) return kRunOrder;
    previous_end = run.end;
  }
  // Paragraph ranges are tested for bounds and spacing values only; unlike runs, their order and
  // character boundaries are not tested here.
  for (const ParagraphStyle& p : text.paragraphs) {
    if (p.start > p.end || p.end > len) return kParagraphBounds;
    if (!line_height_ok(p.line_height) || !finite(p.paragraph_spacing) || p.paragraph_spacing < 0.0f)
      return kParagraphValues;
  }
  return nullptr;
}

// Vertex ids must be unique and every coordinate finite. Segments need unique ids, two distinct
// existing endpoints and finite tangents. Each region loop must be non-empty and name only
// existing segments.
bool vector_ok(const VectorData& v, VectorScratch& scratch) {
  if (v.vertices.size() > kMaxVectorVertices || v.segments.size() > kMaxVectorSegments) return false;
  scratch.vertices.reset(v.vertices.size());
  // All vertices are entered before any segment is read, so a segment may refer to a vertex listed
  // after it.
  for (const VectorVertex& vx : v.vertices) {
    if (!finite(vx.x) || !finite(vx.y)) return false;
    if (!finite(vx.corner_radius) || vx.corner_radius < 0.0f) return false;
    // A repeated vertex id makes insert return false.
    if (!scratch.vertices.insert(std::uint64_t{vx.id} + 1, 0)) return false;
  }
  scratch.segments.reset(v.segments.size());
  for (const VectorSegment& s : v.segments) {
    if (s.start == s.end) return false;
    if (!scratch.vertices.find(std::uint64_t{s.start} + 1) || !scratch.vertices.find(std::uint64_t{s.end} + 1))
      return false;
    if (!finite(s.tangent_start[0]) || !finite(s.tangent_start[1]) || !finite(s.tangent_end[0]) ||
        !finite(s.tangent_end[1]))
      return false;
    if (!scratch.segments.insert(std::uint64_t{s.id} + 1, 0)) return false;
  }
  // A segment may appear in several loops or more than once in one loop; only its existence is
  // checked.
  for (const VectorRegion& region : v.regions) {
    for (const auto& loop : region.loops) {
      if (loop.empty()) return false;
      for (std::uint32_t id : loop)
        if (!scratch.segments.find(std::uint64_t{id} + 1)) return false;
    }
  }
  return stroke_ok(v.stroke);
}

bool optional_fill_finite(const std::optional<SolidFill>& fill) { return !fill || finite_color(fill->color); }

// The SolidFill colour carried by the node kind.
bool kind_color_finite(const NodeKind& kind) {
  return std::visit(
      [](const auto& k) -> bool {
        using K = std::decay_t<decltype(k)>;
        // Kinds not listed here, such as Text and Line, carry no SolidFill and pass.
        if constexpr (std::is_same_v<K, node_kind::Rectangle> || std::is_same_v<K, node_kind::Ellipse>) {
          return finite_color(k.fill.color);
        } else if constexpr (std::is_same_v<K, node_kind::Frame>) {
          return optional_fill_finite(k.fill);
        } else if constexpr (std::is_same_v<K, node_kind::Vector> || std::is_same_v<K, node_kind::Polygon> ||
                             std::is_same_v<K, node_kind::Star> || std::is_same_v<K, node_kind::BooleanOp>) {
          return optional_fill_finite(k.data->fill);
        } else {
          return true;
        }
      },
      kind);
}

// Returns the first failing message in a fixed order: the node's own numbers, fill colours, the
// kind payload, the node stroke, then layout. nullptr means every bounded rule passed.
const char* check_node(const NodeSnapshotData& n, VectorScratch& scratch) {
  // Own values.
  if (n.stable_id == 0) return kZeroStableId;
  const Transform2D& t = n.transform;
  if (!finite(t.x) || !finite(t.y) || !finite(t.rotation) || !finite(t.scale_x) || !finite(t.scale_y) ||
      !finite(n.width) || !finite(n.height) || !finite(n.opacity))
    return kNonFiniteNode;
  if (!kind_color_finite(n.kind)) return kNonFiniteColor;

  // Kind-specific payloads.
  switch (n.kind.index()) {
    case 5: {  // Text
      if (const char* m = check_text(*std::get<node_kind::Text>(n.kind).data)) return m;
      break;
    }
    case 6: {  // Vector
      if (!vector_ok(*std::get<node_kind::Vector>(n.kind).data, scratch)) return kVector;
      break;
    }
    case 7: {  // Line
      if (!is_valid_line_data(*std::get<node_kind::Line>(n.kind).data)) return kLine;
      break;
    }
    case 8: {  // Polygon
      const PolygonData& p = *std::get<node_kind::Polygon>(n.kind).data;
      if (!is_valid_polygon_parameters(p)) return kPolygon;
      if (!stroke_ok(p.stroke)) return kPolygonStroke;
      break;
    }
    case 9: {  // Star
      const StarData& s = *std::get<node_kind::Star>(n.kind).data;
      if (!is_valid_star_parameters(s)) return kStar;
      if (!stroke_ok(s.stroke)) return kStarStroke;
      break;
    }
    case 10: {  // BooleanOp
      if (!stroke_ok(std::get<node_kind::BooleanOp>(n.kind).data->stroke)) return kBooleanStroke;
      break;
    }
    default: break;
  }
  // The node's own stroke is checked apart from any stroke inside the kind payload.
  if (!stroke_ok(n.stroke)) return kNodeStroke;

  // Layout.
  if (n.layout && !is_valid_layout_config(*n.layout)) return kContainerLayout;
  // Each optional layout block is checked only when present; an empty layout_grids vector passes.
  if (n.child_layout && !is_valid_child_layout(*n.child_layout)) return kChildLayout;
  if (n.constraints && !is_valid_constraints(*n.constraints)) return kConstraints;
  if (!is_valid_layout_grids(n.layout_grids)) return kVisualGrid;
  return nullptr;
}

// The rules above name the numbers that have bounds; every other number of a
// node (appearance, overrides, property values, font variations...) must
// still be finite.
std::optional<std::string> node_failure(const NodeSnapshotData& n, VectorScratch& scratch) {
  // The generic scan runs only after every bounded check passes, so a non-finite value in a
  // bounded field gets the specific message.
  if (const char* m = check_node(n, scratch)) return std::string(m);
  if (auto field = non_finite_field(n)) return "non-finite numeric value in node field " + *field;
  return std::nullopt;
}

// The first number that is not finite among the fields of `record` other
// than the `skipped` ones (those are checked on their own), as its path.
template <class Record>
std::optional<std::string> non_finite_among(const Record& record, std::initializer_list<std::string_view> skipped) {
  // Holds the first hit. Once it is set, the callback ignores every later field.
  std::optional<std::string> found;
  Record::visit_fields(record, [&](std::string_view key, const auto& field) {
    if (found || std::find(skipped.begin(), skipped.end(), key) != skipped.end()) return;
    // The path is joined without a dot when it is empty or starts with an index. Key "guides" with
    // "[3].position" gives "guides[3].position", and "x" gives "guides.x".
    if (auto path = non_finite_field(field))
      found = std::string(key) + (path->empty() || path->front() == '[' ? "" : ".") + *path;
  });
  return found;
}

// These pin the case numbers used in check_node's switch to their kinds.
static_assert(std::is_same_v<std::variant_alternative_t<5, NodeKind>, node_kind::Text>);
static_assert(std::is_same_v<std::variant_alternative_t<6, NodeKind>, node_kind::Vector>);
static_assert(std::is_same_v<std::variant_alternative_t<7, NodeKind>, node_kind::Line>);
static_assert(std::is_same_v<std::variant_alternative_t<8, NodeKind>, node_kind::Polygon>);
static_assert(std::is_same_v<std::variant_alternative_t<9, NodeKind>, node_kind::Star>);
static_assert(std::is_same_v<std::variant_alternative_t<10, NodeKind>, node_kind::BooleanOp>);

// The id is unused for this kind and set to 0.
ValidationFailure invalid(std::string message) {
  return ValidationFailure{ValidationFailure::Kind::Invalid, std::move(message), 0};
}

// The message stays empty; to_string formats the id instead.
ValidationFailure duplicate(StableId id) {
  return ValidationFailure{ValidationFailure::Kind::DuplicateStableId, {}, id};
}

// The id table holds, per StableId, its page index and its depth below the
// root, packed as page * kDepthSlots + depth.
constexpr std::uint32_t kDepthSlots = 512;
// A child of a node at kMaxDepth gets depth kMaxDepth + 1, and the sentinel kDepthSlots - 1 is
// above kMaxDepth. Both fit inside one page's slot range without reaching the next page's base.
static_assert(kMaxDepth + 1 < kDepthSlots);
// The largest packed value must fit the table's 32-bit value.
static_assert(kMaxPages * kDepthSlots < 0xFFFFFFFFull);

}  // namespace

// For example, ("page count", 300, 256) gives "page count 300 exceeds limit 256".
std::string limit_message(const char* what, std::size_t count, std::size_t limit) {
  return std::string(what) + " " + std::to_string(count) + " exceeds limit " + std::to_string(limit);
}

std::string ValidationFailure::to_string() const {
  if (kind == Kind::DuplicateStableId) return "duplicate stable id in document: " + id_to_string(duplicate_id);
  return "validation failed: " + message;
}

// The end of the content counts as a boundary, and any offset past it does not. Inside the
// content, an offset is a boundary unless its byte has the form 10xxxxxx.
bool is_utf8_char_boundary(const std::string& content, std::uint32_t offset) {
  if (offset == content.size()) return true;
  if (offset > content.size()) return false;
  return (static_cast<unsigned char>(content[offset]) & 0xC0u) != 0x80u;
}

bool is_valid_stroke_style(const StrokeStyle& s) {
  if (!in_range_f(s.opacity, 0.0f, 1.0f)) return false;
  if (!in_range_f(s.width, 0.0f, kMaxStrokeWidth)) return false;
  if (!in_range_f(s.miter_limit, kMinMiterLimit, kMaxMiterLimit)) return false;
  if (!finite(s.dash_offset)) return false;
  // An empty dash pattern means a solid stroke and needs no sum check.
  if (s.dash_pattern.empty()) return true;
  if (s.dash_pattern.size() > kMaxDashEntries) return false;
  double sum = 0.0;
  for (float d : s.dash_pattern) {
    if (!in_range_f(d, 0.0f, kMaxDashEntry)) return false;
    sum += d;
  }
  // Even with every entry in range, a non-empty pattern must sum above kMinDashSum.
  return sum > kMinDashSum;
}

bool is_valid_line_data(const LineData& line) {
  return finite(line.dx) && finite(line.dy) && is_valid_stroke_style(line.stroke);
}

bool is_valid_polygon_parameters(const PolygonData& p) {
  return p.sides >= kMinPolygonSides && p.sides <= kMaxPolygonSides && finite(p.corner_radius) &&
         p.corner_radius >= 0.0f;
}

bool is_valid_star_parameters(const StarData& s) {
  // Compared in single precision: the stored ratio 0.99f lies above the
  // double 0.99 and must still be accepted.
  return s.points >= kMinStarPoints && s.points <= kMaxStarPoints &&
         in_range_f(s.inner_radius_ratio, kMinStarInnerRatio, kMaxStarInnerRatio) && finite(s.corner_radius) &&
         s.corner_radius >= 0.0f;
}

// Fixed tracks may be zero, flex tracks must be positive, and any other alternative passes.
bool is_valid_grid_track(const GridTrack& track) {
  if (auto* fixed = std::get_if<grid_track::Fixed>(&track)) return non_negative_at_most(fixed->value, kMaxLayoutLength);
  if (auto* flex = std::get_if<grid_track::Flex>(&track)) return positive_at_most(flex->value, kMaxFlexWeight);
  return true;
}

// At least one column is required, while rows may be empty; auto_rows is checked in every case.
bool is_valid_grid_layout(const GridLayoutConfig& g) {
  if (g.columns.empty() || g.columns.size() > kMaxGridColumns || g.rows.size() > kMaxGridRows) return false;
  if (!non_negative_at_most(g.row_gap, kMaxLayoutLength) || !non_negative_at_most(g.column_gap, kMaxLayoutLength))
    return false;
  for (const GridTrack& t : g.columns)
    if (!is_valid_grid_track(t)) return false;
  for (const GridTrack& t : g.rows)
    if (!is_valid_grid_track(t)) return false;
  return is_valid_grid_track(g.auto_rows);
}

bool is_valid_layout_config(const LayoutContainerConfig& l) {
  const LayoutPadding& p = l.padding;
  if (!non_negative_at_most(p.top, kMaxLayoutLength) || !non_negative_at_most(p.right, kMaxLayoutLength) ||
      !non_negative_at_most(p.bottom, kMaxLayoutLength) || !non_negative_at_most(p.left, kMaxLayoutLength))
    return false;
  // Item spacing alone may be negative, down to -kMaxLayoutLength.
  if (!in_range(l.item_spacing, -kMaxLayoutLength, kMaxLayoutLength)) return false;
  if (!non_negative_at_most(l.cross_spacing, kMaxLayoutLength)) return false;
  return !l.grid || is_valid_grid_layout(*l.grid);
}

bool is_valid_child_layout(const ChildLayoutConfig& c) {
  auto size_ok = [](const std::optional<double>& v) { return !v || non_negative_at_most(*v, kMaxLayoutLength); };
  if (!size_ok(c.authored_width) || !size_ok(c.authored_height) || !size_ok(c.min_width) || !size_ok(c.max_width) ||
      !size_ok(c.min_height) || !size_ok(c.max_height))
    return false;
  // Min/max order is compared only when both bounds are present.
  if (c.min_width && c.max_width && *c.min_width > *c.max_width) return false;
  if (c.min_height && c.max_height && *c.min_height > *c.max_height) return false;
  if (c.aspect_ratio && !positive_at_most(*c.aspect_ratio, kMaxAspectRatio)) return false;
  if (!positive_at_most(c.fill_weight, kMaxFlexWeight)) return false;
  if (c.grid_placement) {
    const GridPlacement& g = *c.grid_placement;
    // Zero is rejected for spans and for explicit start lines.
    auto line_ok = [](std::uint32_t v) { return v >= 1 && v <= kMaxGridLine; };
    if (!line_ok(g.col_span) || !line_ok(g.row_span)) return false;
    if (g.col_start && !line_ok(*g.col_start)) return false;
    if (g.row_start && !line_ok(*g.row_start)) return false;
  }
  return true;
}

// With no reference, any constraints pass. Otherwise all six values must be finite within
// ±kMaxLayoutLength; the sizes must also be non-negative, while x and y may be negative.
bool is_valid_constraints(const NodeConstraints& c) {
  if (!c.reference) return true;
  const ConstraintReference& r = *c.reference;
  for (double v : {r.parent_w, r.parent_h, r.x, r.y, r.w, r.h})
    if (!in_range(v, -kMaxLayoutLength, kMaxLayoutLength)) return false;
  return r.parent_w >= 0.0 && r.parent_h >= 0.0 && r.w >= 0.0 && r.h >= 0.0;
}

bool is_valid_visual_grid(const VisualLayoutGrid& grid) {
  if (!in_range_f(grid.opacity, 0.0f, 1.0f)) return false;
  auto count_ok = [](std::uint32_t n) { return n >= 1 && n <= kMaxVisualGridCount; };
  auto length_ok = [](double v) { return finite(v) && v >= 0.0; };
  auto track_ok = [](const std::optional<double>& v) { return !v || (finite(*v) && *v > 0.0); };
  return std::visit(
      [&](const auto& k) -> bool {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, visual_grid_kind::Square>) {
          return in_range(k.size, kMinSquareGridSize, kMaxSquareGridSize);
        } else if constexpr (std::is_same_v<K, visual_grid_kind::Columns>) {
          return count_ok(k.count) && length_ok(k.gutter) && length_ok(k.margin) && track_ok(k.width);
        } else if constexpr (std::is_same_v<K, visual_grid_kind::Rows>) {
          return count_ok(k.count) && length_ok(k.gutter) && length_ok(k.margin) && track_ok(k.height);
        } else {
          // The remaining alternative carries its values in a bands struct with separate start and
          // end margins.
          const VisualGridBands& b = k.bands;
          return count_ok(b.count) && length_ok(b.gutter) && length_ok(b.start_margin) && length_ok(b.end_margin) &&
                 track_ok(b.size);
        }
      },
      grid.kind);
}

bool is_valid_layout_grids(const std::vector<VisualLayoutGrid>& grids) {
  if (grids.size() > kMaxVisualGridsPerNode) return false;
  for (const VisualLayoutGrid& g : grids)
    if (!is_valid_visual_grid(g)) return false;
  return true;
}

std::optional<std::string> validate_text_data(const TextData& text) {
  if (const char* m = check_text(text)) return std::string(m);
  return std::nullopt;
}

// Builds fresh tables on each call; check_document instead reuses one set across all nodes.
bool is_valid_vector_data(const VectorData& vector) {
  VectorScratch scratch;
  return vector_ok(vector, scratch);
}

std::optional<std::string> validate_vector_data(const VectorData& vector) {
  // Every vector failure maps to this single message.
  if (!is_valid_vector_data(vector)) return std::string(kVector);
  return std::nullopt;
}

std::optional<std::string> validate_node(const NodeSnapshotData& node) {
  VectorScratch scratch;
  return node_failure(node, scratch);
}

bool node_values_valid(const NodeSnapshotData& node) {
  TAVRO_SCRATCH VectorScratch scratch;
  // Gives the same verdict as validate_node without building a message string.
  return check_node(node, scratch) == nullptr && !non_finite_field(node);
}

// Page nodes and guides are skipped because they are checked on their own; a hit on a page is
// reported with a "pages[i]." prefix.
std::optional<std::string> non_finite_document_field(const DocumentSnapshot& doc) {
  for (std::size_t i = 0; i < doc.pages.size(); ++i)
    if (auto path = non_finite_among(doc.pages[i], {"nodes", "guides"}))
      return "pages[" + std::to_string(i) + "]." + *path;
  // Scans document-level fields last, leaving out pages.
  return non_finite_among(doc, {"pages"});
}

// Returns nothing when valid. Otherwise it returns the first failure in walk order: counts, then
// per page the guides, the root and each node in sequence, then the image assets, and finally any
// non-finite document field.
std::optional<ValidationFailure> check_document(const DocumentSnapshot& doc) {
  // Rule 1 and the counts of rule 2, before anything is sized from them.
  if (doc.pages.empty()) return invalid(kNoPages);
  if (doc.pages.size() > kMaxPages) return invalid(limit_message("page count", doc.pages.size(), kMaxPages));
  std::size_t total_nodes = 0;
  for (const PageRecord& page : doc.pages) {
    if (page.nodes.size() > kMaxNodesPerPage)
      return invalid(limit_message("page node count", page.nodes.size(), kMaxNodesPerPage));
    if (page.guides.size() > kMaxGuidesPerPage)
      return invalid(limit_message("guide count", page.guides.size(), kMaxGuidesPerPage));
    // Adds one per page for its root. For example, pages of 3 and 5 nodes give 10 ids, and
    // reset(10) makes 32 slots.
    total_nodes += page.nodes.size() + 1;
  }

  // One table for the whole document, so a StableId reused on another page is still a duplicate.
  FlatTable<Id128> ids;  // every StableId of the document -> page and depth
  ids.reset(total_nodes);
  VectorScratch scratch;

  for (std::size_t p = 0; p < doc.pages.size(); ++p) {
    const PageRecord& page = doc.pages[p];
    const auto page_base = static_cast<std::uint32_t>(p) * kDepthSlots;
    for (const CustomGuide& guide : page.guides) {
      if (guide.id == 0) return invalid(kZeroGuideId);
      if (!finite(guide.position)) return invalid(kGuidePosition);
    }

    if (page.root_stable_id == 0) return invalid(kZeroStableId);
    // The root is stored at depth 0 of its page.
    if (!ids.insert(page.root_stable_id, page_base)) return duplicate(page.root_stable_id);

    for (const NodeSnapshotData& node : page.nodes) {
      if (node.stable_id == 0) return invalid(kZeroStableId);
      // The parent must be this page's root or a node listed earlier on this
      // page; a parent named but not found there (absent, later, on another
      // page, the node itself) is a missing parent reference, as when a page
      // is rebuilt or layers are pasted. A node naming no parent cannot be
      // placed at all and counts as a broken hierarchy.
      std::uint32_t depth = kDepthSlots - 1;  // "no valid parent"
      bool missing_parent = false;
      if (node.parent_stable_id) {
        const std::uint32_t* parent = ids.find(*node.parent_stable_id);
        // Decodes the parent's packed value. On page 1, a root stores 512, giving page 512 / 512 =
        // 1 and depth 512 % 512 = 0, so its child gets depth 1 and is stored as 513. A parent
        // found on another page, or not found at all, counts as missing.
        if (parent && *parent / kDepthSlots == p && *parent % kDepthSlots <= kMaxDepth)
          depth = *parent % kDepthSlots + 1;
        else if (!parent || *parent / kDepthSlots != p) missing_parent = true;
      }
      // Inserting before the value checks reports a duplicate ahead of value errors. Because only
      // earlier nodes are in the table, a parent link can never close a cycle.
      if (!ids.insert(node.stable_id, page_base + depth)) return duplicate(node.stable_id);
      if (auto m = node_failure(node, scratch)) return invalid(std::move(*m));
      if (missing_parent) return invalid("missing parent reference " + id_to_string(*node.parent_stable_id));
      // A parentless node still holds the sentinel depth and fails here, as does any node one
      // level past kMaxDepth.
      if (depth > kMaxDepth) return invalid(kHierarchy);
    }
  }

  for (const ImageAsset& asset : doc.image_assets)
    if (asset.asset_id == 0) return invalid(kZeroAssetId);
  // Runs only after every page has passed.
  if (auto field = non_finite_document_field(doc))
    return invalid("non-finite numeric value in document field " + *field);
  return std::nullopt;
}

std::optional<std::string> validate_document(const DocumentSnapshot& doc) {
  // Duplicate-id failures render with the id; all others render with the "validation failed:"
  // prefix.
  if (auto failure = check_document(doc)) return failure->to_string();
  return std::nullopt;
}

}  // namespace tavro
