// The diagnostics snapshot: what the engine bridge tells the UI about the
// last frame, the document, its history and its recovery copy. Panels read
// the camera, selection, history counts, names and autosave status from it;
// the rest feeds the diagnostics overlay.
import type { FrameMetrics } from '../engine/engineApi';
import type { FrameStatistics, RecordedFrame } from '../engine/frameTimeSampler';
import type { AutosaveStatus } from '../persistence/autosave';

export interface DiagnosticsSnapshot {
  currentFps: number;
  averageFps: number;
  frameTimeMs: number;
  p50FrameTimeMs: number;
  p95FrameTimeMs: number;
  p99FrameTimeMs: number;
  totalNodes: number;
  visibleNodes: number;
  culledNodes: number;
  renderedNodes: number;
  drawCalls: number;
  gpuBufferAllocations: number;
  cpuUpdateTimeMs: number;
  spatialQueryTimeMs: number;
  /** null without GPU timing. */
  gpuTimeMs: number | null;
  wasmMemoryBytes: number;
  documentGenerationMs: number;
  activeBackend: string;
  cameraX: number;
  cameraY: number;
  cameraZoom: number;
  /** True when this frame drew nothing. */
  isIdle: boolean;
  documentId: string;
  documentName: string;
  documentRevision: number;
  savedRevision: number;
  autosavedRevision: number;
  hasUnsavedChanges: boolean;
  totalPages: number;
  totalDocumentNodes: number;
  selectedNodes: number;
  undoCount: number;
  redoCount: number;
  historyMemoryBytes: number;
  historyEvictions: number;
  serializeMs: number | null;
  deserializeMs: number | null;
  rawFileBytes: number;
  compressedFileBytes: number;
  /** Raw divided by compressed; null when nothing was compressed. */
  compressionRatio: number | null;
  autosaveDurationMs: number;
  recoveryJournalBytes: number;
  lastSaveTimeMs: number;
  lastAutosaveTimeMs: number;
  autosaveStatus: AutosaveStatus;
  gpuTimingSupported: boolean;
  clipRectCount: number;
  workerActive: boolean;
  workerQueueLength: number;
  workerExecutionMs: number;
  tabConflictDetected: boolean;
}

/** What the bridge itself knows when it takes a snapshot. */
export interface BridgeFigures {
  frame: RecordedFrame;
  statistics: FrameStatistics;
  isIdle: boolean;
  documentGenerationMs: number;
  activeBackend: string;
  documentId: string;
  documentName: string;
  autosaveDurationMs: number;
  recoveryJournalBytes: number;
  lastSaveTimeMs: number;
  lastAutosaveTimeMs: number;
  autosaveStatus: AutosaveStatus;
  workerActive: boolean;
  workerQueueLength: number;
  workerExecutionMs: number;
  tabConflictDetected: boolean;
}

const orNull = (value: number): number | null => (Number.isNaN(value) ? null : value);

/** The snapshot of one metrics record (which the caller frees) and the bridge's figures. */
export function diagnosticsSnapshot(metrics: FrameMetrics, bridge: BridgeFigures): DiagnosticsSnapshot {
  const raw = Number(metrics.raw_file_bytes);
  const compressed = Number(metrics.compressed_file_bytes);
  return {
    currentFps: bridge.frame.currentFps,
    averageFps: bridge.statistics.averageFps,
    frameTimeMs: bridge.frame.frameTimeMs,
    p50FrameTimeMs: bridge.statistics.p50FrameTimeMs,
    p95FrameTimeMs: bridge.statistics.p95FrameTimeMs,
    p99FrameTimeMs: bridge.statistics.p99FrameTimeMs,
    totalNodes: metrics.total_nodes,
    visibleNodes: metrics.visible_nodes,
    culledNodes: metrics.culled_nodes,
    renderedNodes: metrics.rendered_instances,
    drawCalls: metrics.draw_calls,
    gpuBufferAllocations: Number(metrics.buffer_allocations),
    cpuUpdateTimeMs: metrics.cpu_update_ms,
    spatialQueryTimeMs: metrics.spatial_query_ms,
    gpuTimeMs: orNull(metrics.gpu_time_ms),
    wasmMemoryBytes: Number(metrics.wasm_memory_bytes),
    documentGenerationMs: bridge.documentGenerationMs,
    activeBackend: bridge.activeBackend,
    cameraX: metrics.camera_x,
    cameraY: metrics.camera_y,
    cameraZoom: metrics.camera_zoom,
    isIdle: bridge.isIdle,
    documentId: bridge.documentId,
    documentName: bridge.documentName,
    documentRevision: Number(metrics.document_revision),
    savedRevision: Number(metrics.saved_revision),
    autosavedRevision: Number(metrics.autosaved_revision),
    hasUnsavedChanges: metrics.has_unsaved_changes,
    totalPages: metrics.page_count,
    totalDocumentNodes: metrics.total_document_nodes,
    selectedNodes: metrics.selected_count,
    undoCount: metrics.undo_count,
    redoCount: metrics.redo_count,
    historyMemoryBytes: Number(metrics.history_memory_bytes),
    historyEvictions: Number(metrics.history_evictions),
    serializeMs: orNull(metrics.serialize_ms),
    deserializeMs: orNull(metrics.deserialize_ms),
    rawFileBytes: raw,
    compressedFileBytes: compressed,
    compressionRatio: compressed === 0 ? null : raw / compressed,
    autosaveDurationMs: bridge.autosaveDurationMs,
    recoveryJournalBytes: bridge.recoveryJournalBytes,
    lastSaveTimeMs: bridge.lastSaveTimeMs,
    lastAutosaveTimeMs: bridge.lastAutosaveTimeMs,
    autosaveStatus: bridge.autosaveStatus,
    gpuTimingSupported: metrics.gpu_timing_supported,
    clipRectCount: metrics.clip_rect_count,
    workerActive: bridge.workerActive,
    workerQueueLength: bridge.workerQueueLength,
    workerExecutionMs: bridge.workerExecutionMs,
    tabConflictDetected: bridge.tabConflictDetected,
  };
}
