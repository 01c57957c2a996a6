// A hand-written reader of SVG path data: the grammar is small, the engine's
// own messages and limits must come out of it, and it runs in the
// WebAssembly build without another library.
#include "path_data.h"

#include <cmath>
#include <numbers>

#include "number_scanner.h"
#include "tavro/core/errors.h"

namespace tavro::svg {

namespace {

using vector::Cubic;
using vector::Pt;

// Because this never returns, a call such as the one at 289 ends the parse, so 290 runs only when
// input remains.
[[noreturn]] void syntax(std::string_view what, std::size_t at) {
  throw EngineError::other("Invalid SVG path syntax: " + std::string(what) + " at offset " + std::to_string(at));
}

bool is_command(char c) {
  switch (c) {
    case 'M':
    case 'm':
    case 'L':
    case 'l':
    case 'H':
    case 'h':
    case 'V':
    case 'v':
    case 'C':
    case 'c':
    case 'S':
    case 's':
    case 'Q':
    case 'q':
    case 'T':
    case 't':
    case 'A':
    case 'a':
    case 'Z':
    case 'z': return true;
    default: return false;
  }
}

// Gives the number of values one argument group of a command takes. Z gets 0, so the reading loop
// reads nothing for it. A's 7 values include the two flags at indices 3 and 4.
int argument_count(char upper) {
  switch (upper) {
    case 'M':
    case 'L':
    case 'T': return 2;
    case 'H':
    case 'V': return 1;
    case 'C': return 6;
    case 'S':
    case 'Q': return 4;
    case 'A': return 7;
    default: return 0;
  }
}

// Gathers cubic segments into the current subpath and pushes that subpath onto `out_` when it
// finishes. `open_` tells whether a subpath is in progress, and `start_` is the point Z returns
// to.
class Builder {
 public:
  explicit Builder(vector::PathSet& out) : out_(out) {}

  // The previous subpath is finished as open first. A moveto followed by nothing adds no path,
  // since `finish` drops subpaths without segments.
  void move_to(Pt p) {
    finish(false);
    start_ = current_ = p;
    open_ = true;
  }
  void segment(const Cubic& c) {
    ensure_open();
    path_.segs.push_back(c);
    current_ = c.p3;
  }
  void line_to(Pt p) { segment(vector::line_segment(current_, p)); }
  void close() {
    if (!open_) return;
    // The closing line is added only when the pen is away from the start, so "M0 0 L10 0 L0 0 Z"
    // gets no zero-length segment.
    if (!path_.segs.empty() && (current_.x != start_.x || current_.y != start_.y))
      path_.segs.push_back(vector::line_segment(current_, start_));
    finish(true);
    // Drawing on after Z starts where the closed subpath began.
    current_ = start_;
  }
  // Resetting `path_` after the move gives the next subpath a known empty state.
  void finish(bool closed) {
    if (open_ && !path_.segs.empty()) {
      path_.closed = closed;
      out_.paths.push_back(std::move(path_));
    }
    path_ = {};
    open_ = false;
  }
  Pt current() const { return current_; }
  // This opens a subpath so that arcs can be appended straight into it, which is also why
  // `segment` and `current_` are bypassed there.
  vector::Path& path() {
    ensure_open();
    return path_;
  }
  void set_current(Pt p) { current_ = p; }

