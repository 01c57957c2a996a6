/*
 * Holds per-frame state shared by the scene's parts. begin must run first each frame to bind input
 * and output, advance the frame counter, derive zoom, level of detail and projection, reset
 * statistics and load the show and hide filters. Per-node world matrix, opacity, visibility, clip
 * frame and filter state live in info_, computed lazily by resolve_chain and valid while their
 * stamp equals the frame. Clip rectangles go into out->clips in groups of kClipGroupEntries;
 * commands record the current group, and a node's clip index is relative to it. Emit functions
 * append camera-relative vertices, indices, instances and commands.
 */
#include "scene_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavro::render {

void SceneContext::begin(const SceneInput& input, FrameData& o, FrameStats& st) {
  in = &input;
  out = &o;
  stats = &st;
  // A new frame number invalidates every slot's info_ stamp.
  ++frame;
  const Camera& cam = input.camera;
  cam_x = cam.x;
  cam_y = cam.y;
  // Non-positive or non-finite zoom falls back to 1.
  zoom = cam.zoom > 0 && std::isfinite(cam.zoom) ? cam.zoom : 1;
  level = lod_level(zoom);
  tolerance = lod_tolerance(level);
  o.viewport_width = cam.viewport_width;
  o.viewport_height = cam.viewport_height;
  o.device_pixel_ratio = input.device_pixel_ratio;
  o.zoom = zoom;
  o.camera_x = cam_x;
  o.camera_y = cam_y;
  std::memset(&o.camera, 0, sizeof(o.camera));
  // For example, zoom 2 on an 800-pixel viewport gives x scale 0.005. The negative y scale flips
  // the y axis.
  o.camera.view_proj[0] = static_cast<float>(2 * zoom / cam.viewport_width);
  o.camera.view_proj[5] = static_cast<float>(-2 * zoom / cam.viewport_height);
  o.camera.view_proj[10] = 1;
  o.camera.view_proj[15] = 1;
  o.camera.zoom = static_cast<float>(zoom);
  clip_group_ = 0;
  // A new epoch invalidates clip indices cached last frame.
  ++clip_epoch_;
  st.visible_nodes = st.culled_nodes = st.rendered_instances = st.draw_calls = st.clip_rect_count = 0;
  st.tessellations = 0;

  show_.clear();
  hide_.clear();
  if (input.filter) {
    show_ = input.filter->show;
    hide_ = input.filter->hide;
    // Sorted so resolve_chain can binary_search them.
    std::sort(show_.begin(), show_.end());
    std::sort(hide_.begin(), hide_.end());
  }
}

// ------------------------------------------------------------ nodes

SlotInfo& SceneContext::resolve_chain(std::uint32_t slot) {
  chain_.clear();
  std::uint32_t s = slot;
  // Collects this slot and its ancestors that lack this frame's stamp, stopping at the first
  // stamped one.
  while (s != kNoSlot && (s >= info_.size() || info_[s].stamp != frame)) {
    // Grows to at least twice the size so repeated growth stays rare.
    if (s >= info_.size()) info_.resize(std::max<std::size_t>(std::size_t{s} + 1, info_.size() * 2));
    chain_.push_back(s);
    s = doc().node(s).parent;
  }
  // Fills entries from the topmost unstamped ancestor down, so each parent is ready before its
  // child.
  for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
    const Node& n = doc().node(*it);
    SlotInfo& si = info_[*it];
    si.stamp = frame;
    si.listed = false;
    if (n.parent == kNoSlot) {  // the page root
      si.world = Affine{};
      si.opacity = 1;
      si.visible = true;
      si.shown = 0;
      si.clip_frame = kNoSlot;
      si.depth = 0;
      continue;
    }
    const SlotInfo& p = info_[n.parent];
    // World matrix is the parent's world times the local transform.
    si.world = p.world * local_matrix(n.data.transform);
    si.opacity = p.opacity * (std::isfinite(n.data.opacity) ? std::clamp(n.data.opacity, 0.0f, 1.0f) : 1.0f);
    // A boolean node's operands show only through its result.
    si.visible = p.visible && n.data.visible &&
                 !std::holds_alternative<node_kind::BooleanOp>(doc().node(n.parent).data.kind);
    si.depth = p.depth + 1;
    const Node& pn = doc().node(n.parent);
    const auto* pf = std::get_if<node_kind::Frame>(&pn.data.kind);
    // The nearest clipping frame ancestor, ignoring a frame that is the page root itself.
    si.clip_frame = pf && pf->clip_content && pn.parent != kNoSlot ? n.parent : p.clip_frame;
    // A show match marks the subtree 1 only if no ancestor was hidden. A hide match sets -1 and
    // overrides either.
    si.shown = p.shown;
    if (!show_.empty() && std::binary_search(show_.begin(), show_.end(), n.data.stable_id) && si.shown == 0)
      si.shown = 1;
    if (!hide_.empty() && std::binary_search(hide_.begin(), hide_.end(), n.data.stable_id)) si.shown = -1;
  }
  return info_[slot];
}

// ------------------------------------------------------------ clips

