// Boolean operations: the operands are flattened onto Clipper's integer grid
// and clipped; then each result loop is re-fitted onto the operands' curves.
//
// Re-fitting. Every flattened point remembers the ring it lies on and its
// parameter there (segment index + t). Clipper, told to keep collinear
// points, hands the input points back exactly, so a result vertex found in
// the point index is a known place on a ring; a vertex Clipper made (an
// intersection) is located on the ring edges that pass through it. Runs of
// result edges that follow one ring edge after another, in one direction,
// are replaced by the pieces of that ring's segments between the run's ends
// (de Casteljau). Where two runs meet at an intersection, the exact crossing
// of the two curves is found by Newton's method from the flattened one, so
// the pieces meet where the curves cross. Result edges that follow no ring
// (rare: rounding at tangent contacts) stay straight.
#include "tavro/vector/boolean.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include "clip.h"
#include "cubic.h"
#include "tavro/geometry/outline.h"

namespace tavro::vector {
namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using detail::derivative_at;
using detail::kScale;
using detail::point_at;
using geometry::length;

constexpr std::uint32_t kNone = UINT32_MAX;
// Positions that differ by less than this are one (positions count flat
// points along a ring).
constexpr double kEps = 1e-9;
// How far, in grid steps, a point Clipper made may lie from the ring edge it
// was cut from (rounding to the grid moves it by up to 0.71).
constexpr double kLocateReach = 3.0;
// Candidates kept for one vertex (rings passing through one grid point).
constexpr std::size_t kMaxCandidates = 8;

// A closed ring of one operand and its stretch of the flattened points.
struct Ring {
  std::vector<Cubic> segs;
  std::uint32_t first = 0, count = 0;
};

// Every ring of every operand, flattened. Flat point g lies on ring
// ring_of[g] at parameter u[g] (segment index + t).
struct Sources {
  std::vector<Ring> rings;
  std::vector<IntPoint> pts;
  std::vector<double> u;
  std::vector<std::uint32_t> ring_of;
};

double wrap(double s, double m) {
  double r = std::fmod(s, m);
  if (r < 0) r += m;
  return r;
}

bool same_position(double a, double b, double m) {
  const double d = wrap(a - b, m);
  return d < kEps || d > m - kEps;
}

// Flattens a closed ring of segments into `src` and its polygon; false when
// the point budget runs out.
bool add_ring(Sources& src, std::vector<Cubic>&& segs, double tolerance, std::vector<Pt>& tmp,
              ClipperLib::Path& polygon) {
  const std::uint32_t index = static_cast<std::uint32_t>(src.rings.size());
  Ring ring;
  ring.first = static_cast<std::uint32_t>(src.pts.size());
  const auto push = [&](Pt p, double u) {
    const IntPoint q = detail::to_grid(p);
    if (src.pts.size() > ring.first && src.pts.back() == q) return;
    src.pts.push_back(q);
    src.u.push_back(u);
    src.ring_of.push_back(index);
  };
  push(segs.front().p0, 0);
  for (std::size_t k = 0; k < segs.size(); ++k) {
    const Cubic& c = segs[k];
    tmp.clear();
    geometry::append_cubic(c.p0, c.c1, c.c2, c.p3, tolerance, tmp);
    const std::size_t n = tmp.size();
    for (std::size_t j = 0; j < n; ++j) push(tmp[j], j + 1 == n ? k + 1.0 : k + static_cast<double>(j + 1) / n);
    if (src.pts.size() > detail::kMaxPoints) return false;
  }
  // The ring ends where it began.
  while (src.pts.size() > ring.first + 1 && src.pts.back() == src.pts[ring.first]) {
    src.pts.pop_back();
    src.u.pop_back();
    src.ring_of.pop_back();
  }
  ring.count = static_cast<std::uint32_t>(src.pts.size() - ring.first);
  ring.segs = std::move(segs);
  polygon.assign(src.pts.begin() + ring.first, src.pts.end());
  src.rings.push_back(std::move(ring));
  return true;
}

// Calls f(ring, position) when grid point p lies within kLocateReach of
// edge e of the ring (flat point e to the next).
template <class F>
void near_edge(const Sources& src, std::uint32_t r, std::uint32_t e, const IntPoint& p, F&& f) {
  const Ring& ring = src.rings[r];
  const auto at = [&](std::uint32_t g) {
    return Pt{static_cast<double>(src.pts[g].X), static_cast<double>(src.pts[g].Y)};
  };
  const Pt q{static_cast<double>(p.X), static_cast<double>(p.Y)};
  const Pt a = at(ring.first + e), b = at(ring.first + (e + 1) % ring.count);
  const Pt ab = b - a;
  const double len2 = dot(ab, ab);
  double t = len2 > 0 ? std::clamp(dot(q - a, ab) / len2, 0.0, 1.0) : 0.0;
  if (length(q - (a + ab * t)) > kLocateReach) return;
  if (t < kEps) t = 0;
  if (t > 1 - kEps) t = 1;
  f(r, wrap(e + t, ring.count));
}

// The flat points by grid point: an open-addressing table of distinct
// points, each heading a chain of the flat points there.
class PointIndex {
 public:
  void build(const std::vector<IntPoint>& pts) {
    pts_ = &pts;
    std::size_t size = 16;
    while (size < pts.size() * 2) size *= 2;
    slots_.assign(size, kNone);
    next_.assign(pts.size(), kNone);
    for (std::uint32_t g = 0; g < pts.size(); ++g) {
      std::size_t i = detail::grid_hash(pts[g]) & (size - 1);
      while (slots_[i] != kNone && pts[slots_[i]] != pts[g]) i = (i + 1) & (size - 1);
      next_[g] = slots_[i];
      slots_[i] = g;
    }
  }
  template <class F>
  void for_each(const IntPoint& p, F&& f) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = detail::grid_hash(p) & mask;
    while (slots_[i] != kNone && (*pts_)[slots_[i]] != p) i = (i + 1) & mask;
    std::size_t n = 0;
    for (std::uint32_t g = slots_[i]; g != kNone && n < kMaxCandidates; g = next_[g], ++n) f(g);
  }

