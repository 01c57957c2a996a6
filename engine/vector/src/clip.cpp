/*
 * Bridges the module's paths and integer-grid Clipper polygons. It turns Clipper polygons back
 * into closed straight paths and runs a clip with both operands transposed when their joint
 * bounding box is wider than tall. It also removes repeated copies of a loop. drop_repeats
 * rewrites its input in place, and clip writes its output only on success.
 */
#include "clip.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tavro::vector::detail {

PathSet polygons_to_paths(const ClipperLib::Paths& polygons) {
  PathSet set;
  for (const ClipperLib::Path& polygon : polygons) {
    // Fewer than three points bound no area. Each point joins the next, and the last joins the
    // first through the modulo, so the loop closes without a repeated point.
    if (polygon.size() < 3) continue;
    Path& path = set.paths.emplace_back();
    for (std::size_t i = 0; i < polygon.size(); ++i)
      path.segs.push_back(line_segment(from_grid(polygon[i]), from_grid(polygon[(i + 1) % polygon.size()])));
  }
  return set;
}

namespace {

// Swaps x and y and reverses each path: a mirror image with the loops
// wound as before. Its own inverse.
void transpose(ClipperLib::Paths& paths) {
  // Swapping coordinates mirrors a loop across the diagonal, which flips its winding; reversing
  // the point order flips it back.
  for (ClipperLib::Path& p : paths) {
    for (ClipperLib::IntPoint& q : p) std::swap(q.X, q.Y);
    std::reverse(p.begin(), p.end());
  }
}

}  // namespace

bool clip(ClipperLib::ClipType op, const ClipperLib::Paths& subject, const ClipperLib::Paths& clip,
          ClipperLib::PolyFillType subject_rule, ClipperLib::PolyFillType clip_rule, bool preserve_collinear,
          ClipperLib::Paths& out) {
  ClipperLib::cInt x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool first = true;
  // The joint bounding box of both operands; with no points at all it stays zero and the direct
  // branch runs.
  for (const ClipperLib::Paths* set : {&subject, &clip})
    for (const ClipperLib::Path& p : *set)
      for (const ClipperLib::IntPoint& q : p) {
        if (first) {
          x0 = x1 = q.X;
          y0 = y1 = q.Y;
          first = false;
        }
        x0 = std::min(x0, q.X);
        x1 = std::max(x1, q.X);
        y0 = std::min(y0, q.Y);
        y1 = std::max(y1, q.Y);
      }
  ClipperLib::Clipper clipper;
  clipper.PreserveCollinear(preserve_collinear);
  ClipperLib::Paths result;
  bool ok;
  // Example: points spanning x 0..5000 and y 0..40 give 5000 > 40, so both operands are copied,
  // transposed and clipped, and the result is transposed back.
  if (x1 - x0 > y1 - y0) {
    ClipperLib::Paths s = subject, c = clip;
    transpose(s);
    transpose(c);
    clipper.AddPaths(s, ClipperLib::ptSubject, true);
    clipper.AddPaths(c, ClipperLib::ptClip, true);
    ok = clipper.Execute(op, result, subject_rule, clip_rule);
    transpose(result);
  } else {
    clipper.AddPaths(subject, ClipperLib::ptSubject, true);
    clipper.AddPaths(clip, ClipperLib::ptClip, true);
    ok = clipper.Execute(op, result, subject_rule, clip_rule);
  }
  // On failure `out` is left as it was.
  if (ok) out.swap(result);
  return ok;
}

void drop_repeats(ClipperLib::Paths& polygons, FillRule rule) {
  if (polygons.size() < 2) return;
  // Loops are compared from their least point, so that copies starting
  // elsewhere match; the hash ignores order and direction.
  std::vector<std::size_t> start(polygons.size());
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keys;
  // The hash is the point count plus the sum of point hashes, so it does not depend on where a
  // loop starts or which way it runs. s ends at the least point by x, then by y.
  for (std::uint32_t i = 0; i < polygons.size(); ++i) {
    const ClipperLib::Path& p = polygons[i];
    std::size_t s = 0;
    std::uint64_t h = p.size();
    for (std::size_t k = 0; k < p.size(); ++k) {
      if (p[k].X < p[s].X || (p[k].X == p[s].X && p[k].Y < p[s].Y)) s = k;
      h += grid_hash(p[k]);
    }
    start[i] = s;
    keys.emplace_back(h, i);
  }
  // Sorting by (hash, index) puts equal hashes together with the earliest index first, so that
  // index is the copy examined first.
  std::sort(keys.begin(), keys.end());
  // +1: the same loop, -1: the same loop backwards, 0: another loop.
  const auto compare = [&](std::uint32_t a, std::uint32_t b) {
    const ClipperLib::Path &p = polygons[a], &q = polygons[b];
    const std::size_t n = p.size();
    if (q.size() != n) return 0;
    bool forward = true, backward = true;
    for (std::size_t k = 0; k < n && (forward || backward); ++k) {
      const ClipperLib::IntPoint& x = p[(start[a] + k) % n];
      forward = forward && x == q[(start[b] + k) % n];
      // Backward reads q in reverse from its least point: with n = 4 and start 0, k = 1 reads
      // q[3].
      backward = backward && x == q[(start[b] + n - k) % n];
    }
    return forward ? 1 : backward ? -1 : 0;
  };
  std::vector<std::uint8_t> keep(polygons.size(), 1);
  bool dropped = false;
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i + 1;
    while (j < keys.size() && keys[j].first == keys[i].first) ++j;
    for (std::size_t a = i; a < j; ++a) {
      const std::uint32_t first = keys[a].second;
      if (!keep[first]) continue;
      // net counts copies by direction relative to first, +1 for each running the same way and -1
      // for each reversed; copies counts them all, first included.
      std::int64_t net = 1, copies = 1;
      std::uint32_t against = UINT32_MAX;  // a copy running the other way
      for (std::size_t b = a + 1; b < j; ++b) {
        const std::uint32_t other = keys[b].second;
        if (!keep[other]) continue;
        const int way = compare(first, other);
        if (way == 0) continue;
        keep[other] = 0;
        net += way;
        ++copies;
        if (way < 0) against = other;
      }
      if (copies == 1) continue;
      dropped = true;
      keep[first] = 0;
      // Under EvenOdd an odd count leaves one copy. Under NonZero the direction with more copies
      // keeps one loop, first or a reversed copy, and equal counts leave none. Example: three
      // same-way copies and one reversed give net 2 and copies 4, so NonZero keeps first and
      // EvenOdd keeps none.
      if (rule == FillRule::EvenOdd) keep[first] = copies % 2;
      else if (net > 0) keep[first] = 1;
      else if (net < 0) keep[against] = 1;
    }
    i = j;
  }
  if (!dropped) return;
  // Swapping kept loops forward keeps their relative order.
  std::size_t out = 0;
  for (std::size_t i = 0; i < polygons.size(); ++i)
    if (keep[i]) polygons[out++].swap(polygons[i]);
  polygons.resize(out);
}

}  // namespace tavro::vector::detail
