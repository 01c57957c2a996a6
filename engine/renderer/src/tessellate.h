// Outlines of the parametric shapes and their triangulation: fills of
// star-shaped outlines and strokes with joins, caps and dashes.
//
// Written here rather than taken from a library: the shapes that exist are
// all star-shaped about their centre (a fan is exact), and a stroke is built
// directly as a triangle strip around the outline, so no general polygon
// triangulator is needed. Points are in the node's local coordinates.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tavro/core/records.h"

namespace tavro::render {

struct Pt {
  double x = 0, y = 0;
};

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

// Closed outlines (clockwise on screen, y down).
void ellipse_outline(double cx, double cy, double rx, double ry, double tolerance, std::vector<Pt>& out);
void rect_outline(double w, double h, std::vector<Pt>& out);
// A regular polygon inscribed in the box's ellipse, first vertex at the top.
void polygon_outline(std::uint32_t sides, double w, double h, std::vector<Pt>& out);
void star_outline(std::uint32_t points, double inner_ratio, double w, double h, std::vector<Pt>& out);
// Rounds every corner of a closed outline with the given radius (one per
// point, or one for all when `radii` has a single entry), each radius
// limited so that neighbouring arcs do not overlap.
void round_corners(const std::vector<Pt>& in, const std::vector<double>& radii, double tolerance,
                   std::vector<Pt>& out);

// Fills a closed outline that is star-shaped about `centre`.
void fill_fan(const std::vector<Pt>& outline, Pt centre, const Color& color, LocalMesh& mesh);

struct StrokeParams {
  double width = 1;
  StrokeAlign align = StrokeAlign::Center;
  StrokeCap cap = StrokeCap::Butt;
  StrokeJoin join = StrokeJoin::Miter;
  double miter_limit = 4;
  const std::vector<float>* dashes = nullptr;  // empty or null: solid
  double dash_offset = 0;
};

// Strokes a polyline; `closed` joins the last point to the first. Inside
// and outside alignments apply to closed outlines (centred otherwise).
void stroke_polyline(const std::vector<Pt>& points, bool closed, const StrokeParams& p, double tolerance,
                     const Color& color, LocalMesh& mesh);

// An arrowhead at `tip` pointing along (dx, dy), sized for a stroke width.
void arrow_head(ArrowHead kind, Pt tip, double dx, double dy, double stroke_width, double tolerance,
                const Color& color, LocalMesh& mesh);

}  // namespace tavro::render