 private:
  const std::vector<IntPoint>* pts_ = nullptr;
  std::vector<std::uint32_t> slots_, next_;
};

// The ring edges (flat point g to the ring's next one) by grid cell, for
// locating the points Clipper made.
class EdgeGrid {
 public:
  void build(const Sources& src) {
    src_ = &src;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const IntPoint& p : src.pts) {
      x0 = std::min(x0, static_cast<double>(p.X));
      y0 = std::min(y0, static_cast<double>(p.Y));
      x1 = std::max(x1, static_cast<double>(p.X));
      y1 = std::max(y1, static_cast<double>(p.Y));
    }
    if (src.pts.empty()) x0 = y0 = x1 = y1 = 0;
    x0_ = x0;
    y0_ = y0;
    const double w = x1 - x0 + 1, h = y1 - y0 + 1;
    const double edges = std::max<double>(1, static_cast<double>(src.pts.size()));
    cell_ = std::max({std::sqrt(w * h / edges), w / 2048, h / 2048, 1.0});
    nx_ = static_cast<std::size_t>(w / cell_) + 1;
    ny_ = static_cast<std::size_t>(h / cell_) + 1;
    start_.assign(nx_ * ny_ + 1, 0);
    each_cell([&](std::size_t c, std::uint32_t) { ++start_[c + 1]; });
    for (std::size_t c = 0; c < nx_ * ny_; ++c) start_[c + 1] += start_[c];
    items_.resize(start_.back());
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    each_cell([&](std::size_t c, std::uint32_t g) { items_[fill[c]++] = g; });
  }

  // Calls f(ring, position) for each ring edge within kLocateReach of p.
  template <class F>
  void locate(const IntPoint& p, F&& f) const {
    const Pt q{static_cast<double>(p.X), static_cast<double>(p.Y)};
    const std::size_t cx0 = cell_x(q.x - kLocateReach), cx1 = cell_x(q.x + kLocateReach);
    const std::size_t cy0 = cell_y(q.y - kLocateReach), cy1 = cell_y(q.y + kLocateReach);
    for (std::size_t cy = cy0; cy <= cy1; ++cy)
      for (std::size_t cx = cx0; cx <= cx1; ++cx) {
        const std::size_t c = cy * nx_ + cx;
        for (std::uint32_t k = start_[c]; k < start_[c + 1]; ++k) {
          const std::uint32_t g = items_[k], r = src_->ring_of[g];
          near_edge(*src_, r, g - src_->rings[r].first, p, f);
        }
      }
  }

 private:
  Pt point(std::uint32_t g) const { return {static_cast<double>(src_->pts[g].X), static_cast<double>(src_->pts[g].Y)}; }
  std::size_t cell_x(double x) const {
    return static_cast<std::size_t>(std::clamp((x - x0_) / cell_, 0.0, static_cast<double>(nx_ - 1)));
  }
  std::size_t cell_y(double y) const {
    return static_cast<std::size_t>(std::clamp((y - y0_) / cell_, 0.0, static_cast<double>(ny_ - 1)));
  }
  // Calls f(cell, edge) for the cells each edge passes through (walked in
  // steps no longer than a cell; a cell may come twice).
  template <class F>
  void each_cell(F&& f) const {
    for (const Ring& ring : src_->rings) {
      if (ring.count < 2) continue;
      for (std::uint32_t i = 0; i < ring.count; ++i) {
        const std::uint32_t g = ring.first + i;
        const Pt a = point(g), b = point(ring.first + (i + 1) % ring.count);
        const int steps = static_cast<int>(std::min(std::ceil(length(b - a) / cell_), 1e6)) + 1;
        std::size_t last[4] = {SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX};
        int n = 0;
        for (int j = 0; j < steps; ++j) {
          const Pt p = detail::lerp(a, b, static_cast<double>(j) / steps);
          const Pt q = detail::lerp(a, b, static_cast<double>(j + 1) / steps);
          for (std::size_t cy = cell_y(std::min(p.y, q.y)); cy <= cell_y(std::max(p.y, q.y)); ++cy)
            for (std::size_t cx = cell_x(std::min(p.x, q.x)); cx <= cell_x(std::max(p.x, q.x)); ++cx) {
              const std::size_t c = cy * nx_ + cx;
              if (std::find(std::begin(last), std::end(last), c) != std::end(last)) continue;
              last[n++ & 3] = c;
              f(c, g);
            }
        }
      }
    }
  }

  const Sources* src_ = nullptr;
  double x0_ = 0, y0_ = 0, cell_ = 1;
  std::size_t nx_ = 1, ny_ = 1;
  std::vector<std::uint32_t> start_, items_;
};

