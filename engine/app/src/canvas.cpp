// Frames: the renderer's lifetime on the engine, the editor overlays handed
// to it, and the clean frames used for export and thumbnails.
#include <algorithm>
#include <cmath>

#include "interaction_internal.h"
#include "tavro/app/commands.h"
#include "tavro/app/editor.h"
#include "tavro/core/errors.h"
#include "tavro/core/scratch.h"

namespace tavro::app {
namespace {

void make_renderer(Editor& st, const render::RenderTarget& target) {
  try {
    st.canvas.renderer = render::Renderer::create(
        target, backing_size(st.viewport.camera.viewport_width, st.viewport.device_pixel_ratio),
        backing_size(st.viewport.camera.viewport_height, st.viewport.device_pixel_ratio));
  } catch (const std::exception& e) {
    throw EngineError::other(e.what());
  }
  st.canvas.target = target;
  st.canvas.needs_render = true;
}

// How far a snap line reaches: over the moving selection and every node in
// view with an edge or centre on the line.
void snap_line_overlays(const Editor& st, std::vector<render::SnapLineOverlay>& out) {
  out.clear();
  if (st.pointer.snap.lines.empty()) return;
  const Document& doc = st.doc();
  const Page& page = doc.active_page();
  Rect sel{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (StableId id : st.session.selection()) {
    const std::uint32_t s = doc.find(id);
    if (s != kNoSlot) sel.unite(doc.world_bounds(s));
  }
  TAVRO_SCRATCH std::vector<std::uint32_t> near;
  near.clear();
  doc.spatial_index(page).query_rect(st.viewport.camera.visible_rect(), near);
  constexpr double kOn = 0.01;
  for (const SnapLine& l : st.pointer.snap.lines) {
    render::SnapLineOverlay o;
    o.axis = l.axis;
    o.position = l.position;
    double lo = l.axis == 0 ? sel.min_y : sel.min_x, hi = l.axis == 0 ? sel.max_y : sel.max_x;
    if (near.size() <= 20000) {
      for (std::uint32_t s : near) {
        const Rect b = doc.world_bounds(s);
        const double a0 = l.axis == 0 ? b.min_x : b.min_y, a1 = l.axis == 0 ? b.max_x : b.max_y;
        const bool on = std::fabs(a0 - l.position) < kOn || std::fabs(a1 - l.position) < kOn ||
                        std::fabs((a0 + a1) / 2 - l.position) < kOn;
        if (!on) continue;
        lo = std::fmin(lo, l.axis == 0 ? b.min_y : b.min_x);
        hi = std::fmax(hi, l.axis == 0 ? b.max_y : b.max_x);
      }
    }
    if (!std::isfinite(lo) || !std::isfinite(hi)) continue;
    o.from = lo;
    o.to = hi;
    out.push_back(o);
  }
}

void build_overlay(Editor& st) {
  render::Overlay& ov = st.canvas.overlay;
  ov.selection = st.session.selection();
  ov.hovered = 0;
  if (st.pointer.hovered != 0) {
    try {
      ov.hovered = st.doc().node(st.doc().resolve(st.pointer.hovered)).data.stable_id;
    } catch (const EngineError&) {
      ov.hovered = 0;
    }
  }
  ov.grid_spacing = st.viewport.options.grid_spacing;
  ov.marquee.reset();
  auto dragged = [](const auto& m) {
    return Rect{std::fmin(m.start_x, m.current_x), std::fmin(m.start_y, m.current_y), std::fmax(m.start_x, m.current_x),
                std::fmax(m.start_y, m.current_y)};
  };
  if (const auto* m = std::get_if<interaction::Marquee>(&st.pointer.gesture)) ov.marquee = dragged(*m);
  if (const auto* z = std::get_if<interaction::ZoomMarquee>(&st.pointer.gesture)) ov.marquee = dragged(*z);
  // Handles hide while the selection is being moved or rotated, and while
  // text or a path's points are being edited.
  ov.show_handles = !std::holds_alternative<interaction::Moving>(st.pointer.gesture) &&
                    !std::holds_alternative<interaction::Rotating>(st.pointer.gesture) && !is_editing_text(st) &&
                    !is_vector_editing(st);
  text_editing_overlay(st);
  vector_overlay(st);
  snap_line_overlays(st, ov.snap_lines);
}

// Draws one frame; throws the renderer's error text.
void draw(Editor& st, const Camera& camera, bool clean, const render::NodeFilter* filter) {
  refresh_visible_text(st, camera);
  render::SceneInput in;
  in.doc = &st.doc();
  in.page = &st.doc().active_page();
  in.camera = camera;
  in.device_pixel_ratio = st.viewport.device_pixel_ratio;
  in.options.show_grid = st.viewport.options.show_grid;
  in.options.show_guides = st.viewport.options.show_guides;
  in.options.light_background = true;
  in.options.clean = clean;
  in.filter = filter;
  in.fonts = &st.text.fonts;
  in.text_layouts = &st.text.layouts;
  in.booleans = &st.vector.booleans;
  in.images = &st.images;
  if (!clean) {
    build_overlay(st);
    in.overlay = &st.canvas.overlay;
  }
  const std::string error = st.canvas.renderer->render(in);
  if (!error.empty()) throw EngineError::other(error);
  st.canvas.drawn_page = in.page;
  st.canvas.drawn_page_version = in.page->version;
}

// Stable ids of a comma-separated list; text that is not an id is skipped.
std::vector<StableId> id_list(std::string_view text) {
  std::vector<StableId> ids;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    std::string_view part = text.substr(0, comma);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (auto id = parse_id(part)) ids.push_back(*id);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return ids;
}

bool can_draw(const Editor& st) { return !st.canvas.disposed && st.canvas.renderer != nullptr; }

}  // namespace

// A frame is due when asked for, or when the page shown or its content
// changed since the last frame (edits from any path bump the version).
bool frame_due(const Editor& st) {
  const Page& page = st.doc().active_page();
  return st.canvas.needs_render || st.canvas.drawn_page != &page || st.canvas.drawn_page_version != page.version;
}

std::uint32_t backing_size(double css, double dpr) {
  const double v = std::round(css * dpr);
  // Beyond what any GPU draws into; the canvas would fail to allocate.
  return v >= 1 && std::isfinite(v) ? static_cast<std::uint32_t>(std::min(v, 16384.0)) : 1u;
}

void attach_renderer(Editor& ed, std::uintptr_t canvas) {
  render::RenderTarget target;
  target.canvas = canvas;
  target.offscreen = canvas == 0;
  make_renderer(ed, target);
}

std::string backend_name(const Editor& ed) {
  return ed.canvas.renderer ? ed.canvas.renderer->backend_name() : std::string("None");
}

void reinitialize_renderer(Editor& st) {
  if (st.canvas.disposed || !st.canvas.target) return;
  const render::RenderTarget target = *st.canvas.target;
  st.canvas.renderer.reset();  // every GPU object goes before the new ones are made
  make_renderer(st, target);
}

bool render_if_needed(Editor& st) {
  if (!can_draw(st) || !frame_due(st)) return false;
  draw(st, st.viewport.camera, false, nullptr);
  st.canvas.needs_render = false;
  return true;
}

void force_render(Editor& st) {
  if (!can_draw(st)) return;
  draw(st, st.viewport.camera, false, nullptr);
  st.canvas.needs_render = false;
}

bool render_clean_region_frame(Editor& st, double min_x, double min_y, double max_x, double max_y,
                               std::string_view show_ids, std::string_view hide_ids) {
  if (!can_draw(st)) return false;
  if (!std::isfinite(min_x) || !std::isfinite(min_y) || !std::isfinite(max_x) || !std::isfinite(max_y)) return false;
  Camera cam = st.viewport.camera;
  cam.x = (min_x + max_x) / 2;
  cam.y = (min_y + max_y) / 2;
  const double w = std::fabs(max_x - min_x), h = std::fabs(max_y - min_y);
  cam.zoom = std::max(std::min(cam.viewport_width / std::max(w, 1.0), cam.viewport_height / std::max(h, 1.0)), 0.01);
  render::NodeFilter filter;
  filter.show = id_list(show_ids);
  filter.hide = id_list(hide_ids);
  draw(st, cam, true, &filter);
  // The editor view comes back with the next frame.
  st.canvas.needs_render = true;
  return true;
}

bool render_clean_thumbnail_frame(Editor& st) {
  if (!can_draw(st)) return false;
  draw(st, st.viewport.camera, true, nullptr);
  st.canvas.needs_render = true;
  return true;
}

bool read_canvas_pixels(Editor& st, std::vector<std::uint8_t>& rgba, std::uint32_t& width, std::uint32_t& height) {
  if (!can_draw(st)) return false;
  return st.canvas.renderer->read_pixels(rgba, width, height);
}

}  // namespace tavro::app
