// The Pen and Pencil tools. The Pen builds a path point by point (a press
// adds a corner point, dragging from it pulls out its handles) and turns it
// into a Vector node when it is completed; the Pencil records the pointer
// while pressed and turns the stroke, simplified, into a Vector node with
// smooth and corner points. Neither is in the document until it ends.
#include <algorithm>
#include <cmath>

#include "interaction_internal.h"
#include "selection_support.h"
#include "tavro/app/commands.h"
#include "tavro/app/editor.h"
#include "tavro/app/vector.h"
#include "tavro/geometry/outline.h"
#include "tavro/geometry/shape.h"
#include "vector_internal.h"

namespace tavro::app {

namespace {

constexpr double kCloseReach = 10.0;      // screen pixels around the first point that close the path
constexpr double kPenDragReach = 3.0;     // screen pixels before a drag pulls out handles
constexpr double kPencilSpacing = 2.0;    // screen pixels between recorded Pencil points
constexpr double kPencilTolerance = 2.0;  // document units of the simplification
constexpr double kSmoothCosine = 0.65;
constexpr Color kPathStroke{0.11f, 0.13f, 0.17f, 1.0f};
constexpr Color kPathFill{0.24f, 0.51f, 0.96f, 1.0f};

double screen_distance(const Camera& cam, double x, double y, double sx, double sy) {
  return std::hypot(cam.screen_x(x) - sx, cam.screen_y(y) - sy);
}

bool near_first_point(const Editor& ed, const PenPath& p, double sx, double sy) {
  return p.points.size() > 1 &&
         screen_distance(ed.viewport.camera, p.points[0].x, p.points[0].y, sx, sy) <= kCloseReach;
}

// A Vector node from points in document units: consecutive points joined by
// segments whose control points are the points' handles, a closing segment
// and a filled region when `closed`. It goes into the frame under the first
// point; its box is the bounds of its curves.
NodeSnapshotData vector_node(Editor& ed, const std::vector<PenPoint>& pts, bool closed) {
  Document& doc = ed.doc();
  const Page& page = doc.active_page();
  const std::uint32_t parent = container_at(doc, page, pts[0].x, pts[0].y);
  const Affine inv = doc.world_matrix(parent).inverse();

  node_kind::Vector kind;
  VectorData& v = *kind.data;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    VectorVertex vx;
    vx.id = static_cast<std::uint32_t>(i);
    inv.apply(pts[i].x, pts[i].y, vx.x, vx.y);
    vx.handle_type = pts[i].type;
    v.vertices.push_back(vx);
  }
  // Handles are offsets: only the linear part of the matrix applies.
  const auto local_offset = [&](double dx, double dy) {
    return std::array<double, 2>{inv.a * dx + inv.c * dy, inv.b * dx + inv.d * dy};
  };
  const std::size_t segments = closed ? pts.size() : pts.size() - 1;
  std::vector<std::uint32_t> loop;
  for (std::size_t i = 0; i < segments; ++i) {
    const std::size_t j = (i + 1) % pts.size();
    VectorSegment s;
    s.id = static_cast<std::uint32_t>(i);
    s.start = static_cast<std::uint32_t>(i);
    s.end = static_cast<std::uint32_t>(j);
    s.tangent_start = local_offset(pts[i].out_x, pts[i].out_y);
    s.tangent_end = local_offset(pts[j].in_x, pts[j].in_y);
    v.segments.push_back(s);
    loop.push_back(s.id);
  }
  if (closed) v.regions.push_back(VectorRegion{FillRule::NonZero, {loop}});
  v.next_vertex_id = static_cast<std::uint32_t>(v.vertices.size());
  v.next_segment_id = static_cast<std::uint32_t>(v.segments.size());
  v.fill = SolidFill{kPathFill};
  StrokeStyle stroke;
  stroke.color = kPathStroke;
  stroke.width = 2.0f;
  v.stroke = stroke;

  // The box: the curves' bounds, and the network moved to start at its
  // top-left corner.
  const FittedBox box = fit_network_box(v, Transform2D{});