// Where a ring passes through a result vertex: position = flat point index
// along the ring, fractional between two of them.
struct Candidate {
  std::uint32_t ring;
  double s;
};

// A result edge that follows a ring edge, from position sa to sb (sb
// unwrapped next to sa).
struct Match {
  std::uint32_t ring;
  double sa, sb;
};

// Result edges v0 .. v1 (exclusive end, modulo the loop) along one ring from
// position s0 to s1 (unwrapped, monotone), or a single edge along no ring.
struct Run {
  std::uint32_t ring = kNone;
  double s0 = 0, s1 = 0;
  std::size_t v0 = 0, v1 = 0;
  double u0 = 0, u1 = 0;  // s0 and s1 as ring parameters
};

class Refit {
 public:
  Refit(const Sources& src, double tolerance) : src_(src), tolerance_(tolerance) { index_.build(src.pts); }

  void loop(const ClipperLib::Path& poly, Path& out) {
    out.segs.clear();
    out.closed = true;
    const std::size_t n = poly.size();
    if (n < 3) return;
    // Vertices of edges that follow no ring are located on ring edges:
    // first on those next to where the neighbouring vertices lie (Clipper's
    // intersections sit between two input points), then on any ring edge
    // through them (points where one ring touches another's edge).
    level_.assign(n, 0);
    collect(poly);
    match(n);
    prev_cands_ = cands_;
    prev_start_ = cand_start_;
    for (std::uint8_t level = 1; level <= 2; ++level) {
      bool any = false;
      for (std::size_t e = 0; e < n; ++e)
        if (match_start_[e] == match_start_[e + 1]) {
          level_[e] = level_[(e + 1) % n] = level;
          any = true;
        }
      if (!any) break;
      if (level == 2 && !grid_built_) {
        grid_.build(src_);
        grid_built_ = true;
      }
      collect(poly);
      match(n);
    }
    build_runs(n);
    if (runs_.size() == 1 && runs_[0].ring != kNone &&
        std::fabs(runs_[0].s1 - runs_[0].s0) > src_.rings[runs_[0].ring].count - kEps) {
      whole_ring(src_.rings[runs_[0].ring], runs_[0].s1 > runs_[0].s0, out);
      return;
    }
    for (Run& r : runs_) {
      if (r.ring == kNone) continue;
      r.u0 = param(src_.rings[r.ring], r.s0);
      r.u1 = param(src_.rings[r.ring], r.s1);
    }
    const std::size_t k = runs_.size();
    ends_.resize(k);
    for (std::size_t i = 0; i < k; ++i) ends_[i] = meeting(runs_[(i + k - 1) % k], runs_[i], poly[runs_[i].v0]);
    for (std::size_t i = 0; i < k; ++i) emit(runs_[i], ends_[i], ends_[(i + 1) % k], out.segs);
  }

