// SVG in and out. Reading turns SVG text into shapes and groups in document
// units (one user unit of the root is one unit, unless the root's width and
// height scale its viewBox), with what could not be kept listed; writing
// turns shapes placed by matrices into SVG text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/geometry.h"
#include "tavro/core/records.h"
#include "tavro/vector/path.h"

namespace tavro::svg {

inline constexpr std::size_t kMaxSourceBytes = 8'388'608;  // 8 MiB
inline constexpr std::size_t kMaxElements = 10'000;
inline constexpr std::size_t kMaxDepth = 64;
inline constexpr std::size_t kMaxPathCommands = 50'000;
inline constexpr double kMaxStrokeWidth = 10'000;

// What a fill or stroke paints with: a colour (its alpha holding the fill
// or stroke opacity), or a gradient whose handles are document points (its
// stops' alphas likewise).
struct Paint {
  Color color;
  std::optional<GradientData> gradient;
};

struct Shape {
  bool group = false;
  std::string name;
  bool visible = true;
  float opacity = 1.0f;
  // A shape's outline in document coordinates; empty for a group.
  vector::PathSet paths;
  std::optional<Paint> fill;
  std::optional<Paint> stroke;
  // Width (in document units), cap, join, miter limit and dashes of the
  // stroke; its colour and opacity are the paint's.
  StrokeStyle stroke_style;
  std::vector<Shape> children;  // a group's
};

struct Imported {
  std::vector<Shape> shapes;
  std::vector<std::string> unsupported;  // each text once, in the order met
  // The root's viewport (its width and height, or its viewBox) in document
  // units, where the drawing is framed; none when the root gives neither.
  std::optional<Rect> viewport;
};

// Reads an SVG document. Throws EngineError with the limits' messages:
// "SVG exceeds max size (8388608 bytes)", "Invalid SVG XML: ...", "Root
// element is not <svg>", "SVG element count exceeds 10000", "SVG nesting
// depth exceeds 64", "SVG path command count exceeds 50000", "Invalid SVG
// path syntax: ...", "Non-finite SVG coordinate", "Imported SVG produced
// invalid vector geometry".
Imported read_svg(std::string_view text);

// One exported shape: a plain rectangle (`rect`) or a path in the shape's
// own coordinates, placed by `transform`.
struct ExportShape {
  bool rect = false;
  double width = 0, height = 0;  // a rectangle's
  vector::PathSet paths;         // a path's; open paths stay open
  std::optional<Color> fill;     // none: fill="none"
  float opacity = 1.0f;
  Affine transform;
  std::optional<StrokeStyle> stroke;  // a path's; none: stroke="none"
};

// The SVG document of the shapes within `bounds`: the root with the
// bounds as its viewBox and size, one element per shape, "</svg>" and a
// line feed. Numbers have three decimals.
std::string write_svg(const Rect& bounds, const std::vector<ExportShape>& shapes);

// Path data of the paths: M, L for straight segments, C, Z for closed ones.
std::string path_data(const vector::PathSet& paths);

}  // namespace tavro::svg
