// The record get_metrics returns, on its own so that the engine's API header
// can name it without the editor behind it.
#pragma once

#include <cstdint>

namespace tavro::app {

// One record per call. Reading it does no scene work beyond summing the
// pages' node counts (it is read four times a second).
struct FrameMetrics {
  double camera_x = 0;
  double camera_y = 0;
  double camera_zoom = 1;
  std::uint32_t total_nodes = 0;           // considered for the last frame, active page
  std::uint32_t total_document_nodes = 0;  // every page, roots not counted
  std::uint32_t visible_nodes = 0;
  std::uint32_t culled_nodes = 0;
  std::uint32_t rendered_instances = 0;
  std::uint32_t draw_calls = 0;
  std::uint32_t clip_rect_count = 0;
  std::uint64_t buffer_allocations = 0;
  double cpu_update_ms = 0;
  double frame_cpu_ms = 0;
  double spatial_query_ms = 0;
  double gpu_time_ms = 0;  // NaN without GPU timing
  bool gpu_timing_supported = false;
  bool needs_render = false;
  std::uint32_t selected_count = 0;
  std::uint64_t hovered_id = 0;  // NodeId, 0 when none
  std::uint32_t page_count = 0;
  std::uint32_t undo_count = 0;
  std::uint32_t redo_count = 0;
  std::uint64_t history_memory_bytes = 0;
  std::uint64_t history_evictions = 0;
  std::uint64_t document_revision = 0;
  std::uint64_t saved_revision = 0;
  std::uint64_t autosaved_revision = 0;
  bool has_unsaved_changes = false;
  double serialize_ms = 0;
  double deserialize_ms = 0;
  std::uint64_t raw_file_bytes = 0;
  std::uint64_t compressed_file_bytes = 0;
  std::uint64_t wasm_memory_bytes = 0;  // the module's linear memory; 0 natively
};

}  // namespace tavro::app