 private:
  // The candidates of every vertex at its level: 0, the rings with a flat
  // point there; 1, also ring edges next to the neighbours' first
  // candidates; 2, also any ring edge through it.
  void collect(const ClipperLib::Path& poly) {
    const std::size_t n = poly.size();
    cands_.clear();
    cand_start_.assign(n + 1, 0);
    for (std::size_t v = 0; v < n; ++v) {
      cand_start_[v] = static_cast<std::uint32_t>(cands_.size());
      const auto add = [&](std::uint32_t ring, double s) {
        if (cands_.size() - cand_start_[v] >= kMaxCandidates) return;
        for (std::size_t j = cand_start_[v]; j < cands_.size(); ++j)
          if (cands_[j].ring == ring && same_position(cands_[j].s, s, src_.rings[ring].count)) return;
        cands_.push_back({ring, s});
      };
      index_.for_each(poly[v], [&](std::uint32_t g) {
        const std::uint32_t r = src_.ring_of[g];
        add(r, static_cast<double>(g - src_.rings[r].first));
      });
      if (level_[v] >= 1) {
        for (const std::size_t w : {(v + n - 1) % n, (v + 1) % n})
          for (std::uint32_t i = prev_start_[w]; i < prev_start_[w + 1]; ++i) {
            const Candidate c = prev_cands_[i];
            const std::uint32_t m = src_.rings[c.ring].count, e = static_cast<std::uint32_t>(c.s);
            near_edge(src_, c.ring, e, poly[v], add);
            if (c.s == e) near_edge(src_, c.ring, (e + m - 1) % m, poly[v], add);
          }
      }
      if (level_[v] >= 2) grid_.locate(poly[v], add);
    }
    cand_start_[n] = static_cast<std::uint32_t>(cands_.size());
  }

  void match(std::size_t n) {
    matches_.clear();
    match_start_.assign(n + 1, 0);
    for (std::size_t e = 0; e < n; ++e) {
      match_start_[e] = static_cast<std::uint32_t>(matches_.size());
      const std::size_t w = (e + 1) % n;
      for (std::uint32_t i = cand_start_[e]; i < cand_start_[e + 1]; ++i)
        for (std::uint32_t j = cand_start_[w]; j < cand_start_[w + 1]; ++j) {
          const Candidate a = cands_[i], b = cands_[j];
          if (a.ring != b.ring) continue;
          const double m = src_.rings[a.ring].count;
          double d = b.s - a.s;
          if (d > m / 2) d -= m;
          if (d < -m / 2) d += m;
          if (std::fabs(d) < kEps || std::fabs(d) > 1 + kEps) continue;
          // Both ends on one ring edge.
          const double lo = std::min(a.s, a.s + d), hi = std::max(a.s, a.s + d);
          if (hi > std::floor(lo + kEps) + 1 + kEps) continue;
          matches_.push_back({a.ring, a.s, a.s + d});
        }
    }
    match_start_[n] = static_cast<std::uint32_t>(matches_.size());
  }

