// The developer diagnostics over the canvas: frame times, what the renderer
// drew, the document, its history and its recovery copy; and the benchmark
// controls.
import type { DiagnosticsSnapshot } from '../bridge/diagnostics';
import { BenchmarkControls, type BenchmarkState } from './BenchmarkControls';

/** Bytes as " B" below 1 KiB, KB with one decimal below 1 MiB, else MB with two. */
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(2)} MB`;
}

const ms = (value: number | null) => (value === null ? 'Unavailable' : `${value.toFixed(2)} ms`);

export interface DiagnosticsOverlayProps {
  diagnostics: DiagnosticsSnapshot;
  benchmark: BenchmarkState;
  onOpenBenchSuite: () => void;
}

export function DiagnosticsOverlay({ diagnostics: d, benchmark, onOpenBenchSuite }: DiagnosticsOverlayProps) {
  const rows: [string, string][] = [
    ['Backend', d.activeBackend],
    ['Mode', d.isIdle ? 'Idle (On-Demand)' : 'Active'],
    ['FPS', `${d.currentFps.toFixed(0)} / ${d.averageFps.toFixed(0)} avg`],
    [
      'P50 / P95 / P99',
      `${d.p50FrameTimeMs.toFixed(1)} / ${d.p95FrameTimeMs.toFixed(1)} / ${d.p99FrameTimeMs.toFixed(1)} ms`,
    ],
    ['Visible / culled', `${d.visibleNodes} / ${d.culledNodes}`],
    ['Draw calls / buffers', `${d.drawCalls} / ${d.gpuBufferAllocations}`],
    ['CPU update', ms(d.cpuUpdateTimeMs)],
    ['Spatial query', ms(d.spatialQueryTimeMs)],
    ['GPU time', ms(d.gpuTimeMs)],
    ['Engine memory', formatBytes(d.wasmMemoryBytes)],
    ['Document', d.documentId.slice(0, 10)],
    ['Revisions', `${d.documentRevision} / ${d.savedRevision} / ${d.autosavedRevision}`],
    ['Pages / nodes', `${d.totalPages} / ${d.totalDocumentNodes}`],
    ['Selection', String(d.selectedNodes)],
    ['Undo / redo', `${d.undoCount} / ${d.redoCount}`],
    ['History', `${formatBytes(d.historyMemoryBytes)}, ${d.historyEvictions} evicted`],
    ['Serialise / deserialise', `${ms(d.serializeMs)} / ${ms(d.deserializeMs)}`],
    [
      'File size',
      `${formatBytes(d.rawFileBytes)} raw, ${formatBytes(d.compressedFileBytes)}${
        d.compressionRatio === null ? '' : ` (${d.compressionRatio.toFixed(1)}×)`
      }`,
    ],
    [
      'Autosave',
      `${d.autosaveStatus}, ${d.autosaveDurationMs.toFixed(1)} ms, journal ${formatBytes(d.recoveryJournalBytes)}`,
    ],
    [
      'Worker',
      d.workerActive ? `active, ${d.workerQueueLength} queued, ${d.workerExecutionMs.toFixed(1)} ms` : 'off',
    ],
    [
      'GPU Timing / Tab Lock',
      `${d.gpuTimingSupported ? 'yes' : 'no'} / ${d.tabConflictDetected ? 'conflict' : 'ok'}`,
    ],
  ];
  return (
    <aside className="tavro-diagnostics" data-testid="diagnostics" aria-label="Render & Engine Diagnostics">
      <h2>Render &amp; Engine Diagnostics</h2>
      <dl>
        {rows.map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <BenchmarkControls state={benchmark} onOpenBenchSuite={onOpenBenchSuite} />
    </aside>
  );
}
