// Stroke outlines. Each flattened path is cut into dashes, and every piece
// of paint is laid down as a small positively wound polygon: a rectangle per
// edge, a wedge per join on the outer side of the turn (bevel triangle,
// miter quadrilateral, or round fan), a cap per open end. One NonZero union
// of the pieces is the outline. Clipper's own offsetter is not used: it has
// no bevel join and squares off a miter beyond the limit instead of
// bevelling it.
#include "tavro/vector/stroke.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <span>
#include <vector>

#include "clip.h"
#include "cubic.h"
#include "tavro/geometry/outline.h"

namespace tavro::vector {
namespace {

using geometry::left_normal;
using geometry::normalized;

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kMaxDashes = 100'000;
// Points closer than this (a sixteenth of a grid step) are one.
constexpr double kSamePoint = 1.0 / (16 * detail::kScale);

// The polygons of the paint along polylines of one width.
class Pieces {
 public:
  Pieces(const geometry::StrokeParams& stroke, double width, double tolerance)
      : half_(width / 2),
        cap_(stroke.cap),
        join_(stroke.join),
        miter_limit_(std::isfinite(stroke.miter_limit) ? std::max(1.0, stroke.miter_limit) : 4.0),
        tolerance_(tolerance) {}

  // The paint along one polyline; `hint` gives a single point's direction.
  void add_line(const std::vector<Pt>& in, bool closed, Pt hint) {
    pts_.clear();
    for (const Pt& p : in)
      if (pts_.empty() || length(p - pts_.back()) > kSamePoint) pts_.push_back(p);
    while (closed && pts_.size() > 1 && length(pts_.back() - pts_.front()) <= kSamePoint) pts_.pop_back();
    const std::size_t n = pts_.size();
    if (n == 0) return;
    if (n == 1) {
      if (!closed) spot(pts_[0], hint);
      return;
    }
    const std::size_t edges = closed ? n : n - 1;
    for (std::size_t i = 0; i < edges; ++i) edge(pts_[i], pts_[(i + 1) % n]);
    for (std::size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i)
      join_at(pts_[(i + n - 1) % n], pts_[i], pts_[(i + 1) % n]);
    if (!closed) {
      cap(pts_[0], normalized(pts_[0] - pts_[1]));
      cap(pts_[n - 1], normalized(pts_[n - 1] - pts_[n - 2]));
    }
  }

  const ClipperLib::Paths& polygons() const { return polygons_; }
  const char* error() const { return error_; }

 private:
  void edge(Pt a, Pt b) {
    const Pt n = left_normal(normalized(b - a)) * half_;
    poly_.assign({a + n, b + n, b - n, a - n});
    add();
  }

  void join_at(Pt prev, Pt p, Pt next) {
    const Pt d0 = normalized(p - prev), d1 = normalized(next - p);
    const double turn = cross(d0, d1), along = dot(d0, d1);
    if (std::fabs(turn) < 1e-12 && along > 0) return;
    // The outer side is the one the path turns away from.
    const double side = turn > 0 ? -1 : 1;
    const Pt v0 = left_normal(d0) * (half_ * side), v1 = left_normal(d1) * (half_ * side);
    switch (join_) {
      case StrokeJoin::Round: {
        double sweep = std::atan2(cross(v0, v1), dot(v0, v1));
        // Turning back on itself: the half circle ahead of the path.
        if (std::fabs(turn) < 1e-12) sweep = cross(v0, d0) < 0 ? -kPi : kPi;
        poly_.assign({p});
        geometry::append_arc(p, half_, std::atan2(v0.y, v0.x), sweep, tolerance_, false, poly_);
        break;
      }
      case StrokeJoin::Miter: {
        // The miter's length over the stroke width is 1 / cos(turn / 2).
        const double cos_half = std::sqrt(std::max(0.0, (1 + along) / 2));
        if (cos_half > 0 && 1 / cos_half <= miter_limit_) {
          const Pt tip = p + normalized(v0 + v1) * (half_ / cos_half);
          poly_.assign({p, p + v0, tip, p + v1});
          break;
        }
        [[fallthrough]];
      }
      case StrokeJoin::Bevel: poly_.assign({p, p + v0, p + v1}); break;
    }
    add();
  }

  // The cap at an open end whose outward direction is d.
  void cap(Pt e, Pt d) {
    const Pt n = left_normal(d) * half_;
    switch (cap_) {
      case StrokeCap::Butt: return;
      case StrokeCap::Square: poly_.assign({e + n, e + n + d * half_, e - n + d * half_, e - n}); break;
      case StrokeCap::Round:
        poly_.clear();
        geometry::append_arc(e, half_, std::atan2(n.y, n.x), -kPi, tolerance_, false, poly_);
        break;
    }
    add();
  }

  // A dash of no length: a dot as wide as the stroke, unless caps are butt.
  void spot(Pt e, Pt hint) {
    Pt d = normalized(hint);
    if (d.x == 0 && d.y == 0) d = {1, 0};
    const Pt n = left_normal(d) * half_, f = d * half_;
    switch (cap_) {
      case StrokeCap::Butt: return;
      case StrokeCap::Square: poly_.assign({e + n - f, e + n + f, e - n + f, e - n - f}); break;
      case StrokeCap::Round: geometry::ellipse_outline(e.x, e.y, half_, half_, tolerance_, poly_); break;
    }
    add();
  }

