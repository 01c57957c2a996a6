/*
 * Builds the editor's overlay shapes for one frame on top of the scene, all through SceneContext.
 * Overlays::emit reads the frame's Overlay and the camera's visible rectangle, then calls the
 * helpers in a fixed order, so later items draw over earlier ones: grid and guides, hover and
 * selection outlines with handles, marquee and snap lines, the stroked pen preview and handle
 * lines, layout handles and vertex markers, and last the text-edit highlight and caret. Sizes that
 * must stay constant on screen go through ctx.px. Shapes not tied to a node are emitted with an
 * identity transform and clip -1, in document coordinates. The pen mesh and point list are member
 * buffers reused from frame to frame.
 */
#include "overlays.h"

#include <cmath>

namespace tavro::render {
namespace {

constexpr float kHoverColor[4] = {0.38f, 0.65f, 0.98f, 0.9f};
constexpr float kSelectColor[4] = {0.22f, 0.56f, 1.0f, 1.0f};
constexpr float kGuideColor[4] = {0.06f, 0.65f, 0.91f, 0.85f};
constexpr float kSnapColor[4] = {0.94f, 0.25f, 0.56f, 0.95f};
constexpr float kGridColor[4] = {0.0f, 0.0f, 0.0f, 0.07f};
constexpr float kMarqueeFill[4] = {0.22f, 0.56f, 1.0f, 0.08f};
constexpr float kMarqueeEdge[4] = {0.22f, 0.56f, 1.0f, 0.8f};
constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kLayoutHandleColor[4] = {0.94f, 0.25f, 0.56f, 1.0f};
constexpr float kVertexBlue[4] = {0.06f, 0.45f, 0.95f, 1.0f};
constexpr float kVertexHover[4] = {0.38f, 0.65f, 0.98f, 1.0f};

// A screen-constant outline around a node: groups, boolean results and
// lines by their world bounds, other nodes by their transformed box.
void outline_node(SceneContext& ctx, std::uint32_t slot, const float* color, double width) {
  // Groups, boolean results and lines take the document's axis-aligned world bounds rather than
  // their own width and height box, and return early.
  const Node& n = ctx.doc().node(slot);
  if (std::holds_alternative<node_kind::Group>(n.data.kind) ||
      std::holds_alternative<node_kind::BooleanOp>(n.data.kind) ||
      std::holds_alternative<node_kind::Line>(n.data.kind)) {
    const Rect b = ctx.doc().world_bounds(slot);
    ctx.doc_rect(b.min_x, b.min_y, b.max_x, b.max_y, color, ShapeType::Outline, width);
    return;
  }
  // Every other node gets an outline spanning 0..width by 0..height in its own space, mapped by
  // its resolved world matrix so the outline follows rotation and skew.
  ctx.add_instance(
      ctx.instance(ctx.resolve(slot).world, 0, 0, n.data.width, n.data.height, color, ShapeType::Outline, width, -1));
}

// A resize handle: an 8-pixel white square with a 1-pixel blue edge.
void handle_at(SceneContext& ctx, double x, double y) {
  // px turns 8 screen pixels into document units, so the square keeps its screen size at every
  // zoom. The white fill goes first so the outline lands on top of it.
  const double s = ctx.px(8);
  ctx.doc_rect(x - s / 2, y - s / 2, x + s / 2, y + s / 2, kWhite);
  ctx.doc_rect(x - s / 2, y - s / 2, x + s / 2, y + s / 2, kSelectColor, ShapeType::Outline, 1);
}

// Lines are clipped to the visible rectangle `view`, and each one is a doc_rect one screen pixel
// wide.
void grid_and_guides(SceneContext& ctx, const Overlay& ov, const Rect& view) {
  const SceneInput& in = *ctx.in;
  // Grid: lines every spacing units, doubled until they are 8 pixels apart.
  if (in.options.show_grid && std::isfinite(ov.grid_spacing) && ov.grid_spacing > 0) {
    // The finite and positive guard above keeps the doubling loop finite. For example, spacing 1
    // at zoom 2 gives step 1, then 2, then 4, which stops at 4 units, or 8 pixels.
    double step = ov.grid_spacing;
    while (step * ctx.zoom < 8) step *= 2;
    const double w = ctx.px(1);
    // Starts at the last multiple of step at or below the view edge, so lines stay aligned to the
    // document origin while panning. For example, min_x -13 with step 4 starts at -16.
    for (double x = std::floor(view.min_x / step) * step; x <= view.max_x; x += step)
      ctx.doc_rect(x - w / 2, view.min_y, x + w / 2, view.max_y, kGridColor);
    for (double y = std::floor(view.min_y / step) * step; y <= view.max_y; y += step)
      ctx.doc_rect(view.min_x, y - w / 2, view.max_x, y + w / 2, kGridColor);
  }
  if (in.options.show_guides) {
    const double w = ctx.px(1);
    for (const CustomGuide& g : in.page->guides) {
      // Guides with non-finite positions are skipped.
      if (!std::isfinite(g.position)) continue;
      // A vertical guide is a line at x = position. Any other axis draws a horizontal line at y =
      // position.
      if (g.axis == GuideAxis::Vertical)
        ctx.doc_rect(g.position - w / 2, view.min_y, g.position + w / 2, view.max_y, kGuideColor);
      else ctx.doc_rect(view.min_x, g.position - w / 2, view.max_x, g.position + w / 2, kGuideColor);
    }
  }
}

// Hover, then selection outlines and handles.
void hover_and_selection(SceneContext& ctx, const Overlay& ov, const Rect& view) {
  const Document& doc = ctx.doc();
  const Page* page = ctx.in->page;
  bool hovered_selected = false;
  // A hovered node that is also selected gets no hover outline, so the selection outline is not
  // overdrawn.
  for (StableId id : ov.selection) hovered_selected |= id == ov.hovered;
  // A hovered id of 0 means nothing is hovered.
  if (ov.hovered != 0 && !hovered_selected) {
    const std::uint32_t s = doc.find(ov.hovered);
    // Hovered nodes on another page, and the page root, are ignored.
    if (s != kNoSlot && doc.node(s).page == page && !doc.is_root(s)) outline_node(ctx, s, kHoverColor, 1.5);
  }
  // Starts as an inverted empty rectangle, so the first unite sets it. If no node is counted, it
  // stays non-finite and the check further down returns.
  Rect sel{INFINITY, INFINITY, -INFINITY, -INFINITY};
  // Ends as the last counted node. It is used alone only when count is 1.
  std::uint32_t single = kNoSlot;
  std::size_t count = 0;
  for (StableId id : ov.selection) {
    const std::uint32_t s = doc.find(id);
    if (s == kNoSlot || doc.node(s).page != page || doc.is_root(s)) continue;
    const Rect b = doc.world_bounds(s);
    sel.unite(b);
    single = s;
    ++count;
    // Nodes outside the view are not outlined but still widen sel and count, so handles reflect
    // the whole selection.
    if (b.max_x >= view.min_x && b.min_x <= view.max_x && b.max_y >= view.min_y && b.min_y <= view.max_y)
      outline_node(ctx, s, kSelectColor, 2);
  }
  if (count == 0 || !ov.show_handles || !sel.is_finite()) return;
  const Node& n = doc.node(single);
  // A single selected node other than a group or line gets handles on its own possibly rotated box
  // instead of the union bounds.
  if (count == 1 && !std::holds_alternative<node_kind::Group>(n.data.kind) &&
      !std::holds_alternative<node_kind::Line>(n.data.kind)) {
    // The node's own (possibly rotated) box.
    const Affine w = ctx.resolve(single).world;
    const double bw = n.data.width, bh = n.data.height;
    for (int i = 0; i < 8; ++i) {
      // The eight handle points as fractions of the box, starting at the origin corner and going
      // through corners and edge midpoints in turn.
      static constexpr double kAt[8][2] = {{0, 0}, {0.5, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0.5, 1}, {0, 1}, {0, 0.5}};
      double x, y;
      // Maps fractions through the world matrix. For example, (0.5, 0) on a 100 by 40 box is local
      // (50, 0).
      w.apply(kAt[i][0] * bw, kAt[i][1] * bh, x, y);
      handle_at(ctx, x, y);
    }
    return;
  }
  // Otherwise handles go around the union bounds.
  const double mx = (sel.min_x + sel.max_x) / 2, my = (sel.min_y + sel.max_y) / 2;
  // The extra rectangle around the union is drawn only for multiple selections.
  if (count > 1) ctx.doc_rect(sel.min_x, sel.min_y, sel.max_x, sel.max_y, kSelectColor, ShapeType::Outline, 1);
  const double xs[3] = {sel.min_x, mx, sel.max_x}, ys[3] = {sel.min_y, my, sel.max_y};
  // A 3 by 3 grid of edges and midpoints, skipping the centre, which gives 8 handles.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (i != 1 || j != 1) handle_at(ctx, xs[i], ys[j]);
}

void marquee_and_snap_lines(SceneContext& ctx, const Overlay& ov) {
  // An absent or non-finite marquee is not drawn.
  if (ov.marquee && ov.marquee->is_finite()) {
    const Rect& m = *ov.marquee;
    ctx.doc_rect(m.min_x, m.min_y, m.max_x, m.max_y, kMarqueeFill);
    ctx.doc_rect(m.min_x, m.min_y, m.max_x, m.max_y, kMarqueeEdge, ShapeType::Outline, 1);
  }
  const double sw = ctx.px(1.25);
  for (const SnapLineOverlay& l : ov.snap_lines) {
    // Orders the endpoints so `from` and `to` may come either way round.
    double a = std::min(l.from, l.to), b = std::max(l.from, l.to);
    // Spans shorter than one unit are widened to exactly one unit about their middle. For example,
    // 5 to 5.2 becomes 4.6 to 5.6.
    if (b - a < 1) {
      const double mid = (a + b) / 2;
      a = mid - 0.5, b = mid + 0.5;
    }
    // Axis 0 draws a vertical bar at x = position spanning y from a to b. Any other axis draws a
    // horizontal bar.
    if (l.axis == 0) ctx.doc_rect(l.position - sw / 2, a, l.position + sw / 2, b, kSnapColor);
    else ctx.doc_rect(a, l.position - sw / 2, b, l.position + sw / 2, kSnapColor);
  }
}

void layout_handles_and_vertices(SceneContext& ctx, const Overlay& ov) {
  for (const auto& h : ov.layout_handles) {
    // Vertical handles are 3.5 by 14 screen pixels, others 14 by 3.5, both centred on (x, y).
    const double lw = ctx.px(h.vertical ? 3.5 : 14), lh = ctx.px(h.vertical ? 14 : 3.5);
    ctx.add_instance(ctx.instance(Affine{}, h.x - lw / 2, h.y - lh / 2, lw, lh, kLayoutHandleColor, ShapeType::Rect,
                                  ctx.px(1.75), -1));
  }
  for (const VertexMarker& m : ov.vertex_markers) {
    // Handle markers are 5 pixels, smooth ones 7 and the rest 6. The inner mark is 65% of the
    // outer.
    const double outer = ctx.px(m.handle ? 5 : m.smooth ? 7 : 6), inner = outer * 0.65;
    // Selected markers get a white rim and a blue centre. Markers that are only hovered get a
    // white rim and the hover-blue centre. Plain markers get a blue rim and a white centre.
    const float* oc = m.selected || m.hovered ? kWhite : kVertexBlue;
    const float* ic = m.hovered && !m.selected ? kVertexHover : (m.selected ? kVertexBlue : kWhite);
    const ShapeType t = m.smooth ? ShapeType::Ellipse : ShapeType::Rect;
    // Outer shape first so the inner one sits on top. Smooth markers are ellipses, the rest
    // squares.
    ctx.add_instance(ctx.instance(Affine{}, m.x - outer / 2, m.y - outer / 2, outer, outer, oc, t, 0, -1));
    ctx.add_instance(ctx.instance(Affine{}, m.x - inner / 2, m.y - inner / 2, inner, inner, ic, t, 0, -1));
  }
}

// The range highlight under the caret colour, and the caret: 1.5 screen
// pixels wide whatever the node's scale.
void text_edit(SceneContext& ctx, const TextEditOverlay& te) {
  static constexpr float kHighlight[4] = {0.22f, 0.56f, 1.0f, 0.28f};
  static constexpr float kCaret[4] = {0.05f, 0.35f, 0.95f, 1.0f};
  for (const auto& r : te.highlights)
    ctx.add_instance(ctx.instance(te.world, r[0], r[1], r[2] - r[0], r[3] - r[1], kHighlight, ShapeType::Rect, 0, -1));
  if (te.caret) {
    // The square root of the absolute determinant is the matrix's average scale. For example,
    // scales of 2 and 8 give 4, so the local width is divided by 4 to come back to 1.5 pixels on
    // screen.
    const double scale = std::sqrt(std::fabs(te.world.a * te.world.d - te.world.b * te.world.c));
    // The floor of 1e-6 avoids dividing by zero for a degenerate matrix.
    const double width = ctx.px(1.5) / std::max(scale, 1e-6);
    ctx.add_instance(ctx.instance(te.world, te.caret_x - width / 2, te.caret_top, width, te.caret_bottom - te.caret_top,
                                  kCaret, ShapeType::Rect, 0, -1));
  }
}

}  // namespace

void Overlays::emit(SceneContext& ctx) {
  // Dereferenced without a check; the scene builder calls emit only when the input has an overlay.
  const Overlay& ov = *ctx.in->overlay;
  const Rect view = ctx.in->camera.visible_rect();
  grid_and_guides(ctx, ov, view);
  hover_and_selection(ctx, ov, view);
  marquee_and_snap_lines(ctx, ov);
  // Paths under the markers that sit on them.
  if (ov.pen_preview.size() >= 2 || !ov.handle_lines.empty()) {
    // The scratch mesh is rebuilt only when there is a preview or a handle line to stroke.
    pen_.clear();
    StrokeParams sp;
    sp.width = ctx.px(1.5);
    sp.join = StrokeJoin::Round;
    if (ov.pen_preview.size() >= 2) {
      pen_points_.clear();
      for (const auto& p : ov.pen_preview) pen_points_.push_back({p[0], p[1]});
      // The pen preview needs at least two points and is stroked as an open polyline with
      // flattening tolerance px(0.25).
      stroke_polyline(pen_points_, false, sp, ctx.px(0.25), Color{0.22f, 0.56f, 1.0f, 1.0f}, pen_);
    }
    sp.width = ctx.px(1);
    // Handle lines are stroked into the same mesh, one pixel wide.
    for (const auto& l : ov.handle_lines) {
      const Pt line[2] = {{l[0], l[1]}, {l[2], l[3]}};
      stroke_polyline(line, false, sp, ctx.px(0.25), Color{0.06f, 0.45f, 0.95f, 1.0f}, pen_);
    }
    // Both strokes go out as one mesh with identity placement, full opacity and no clip.
    ctx.emit_mesh(pen_, Affine{}, 1.0f, -1);
  }
  layout_handles_and_vertices(ctx, ov);
  if (ov.text_edit) text_edit(ctx, *ov.text_edit);
}

}  // namespace tavro::render
