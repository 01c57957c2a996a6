// What every part of the scene builder shares while it builds one frame:
// the input, the draw list being written, each node's resolved placement
// for this frame, and the clip groups.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tavro/renderer/scene.h"
#include "tessellate.h"

namespace tavro::render {

// A node's frame data, resolved on first use in a frame (valid while
// `stamp` is the frame's number).
struct SlotInfo {
  std::uint64_t stamp = 0;
  Affine world;
  float opacity = 1;
  bool visible = true;                 // it and its ancestors are visible
  std::int8_t shown = 0;               // filter: 1 shown by an ancestor (or itself), -1 hidden, 0 neither
  bool listed = false;                 // in this frame's paint order
  std::uint32_t clip_frame = kNoSlot;  // nearest clipping ancestor
  std::uint32_t depth = 0;
  // Clip entry of this node when it clips, valid while clip_stamp matches.
  std::uint64_t clip_stamp = 0;
  std::uint32_t clip_group = 0;
  std::int32_t clip_idx = -1;
};

// Where the node being drawn goes and how opaque it is: its own world
// matrix and opacity, or, inside an instance, its component layer's place
// in the instance.
struct Placement {
  Affine world;
  float opacity = 1;
};

struct SceneContext {
  const SceneInput* in = nullptr;
  FrameData* out = nullptr;
  FrameStats* stats = nullptr;
  std::uint64_t frame = 0;
  double cam_x = 0, cam_y = 0, zoom = 1;
  int level = 0;
  double tolerance = 1;  // of tessellation at this level
  Placement place;

  const Document& doc() const { return *in->doc; }
  double px(double screen_pixels) const { return screen_pixels / zoom; }

  // Starts a frame: camera, counters, clip groups and the node filter.
  void begin(const SceneInput& input, FrameData& o, FrameStats& st);

  // ------------------------------------------------------------ nodes

  SlotInfo& info(std::uint32_t slot) { return info_[slot]; }
  // Hints that the node's frame data is about to be read.
  void prefetch(std::uint32_t slot) const {
    if (slot < info_.size()) __builtin_prefetch(&info_[slot]);
  }
  // The node's frame data, resolving it and its unresolved ancestors.
  SlotInfo& resolve(std::uint32_t slot) {
    if (slot < info_.size() && info_[slot].stamp == frame) return info_[slot];
    return resolve_chain(slot);
  }
  // Whether the node is drawn at all: visible, and passed by the filter.
  bool drawn(const SlotInfo& si) const {
    if (!si.visible || si.shown < 0) return false;
    return show_.empty() || si.shown > 0;
  }

  // ------------------------------------------------------------ clips

  // The clip index a node's primitives use (its nearest clipping ancestor).
  std::int32_t clip_for(std::uint32_t slot) {
    const std::uint32_t f = info_[slot].clip_frame;
    return f == kNoSlot ? -1 : clip_of_frame(f);
  }
  // The entry of a clipping frame in the current group, emitted with up to
  // `budget` levels of its chain.
  std::int32_t ensure_clip(std::uint32_t frame_slot, std::uint32_t budget);
  // Room for a chain of kMaxClipDepth entries in the current group, or a
  // new group.
  void reserve_clip_chain();
  std::uint32_t clip_group() const { return clip_group_; }

  // ------------------------------------------------------------ emitting

  // Appends a draw, merging shape and vector ranges into the last command
  // when they continue it in the same clip group.
  void push_command(DrawKind kind, std::uint32_t first, std::uint32_t count) {
    auto& cmds = out->commands;
    if (kind == DrawKind::Shapes || kind == DrawKind::Vectors) {
      if (!cmds.empty()) {
        DrawCommand& last = cmds.back();
        if (last.kind == kind && last.clip_group == clip_group_ && last.first + last.count == first) {
          last.count += count;
          return;
        }
      }
    }
    cmds.push_back({kind, first, count, clip_group_});
  }
  // Appends a command as it is, never merged.
  void push_raw(DrawKind kind, std::uint32_t first, std::uint32_t count, std::uint32_t fill_rule = 0);
  void add_instance(const ShapeInstance& inst) {
    out->instances.push_back(inst);
    push_command(DrawKind::Shapes, static_cast<std::uint32_t>(out->instances.size() - 1), 1);
  }
  // A shape instance for a local box (x, y, w, h) under a world matrix.
  ShapeInstance instance(const Affine& w, double x, double y, double bw, double bh, const float* color, ShapeType type,
                         double param, std::int32_t clip) const {
    ShapeInstance s{};
    s.col0[0] = static_cast<float>(w.a);
    s.col0[1] = static_cast<float>(w.b);
    s.col1[0] = static_cast<float>(w.c);
    s.col1[1] = static_cast<float>(w.d);
    double tx, ty;
    w.apply(x, y, tx, ty);
    s.translation[0] = static_cast<float>(tx - cam_x);
    s.translation[1] = static_cast<float>(ty - cam_y);
    s.size[0] = static_cast<float>(bw);
    s.size[1] = static_cast<float>(bh);
    std::memcpy(s.color, color, 4 * sizeof(float));
    s.shape_type = static_cast<std::uint32_t>(type);
    s.param = static_cast<float>(param);
    s.clip_idx = clip;
    return s;
  }
  // Axis-aligned document rectangle (overlays).
  void doc_rect(double x0, double y0, double x1, double y1, const float* color, ShapeType type = ShapeType::Rect,
                double param = 0);
  void emit_mesh(const LocalMesh& mesh, const Affine& w, float opacity, std::int32_t clip);
  // Appends a mesh's vertices (placed, camera-relative) and indices.
  void emit_vertices(const LocalMesh& mesh, const Affine& w, float opacity, std::int32_t clip);

 private:
  SlotInfo& resolve_chain(std::uint32_t slot);
  std::int32_t clip_of_frame(std::uint32_t frame_slot);
  void start_clip_group();
  std::uint32_t free_in_group() const;
  ClipRect clip_rect_of(std::uint32_t frame_slot);

  std::vector<SlotInfo> info_;
  std::vector<std::uint32_t> chain_;
  std::vector<StableId> show_, hide_;  // the filter, sorted
  std::uint32_t clip_group_ = 0;
  std::uint64_t clip_epoch_ = 0;  // bumped when a clip group starts
};

// Writes a colour into a record's four floats.
inline void set4(float* dst, const float* src) { std::memcpy(dst, src, 4 * sizeof(float)); }
inline void set4(float* dst, const Color& c) {
  dst[0] = c.r;
  dst[1] = c.g;
  dst[2] = c.b;
  dst[3] = c.a;
}
// Colours that are not finite are not drawn.
inline bool finite_color(const Color& c) {
  return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

}  // namespace tavro::render