  void add() {
    if (error_) return;
    grid_.clear();
    for (const Pt& p : poly_) {
      if (!detail::in_range(p)) {
        error_ = detail::kOutOfRange;
        return;
      }
      const ClipperLib::IntPoint q = detail::to_grid(p);
      if (grid_.empty() || grid_.back() != q) grid_.push_back(q);
    }
    const double area = ClipperLib::Area(grid_);
    if (area == 0) return;
    if (area < 0) std::reverse(grid_.begin(), grid_.end());
    points_ += grid_.size();
    if (points_ > detail::kMaxPoints) {
      error_ = detail::kTooComplex;
      return;
    }
    polygons_.push_back(grid_);
  }

  const double half_;
  const StrokeCap cap_;
  const StrokeJoin join_;
  const double miter_limit_, tolerance_;
  std::vector<Pt> pts_, poly_;
  ClipperLib::Path grid_;
  ClipperLib::Paths polygons_;
  std::size_t points_ = 0;
  const char* error_ = nullptr;
};

// A dash pattern: on and off lengths (an odd list is repeated to make it
// even), or none when it is empty or draws nothing.
struct Dashes {
  std::vector<double> lengths;
  double total = 0;
  double offset = 0;

  Dashes(const std::vector<float>* pattern, double dash_offset) {
    if (!pattern || pattern->empty()) return;
    for (float v : *pattern) {
      if (!std::isfinite(v) || v < 0) {
        lengths.clear();
        return;
      }
      lengths.push_back(v);
    }
    if (lengths.size() % 2) lengths.insert(lengths.end(), lengths.begin(), lengths.end());
    for (double v : lengths) total += v;
    if (!(total > 0) || !std::isfinite(total)) {
      lengths.clear();
      return;
    }
    offset = std::isfinite(dash_offset) ? std::fmod(dash_offset, total) : 0;
    if (offset < 0) offset += total;
  }
  bool active() const { return !lengths.empty(); }

  // Cuts a polyline into its dashes (open polylines, each with its
  // direction at its end); false when they are too many. A closed polyline
  // that no dash ends on is left whole (`whole`).
  bool cut(std::span<const Pt> pts, bool closed, std::vector<std::vector<Pt>>& out, std::vector<Pt>& hints,
           bool& whole) const {
    out.clear();
    hints.clear();
    whole = false;
    const std::size_t n = pts.size();
    if (n == 0) return true;
    std::size_t idx = 0;
    double phase = offset;
    while (phase >= lengths[idx] && !(phase == 0 && lengths[idx] == 0)) {
      phase -= lengths[idx];
      idx = (idx + 1) % lengths.size();
    }
    double remain = lengths[idx] - phase;
    bool on = idx % 2 == 0;
    const bool starts_on = on;
    std::size_t toggles = 0;
    std::vector<Pt> piece;
    if (on) piece.push_back(pts[0]);
    const std::size_t edges = closed ? n : n - 1;
    for (std::size_t i = 0; i < edges; ++i) {
      const Pt a = pts[i], b = pts[(i + 1) % n];
      const double len = length(b - a);
      if (!(len > 0)) continue;
      const Pt d = (b - a) * (1 / len);
      double pos = 0;
      while (len - pos > remain) {
        pos += remain;
        const Pt p = a + d * pos;
        piece.push_back(p);
        if (on) {
          out.push_back(std::move(piece));
          hints.push_back(d);
        }
        piece.clear();
        if (!on) piece.push_back(p);
        on = !on;
        idx = (idx + 1) % lengths.size();
        remain = lengths[idx];
        if (++toggles > 4 * kMaxDashes) return false;
      }
      remain -= len - pos;
      if (on) piece.push_back(b);
    }
    if (closed && starts_on && toggles == 0) {
      whole = true;
      return true;
    }
    if (on && !piece.empty()) {
      if (closed && starts_on && !out.empty()) {
        // The dash running over the start of a closed path is one dash.
        piece.insert(piece.end(), out.front().begin() + 1, out.front().end());
        out.front() = std::move(piece);
      } else {
        out.push_back(std::move(piece));
        hints.push_back(n > 1 ? pts[n - 1] - pts[n - 2] : Pt{1, 0});
      }
    }
    return out.size() <= kMaxDashes;
  }
};

// The union of two sets of positively wound polygons (`out` may be `a`).
bool unite_two(const ClipperLib::Paths& a, const ClipperLib::Paths& b, ClipperLib::Paths& out) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(a, ClipperLib::ptSubject, true);
  clipper.AddPaths(b, ClipperLib::ptSubject, true);
  ClipperLib::Paths result;
  if (!clipper.Execute(ClipperLib::ctUnion, result, ClipperLib::pftNonZero)) return false;
  out.swap(result);
  return true;
}

// The union of the pieces, taken in groups and then pairwise: pieces laid
// over one another many times (a path that retraces itself, equal paths)
// cross at the same points, and Clipper's work grows with the square of the
// edges crossing at a point; a group's union is simple again.
bool unite(const ClipperLib::Paths& pieces, ClipperLib::Paths& out) {
  constexpr std::size_t kGroup = 64;
  std::vector<ClipperLib::Paths> level;
  ClipperLib::Paths group;
  for (std::size_t i = 0; i < pieces.size(); i += kGroup) {
    group.assign(pieces.begin() + i, pieces.begin() + std::min(pieces.size(), i + kGroup));
    if (!unite_two(group, {}, level.emplace_back())) return false;
  }
  while (level.size() > 1) {
    std::vector<ClipperLib::Paths> next((level.size() + 1) / 2);
    for (std::size_t i = 0; i < level.size(); i += 2) {
      if (i + 1 == level.size()) next[i / 2].swap(level[i]);
      else if (!unite_two(level[i], level[i + 1], next[i / 2])) return false;
    }
    level.swap(next);
  }
  out.clear();
  if (!level.empty()) out.swap(level[0]);
  return true;
}

BooleanResult failure(const char* error) {
  BooleanResult r;
  r.error = error;
  return r;
}

// The direction a path of no length would have had, from its controls.
Pt path_hint(const Path& path) {
  for (const Cubic& c : path.segs)
    for (const Pt& p : {c.c1, c.c2, c.p3})
      if (!detail::same(p, c.p0)) return p - c.p0;
  return {1, 0};
}

}  // namespace

