import { describe, expect, it } from 'vitest';
import type { Capabilities } from '../bridge/readouts';
import {
  capabilityRows,
  cpuRows,
  exportFileName,
  reportToCsv,
  reportToJson,
  reportToMarkdown,
  type BenchmarkReport,
} from './BenchmarkExport';
import type { GpuResult } from './BenchmarkRun';

const row: GpuResult = {
  scenario: 'Scenario B — Dense Scene',
  nodes: 1000,
  visible: 812,
  culled: 188,
  drawCalls: 3,
  avgFps: 59.94005994,
  p50Ms: 16.7,
  p95Ms: 17.25,
  p99Ms: 33.3333333,
  gpuTimeMs: null,
  backend: 'WebGL 2',
  status: 'ok',
};

const capabilities: Capabilities = {
  webgpu: false,
  webgl2: true,
  indexedDb: true,
  worker: true,
  webLocks: true,
  broadcastChannel: true,
  clipboardApi: false,
  fileSystemAccess: false,
  secureContext: true,
  devicePixelRatio: 2,
  hardwareConcurrency: 8,
  userAgent: 'Test | Agent',
};

const report: BenchmarkReport = {
  generatedAt: '2026-03-04T05:06:07.890Z',
  nodes: 1000,
  measureMs: 3000,
  cpu: { nodeCount: 1000, genMs: 1.5, rawBytes: 2048, extra: 'x' },
  cpuError: null,
  gpu: [
    row,
    { ...row, scenario: 'Scenario F — Selection Stress', gpuTimeMs: 0.25, status: 'failed: a "bad", day' },
  ],
  capabilities,
};

describe('CSV export', () => {
  const lines = reportToCsv(report.gpu).split('\r\n');

  it('starts with the columns and ends every line with CRLF', () => {
    expect(lines[0]).toBe(
      'scenario,nodes,visible,culled,drawCalls,avgFps,p50Ms,p95Ms,p99Ms,gpuTimeMs,backend,status',
    );
    expect(lines).toHaveLength(4);
    expect(lines[3]).toBe('');
  });

  it.each([
    [
      'a plain row, figures to three decimals, no GPU time as an empty field',
      1,
      'Scenario B — Dense Scene,1000,812,188,3,59.94,16.7,17.25,33.333,,WebGL 2,ok',
    ],
    [
      'a field with quotes and commas quoted, its quotes doubled',
      2,
      'Scenario F — Selection Stress,1000,812,188,3,59.94,16.7,17.25,33.333,0.25,WebGL 2,"failed: a ""bad"", day"',
    ],
  ])('%s', (_case, index, want) => {
    expect(lines[index]).toBe(want);
  });

  it('quotes fields with line breaks', () => {
    const [, line] = reportToCsv([{ ...row, status: 'failed: one\ntwo' }]).split('\r\n');
    expect(line.endsWith(',"failed: one\ntwo"')).toBe(true);
  });
});

describe('Markdown export', () => {
  const text = reportToMarkdown(report);

  it('has the CPU figures, the GPU table and the capabilities, with pipes escaped', () => {
    expect(text).toContain('Run 2026-03-04T05:06:07.890Z; 1,000 nodes; 3 s measured per scenario.');
    expect(text).toContain(
      '| Figure | Value |\n| --- | --- |\n| Nodes | 1,000 |\n| Generate scene | 1.50 ms |',
    );
    expect(text).toContain('| File size, uncompressed | 2.0 KB |\n| extra | x |');
    expect(text).toContain(
      '| Scenario | Nodes | Visible | Culled | Draw calls | Avg FPS | P50 ms | P95 ms | P99 ms | GPU ms | Backend | Status |\n' +
        '| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n' +
        '| Scenario B — Dense Scene | 1,000 | 812 | 188 | 3 | 59.9 | 16.70 | 17.25 | 33.33 | — | WebGL 2 | ok |',
    );
    expect(text).toContain('| User agent | Test \\| Agent |');
  });

  it('says what did not run or failed', () => {
    const empty = reportToMarkdown({ ...report, cpu: null, cpuError: 'out of memory', gpu: [] });
    expect(empty).toContain('## CPU suite\n\nFailed: out of memory\n');
    expect(empty).toContain('## GPU scenarios\n\nNot run.\n');
  });
});

describe('JSON export and file names', () => {
  it('keeps every figure, with no GPU time as null', () => {
    const parsed = JSON.parse(reportToJson(report)) as BenchmarkReport;
    expect(parsed).toEqual(report);
    expect(parsed.gpu[0].gpuTimeMs).toBeNull();
  });

  it.each([
    ['json', 'tavro-benchmark-2026-03-04T05-06-07-890Z.json'],
    ['csv', 'tavro-benchmark-2026-03-04T05-06-07-890Z.csv'],
    ['md', 'tavro-benchmark-2026-03-04T05-06-07-890Z.md'],
  ] as const)('names a %s export after the run', (format, name) => {
    expect(exportFileName(report, format)).toBe(name);
  });
});

describe('shown figures', () => {
  it('labels the CPU figures in the engine order and keeps unknown ones by name', () => {
    expect(cpuRows({ queryMs: 0.01234, lz4Bytes: 3 * 1024 * 1024, mystery: true })).toEqual([
      ['Viewport query (mean)', '0.012 ms'],
      ['File size, LZ4', '3.00 MB'],
      ['mystery', 'true'],
    ]);
  });

  it('shows capabilities as yes, no or their value', () => {
    const rows = Object.fromEntries(capabilityRows(capabilities));
    expect(rows).toMatchObject({
      WebGPU: 'No',
      'WebGL 2': 'Yes',
      'Device pixel ratio': '2',
      'CPU threads': '8',
    });
    expect(Object.keys(rows)).toHaveLength(12);
  });
});
