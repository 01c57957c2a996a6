// The editing module's state: one Editor per engine, made of the pieces
// each concern owns. The document, its history and the selection live in
// the EditSession; the rest is view state that is never saved.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavro/app/interaction.h"
#include "tavro/app/text.h"
#include "tavro/app/tools.h"
#include "tavro/app/vector.h"
#include "tavro/core/camera.h"
#include "tavro/core/layer_tree.h"
#include "tavro/history/session.h"
#include "tavro/media/image_cache.h"
#include "tavro/renderer/renderer.h"
#include "tavro/serialization/clipboard.h"
#include "tavro/serialization/journal.h"

namespace tavro::app {

// Options of the editor view (grid, snapping, guides).
struct ViewOptions {
  bool show_grid = false;
  double grid_spacing = 16.0;
  bool snap_to_grid = false;
  bool snap_to_objects = true;
  bool show_guides = true;
  // Snapping as a whole (the options above pick what snaps).
  bool snapping = true;
};

// The camera over the canvas and how the view is shown.
struct Viewport {
  Camera camera;
  double device_pixel_ratio = 1;
  ViewOptions options;
};

// Pointer input: the active tool, the gesture in progress, the hover and
// the snapping of the current gesture.
struct PointerInput {
  Tool tool = Tool::Select;
  InteractionState gesture;
  NodeId hovered = 0;  // 0 when nothing is under the pointer
  SnapState snap;
  // Reused for the operations of each pointer event.
  std::vector<DeltaOp> gesture_ops;

  // Forgets the gesture in progress and the hover (the document it worked
  // on has been replaced).
  void reset() {
    gesture = interaction::Idle{};
    hovered = 0;
    snap = {};
  }
  bool dragging() const { return !std::holds_alternative<interaction::Idle>(gesture); }
};

// The renderer (none for a headless engine), the target it draws to (kept
// for reinitialisation) and what the last frame showed.
struct Canvas {
  std::unique_ptr<render::Renderer> renderer;
  std::optional<render::RenderTarget> target;
  render::Overlay overlay;  // reused by every frame
  bool disposed = false;
  bool needs_render = true;
  // A change of page or of its content since the last frame needs a frame
  // even when no engine method asked for one.
  const Page* drawn_page = nullptr;
  std::uint64_t drawn_page_version = 0;
};

// Figures of the last file operation, reported in the frame metrics.
struct FileFigures {
  double serialize_ms = 0;
  double deserialize_ms = 0;
  std::uint64_t raw_file_bytes = 0;
  std::uint64_t compressed_file_bytes = 0;
};

// The generated benchmark scene that step_benchmark animates.
struct BenchmarkScene {
  std::uint64_t rng = 0;           // the generator state the steps draw from
  std::vector<StableId> animated;  // the first generated nodes, in generation order
};

struct Editor {
  // The session tells the journal of every revision, so the editor stays
  // where it was made.
  Editor() { session.set_journal(&journal); }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  EditSession session;
  // The records of the revisions since the last drain (drain_journal_bytes).
  PendingJournal journal;
  Viewport viewport;
  PointerInput pointer;
  NodeNames names;
  Canvas canvas;
  FileFigures files;
  // The last copied layers (copy_selection, cut_selection); kept across
  // documents so that they can be pasted into another one.
  std::optional<ClipboardContent> clipboard;
  // Row prefix sums of the layer tree read-outs.
  mutable LayerPrefixCache layer_cache;
  BenchmarkScene benchmark;
  // Fonts, laid-out text and the text node being edited.
  TextState text;
  // The Pen path and Pencil stroke in progress, and vector-edit mode.
  VectorState vector;
  // Image assets' decoded pixels, each decoded once.
  media::ImageCache images;

  Document& doc() { return session.doc(); }
  const Document& doc() const { return session.doc(); }
};

}  // namespace tavro::app
