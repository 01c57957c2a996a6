/*
 * Gathers one snapshot of editor statistics into `FrameMetrics` and writes two diagnostic JSON
 * objects. `get_metrics` copies the renderer's last frame stats when a renderer exists, counts
 * nodes over every page, and adds selection, history, revision and file-size figures. The two JSON
 * read-outs emit fixed keys: layout diagnostics are all 0, and design-system diagnostics report
 * real registry sizes and instance counts but 0 for every cache and graph figure. Nothing here
 * changes editor state, so the functions may be called in any order.
 */
#include "tavro/app/metrics.h"

#include <cstddef>
#include <limits>
#include <variant>

#include "tavro/app/commands.h"
#include "tavro/core/json_writer.h"

namespace tavro::app {

namespace {

// Saturates instead of wrapping, so 5,000,000,000 becomes 4,294,967,295 rather than a small
// wrapped number.
std::uint32_t clamp32(std::size_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

std::uint64_t linear_memory_bytes() {
#if defined(__EMSCRIPTEN__)
  // The Wasm intrinsic returns memory 0's size in 64 KiB pages, so 256 pages give 16,777,216
  // bytes; non-Emscripten builds report 0.
  return static_cast<std::uint64_t>(__builtin_wasm_memory_size(0)) * 65536u;
#else
  return 0;
#endif
}

}  // namespace

FrameMetrics get_metrics(const Editor& ed) {
  const Document& doc = ed.doc();
  const EditSession& session = ed.session;
  FrameMetrics m;
  m.camera_x = ed.viewport.camera.x;
  m.camera_y = ed.viewport.camera.y;
  m.camera_zoom = ed.viewport.camera.zoom;
  // Without a renderer the render counters keep `FrameMetrics`' defaults and only the GPU time is
  // set, below.
  if (ed.canvas.renderer) {
    const render::FrameStats& s = ed.canvas.renderer->stats();
    m.total_nodes = s.total_nodes;
    m.visible_nodes = s.visible_nodes;
    m.culled_nodes = s.culled_nodes;
    m.rendered_instances = s.rendered_instances;
    m.draw_calls = s.draw_calls;
    m.clip_rect_count = s.clip_rect_count;
    m.buffer_allocations = s.buffer_allocations;
    m.cpu_update_ms = s.cpu_update_ms;
    m.frame_cpu_ms = s.frame_cpu_ms;
    m.spatial_query_ms = s.spatial_query_ms;
    m.gpu_timing_supported = s.gpu_timing_supported;
    // NaN instead of 0 lets a reader tell "no GPU measurement" apart from a measured zero-length
    // frame.
    m.gpu_time_ms = s.gpu_timing_supported ? s.gpu_time_ms : std::numeric_limits<double>::quiet_NaN();
  } else {
    m.gpu_time_ms = std::numeric_limits<double>::quiet_NaN();
  }
  std::size_t nodes = 0;
  // Sums the node counts of every page, not only the active one, so the figure does not change
  // when the user switches pages.
  for (std::size_t i = 0; i < doc.page_count(); ++i) nodes += doc.page_node_count(doc.page_at(i));
  m.total_document_nodes = clamp32(nodes);
  // `frame_due` decides this rather than `canvas.needs_render` alone.
  m.needs_render = frame_due(ed);
  m.selected_count = clamp32(session.selection().size());
  m.hovered_id = ed.pointer.hovered;
  m.page_count = clamp32(doc.page_count());
  m.undo_count = clamp32(session.undo_count());
  m.redo_count = clamp32(session.redo_count());
  m.history_memory_bytes = session.history_memory();
  m.history_evictions = session.evictions();
  m.document_revision = doc.revision;
  m.saved_revision = doc.saved_revision;
  m.autosaved_revision = doc.autosaved_revision;
  // Compares only against the saved revision; the autosaved revision does not clear this flag.
  m.has_unsaved_changes = doc.revision != doc.saved_revision;
  m.serialize_ms = ed.files.serialize_ms;
  m.deserialize_ms = ed.files.deserialize_ms;
  m.raw_file_bytes = ed.files.raw_file_bytes;
  m.compressed_file_bytes = ed.files.compressed_file_bytes;
  m.wasm_memory_bytes = linear_memory_bytes();
  return m;
}

// Auto layout has no passes to report yet: every counter is 0.
std::string get_layout_diagnostics_json(const Editor&) {
  JsonWriter w;
  w.begin_object();
  // Every key is always written as 0, so readers see a stable shape.
  for (const char* key : {"totalContainers", "dirtyNodes", "recomputedNodes", "visitedNodes", "layoutPasses",
                          "cacheHits", "cacheMisses", "maxDepth"})
    w.field(key, std::uint64_t{0});
  w.end_object();
  return w.take();
}

// The registries' sizes and the instances of the document; the resolution
// caches and dependency graphs are not built yet, so their figures are 0.
std::string get_design_system_diagnostics_json(const Editor& ed) {
  const Document& doc = ed.doc();
  std::uint64_t instances = 0;
  // Visits every page's records and counts only nodes whose kind is `Instance`.
  for (std::size_t i = 0; i < doc.page_count(); ++i)
    doc.visit_records(doc.page_at(i), [&](const NodeSnapshotData& n) {
      if (std::holds_alternative<node_kind::Instance>(n.kind)) ++instances;
    });
  JsonWriter w;
  w.begin_object();
  w.field("componentCount", static_cast<std::uint64_t>(doc.components.size()));
  w.field("componentSetCount", static_cast<std::uint64_t>(doc.component_sets.size()));
  w.field("instanceCount", instances);
  w.field("collectionCount", static_cast<std::uint64_t>(doc.collections.size()));
  w.field("styleCount", static_cast<std::uint64_t>(doc.styles.size()));
  // The cache and graph figures are fixed at 0, whatever the document holds.
  w.field("varCacheEntries", std::uint64_t{0});
  w.field("varCacheHitRate", 0.0);
  w.field("instCacheEntries", std::uint64_t{0});
  w.field("instCacheHitRate", 0.0);
  w.field("compGraphEdges", std::uint64_t{0});
  w.field("varGraphEdges", std::uint64_t{0});
  w.end_object();
  return w.take();
}

}  // namespace tavro::app