  // Whether edge e continues a run along `ring` in direction `dir` that has
  // reached position `s`; moves s on when it does.
  bool continues(std::size_t e, std::uint32_t ring, double dir, double& s) const {
    for (std::uint32_t i = match_start_[e]; i < match_start_[e + 1]; ++i) {
      const Match& m = matches_[i];
      if (m.ring != ring || (m.sb - m.sa) * dir <= 0) continue;
      if (!same_position(m.sa, s, src_.rings[ring].count)) continue;
      s += m.sb - m.sa;
      return true;
    }
    return false;
  }

  void build_runs(std::size_t n) {
    runs_.clear();
    std::size_t e = 0;
    while (e < n) {
      // Of the rings the edge follows, the one followed furthest.
      const Match* best = nullptr;
      std::size_t best_len = 0;
      for (std::uint32_t i = match_start_[e]; i < match_start_[e + 1]; ++i) {
        const Match& m = matches_[i];
        double s = m.sb;
        std::size_t len = 1;
        while (e + len < n && continues(e + len, m.ring, m.sb - m.sa, s)) ++len;
        if (len > best_len) {
          best = &m;
          best_len = len;
        }
      }
      Run run;
      run.v0 = e;
      if (!best) {
        run.v1 = (e + 1) % n;
        runs_.push_back(run);
        ++e;
        continue;
      }
      run.ring = best->ring;
      run.s0 = best->sa;
      run.s1 = best->sb;
      for (std::size_t j = 1; j < best_len; ++j) continues(e + j, run.ring, best->sb - best->sa, run.s1);
      e += best_len;
      run.v1 = e % n;
      runs_.push_back(run);
    }
    // The loop's start may fall inside a run: join its two halves.
    if (runs_.size() >= 2) {
      Run &head = runs_.front(), &tail = runs_.back();
      const bool forward = head.s1 > head.s0;
      if (head.ring != kNone && head.ring == tail.ring && (tail.s1 > tail.s0) == forward &&
          same_position(tail.s1, head.s0, src_.rings[head.ring].count)) {
        head.s1 = tail.s1 + (head.s1 - head.s0);
        head.s0 = tail.s0;
        head.v0 = tail.v0;
        runs_.pop_back();
      }
    }
  }

  // The ring parameter (segment index + t) of a position, unwrapped as the
  // position is.
  double param(const Ring& ring, double s) const {
    const double m = ring.count, nsegs = static_cast<double>(ring.segs.size());
    const double turns = std::floor(s / m);
    const double r = s - turns * m;
    const std::uint32_t e = std::min(static_cast<std::uint32_t>(r), ring.count - 1);
    const double f = r - e;
    const double ua = src_.u[ring.first + e];
    const double ub = e + 1 < ring.count ? src_.u[ring.first + e + 1] : nsegs;
    return turns * nsegs + ua + f * (ub - ua);
  }

  static bool whole(double u) { return std::fabs(u - std::round(u)) <= kEps; }
  static std::size_t seg_index(const Ring& ring, double k) {
    const double n = static_cast<double>(ring.segs.size());
    return static_cast<std::size_t>(wrap(k, n));
  }

  // The segment a run covers next to its end (at_end) or its start, and t
  // there.
  const Cubic& boundary_seg(const Run& r, bool at_end, double& t) const {
    const Ring& ring = src_.rings[r.ring];
    const double u = at_end ? r.u1 : r.u0;
    const bool forward = r.u1 > r.u0;
    // Inside the run: below u when the run arrives going forward or leaves
    // going backward.
    const double k = (forward == at_end) ? std::ceil(u) - 1 : std::floor(u);
    t = std::clamp(u - k, 0.0, 1.0);
    return ring.segs[seg_index(ring, k)];
  }

  void set_boundary(Run& r, bool at_end, double t) const {
    const double u = at_end ? r.u1 : r.u0;
    const bool forward = r.u1 > r.u0;
    const double k = (forward == at_end) ? std::ceil(u) - 1 : std::floor(u);
    (at_end ? r.u1 : r.u0) = k + t;
  }