 private:
  // A drawing command after Z, with no moveto, starts a new subpath at the current point; `close`
  // has set that point to the old start.
  void ensure_open() {
    if (!open_) {
      start_ = current_;
      open_ = true;
    }
  }
  vector::PathSet& out_;
  vector::Path path_;
  Pt start_{}, current_{};
  bool open_ = false;
};

// Mirrors `control` through `about`: (3,4) about (5,5) gives (7,6).
Pt reflect(Pt control, Pt about) { return {2 * about.x - control.x, 2 * about.y - control.y}; }

}  // namespace

void append_arc(vector::Path& out, Pt from, double rx, double ry, double x_axis_rotation_deg, bool large_arc,
                bool sweep, Pt to) {
  // An arc whose end points are equal adds nothing, and a zero radius turns the arc into a
  // straight line.
  if (from.x == to.x && from.y == to.y) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0 || ry == 0) {
    out.segs.push_back(vector::line_segment(from, to));
    return;
  }
  const double phi = x_axis_rotation_deg * std::numbers::pi / 180.0;
  const double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
  // The end points in the ellipse's own axes, around their midpoint.
  const double dx = (from.x - to.x) / 2, dy = (from.y - to.y) / 2;
  const double x1 = cos_phi * dx + sin_phi * dy;
  const double y1 = -sin_phi * dx + cos_phi * dy;
  // Radii too small to reach are scaled up until they just do.
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Example: from (0,0) to (10,0) with rx = ry = 1 and no rotation. Then x1 = -5 and lambda = 25,
  // so both radii become 5. That makes num 0, so k = 0 and the center is the midpoint, giving a
  // half circle.
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // Clamping num at 0 keeps rounding after the scaling above from taking the root of a small
  // negative value.
  double k = den > 0 ? std::sqrt(std::max(num, 0.0) / den) : 0;
  // Of the two possible centers, the sign of k picks the one that matches the two flags.
  if (large_arc == sweep) k = -k;
  const double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
  const double cx = cos_phi * cx1 - sin_phi * cy1 + (from.x + to.x) / 2;
  const double cy = sin_phi * cx1 + cos_phi * cy1 + (from.y + to.y) / 2;
  const auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double theta1 = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  // The sweep is forced into the direction the sweep flag asks for, so its magnitude can reach a
  // full turn.
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  // At most a quarter turn per cubic.
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9)));
  const double step = delta / pieces;
  // This is the handle length per unit of derivative. For a quarter-turn step it is about 0.5523.
  const double t = 4.0 / 3.0 * std::tan(step / 4);
  const auto point = [&](double a) {
    const double ex = rx * std::cos(a), ey = ry * std::sin(a);
    return Pt{cos_phi * ex - sin_phi * ey + cx, sin_phi * ex + cos_phi * ey + cy};
  };
  const auto derivative = [&](double a) {
    const double ex = -rx * std::sin(a), ey = ry * std::cos(a);
    return Pt{cos_phi * ex - sin_phi * ey, sin_phi * ex + cos_phi * ey};
  };
  Pt p0 = from;
  for (int i = 0; i < pieces; ++i) {
    const double a0 = theta1 + step * i, a1 = a0 + step;
    const Pt d0 = derivative(a0), d1 = derivative(a1);
    // The last piece ends exactly at the given end point.
    const Pt p3 = i + 1 == pieces ? to : point(a1);
    out.segs.push_back({p0, {p0.x + t * d0.x, p0.y + t * d0.y}, {p3.x - t * d1.x, p3.y - t * d1.y}, p3});
    p0 = p3;
  }
}

