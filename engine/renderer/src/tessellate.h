// Triangulation of outlines: fills of star-shaped outlines, strokes with
// joins, caps and dashes, and arrow-head meshes. The outlines themselves
// come from the geometry module.
//
// Written here rather than taken from a library: the shapes that exist are
// all star-shaped about their centre (a fan is exact), and a stroke is built
// directly as a triangle strip around the outline, so no general polygon
// triangulator is needed. Points are in the node's local coordinates.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tavro/core/records.h"
#include "tavro/geometry/outline.h"
#include "tavro/geometry/shape.h"

namespace tavro::render {

using geometry::Pt;
using geometry::StrokeParams;

// A triangle mesh in local coordinates with per-vertex colour.
struct LocalMesh {
  struct Vertex {
    float x, y;
    float color[4];
  };
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
  void clear() {
    vertices.clear();
    indices.clear();
  }
  std::uint32_t add(double x, double y, const Color& c) {
    vertices.push_back({static_cast<float>(x), static_cast<float>(y), {c.r, c.g, c.b, c.a}});
    return static_cast<std::uint32_t>(vertices.size() - 1);
  }
  void tri(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    indices.push_back(a);
    indices.push_back(b);
    indices.push_back(c);
  }
};

// Fills a closed outline that is star-shaped about `centre`.
void fill_fan(std::span<const Pt> outline, Pt centre, const Color& color, LocalMesh& mesh);

// Strokes a polyline; `closed` joins the last point to the first. Inside
// and outside alignments apply to closed outlines (centred otherwise).
void stroke_polyline(std::span<const Pt> points, bool closed, const StrokeParams& p, double tolerance,
                     const Color& color, LocalMesh& mesh);

// An arrowhead at `tip` pointing along (dx, dy), sized for a stroke width.
void arrow_head(ArrowHead kind, Pt tip, double dx, double dy, double stroke_width, double tolerance, const Color& color,
                LocalMesh& mesh);

}  // namespace tavro::render