  NodeSnapshotData d;
  d.stable_id = doc.fresh_id();
  d.parent_stable_id = doc.node(parent).data.stable_id;
  d.index = static_cast<std::uint32_t>(doc.node(parent).children.size());
  d.name = ed.names.next(Tool::Pen);
  d.transform = box.transform;
  d.width = box.width;
  d.height = box.height;
  d.stroke = stroke;
  d.kind = std::move(kind);
  return d;
}

void create_vector(Editor& ed, NodeSnapshotData node, std::string_view label) {
  const PageId page = ed.doc().active_page().id;
  const StableId id = node.stable_id;
  selection::run_step(ed.session, label, {op::CreateSubtree{page, SubtreeBackup{{std::move(node)}}}},
                      std::vector<StableId>{id});
  ed.names.commit(Tool::Pen);
}

}  // namespace

// ---------------------------------------------------------------- Pen

bool is_drawing_pen_path(const Editor& ed) { return ed.vector.pen.has_value(); }

bool pen_pointer_down(Editor& ed, double sx, double sy, bool, bool) {
  double x, y;
  to_doc(ed.viewport.camera, sx, sy, x, y);
  ed.canvas.needs_render = true;
  if (!ed.vector.pen) {
    PenPath p;
    p.points.push_back({x, y});
    p.dragging = true;
    p.press_sx = sx;
    p.press_sy = sy;
    ed.vector.pen = std::move(p);
    ed.session.set_selection({});
    return true;
  }
  PenPath& p = *ed.vector.pen;
  if (near_first_point(ed, p, sx, sy)) {
    complete_pen_path(ed, true);
    return true;
  }
  PenPoint point;
  point.x = p.has_preview ? p.preview_x : x;
  point.y = p.has_preview ? p.preview_y : y;
  p.points.push_back(point);
  p.has_preview = false;
  p.dragging = true;
  p.press_sx = ed.viewport.camera.screen_x(point.x);
  p.press_sy = ed.viewport.camera.screen_y(point.y);
  return true;
}

void pen_pointer_move(Editor& ed, double sx, double sy, bool shift, bool alt) {
  if (!ed.vector.pen) return;
  PenPath& p = *ed.vector.pen;
  double x, y;
  to_doc(ed.viewport.camera, sx, sy, x, y);
  ed.canvas.needs_render = true;
  PenPoint& last = p.points.back();
  if (p.dragging) {
    if (std::hypot(sx - p.press_sx, sy - p.press_sy) <= kPenDragReach) return;
    last.out_x = x - last.x;
    last.out_y = y - last.y;
    if (alt) {
      last.type = HandleType::Corner;
    } else {
      last.type = HandleType::Symmetric;
      last.in_x = -last.out_x;
      last.in_y = -last.out_y;
    }
    return;
  }
  double dx = x - last.x, dy = y - last.y;
  if (shift && std::hypot(dx, dy) >= 1e-6) constrain_45(dx, dy);
  p.preview_x = last.x + dx;
  p.preview_y = last.y + dy;
  p.has_preview = true;
  p.closing = near_first_point(ed, p, sx, sy);
}

void pen_pointer_up(Editor& ed) {
  if (ed.vector.pen) ed.vector.pen->dragging = false;
}

void complete_pen_path(Editor& ed, bool closed) {
  if (!ed.vector.pen) return;
  const std::vector<PenPoint> points = std::move(ed.vector.pen->points);
  ed.vector.pen.reset();
  ed.canvas.needs_render = true;
  if (points.size() < 2) return;
  create_vector(ed, vector_node(ed, points, closed), "Create Vector Path");
}

// ---------------------------------------------------------------- Pencil

bool discard_freehand(Editor& ed) {
  if (!ed.vector.freehand) return false;
  ed.vector.freehand.reset();
  ed.canvas.needs_render = true;
  return true;
}

