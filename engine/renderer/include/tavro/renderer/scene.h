// Builds a frame's draw list from the active page: culling through the
// page's spatial index, paint order, clip groups, tessellation with a
// per-node cache, effects and the editor overlays.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tavro/core/camera.h"
#include "tavro/core/document.h"
#include "tavro/media/image_cache.h"
#include "tavro/renderer/frame.h"
#include "tavro/vector/boolean_cache.h"

namespace tavro::text {
class FontRegistry;
class LayoutCache;
}  // namespace tavro::text

namespace tavro::render {

struct SnapLineOverlay {
  std::uint8_t axis = 0;  // 0: a vertical line at x = position, 1: horizontal at y
  double position = 0;
  double from = 0, to = 0;  // the stretch it marks along the line
};

struct VertexMarker {
  double x = 0, y = 0;  // document
  bool smooth = false;
  bool selected = false;
  bool hovered = false;
  bool handle = false;  // a curve handle's end: a small round marker
};

// The text node being edited: where it is, the highlight of its selected
// range and its caret (node units; boxes are min x, min y, max x, max y).
struct TextEditOverlay {
  Affine world;
  std::vector<std::array<float, 4>> highlights;
  bool caret = false;
  float caret_x = 0, caret_top = 0, caret_bottom = 0;
};

// What the editor shows above the content (ignored in clean frames).
struct Overlay {
  std::vector<StableId> selection;
  StableId hovered = 0;
  bool show_handles = true;
  std::optional<Rect> marquee;  // document
  std::vector<SnapLineOverlay> snap_lines;
  double grid_spacing = 16;
  // Padding and gap handles of an auto-layout container (document centres;
  // `vertical` turns the pill upright).
  struct LayoutHandle {
    double x = 0, y = 0;
    bool vertical = false;
  };
  std::vector<LayoutHandle> layout_handles;
  std::vector<VertexMarker> vertex_markers;
  std::vector<std::array<double, 2>> pen_preview;   // document polyline
  std::vector<std::array<double, 4>> handle_lines;  // from a vertex to its handle (document)
  std::optional<TextEditOverlay> text_edit;
};

// Which nodes a clean region frame draws.
struct NodeFilter {
  std::vector<StableId> show;  // empty: every node
  std::vector<StableId> hide;
};

struct SceneInput {
  const Document* doc = nullptr;
  const Page* page = nullptr;
  Camera camera;
  double device_pixel_ratio = 1;
  RenderOptions options;
  const Overlay* overlay = nullptr;
  const NodeFilter* filter = nullptr;
  // Text is drawn when both are given: the fonts glyphs come from and the
  // nodes' laid-out text.
  text::FontRegistry* fonts = nullptr;
  text::LayoutCache* text_layouts = nullptr;
  // Boolean nodes are drawn as their results when given (otherwise not at
  // all); their operands are never drawn on their own.
  vector::BooleanCache* booleans = nullptr;
  // Image fills show their assets' pixels when given (otherwise white).
  media::ImageCache* images = nullptr;
};

// Level of detail of tessellation for a zoom, and its tolerance in
// document units.
int lod_level(double zoom);
double lod_tolerance(int level);

class SceneBuilder {
 public:
  SceneBuilder();
  ~SceneBuilder();
  SceneBuilder(const SceneBuilder&) = delete;
  SceneBuilder& operator=(const SceneBuilder&) = delete;

  // Fills `out` (cleared first) and the scene counters of `stats`
  // (nodes, culling, instances, draw calls, clips, tessellations).
  void build(const SceneInput& in, FrameData& out, FrameStats& stats);

  // The glyph atlas every frame of this builder draws glyphs from.
  GlyphAtlas& glyph_atlas();

  // Tessellation cache entries held.
  std::size_t cache_size() const;
  void clear_cache();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavro::render