void SceneContext::start_clip_group() {
  // Pad to the group boundary: every group holds exactly 256 entries.
  const std::size_t used = out->clips.size() % kClipGroupEntries;
  // Pads a partly used group with empty ClipRects. For example, 300 entries pad to 512, which
  // starts group 2.
  if (used != 0 || out->clips.empty()) {
    if (!out->clips.empty()) out->clips.resize(out->clips.size() + (kClipGroupEntries - used), ClipRect{});
  }
  clip_group_ = static_cast<std::uint32_t>(out->clips.size() / kClipGroupEntries);
  // Bumps the epoch so indices cached for the previous group are recomputed.
  ++clip_epoch_;
}

std::uint32_t SceneContext::free_in_group() const {
  const std::size_t base = static_cast<std::size_t>(clip_group_) * kClipGroupEntries;
  return static_cast<std::uint32_t>(base + kClipGroupEntries - out->clips.size());
}

void SceneContext::reserve_clip_chain() {
  // Keeps a whole parent chain of up to kMaxClipDepth in one group, since parent indices are
  // group-relative.
  if (free_in_group() < kMaxClipDepth) start_clip_group();
}

ClipRect SceneContext::clip_rect_of(std::uint32_t frame_slot) {
  const Node& n = doc().node(frame_slot);
  const Affine& w = info_[frame_slot].world;
  // Camera-relative placement of the frame's unit box, inverted.
  const Affine m{w.a * n.data.width,  w.b * n.data.width, w.c * n.data.height,
                 w.d * n.data.height, w.e - cam_x,        w.f - cam_y};
  ClipRect r{};
  const double det = m.determinant();
  if (!(std::fabs(det) > 1e-300) || !std::isfinite(det)) {
    // A frame without area shows nothing of its content.
    r.inv_origin[0] = r.inv_origin[1] = -1;
  } else {
    const Affine inv = m.inverse();
    r.inv_col0[0] = static_cast<float>(inv.a);
    r.inv_col0[1] = static_cast<float>(inv.b);
    r.inv_col1[0] = static_cast<float>(inv.c);
    r.inv_col1[1] = static_cast<float>(inv.d);
    r.inv_origin[0] = static_cast<float>(inv.e);
    r.inv_origin[1] = static_cast<float>(inv.f);
  }
  r.parent_idx = -1;
  return r;
}

std::int32_t SceneContext::ensure_clip(std::uint32_t frame_slot, std::uint32_t budget) {
  SlotInfo& si = info_[frame_slot];
  // Reused only when cached in this epoch and this group.
  if (si.clip_stamp == clip_epoch_ && si.clip_group == clip_group_) return si.clip_idx;
  ClipRect r = clip_rect_of(frame_slot);
  // Parents are pushed first, and each level lowers the budget, so a budget of 1 leaves parent_idx
  // at -1.
  if (budget > 1 && si.clip_frame != kNoSlot) r.parent_idx = ensure_clip(si.clip_frame, budget - 1);
  out->clips.push_back(r);
  si.clip_stamp = clip_epoch_;
  si.clip_group = clip_group_;
  // Stored relative to the current group's first entry.
  si.clip_idx = static_cast<std::int32_t>(out->clips.size() - 1 - std::size_t{clip_group_} * kClipGroupEntries);
  stats->clip_rect_count++;
  return si.clip_idx;
}

std::int32_t SceneContext::clip_of_frame(std::uint32_t f) {
  SlotInfo& fi = info_[f];
  if (fi.clip_stamp == clip_epoch_ && fi.clip_group == clip_group_) return fi.clip_idx;
  // Reserves room for the whole chain before pushing any of it.
  reserve_clip_chain();
  return ensure_clip(f, kMaxClipDepth);
}

// ------------------------------------------------------------ emitting

void SceneContext::push_raw(DrawKind kind, std::uint32_t first, std::uint32_t count, std::uint32_t fill_rule) {
  // Every command records the clip group active when it was pushed.
  out->commands.push_back({kind, first, count, clip_group_, fill_rule});
}

void SceneContext::doc_rect(double x0, double y0, double x1, double y1, const float* color, ShapeType type,
                            double param) {
  // Corners may come in either order.
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  add_instance(instance(Affine{}, x0, y0, x1 - x0, y1 - y0, color, type, param, -1));
}

void SceneContext::emit_mesh(const LocalMesh& mesh, const Affine& w, float opacity, std::int32_t clip) {
  if (mesh.indices.empty()) return;
  const std::size_t first_index = out->indices.size();
  emit_vertices(mesh, w, opacity, clip);
  push_command(DrawKind::Vectors, static_cast<std::uint32_t>(first_index),
               static_cast<std::uint32_t>(mesh.indices.size()));
}

void SceneContext::emit_vertices(const LocalMesh& mesh, const Affine& w, float opacity, std::int32_t clip) {
  // Mesh indices are rebased by the vertex count already in the frame.
  const auto base = static_cast<std::uint32_t>(out->vertices.size());
  for (const auto& v : mesh.vertices) {
    VectorVertex o{};
    const double x = w.a * v.x + w.c * v.y + w.e - cam_x;
    const double y = w.b * v.x + w.d * v.y + w.f - cam_y;
    o.world_rel[0] = static_cast<float>(x);
    o.world_rel[1] = static_cast<float>(y);
    o.color[0] = v.color[0];
    o.color[1] = v.color[1];
    o.color[2] = v.color[2];
    // Only alpha takes the opacity.
    o.color[3] = v.color[3] * opacity;
    o.clip_idx = clip;
    out->vertices.push_back(o);
  }
  for (std::uint32_t i : mesh.indices) out->indices.push_back(base + i);
}

}  // namespace tavro::render