bool pencil_pointer_down(Editor& ed, double sx, double sy) {
  double x, y;
  to_doc(ed.viewport.camera, sx, sy, x, y);
  Freehand f;
  f.points.push_back({x, y});
  f.last_sx = sx;
  f.last_sy = sy;
  ed.vector.freehand = std::move(f);
  ed.canvas.needs_render = true;
  return true;
}

void pencil_pointer_move(Editor& ed, double sx, double sy) {
  if (!ed.vector.freehand) return;
  Freehand& f = *ed.vector.freehand;
  if (std::hypot(sx - f.last_sx, sy - f.last_sy) < kPencilSpacing) return;
  double x, y;
  to_doc(ed.viewport.camera, sx, sy, x, y);
  f.points.push_back({x, y});
  f.last_sx = sx;
  f.last_sy = sy;
  ed.canvas.needs_render = true;
}

std::vector<std::array<double, 2>> simplify_polyline(std::span<const std::array<double, 2>> pts, double tolerance) {
  if (pts.size() <= 2) return {pts.begin(), pts.end()};
  std::vector<std::uint8_t> keep(pts.size(), 0);
  keep.front() = keep.back() = 1;
  // An explicit stack: a long stroke would recurse deeply.
  std::vector<std::pair<std::size_t, std::size_t>> spans{{0, pts.size() - 1}};
  while (!spans.empty()) {
    const auto [a, b] = spans.back();
    spans.pop_back();
    if (b <= a + 1) continue;
    const double ax = pts[a][0], ay = pts[a][1];
    const double ex = pts[b][0] - ax, ey = pts[b][1] - ay;
    const double len2 = ex * ex + ey * ey;
    double farthest = -1;
    std::size_t at = a;
    for (std::size_t i = a + 1; i < b; ++i) {
      double px = pts[i][0] - ax, py = pts[i][1] - ay;
      if (len2 >= 1e-6) {
        const double t = std::clamp((px * ex + py * ey) / len2, 0.0, 1.0);
        px -= t * ex;
        py -= t * ey;
      }
      const double d = std::hypot(px, py);
      if (d > farthest) farthest = d, at = i;
    }
    if (farthest > tolerance) {
      keep[at] = 1;
      spans.push_back({a, at});
      spans.push_back({at, b});
    }
  }
  std::vector<std::array<double, 2>> out;
  for (std::size_t i = 0; i < pts.size(); ++i)
    if (keep[i]) out.push_back(pts[i]);
  return out;
}

void pencil_pointer_up(Editor& ed) {
  if (!ed.vector.freehand) return;
  const std::vector<std::array<double, 2>> raw = std::move(ed.vector.freehand->points);
  ed.vector.freehand.reset();
  ed.canvas.needs_render = true;
  if (raw.size() < 2) return;
  const std::vector<std::array<double, 2>> kept = simplify_polyline(raw, kPencilTolerance);
  std::vector<PenPoint> pts(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) pts[i].x = kept[i][0], pts[i].y = kept[i][1];
  for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
    const double ix = pts[i].x - pts[i - 1].x, iy = pts[i].y - pts[i - 1].y;
    const double ox = pts[i + 1].x - pts[i].x, oy = pts[i + 1].y - pts[i].y;
    const double il = std::hypot(ix, iy), ol = std::hypot(ox, oy);
    if (il < 1e-6 || ol < 1e-6 || (ix * ox + iy * oy) / (il * ol) < kSmoothCosine) continue;
    // Smooth: handles along the line from the previous to the next point.
    const double tx = pts[i + 1].x - pts[i - 1].x, ty = pts[i + 1].y - pts[i - 1].y;
    const double span = std::max(std::hypot(tx, ty), 1e-6);
    const double in_len = std::min(0.25 * span, 0.28 * il), out_len = std::min(0.25 * span, 0.28 * ol);
    pts[i].type = HandleType::Smooth;
    pts[i].in_x = -tx / span * in_len, pts[i].in_y = -ty / span * in_len;
    pts[i].out_x = tx / span * out_len, pts[i].out_y = ty / span * out_len;
  }
  create_vector(ed, vector_node(ed, pts, false), "Freehand Draw");
}

}  // namespace tavro::app
