// The distance read-out between the selection and the node under the
// pointer (shown while Alt is held over the canvas).
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "tavro/app/commands.h"
#include "tavro/app/editor.h"
#include "tavro/app/hit_test.h"
#include "tavro/core/json_writer.h"

namespace tavro::app {

namespace {

struct Line {
  double x1, y1, x2, y2;
  bool horizontal;
};

// The topmost visible node whose shape holds the point, leaving out the
// selection and everything inside it. Ancestors of the selection stay in:
// measuring to the enclosing frame is the read-out's main use.
std::uint32_t measure_target(const Document& doc, const Page& page, double x, double y,
                             const std::unordered_set<std::uint32_t>& selected) {
  std::vector<std::uint32_t> found;
  doc.spatial_index(page).query_rect(Rect{x - 1, y - 1, x + 1, y + 1}, found);
  std::uint32_t best = kNoSlot;
  for (std::uint32_t s : found) {
    if (doc.is_root(s) || selected.count(s)) continue;
    bool usable = true;
    for (std::uint32_t p = s; p != kNoSlot && usable; p = doc.node(p).parent) {
      usable = doc.node(p).data.visible;
      if (p != s && selected.count(p)) usable = false;  // inside the selection
    }
    if (!usable || !shape_contains(doc, s, x, y)) continue;
    if (best == kNoSlot || paints_above(doc, s, best)) best = s;
  }
  return best;
}

// One axis of two boxes that are side by side or overlapping: the gap
// between facing edges, or the nearer pair of like edges. `a0..a1` and
// `b0..b1` are the ranges on the measured axis, `c` the position on the
// other one.
void axis_line(double a0, double a1, double b0, double b1, double c, bool horizontal, std::vector<Line>& out) {
  double from, to;
  if (a1 < b0) {
    from = a1;
    to = b0;
  } else if (b1 < a0) {
    from = b1;
    to = a0;
  } else if (std::fabs(a0 - b0) <= std::fabs(a1 - b1)) {
    from = a0;
    to = b0;
  } else {
    from = a1;
    to = b1;
  }
  if (std::fabs(to - from) < 1e-9) return;
  out.push_back(horizontal ? Line{from, c, to, c, true} : Line{c, from, c, to, false});
}

// The middle of the range two boxes share on an axis, or halfway between
// them when they share none.
double shared_middle(double a0, double a1, double b0, double b1) {
  const double lo = std::max(a0, b0), hi = std::min(a1, b1);
  if (lo <= hi) return (lo + hi) / 2;
  return a1 < b0 ? (a1 + b0) / 2 : (b1 + a0) / 2;
}

bool contains(const Rect& outer, const Rect& inner) {
  return outer.min_x <= inner.min_x && outer.min_y <= inner.min_y && outer.max_x >= inner.max_x &&
         outer.max_y >= inner.max_y;
}

}  // namespace

std::string get_selection_measurements_json(const Editor& st, double sx, double sy) {
  const Document& doc = st.doc();
  const Page& page = doc.active_page();
  const Camera& cam = st.viewport.camera;
  if (!std::isfinite(sx) || !std::isfinite(sy)) return "null";
  std::unordered_set<std::uint32_t> selected;
  Rect source{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (StableId id : st.session.selection()) {
    const std::uint32_t s = doc.find(id);
    if (s == kNoSlot || doc.node(s).page != &page) continue;
    selected.insert(s);
    source.unite(doc.world_bounds(s));
  }
  if (selected.empty() || !source.is_finite()) return "null";
  const std::uint32_t target = measure_target(doc, page, cam.doc_x(sx), cam.doc_y(sy), selected);
  if (target == kNoSlot) return "null";
  const Rect tb = doc.world_bounds(target);
  if (!tb.is_finite()) return "null";

  std::vector<Line> lines;
  const bool encloses = std::all_of(selected.begin(), selected.end(),
                                    [&](std::uint32_t s) { return doc.is_ancestor(target, s); });
  const Affine world = doc.world_matrix(target);
  if (encloses && std::fabs(world.determinant()) > 1e-12) {
    // In the enclosing node's own frame, then back to the document.
    const NodeSnapshotData& d = doc.node(target).data;
    const Rect s = transformed_rect(world.inverse(), source);
    const double cx = (s.min_x + s.max_x) / 2, cy = (s.min_y + s.max_y) / 2;
    const Line local[4] = {{0, cy, s.min_x, cy, true},
                           {s.max_x, cy, d.width, cy, true},
                           {cx, 0, cx, s.min_y, false},
                           {cx, s.max_y, cx, d.height, false}};
    for (const Line& l : local) {
      Line w = l;
      world.apply(l.x1, l.y1, w.x1, w.y1);
      world.apply(l.x2, l.y2, w.x2, w.y2);
      lines.push_back(w);
    }
  } else if (contains(tb, source) || contains(source, tb)) {
    const Rect& inner = contains(tb, source) ? source : tb;
    const Rect& outer = contains(tb, source) ? tb : source;
    const double cx = (inner.min_x + inner.max_x) / 2, cy = (inner.min_y + inner.max_y) / 2;
    lines = {{outer.min_x, cy, inner.min_x, cy, true},
             {inner.max_x, cy, outer.max_x, cy, true},
             {cx, outer.min_y, cx, inner.min_y, false},
             {cx, inner.max_y, cx, outer.max_y, false}};
  } else {
    axis_line(source.min_x, source.max_x, tb.min_x, tb.max_x,
              shared_middle(source.min_y, source.max_y, tb.min_y, tb.max_y), true, lines);
    axis_line(source.min_y, source.max_y, tb.min_y, tb.max_y,
              shared_middle(source.min_x, source.max_x, tb.min_x, tb.max_x), false, lines);
  }

  const auto box = [&](JsonWriter& w, const Rect& r) {
    w.begin_object();
    w.field("x", cam.screen_x(r.min_x));
    w.field("y", cam.screen_y(r.min_y));
    w.field("width", r.width() * cam.zoom);
    w.field("height", r.height() * cam.zoom);
    w.end_object();
  };
  JsonWriter w;
  w.begin_object();
  w.field("targetName", doc.node(target).data.name);
  w.key("source");
  box(w, source);
  w.key("target");
  box(w, tb);
  w.key("lines").begin_array();
  for (const Line& l : lines) {
    w.begin_object();
    w.field("x1", cam.screen_x(l.x1));
    w.field("y1", cam.screen_y(l.y1));
    w.field("x2", cam.screen_x(l.x2));
    w.field("y2", cam.screen_y(l.y2));
    w.field("distance", std::hypot(l.x2 - l.x1, l.y2 - l.y1));
    w.field("axis", l.horizontal ? "horizontal" : "vertical");
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace tavro::app