  // Moves t to the point of the segment nearest p (Gauss-Newton); whether
  // it lands within reach.
  bool project(const Cubic& c, double& t, Pt p) const {
    double x = t;
    for (int it = 0; it < 12; ++it) {
      const Pt d = derivative_at(c, x);
      const double dd = dot(d, d);
      if (!(dd > 0)) break;
      x = std::clamp(x + dot(p - point_at(c, x), d) / dd, 0.0, 1.0);
    }
    if (!(length(point_at(c, x) - p) <= reach())) return false;
    t = x;
    return true;
  }

  // The crossing of two segments near ta, tb (Newton's method); whether it
  // converged within both segments and within reach of q.
  bool cross_point(const Cubic& a, double& ta, const Cubic& b, double& tb, Pt q, Pt& out) const {
    double x = ta, y = tb;
    bool converged = false;
    for (int it = 0; it < 16; ++it) {
      const Pt pa = point_at(a, x), pb = point_at(b, y);
      const Pt f = pa - pb;
      if (length(f) <= 1e-10 * (1 + std::fabs(pa.x) + std::fabs(pa.y))) {
        converged = true;
        break;
      }
      const Pt da = derivative_at(a, x), db = derivative_at(b, y);
      // da·dx - db·dy = -f
      const double det = cross(db, da);
      if (!(std::fabs(det) > 1e-12 * length(da) * length(db))) return false;
      x -= cross(db, f) / det;
      y -= cross(da, f) / det;
      if (!(x > -0.5 && x < 1.5 && y > -0.5 && y < 1.5)) return false;
    }
    if (!converged || x < -kEps || x > 1 + kEps || y < -kEps || y > 1 + kEps) return false;
    ta = std::clamp(x, 0.0, 1.0);
    tb = std::clamp(y, 0.0, 1.0);
    out = point_at(a, ta);
    return length(out - q) <= reach();
  }

  double reach() const { return tolerance_ + 4 / kScale; }

  // The point where run `in` ends and run `out` begins (result vertex q),
  // the runs' ends moved onto it.
  Pt meeting(Run& in, Run& out, const IntPoint& vertex) const {
    const Pt q = detail::from_grid(vertex);
    const bool in_ring = in.ring != kNone, out_ring = out.ring != kNone;
    // A segment end of a ring is exact.
    if ((in_ring && whole(in.u1)) || (out_ring && whole(out.u0))) {
      const bool from_in = in_ring && whole(in.u1);
      const Run& r = from_in ? in : out;
      const Ring& ring = src_.rings[r.ring];
      const Pt p = ring.segs[seg_index(ring, std::round(from_in ? r.u1 : r.u0))].p0;
      Run& other = from_in ? out : in;
      const bool other_at_end = !from_in;
      if (other.ring != kNone && !whole(other_at_end ? other.u1 : other.u0)) {
        double t;
        const Cubic& c = boundary_seg(other, other_at_end, t);
        if (project(c, t, p)) set_boundary(other, other_at_end, t);
      }
      return p;
    }
    if (in_ring && out_ring) {
      double ta, tb;
      const Cubic& a = boundary_seg(in, true, ta);
      const Cubic& b = boundary_seg(out, false, tb);
      Pt p;
      if (cross_point(a, ta, b, tb, q, p)) {
        set_boundary(in, true, ta);
        set_boundary(out, false, tb);
        // A crossing on the grid (straight edges meeting at round numbers)
        // keeps its exact coordinates.
        return length(p - q) <= 1e-9 * (1 + std::fabs(q.x) + std::fabs(q.y)) ? q : p;
      }
      return q;
    }
    if (in_ring || out_ring) {
      double t;
      const Cubic& c = boundary_seg(in_ring ? in : out, in_ring, t);
      return point_at(c, t);
    }
    return q;
  }