BooleanResult outline_stroke(const PathSet& paths, const geometry::StrokeParams& stroke, double tolerance) {
  const double tol = detail::usable_tolerance(tolerance);
  const double width = stroke.width;
  if (!(width > 0)) return {};
  if (!(width <= detail::kMaxCoord)) return failure(detail::kOutOfRange);
  for (const Path& path : paths.paths)
    for (const Cubic& c : path.segs)
      if (!detail::within(c, detail::kMaxCoord)) return failure(detail::kOutOfRange);
  try {
    geometry::Contours flat;
    flatten(paths, tol, flat);
    const Dashes dashes(stroke.dashes, stroke.dash_offset);
    // Inside and outside strokes of closed paths are laid twice as wide,
    // then cut by the shape.
    const bool aligned = stroke.align != StrokeAlign::Center;
    Pieces centred(stroke, width, tol), doubled(stroke, 2 * width, tol);
    std::vector<std::vector<Pt>> cut;
    std::vector<Pt> hints, line;
    ClipperLib::Paths shape;
    std::size_t path_index = 0;
    for (std::size_t i = 0; i < flat.size(); ++i) {
      while (path_index < paths.paths.size() && paths.paths[path_index].segs.empty()) ++path_index;
      const Pt hint = path_index < paths.paths.size() ? path_hint(paths.paths[path_index++]) : Pt{1, 0};
      const auto contour = flat.contour(i);
      const bool closed = flat.closed[i] != 0;
      Pieces& pieces = closed && aligned ? doubled : centred;
      if (closed && aligned) {
        ClipperLib::Path& ring = shape.emplace_back();
        for (const Pt& p : contour) ring.push_back(detail::to_grid(p));
      }
      if (!dashes.active()) {
        line.assign(contour.begin(), contour.end());
        pieces.add_line(line, closed, hint);
        continue;
      }
      bool whole = false;
      if (!dashes.cut(contour, closed, cut, hints, whole)) return failure("dash pattern too fine");
      if (whole) {
        line.assign(contour.begin(), contour.end());
        pieces.add_line(line, true, hint);
      }
      for (std::size_t k = 0; k < cut.size(); ++k) pieces.add_line(cut[k], false, hints[k]);
    }
    if (centred.error()) return failure(centred.error());
    if (doubled.error()) return failure(doubled.error());

    ClipperLib::Paths solution, part;
    if (!unite(doubled.polygons(), solution)) return failure(detail::kClipFailed);
    if (!solution.empty()) {
      ClipperLib::Clipper clipper;
      clipper.AddPaths(solution, ClipperLib::ptSubject, true);
      clipper.AddPaths(shape, ClipperLib::ptClip, true);
      const auto op = stroke.align == StrokeAlign::Inside ? ClipperLib::ctIntersection : ClipperLib::ctDifference;
      if (!clipper.Execute(op, part, ClipperLib::pftNonZero, detail::fill_type(paths.rule)))
        return failure(detail::kClipFailed);
      solution.swap(part);
    }
    if (!unite(centred.polygons(), part)) return failure(detail::kClipFailed);
    if (solution.empty()) {
      solution.swap(part);
    } else if (!part.empty()) {
      if (!unite_two(solution, part, solution)) return failure(detail::kClipFailed);
    }
    BooleanResult result;
    result.paths = detail::polygons_to_paths(solution);
    return result;
  } catch (const std::exception&) {
    return failure(detail::kClipFailed);
  }
}

}  // namespace tavro::vector
