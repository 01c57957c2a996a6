// The engine's internal state behind TavroEngine. Exposed to the engine's
// own modules and tests; the UI only sees TavroEngine's methods.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tavro/api/interaction.h"
#include "tavro/core/camera.h"
#include "tavro/core/layer_tree.h"
#include "tavro/history/session.h"
#include "tavro/renderer/renderer.h"
#include "tavro/serialization/clipboard.h"

namespace tavro {

// Options of the editor view (grid, snapping, guides).
struct ViewOptions {
  bool show_grid = false;
  double grid_spacing = 16.0;
  bool snap_to_grid = false;
  bool snap_to_objects = true;
  bool show_guides = true;
  // Internal: snapping as a whole (the options above pick what snaps).
  bool snapping = true;
};

// Figures of the last file operation, reported in the frame metrics.
struct FileFigures {
  double serialize_ms = 0;
  double deserialize_ms = 0;
  std::uint64_t raw_file_bytes = 0;
  std::uint64_t compressed_file_bytes = 0;
};

class EngineState {
 public:
  EditSession session;
  Camera camera;
  double device_pixel_ratio = 1;
  ViewOptions view;
  FileFigures file_figures;
  bool disposed = false;
  bool needs_render = true;
  // Counters for default names ("Rectangle 3").
  std::uint64_t rectangles_created = 0;
  std::uint64_t ellipses_created = 0;
  mutable LayerPrefixCache layer_cache;
  // The last copied layers (copy_selection, cut_selection); kept across
  // documents so that they can be pasted into another one.
  std::optional<ClipboardContent> clipboard;

  // Pointer input.
  Tool tool = Tool::Select;
  InteractionState interaction;
  NodeId hovered = 0;  // 0 when nothing is under the pointer
  SnapState snap;
  // Fill colours of new shapes rotate through a palette.
  std::uint64_t palette_counter = 0;
  // Counters for the default names of drawn nodes ("Frame 2", "Line 5").
  std::uint64_t frames_created = 0;
  std::uint64_t texts_created = 0;
  std::uint64_t lines_created = 0;
  std::uint64_t arrows_created = 0;
  std::uint64_t polygons_created = 0;
  std::uint64_t stars_created = 0;
  std::uint64_t sections_created = 0;
  // Reused for the operations of each pointer event.
  std::vector<DeltaOp> gesture_ops;

  // The renderer (none for a headless engine) and the target it draws to,
  // kept for reinitialisation.
  std::unique_ptr<render::Renderer> renderer;
  std::optional<render::RenderTarget> render_target;
  // Reused by every frame.
  render::Overlay overlay;
  // What the last frame showed: a change of page or of its content since
  // then needs a frame even when no engine method asked for one.
  const Page* drawn_page = nullptr;
  std::uint64_t drawn_page_version = 0;

  // Forgets the gesture in progress and the hover (the document it worked
  // on has been replaced).
  void reset_pointer() {
    interaction = interaction::Idle{};
    hovered = 0;
    snap = {};
  }

  Document& doc() { return session.doc(); }
  const Document& doc() const { return session.doc(); }
};

}  // namespace tavro
