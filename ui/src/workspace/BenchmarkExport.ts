// The hardware benchmark's report and its exports: JSON (everything), CSV
// (one row per GPU scenario) and Markdown (tables for people), saved
// through a download link.
import type { Capabilities } from '../bridge/readouts';
import { formatBytes } from './DiagnosticsOverlay';
import type { CpuResult, GpuResult } from './BenchmarkRun';
import { downloadBytes } from '../files/documentFiles';

export interface BenchmarkReport {
  /** When the run finished, as an ISO 8601 time. */
  generatedAt: string;
  nodes: number;
  measureMs: number;
  cpu: CpuResult | null;
  cpuError: string | null;
  gpu: GpuResult[];
  capabilities: Capabilities;
}

export const CSV_COLUMNS = [
  'scenario',
  'nodes',
  'visible',
  'culled',
  'drawCalls',
  'avgFps',
  'p50Ms',
  'p95Ms',
  'p99Ms',
  'gpuTimeMs',
  'backend',
  'status',
] as const satisfies readonly (keyof GpuResult)[];

/** Figures to three decimals at most; integers as they are. */
function figure(value: number): string {
  return Number.isInteger(value) ? String(value) : String(Number(value.toFixed(3)));
}

function csvField(value: string | number | null): string {
  if (value === null) return '';
  const text = typeof value === 'number' ? figure(value) : value;
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

/** The GPU rows as CSV (RFC 4180: CRLF line ends, fields with commas, quotes or line breaks quoted). */
export function reportToCsv(rows: readonly GpuResult[]): string {
  const lines = [
    CSV_COLUMNS.join(','),
    ...rows.map((row) => CSV_COLUMNS.map((c) => csvField(row[c])).join(',')),
  ];
  return `${lines.join('\r\n')}\r\n`;
}

export function reportToJson(report: BenchmarkReport): string {
  return `${JSON.stringify(report, null, 2)}\n`;
}

const count = (value: number) => value.toLocaleString('en-US');

const KNOWN_CPU_FIGURES: Record<string, [string, (value: number) => string]> = {
  nodeCount: ['Nodes', count],
  genMs: ['Generate scene', (v) => `${v.toFixed(2)} ms`],
  queryMs: ['Viewport query (mean)', (v) => `${v.toFixed(3)} ms`],
  hitTestMs: ['Hit test (mean)', (v) => `${v.toFixed(3)} ms`],
  undoMs: ['Undo (mean)', (v) => `${v.toFixed(3)} ms`],
  redoMs: ['Redo (mean)', (v) => `${v.toFixed(3)} ms`],
  saveRawMs: ['Save, uncompressed', (v) => `${v.toFixed(2)} ms`],
  saveLz4Ms: ['Save, LZ4', (v) => `${v.toFixed(2)} ms`],
  loadLz4Ms: ['Open, LZ4', (v) => `${v.toFixed(2)} ms`],
  rawBytes: ['File size, uncompressed', formatBytes],
  lz4Bytes: ['File size, LZ4', formatBytes],
  wasmMemoryBytes: ['Engine memory', formatBytes],
};

/** The CPU suite's figures as label and shown value, in the engine's order; unknown figures by their name. */
export function cpuRows(cpu: CpuResult): [string, string][] {
  return Object.entries(cpu).map(([key, value]) => {
    const known = KNOWN_CPU_FIGURES[key];
    return known && typeof value === 'number' ? [known[0], known[1](value)] : [key, String(value)];
  });
}

const CAPABILITY_LABELS: Record<keyof Capabilities, string> = {
  webgpu: 'WebGPU',
  webgl2: 'WebGL 2',
  indexedDb: 'IndexedDB',
  worker: 'Web Workers',
  webLocks: 'Web Locks',
  broadcastChannel: 'BroadcastChannel',
  clipboardApi: 'Clipboard API',
  fileSystemAccess: 'File System Access',
  secureContext: 'Secure context',
  devicePixelRatio: 'Device pixel ratio',
  hardwareConcurrency: 'CPU threads',
  userAgent: 'User agent',
};

export function capabilityRows(capabilities: Capabilities): [string, string][] {
  return (Object.keys(CAPABILITY_LABELS) as (keyof Capabilities)[]).map((key) => {
    const value = capabilities[key];
    return [CAPABILITY_LABELS[key], typeof value === 'boolean' ? (value ? 'Yes' : 'No') : String(value)];
  });
}

/** The GPU table as the dialog and the Markdown export show it: heading and cell text of each column. */
export const GPU_TABLE: readonly [string, (row: GpuResult) => string][] = [
  ['Scenario', (r) => r.scenario],
  ['Nodes', (r) => count(r.nodes)],
  ['Visible', (r) => count(r.visible)],
  ['Culled', (r) => count(r.culled)],
  ['Draw calls', (r) => count(r.drawCalls)],
  ['Avg FPS', (r) => r.avgFps.toFixed(1)],
  ['P50 ms', (r) => r.p50Ms.toFixed(2)],
  ['P95 ms', (r) => r.p95Ms.toFixed(2)],
  ['P99 ms', (r) => r.p99Ms.toFixed(2)],
  ['GPU ms', (r) => (r.gpuTimeMs === null ? '—' : r.gpuTimeMs.toFixed(2))],
  ['Backend', (r) => r.backend],
  ['Status', (r) => r.status],
];

function markdownTable(headings: readonly string[], rows: readonly (readonly string[])[]): string[] {
  const cell = (text: string) => text.replaceAll('\\', '\\\\').replaceAll('|', '\\|').replace(/\r?\n/g, ' ');
  const line = (cells: readonly string[]) => `| ${cells.map(cell).join(' | ')} |`;
  return [line(headings), line(headings.map(() => '---')), ...rows.map(line)];
}

export function reportToMarkdown(report: BenchmarkReport): string {
  const lines = [
    '# Tavro hardware benchmark',
    '',
    `Run ${report.generatedAt}; ${count(report.nodes)} nodes; ${report.measureMs / 1000} s measured per scenario.`,
    '',
    '## CPU suite',
    '',
  ];
  if (report.cpu) lines.push(...markdownTable(['Figure', 'Value'], cpuRows(report.cpu)));
  else lines.push(report.cpuError === null ? 'Not run.' : `Failed: ${report.cpuError}`);
  lines.push('', '## GPU scenarios', '');
  if (report.gpu.length > 0)
    lines.push(
      ...markdownTable(
        GPU_TABLE.map(([heading]) => heading),
        report.gpu.map((row) => GPU_TABLE.map(([, cell]) => cell(row))),
      ),
    );
  else lines.push('Not run.');
  lines.push('', '## Capabilities', '');
  lines.push(...markdownTable(['Capability', 'Value'], capabilityRows(report.capabilities)));
  return `${lines.join('\n')}\n`;
}

export type ExportFormat = 'json' | 'csv' | 'md';

export const EXPORT_TYPES: Record<ExportFormat, string> = {
  json: 'application/json',
  csv: 'text/csv',
  md: 'text/markdown',
};

export function exportReport(report: BenchmarkReport, format: ExportFormat): string {
  if (format === 'json') return reportToJson(report);
  if (format === 'csv') return reportToCsv(report.gpu);
  return reportToMarkdown(report);
}

/** The export's file name: the run's time, with characters file systems dislike replaced. */
export function exportFileName(report: BenchmarkReport, format: ExportFormat): string {
  return `tavro-benchmark-${report.generatedAt.replace(/[:.]/g, '-')}.${format}`;
}

/** Saves text as a file through a temporary download link. */
export function downloadText(name: string, text: string, type: string): void {
  const contentType = `${type};charset=utf-8`;
  downloadBytes(new Blob([text], { type: contentType }), name, contentType);
}
