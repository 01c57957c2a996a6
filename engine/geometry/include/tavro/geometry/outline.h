// Outlines as polylines in a node's local coordinates (y down), flattened
// at a tolerance, and what is asked of them: which points they enclose
// under a fill rule and how far a point lies from them.
//
// Tolerances are the largest distance, in the outline's units, between a
// curve and the polyline that stands for it.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "tavro/core/records.h"

namespace tavro::geometry {

struct Pt {
  double x = 0, y = 0;
};

inline Pt operator+(Pt a, Pt b) { return {a.x + b.x, a.y + b.y}; }
inline Pt operator-(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
inline Pt operator*(Pt a, double s) { return {a.x * s, a.y * s}; }
inline double dot(Pt a, Pt b) { return a.x * b.x + a.y * b.y; }
inline double cross(Pt a, Pt b) { return a.x * b.y - a.y * b.x; }
inline double length(Pt a) { return std::hypot(a.x, a.y); }
inline Pt normalized(Pt a) {
  const double l = length(a);
  return l > 0 ? Pt{a.x / l, a.y / l} : Pt{0, 0};
}
// The direction turned a quarter turn counter-clockwise (mathematical
// orientation).
inline Pt left_normal(Pt d) { return {-d.y, d.x}; }

// Several polylines in one buffer, each closed or open. Contour i holds
// points [first(i), ends[i]).
struct Contours {
  std::vector<Pt> points;
  std::vector<std::uint32_t> ends;
  std::vector<std::uint8_t> closed;

  void clear() {
    points.clear();
    ends.clear();
    closed.clear();
  }
  std::size_t size() const { return ends.size(); }
  std::uint32_t first(std::size_t i) const { return i == 0 ? 0 : ends[i - 1]; }
  std::span<const Pt> contour(std::size_t i) const { return {points.data() + first(i), points.data() + ends[i]}; }
  // Ends the contour made of the points appended since the last one.
  void end_contour(bool is_closed) {
    ends.push_back(static_cast<std::uint32_t>(points.size()));
    closed.push_back(is_closed ? 1 : 0);
  }
  // Drops the points appended since the last contour ended.
  void drop_open_points() { points.resize(ends.empty() ? 0 : ends.back()); }
};

// Segments that keep an arc of `sweep` radians at `radius` within the
// tolerance (1 to 1024).
int arc_segments(double radius, double sweep, double tolerance);
// Appends an arc about `c` from angle a0 over `sweep` radians, its first
// point left out when `skip_first`.
void append_arc(Pt c, double r, double a0, double sweep, double tolerance, bool skip_first, std::vector<Pt>& out);
// Appends a cubic from p0 (not appended) to p3 (appended); a straight one
// (controls on its ends) gives p3 alone.
void append_cubic(Pt p0, Pt p1, Pt p2, Pt p3, double tolerance, std::vector<Pt>& out);

// Closed outlines, clockwise on screen, replacing `out`.
void ellipse_outline(double cx, double cy, double rx, double ry, double tolerance, std::vector<Pt>& out);
void rect_outline(double w, double h, std::vector<Pt>& out);
// A regular polygon (3 to 256 sides) inscribed in the box's ellipse, first
// vertex at the top.
void polygon_outline(std::uint32_t sides, double w, double h, std::vector<Pt>& out);
// A star (3 to 256 points) in the box's ellipse, its inner vertices at
// `inner_ratio` (0.01 to 0.99) of the way out.
void star_outline(std::uint32_t points, double inner_ratio, double w, double h, std::vector<Pt>& out);
// Rounds each corner of a closed outline: one radius per point, or one
// for all when `radii` has a single entry. A radius is limited so that
// neighbouring arcs do not overlap (each edge lends half its length to each
// of its corners).
void round_corners(std::span<const Pt> in, std::span<const double> radii, double tolerance, std::vector<Pt>& out);

// The signed area of a closed loop (positive when clockwise on screen).
double signed_area(std::span<const Pt> loop);
// A closed loop moved `inward` units towards its inside (negative:
// outwards), replacing `out`: each point moves along its corner's bisector
// to where the moved edges meet, at most four times the distance (sharp
// corners are cut short there).
void offset_loop(std::span<const Pt> loop, double inward, std::vector<Pt>& out);
// How many times a closed loop winds around the point (its sign by the
// loop's direction).
int winding(std::span<const Pt> loop, double x, double y);
// Whether the closed contours together enclose the point under the rule
// (open contours are closed by a straight edge).
bool encloses(const Contours& loops, FillRule rule, double x, double y);
// Distance from the point to a polyline (closed: with its closing edge).
double distance_to(std::span<const Pt> line, bool closed, double x, double y);

}  // namespace tavro::geometry