// Input that is empty or only separators gives an empty set. Every argument group, including an
// implicit repeat, counts toward `max_commands`.
vector::PathSet parse_path_data(std::string_view d, std::size_t max_commands) {
  vector::PathSet out;
  Builder b(out);
  NumberScanner scan(d);
  std::size_t commands = 0;
  char command = 0;
  Pt last_control{};  // the previous segment's second control point (S, T)
  char previous = 0;
  scan.skip_separators(false);
  if (scan.done()) return out;
  if (scan.peek() != 'M' && scan.peek() != 'm') syntax("path data must begin with a moveto", scan.offset());
  while (true) {
    scan.skip_separators(false);
    if (scan.done()) break;
    const char c = scan.peek();
    if (is_command(c)) {
      command = c;
      scan.advance();
    } else if (command == 0 || command == 'Z' || command == 'z') {
      syntax(std::string("unexpected '") + c + "'", scan.offset());
    }
    // A repeated argument group counts as a command of its own.
    if (++commands > max_commands)
      throw EngineError::other("SVG path command count exceeds " + std::to_string(max_commands));
    const bool rel = command >= 'a';
    // Lowercase means relative, and subtracting 32 maps an ASCII lowercase letter to its uppercase
    // form.
    const char upper = static_cast<char>(rel ? command - 32 : command);
    double a[7] = {};
    const int n = argument_count(upper);
    for (int i = 0; i < n; ++i) {
      const bool flag = upper == 'A' && (i == 3 || i == 4);
      // Flags are read one character at a time, so in "1110,10" the two flags are 1 and 1 and the
      // next number is 10.
      if (!(flag ? scan.flag(a[i]) : scan.number(a[i]))) {
        if (scan.done()) syntax(std::string("missing arguments of '") + command + "'", scan.offset());
        syntax(std::string("unexpected '") + scan.peek() + "'", scan.offset());
      }
      // A literal such as "1e999" reads as infinity and is rejected here.
      if (!std::isfinite(a[i])) throw EngineError::other("Non-finite SVG coordinate");
    }
    const Pt cur = b.current();
    const double ox = rel ? cur.x : 0, oy = rel ? cur.y : 0;
    switch (upper) {
      case 'M':
        // After a moveto, the command becomes a lineto, so further pairs draw lines.
        b.move_to({a[0] + ox, a[1] + oy});
        // Further pairs after a moveto are linetos.
        command = rel ? 'l' : 'L';
        break;
      case 'L': b.line_to({a[0] + ox, a[1] + oy}); break;
      case 'H': b.line_to({a[0] + ox, cur.y}); break;
      case 'V': b.line_to({cur.x, a[0] + oy}); break;
      case 'C': b.segment({cur, {a[0] + ox, a[1] + oy}, {a[2] + ox, a[3] + oy}, {a[4] + ox, a[5] + oy}}); break;
      case 'S': {
        // The first control point is reflected only after C or S. Otherwise it is the current
        // point.
        const bool smooth = previous == 'C' || previous == 'S';
        const Pt c1 = smooth ? reflect(last_control, cur) : cur;
        b.segment({cur, c1, {a[0] + ox, a[1] + oy}, {a[2] + ox, a[3] + oy}});
        break;
      }
      case 'Q':
      case 'T': {
        Pt q;
        Pt end;
        if (upper == 'Q') {
          q = {a[0] + ox, a[1] + oy};
          end = {a[2] + ox, a[3] + oy};
        } else {
          q = (previous == 'Q' || previous == 'T') ? reflect(last_control, cur) : cur;
          end = {a[0] + ox, a[1] + oy};
        }
        // The quadratic's control point, kept for a following T.
        b.segment({cur,
                   {cur.x + 2.0 / 3.0 * (q.x - cur.x), cur.y + 2.0 / 3.0 * (q.y - cur.y)},
                   {end.x + 2.0 / 3.0 * (q.x - end.x), end.y + 2.0 / 3.0 * (q.y - end.y)},
                   end});
        // The quadratic's own control point is kept for a following T, rather than the cubic's c2.
        // `continue` skips the readback at 341.
        last_control = q;
        previous = upper;
        continue;
      }
      case 'A': {
        const Pt end{a[5] + ox, a[6] + oy};
        // If the arc adds nothing, this can leave an open subpath with no segments, which `finish`
        // later drops.
        vector::Path& path = b.path();
        append_arc(path, cur, a[0], a[1], a[2], a[3] != 0, a[4] != 0, end);
        // `append_arc` writes into the path directly, so the pen is moved here.
        b.set_current(end);
        break;
      }
      case 'Z': b.close(); break;
    }
    // C and S always push a segment, so `back()` exists here.
    if (upper == 'C' || upper == 'S') {
      const vector::Path& p = b.path();
      last_control = p.segs.back().c2;
    }
    // Any other command also resets `previous`, so S or T after it gets no reflection.
    previous = upper;
  }
  // The last subpath is left open unless Z closed it.
  b.finish(false);
  // Finite inputs can still produce infinities, for example when relative offsets overflow as they
  // are added up, so every point is checked again.
  for (const vector::Path& p : out.paths)
    for (const Cubic& c : p.segs)
      for (const Pt& q : {c.p0, c.c1, c.c2, c.p3})
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) throw EngineError::other("Non-finite SVG coordinate");
  return out;
}

}  // namespace tavro::svg
