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
constexpr std::size_t kMaxDashes = 20'000;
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
    lay(in, closed, hint);
    line_ends_.push_back(polygons_.size());
  }

  const ClipperLib::Paths& polygons() const { return polygons_; }
  // Where each line's polygons end in polygons().
  const std::vector<std::size_t>& line_ends() const { return line_ends_; }
  const char* error() const { return error_; }

 private:
  void lay(const std::vector<Pt>& in, bool closed, Pt hint) {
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

  // The pieces meet along shared edges (a rectangle's end, a join's or a
  // cap's side), each ending at the path's point and the stroke's edge. Both
  // sides compute those points alike, so that on the grid they are the same
  // points and Clipper joins the pieces without slivers between them.
  void edge(Pt a, Pt b) {
    const Pt n = left_normal(normalized(b - a)) * half_;
    poly_.assign({a + n, b + n, b, b - n, a - n, a});
    add();
  }

  // Appends an arc about c from c + from to c + to over `sweep`, its ends
  // exactly those points.
  void arc(Pt c, Pt from, Pt to, double sweep) {
    const std::size_t first = poly_.size();
    geometry::append_arc(c, half_, std::atan2(from.y, from.x), sweep, tolerance_, false, poly_);
    poly_[first] = c + from;
    poly_.back() = c + to;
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
        arc(p, v0, v1, sweep);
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
      case StrokeCap::Square: poly_.assign({e + n, e + n + d * half_, e - n + d * half_, e - n, e}); break;
      case StrokeCap::Round:
        poly_.clear();
        arc(e, n, n * -1, -kPi);
        poly_.push_back(e);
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
  std::vector<std::size_t> line_ends_;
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

  // How many dashes a stroke of this width may have: kMaxDashes, fewer when
  // the stroke is wider than a dash and its gap, as each piece of paint then
  // overlaps that many of its neighbours and the union's work grows with it.
  std::size_t budget(double width) const {
    const double period = total / static_cast<double>(lengths.size() / 2);
    const double overlap = std::clamp(width / period, 1.0, static_cast<double>(kMaxDashes));
    return static_cast<std::size_t>(kMaxDashes / overlap);
  }

  // Cuts a polyline into its dashes (open polylines, each with its
  // direction at its end); false when they would outnumber `budget`, which
  // the dashes made use up. A closed polyline that no dash ends on is left
  // whole (`whole`).
  bool cut(std::span<const Pt> pts, bool closed, std::vector<std::vector<Pt>>& out, std::vector<Pt>& hints, bool& whole,
           std::size_t& budget) const {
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
        // Every dash has two ends: many more ends than twice the budget
        // mean too many dashes (this stops before they are all made).
        if (++toggles > 4 * budget) return false;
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
    if (out.size() > budget) return false;
    budget -= out.size();
    return true;
  }
};

// The union of two sets of positively wound polygons (`out` may be `a`).
// Collinear points are kept: a piece's side ends at the path's point, where
// the next piece's side begins, and Clipper leaves pieces apart when one
// side has lost that point and the other has not.
bool unite_two(const ClipperLib::Paths& a, const ClipperLib::Paths& b, ClipperLib::Paths& out) {
  return detail::clip(ClipperLib::ctUnion, a, b, ClipperLib::pftNonZero, ClipperLib::pftNonZero, true, out);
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

// A polygon of the outline and its bounds on the grid.
struct Item {
  ClipperLib::Path polygon;
  ClipperLib::cInt x0, y0, x1, y1;
};

void add_items(ClipperLib::Paths& polygons, std::vector<Item>& items) {
  for (ClipperLib::Path& p : polygons) {
    if (p.empty()) continue;
    Item& item = items.emplace_back();
    item.x0 = item.x1 = p[0].X;
    item.y0 = item.y1 = p[0].Y;
    for (const ClipperLib::IntPoint& q : p) {
      item.x0 = std::min(item.x0, q.X);
      item.x1 = std::max(item.x1, q.X);
      item.y0 = std::min(item.y0, q.Y);
      item.y1 = std::max(item.y1, q.Y);
    }
    item.polygon.swap(p);
  }
}

// The polygons of each line, united line by line.
bool line_items(const Pieces& pieces, std::vector<Item>& items) {
  ClipperLib::Paths line, united;
  std::size_t begin = 0;
  for (const std::size_t end : pieces.line_ends()) {
    if (end > begin) {
      line.assign(pieces.polygons().begin() + begin, pieces.polygons().begin() + end);
      if (!unite(line, united)) return false;
      add_items(united, items);
    }
    begin = end;
  }
  return true;
}

// The items in groups whose bounds overlap (or touch), directly or through
// other items; groups in the order of their left edges. Dashes apart from
// one another need no clipping together, and Clipper's work grows faster
// than the number of edges it is given.
std::vector<std::vector<std::uint32_t>> overlapping_groups(const std::vector<Item>& items) {
  std::vector<std::uint32_t> parent(items.size()), order(items.size());
  for (std::uint32_t i = 0; i < items.size(); ++i) parent[i] = order[i] = i;
  const auto root = [&](std::uint32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return items[a].x0 < items[b].x0; });
  std::vector<std::uint32_t> active;
  for (const std::uint32_t i : order) {
    const Item& it = items[i];
    std::erase_if(active, [&](std::uint32_t a) { return items[a].x1 < it.x0; });
    for (const std::uint32_t a : active)
      if (items[a].y0 <= it.y1 && it.y0 <= items[a].y1) parent[root(a)] = root(i);
    active.push_back(i);
  }
  std::vector<std::vector<std::uint32_t>> groups;
  std::vector<std::uint32_t> slot(items.size(), UINT32_MAX);
  for (const std::uint32_t i : order) {
    const std::uint32_t r = root(i);
    if (slot[r] == UINT32_MAX) {
      slot[r] = static_cast<std::uint32_t>(groups.size());
      groups.emplace_back();
    }
    groups[slot[r]].push_back(i);
  }
  return groups;
}

// Removes the points that lie exactly on the line through their neighbours:
// straight runs of the outline become single edges.
void drop_collinear(ClipperLib::Path& polygon) {
  const auto collinear = [](const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b,
                            const ClipperLib::IntPoint& c) {
    // Grid coordinates stay within 2^47: the products need 128 bits.
    const __int128 cross = static_cast<__int128>(b.X - a.X) * (c.Y - b.Y) -
                           static_cast<__int128>(b.Y - a.Y) * (c.X - b.X);
    return cross == 0;
  };
  ClipperLib::Path kept;
  for (const ClipperLib::IntPoint& p : polygon) {
    while (kept.size() >= 2 && collinear(kept[kept.size() - 2], kept.back(), p)) kept.pop_back();
    kept.push_back(p);
  }
  // Around the seam where the loop closes.
  std::size_t head = 0;
  for (bool changed = true; changed && kept.size() - head >= 3;) {
    changed = false;
    if (collinear(kept[kept.size() - 2], kept.back(), kept[head])) {
      kept.pop_back();
      changed = true;
    } else if (collinear(kept.back(), kept[head], kept[head + 1])) {
      ++head;
      changed = true;
    }
  }
  polygon.assign(kept.begin() + head, kept.end());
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
    std::vector<Pt> hints, line, shifted;
    ClipperLib::Paths shape;
    std::size_t path_index = 0, dash_budget = dashes.budget(width);
    for (std::size_t i = 0; i < flat.size(); ++i) {
      while (path_index < paths.paths.size() && paths.paths[path_index].segs.empty()) ++path_index;
      const Pt hint = path_index < paths.paths.size() ? path_hint(paths.paths[path_index++]) : Pt{1, 0};
      std::span<const Pt> contour = flat.contour(i);
      const bool closed = flat.closed[i] != 0;
      if (!dashes.active()) {
        Pieces& pieces = closed && aligned ? doubled : centred;
        if (closed && aligned) {
          ClipperLib::Path& ring = shape.emplace_back();
          for (const Pt& p : contour) ring.push_back(detail::to_grid(p));
        }
        line.assign(contour.begin(), contour.end());
        pieces.add_line(line, closed, hint);
        continue;
      }
      // The dashes of an inside or outside stroke run along the middle of
      // the band it covers, as wide as the stroke (caps included).
      if (closed && aligned) {
        geometry::offset_loop(contour, (stroke.align == StrokeAlign::Inside ? 0.5 : -0.5) * width, shifted);
        contour = shifted;
      }
      Pieces& pieces = centred;
      bool whole = false;
      if (!dashes.cut(contour, closed, cut, hints, whole, dash_budget)) return failure("dash pattern too fine");
      if (whole) {
        line.assign(contour.begin(), contour.end());
        pieces.add_line(line, true, hint);
      }
      for (std::size_t k = 0; k < cut.size(); ++k) pieces.add_line(cut[k], false, hints[k]);
    }
    if (centred.error()) return failure(centred.error());
    if (doubled.error()) return failure(doubled.error());

    // Closed paths' wide strokes, cut by the shape a few dozen groups at a
    // time; then everything, each group of overlapping items united.
    std::vector<Item> items, clipped;
    if (!line_items(doubled, items)) return failure(detail::kClipFailed);
    if (!items.empty()) {
      detail::drop_repeats(shape, paths.rule);
      const auto op = stroke.align == StrokeAlign::Inside ? ClipperLib::ctIntersection : ClipperLib::ctDifference;
      const auto groups = overlapping_groups(items);
      ClipperLib::Paths batch, part;
      for (std::size_t g = 0; g < groups.size(); g += 64) {
        batch.clear();
        for (std::size_t k = g; k < std::min(groups.size(), g + 64); ++k)
          for (const std::uint32_t i : groups[k]) batch.push_back(std::move(items[i].polygon));
        if (!detail::clip(op, batch, shape, ClipperLib::pftNonZero, detail::fill_type(paths.rule), true, part))
          return failure(detail::kClipFailed);
        add_items(part, clipped);
      }
    }
    items.swap(clipped);
    if (!line_items(centred, items)) return failure(detail::kClipFailed);
    ClipperLib::Paths solution, group, united;
    for (const auto& members : overlapping_groups(items)) {
      if (members.size() == 1) {
        solution.push_back(std::move(items[members[0]].polygon));
        continue;
      }
      group.clear();
      for (const std::uint32_t i : members) group.push_back(std::move(items[i].polygon));
      if (!unite(group, united)) return failure(detail::kClipFailed);
      for (ClipperLib::Path& p : united) solution.push_back(std::move(p));
    }
    BooleanResult result;
    for (ClipperLib::Path& polygon : solution) drop_collinear(polygon);
    result.paths = detail::polygons_to_paths(solution);
    return result;
  } catch (const std::exception&) {
    return failure(detail::kClipFailed);
  }
}

}  // namespace tavro::vector
