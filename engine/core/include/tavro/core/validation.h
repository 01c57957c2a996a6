// Validation of a document that is loaded from a file or received whole.
//
// A document that fails is not loaded. Every check is linear in the size of
// the document; the only memory taken beyond the records themselves is one
// id table for the whole document (and a small reused one for vector ids).
//
// The per-piece checks are exposed for the editing and collaboration code
// that must refuse the same values. Their messages are the inner texts, i.e.
// without the "validation failed: " prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavro/core/ids.h"
#include "tavro/core/records.h"

namespace tavro {

// Document limits.
inline constexpr std::size_t kMaxPages = 10000;
inline constexpr std::size_t kMaxNodesPerPage = 2000000;
inline constexpr std::size_t kMaxGuidesPerPage = 10000;
inline constexpr std::uint32_t kMaxDepth = 256;  // levels below the root
// Text.
inline constexpr std::size_t kMaxTextContentBytes = 2000000;
inline constexpr std::size_t kMaxTextRuns = 50000;
inline constexpr float kMaxFontSize = 4096.0f;
// Vector networks.
inline constexpr std::size_t kMaxVectorVertices = 200000;
inline constexpr std::size_t kMaxVectorSegments = 250000;
// Shapes.
inline constexpr std::uint32_t kMinPolygonSides = 3;
inline constexpr std::uint32_t kMaxPolygonSides = 256;
inline constexpr std::uint32_t kMinStarPoints = 3;
inline constexpr std::uint32_t kMaxStarPoints = 256;
inline constexpr float kMinStarInnerRatio = 0.01f;
inline constexpr float kMaxStarInnerRatio = 0.99f;
// Strokes.
inline constexpr float kMaxStrokeWidth = 10000.0f;
inline constexpr float kMinMiterLimit = 1.0f;
inline constexpr float kMaxMiterLimit = 100.0f;
inline constexpr std::size_t kMaxDashEntries = 32;
inline constexpr float kMaxDashEntry = 10000.0f;
inline constexpr float kMinDashSum = 0.0001f;
// Layout.
inline constexpr double kMaxLayoutLength = 1000000.0;  // paddings, spacings, gaps, sizes
inline constexpr std::size_t kMaxGridColumns = 128;
inline constexpr std::size_t kMaxGridRows = 128;
inline constexpr double kMaxFlexWeight = 10000.0;  // grid flex tracks and child fill weight
inline constexpr double kMaxAspectRatio = 10000.0;
inline constexpr std::uint32_t kMaxGridLine = 128;  // placement starts and spans
inline constexpr std::size_t kMaxVisualGridsPerNode = 32;
inline constexpr double kMinSquareGridSize = 1.0;
inline constexpr double kMaxSquareGridSize = 10000.0;
inline constexpr std::uint32_t kMaxVisualGridCount = 256;

// Why a document was refused. A repeated StableId is its own kind of failure
// (the file reader reports it as DuplicateId, not as Validation).
struct ValidationFailure {
  enum class Kind : std::uint8_t { Invalid, DuplicateStableId };
  Kind kind = Kind::Invalid;
  std::string message;        // Invalid: the inner message
  StableId duplicate_id = 0;  // DuplicateStableId: the repeated id

  // "validation failed: {message}" or "duplicate stable id in document: {id}".
  std::string to_string() const;
  bool operator==(const ValidationFailure&) const = default;
};

// Every rule, in this order: page count; per page its node and guide counts
// (all pages first), then its guides, its root and its nodes in list order
// (per node: zero and repeated StableId, the node's own values, then its
// parent and depth); then the image asset ids; last, every number outside
// the pages' nodes and guides (components, variables, styles...) finite.
// A NaN or infinity that no rule names is refused with the path of its
// field: "non-finite numeric value in node field appearance.fills[0]...".
std::optional<ValidationFailure> check_document(const DocumentSnapshot& doc);

// "{what} {count} exceeds limit {limit}", as the count rules word it.
std::string limit_message(const char* what, std::size_t count, std::size_t limit);

// check_document's failure as its final text, or nothing when valid.
std::optional<std::string> validate_document(const DocumentSnapshot& doc);

// The checks of one node's own values (everything but uniqueness, parent and
// depth, and including every number being finite), first failure's inner
// message.
std::optional<std::string> validate_node(const NodeSnapshotData& node);

// validate_node without the message, for checking many nodes in a row (its
// scratch tables are reused from one call to the next).
bool node_values_valid(const NodeSnapshotData& node);

// The path of the first number that is not finite outside the pages' nodes
// and guides ("styles[12].kind.Typography.font_size"), or nothing.
std::optional<std::string> non_finite_document_field(const DocumentSnapshot& doc);

// Text content limits, default style, runs and paragraphs.
std::optional<std::string> validate_text_data(const TextData& text);

// Vector network limits, values and topology, and the vector's own stroke
// ("invalid vector geometry or topology").
std::optional<std::string> validate_vector_data(const VectorData& vector);
bool is_valid_vector_data(const VectorData& vector);

bool is_valid_stroke_style(const StrokeStyle& stroke);
bool is_valid_line_data(const LineData& line);                 // geometry and stroke
bool is_valid_polygon_parameters(const PolygonData& polygon);  // sides and corner radius
bool is_valid_star_parameters(const StarData& star);           // points, ratio and corner radius

bool is_valid_grid_track(const GridTrack& track);
bool is_valid_grid_layout(const GridLayoutConfig& grid);
bool is_valid_layout_config(const LayoutContainerConfig& layout);  // "invalid container layout"
bool is_valid_child_layout(const ChildLayoutConfig& child);        // "invalid child layout"
bool is_valid_constraints(const NodeConstraints& constraints);     // "invalid node constraints"
bool is_valid_visual_grid(const VisualLayoutGrid& grid);
// The count limit and every grid ("invalid visual layout grid").
bool is_valid_layout_grids(const std::vector<VisualLayoutGrid>& grids);

// True when `offset` is the content's end or the first byte of a UTF-8
// sequence (not a continuation byte).
bool is_utf8_char_boundary(const std::string& content, std::uint32_t offset);

}  // namespace tavro
