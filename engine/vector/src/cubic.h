// Cubic segments: evaluation, pieces and arcs (private to the module).
#pragma once

#include <vector>

#include "tavro/vector/path.h"

namespace tavro::vector::detail {

inline Pt lerp(Pt a, Pt b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
inline bool same(Pt a, Pt b) { return a.x == b.x && a.y == b.y; }

// The point at t. A straight segment is parametrised by length (as its
// flattening is: one chord from end to end), a curve as a Bézier cubic.
Pt point_at(const Cubic& c, double t);
// The derivative of point_at.
Pt derivative_at(const Cubic& c, double t);
// The piece of the segment from t0 to t1 (0 <= t0 <= t1 <= 1), exact.
Cubic piece(const Cubic& c, double t0, double t1);
Cubic reversed(const Cubic& c);
// Moves the segment's end points, each control point moving with its end.
void move_ends(Cubic& c, Pt p0, Pt p3);

// Appends a circular arc about `center` from `from` (a point on the circle)
// over `sweep` radians (|sweep| < 2π) as cubics of at most a quarter turn,
// ending exactly at `to`.
void append_arc(Pt center, Pt from, Pt to, double sweep, std::vector<Cubic>& out);

// The segments of a path with a straight segment added wherever one segment
// does not end where the next begins, and, when `close`, from the last end
// back to the first start. Replaces `out`.
void joined_segments(const Path& path, bool close, std::vector<Cubic>& out);

// Whether every control point is finite and within ±limit.
bool within(const Cubic& c, double limit);

}  // namespace tavro::vector::detail
