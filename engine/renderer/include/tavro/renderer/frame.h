// One frame as the GPU sees it: the records uploaded to its buffers and the
// ordered draw list. The scene builder fills a FrameData from the document;
// a GPU backend draws it. Record layouts are the buffer layouts the shaders
// read, so their sizes are fixed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tavro/core/geometry.h"
#include "tavro/core/ids.h"
#include "tavro/media/image.h"
#include "tavro/renderer/glyph_atlas.h"

namespace tavro::render {

// Canvas clear colour.
inline constexpr std::array<float, 4> kClearColor{0.90f, 0.91f, 0.93f, 1.0f};

// Clip rectangles live in groups; a draw uses one group, and a chain of
// enclosing clips is followed at most kMaxClipDepth levels.
inline constexpr std::uint32_t kClipGroupEntries = 256;
inline constexpr std::uint32_t kMaxClipDepth = 16;
inline constexpr std::uint32_t kMaxGradientStops = 16;

enum class ShapeType : std::uint32_t { Rect = 0, Ellipse = 1, Outline = 2, Glyph = 3 };

struct CameraUniforms {
  float view_proj[16];  // column-major 4 x 4: a pure scale
  float zoom;
  float pad[3];
};
static_assert(sizeof(CameraUniforms) == 80);

struct ClipRect {
  float inv_col0[2];
  float inv_col1[2];
  float inv_origin[2];
  std::int32_t parent_idx;
  float pad;
};
static_assert(sizeof(ClipRect) == 32);

struct ShapeInstance {
  float col0[2];
  float col1[2];
  float translation[2];  // camera-relative
  float size[2];
  float color[4];  // straight alpha
  std::uint32_t shape_type;
  float param;
  std::int32_t clip_idx;
  float uv_rect[4];
  std::uint32_t pad;
};
static_assert(sizeof(ShapeInstance) == 80);

struct VectorVertex {
  float world_rel[2];  // camera-relative
  float color[4];
  std::int32_t clip_idx;
};
static_assert(sizeof(VectorVertex) == 28);

// Paint modes and the gradient kinds of sub_kind.
enum class PaintMode : std::int32_t { Gradient = 0, Image = 1, Blur = 2, Composite = 3 };

// The paint record of one gradient or image quad (or of a composite pass),
// laid out as the shaders' std140 uniform block: every member a vec4.
struct PaintUniforms {
  std::int32_t mode = 0;
  std::int32_t sub_kind = 0;
  std::int32_t stop_count = 0;
  std::int32_t shape_type = 0;
  float start_uv[2]{};
  float end_uv[2]{};
  float width_handle[2]{};
  float size[2]{};
  float param = 0;
  float opacity = 1;
  std::int32_t blend_mode = 0;
  std::int32_t has_mask = 0;
  float img_scale_rot[4]{1, 1, 0, 1};  // scale, cos, sin, aspect ratio
  float img_offset[2]{};
  float blur_dir[2]{};
  float crop_rect[4]{0, 0, 1, 1};
  float adjustments[4]{};  // exposure, contrast, saturation, brightness
  float stop_colors[kMaxGradientStops][4]{};
  float stop_offsets[kMaxGradientStops]{};
  // Main-pass placement, as for a shape instance.
  float col0[2]{};
  float col1[2]{};
  float translation[2]{};
  std::int32_t clip_idx = -1;
  float pad = 0;
  // The local rectangle the quad spans (x0, y0, x1, y1); empty: the node's
  // box. Gradients and images stay mapped to the box either way.
  float cover[4]{};
};
static_assert(sizeof(PaintUniforms) == 31 * 16);

enum class DrawKind : std::uint8_t {
  Shapes = 0,     // instances [first, first + count) with the shape pipeline
  Vectors = 1,    // indices [first, first + count) with the vector pipeline
  Paint = 2,      // paint record `first` with the paint pipeline
  PushLayer = 3,  // later draws go to a new transparent layer, layer record `first`
  PopLayer = 4,   // the layer is blurred as recorded and composed back
  // Fills of arbitrary outlines, stencil then cover: the outline's fan
  // triangles (indices [first, first + count)) count windings in the stencil
  // buffer with the fill rule in `fill_rule`, then the following
  // StencilCover triangles (or StencilPaint record) paint where the rule
  // says inside, and the stencil is cleared behind them.
  StencilMask = 5,
  StencilCover = 6,
  // Blurs what lies beneath inside a kept mask layer (`count`), with the
  // blur work `first` (background blur).
  BackdropBlur = 7,
  // Paint record `first` over its cover rectangle, inside the stencil of the
  // StencilMask before it (gradient and image fills of outlines, gradient
  // strokes).
  StencilPaint = 8,
};

struct DrawCommand {
  DrawKind kind;
  std::uint32_t first;
  std::uint32_t count;
  std::uint32_t clip_group;
  std::uint32_t fill_rule = 0;  // StencilMask: 0 non-zero, 1 even-odd, 2 any triangle
};

// Blur work recorded during the walk: the node's size and the radius in
// document units; `region` is the canvas area (document units) it covers.
struct BlurWork {
  double node_width = 0;
  double node_height = 0;
  double radius = 0;
  Rect region;
};

// An offscreen layer: drawn transparent, optionally blurred, then composed
// onto what lies beneath with a blend mode and opacity (and a mask layer).
struct LayerRecord {
  std::int32_t blend_mode = 0;
  float opacity = 1;
  std::int32_t blur = -1;        // index into blur_work, -1 for none
  std::int32_t mask_layer = -1;  // an earlier layer whose alpha masks this one
  bool invert_mask = false;      // compose where the mask is not
  bool keep = false;             // kept as a mask for a later layer
};

// Per-frame options.
struct RenderOptions {
  bool show_grid = false;
  bool show_guides = true;
  bool light_background = true;
  bool clean = false;  // no editor overlays
};

// Counters of the last frame.
struct FrameStats {
  std::uint32_t total_nodes = 0;
  std::uint32_t visible_nodes = 0;
  std::uint32_t culled_nodes = 0;
  std::uint32_t rendered_instances = 0;
  std::uint32_t draw_calls = 0;
  std::uint32_t clip_rect_count = 0;
  std::uint64_t buffer_allocations = 0;  // so far, over the renderer's life
  double cpu_update_ms = 0;              // building the frame's scene
  double frame_cpu_ms = 0;               // building and submitting the frame
  double spatial_query_ms = 0;
  double gpu_time_ms = 0;
  bool gpu_timing_supported = false;
  std::uint32_t tessellations = 0;  // vector cache misses this frame
};

struct FrameData {
  CameraUniforms camera{};
  double viewport_width = 1, viewport_height = 1;  // CSS pixels
  double device_pixel_ratio = 1;
  double zoom = 1;
  double camera_x = 0, camera_y = 0;
  std::vector<ClipRect> clips;  // groups of kClipGroupEntries, the last one partly used
  std::vector<ShapeInstance> instances;
  std::vector<VectorVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<PaintUniforms> paints;
  // Beside each paint record: the image asset it samples (0: none).
  std::vector<std::uint64_t> paint_images;
  // The decoded images this frame's paints sample, each once.
  std::vector<std::pair<std::uint64_t, std::shared_ptr<const media::DecodedImage>>> images;
  std::vector<DrawCommand> commands;
  std::vector<BlurWork> blur_work;
  std::vector<LayerRecord> layers;
  // The glyph coverage that type-3 instances sample; its changed rows are
  // uploaded with the frame.
  GlyphAtlas* atlas = nullptr;

  void clear() {
    clips.clear();
    instances.clear();
    vertices.clear();
    indices.clear();
    paints.clear();
    paint_images.clear();
    images.clear();
    commands.clear();
    blur_work.clear();
    layers.clear();
  }
  std::uint32_t clip_groups() const {
    return static_cast<std::uint32_t>((clips.size() + kClipGroupEntries - 1) / kClipGroupEntries);
  }
};

}  // namespace tavro::render