  void emit(const Run& r, Pt from, Pt to, std::vector<Cubic>& out) const {
    const std::size_t first = out.size();
    if (r.ring != kNone) {
      const Ring& ring = src_.rings[r.ring];
      if (r.u1 > r.u0) {
        for (double k = std::floor(r.u0); k < r.u1; k += 1) {
          const double t0 = std::max(r.u0 - k, 0.0), t1 = std::min(r.u1 - k, 1.0);
          if (t1 - t0 > 1e-12) out.push_back(detail::piece(ring.segs[seg_index(ring, k)], t0, t1));
        }
      } else {
        for (double k = std::ceil(r.u0) - 1; k + 1 > r.u1; k -= 1) {
          const double t0 = std::max(r.u1 - k, 0.0), t1 = std::min(r.u0 - k, 1.0);
          if (t1 - t0 > 1e-12) out.push_back(detail::reversed(detail::piece(ring.segs[seg_index(ring, k)], t0, t1)));
        }
      }
    }
    if (out.size() == first) {
      if (!detail::same(from, to)) out.push_back(line_segment(from, to));
      return;
    }
    detail::move_ends(out[first], from, out[first].p3);
    detail::move_ends(out.back(), out.back().p0, to);
  }

  static void whole_ring(const Ring& ring, bool forward, Path& out) {
    out.segs = ring.segs;
    if (forward) return;
    std::reverse(out.segs.begin(), out.segs.end());
    for (Cubic& c : out.segs) c = detail::reversed(c);
  }

  const Sources& src_;
  const double tolerance_;
  PointIndex index_;
  EdgeGrid grid_;
  bool grid_built_ = false;
  std::vector<Candidate> cands_;
  std::vector<std::uint32_t> cand_start_;
  std::vector<Match> matches_;
  std::vector<std::uint32_t> match_start_;
  std::vector<std::uint8_t> level_;
  std::vector<Candidate> prev_cands_;
  std::vector<std::uint32_t> prev_start_;
  std::vector<Run> runs_;
  std::vector<Pt> ends_;
};

ClipperLib::ClipType clip_type(BooleanOperation op) {
  switch (op) {
    case BooleanOperation::Union: return ClipperLib::ctUnion;
    case BooleanOperation::Subtract: return ClipperLib::ctDifference;
    case BooleanOperation::Intersect: return ClipperLib::ctIntersection;
    case BooleanOperation::Exclude: return ClipperLib::ctXor;
  }
  return ClipperLib::ctUnion;
}

BooleanResult failure(const char* error) {
  BooleanResult r;
  r.error = error;
  return r;
}

}  // namespace

BooleanResult boolean_paths(std::span<const PathSet> operands, BooleanOperation op, double tolerance) {
  const double tol = detail::usable_tolerance(tolerance);
  BooleanResult result;
  if (operands.empty()) return result;
  try {
    Sources src;
    std::vector<ClipperLib::Paths> polygons(operands.size());
    std::vector<Cubic> segs;
    std::vector<Pt> tmp;
    for (std::size_t i = 0; i < operands.size(); ++i) {
      for (const Path& path : operands[i].paths) {
        detail::joined_segments(path, true, segs);
        if (segs.empty()) continue;
        for (const Cubic& c : segs)
          if (!detail::within(c, detail::kMaxCoord)) return failure(detail::kOutOfRange);
        ClipperLib::Path polygon;
        if (!add_ring(src, std::move(segs), tol, tmp, polygon)) return failure(detail::kTooComplex);
        if (polygon.size() >= 3) polygons[i].push_back(std::move(polygon));
      }
      detail::drop_repeats(polygons[i], operands[i].rule);
    }
    ClipperLib::Paths running;
    const ClipperLib::PolyFillType first_rule = detail::fill_type(operands[0].rule);
    if (operands.size() == 1 &&
        !detail::clip(ClipperLib::ctUnion, polygons[0], {}, first_rule, first_rule, true, running))
      return failure(detail::kClipFailed);
    for (std::size_t i = 1; i < operands.size(); ++i) {
      if (!detail::clip(clip_type(op), i == 1 ? polygons[0] : running, polygons[i],
                        i == 1 ? first_rule : ClipperLib::pftNonZero, detail::fill_type(operands[i].rule), true,
                        running))
        return failure(detail::kClipFailed);
    }
    Refit refit(src, tol);
    Path path;
    for (const ClipperLib::Path& loop : running) {
      refit.loop(loop, path);
      if (!path.segs.empty()) result.paths.paths.push_back(path);
    }
    result.paths.rule = FillRule::NonZero;
  } catch (const std::exception&) {
    return failure(detail::kClipFailed);
  }
  return result;
}

}  // namespace tavro::vector
