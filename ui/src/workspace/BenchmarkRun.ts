// The hardware benchmark's runs: the engine's CPU suite, and the GPU
// scenarios, each generated and then animated and drawn every frame for a
// measured period while the frame intervals and the diagnostics are
// collected.
import type { DiagnosticsSnapshot } from '../bridge/diagnostics';
import type { FrameScheduler } from '../bridge/engineBridge';
import type { Capabilities } from '../bridge/readouts';
import { errorMessage } from '../shell/errorMessage';

/** The generated scenes, by the engine's scenario number. */
export const BENCHMARK_SCENARIOS = [
  'Scenario A — Distributed Scene',
  'Scenario B — Dense Scene',
  'Scenario C — Nested Hierarchy',
  'Scenario D — Dynamic Scene',
  'Scenario E — Navigation Stress',
  'Scenario F — Selection Stress',
] as const;

export const BENCHMARK_NODE_COUNTS = [100, 1_000, 5_000, 10_000, 25_000, 50_000, 100_000, 250_000] as const;

export const DEFAULT_BENCHMARK_NODES = 10_000;

/** What the benchmarks need of the engine bridge. */
export interface BenchmarkTarget {
  generateBenchmark(scenario: number, count: number): number;
  startStressBenchmark(scenario: number): void;
  stopStressBenchmark(): void;
  setContinuousRender(on: boolean): void;
  clearDocument(): void;
  getDiagnostics(): DiagnosticsSnapshot | null;
  runWasmCpuBenchmark(count: number): Record<string, unknown> | null;
  getCapabilities(): Capabilities;
}

/** One GPU scenario's figures; the field order is the export's column order. */
export interface GpuResult {
  scenario: string;
  nodes: number;
  visible: number;
  culled: number;
  drawCalls: number;
  avgFps: number;
  p50Ms: number;
  p95Ms: number;
  p99Ms: number;
  /** null without GPU timing. */
  gpuTimeMs: number | null;
  backend: string;
  /** "ok", "no frames" or "failed: " and the message. */
  status: string;
}

/** The engine's CPU suite result: its figures by name (nodeCount, genMs, queryMs ... wasmMemoryBytes). */
export type CpuResult = Record<string, unknown>;

export interface MeasureTiming {
  /** Frames drawn before measuring starts (scene upload, first layout). */
  warmupMs: number;
  measureMs: number;
  /** How often the diagnostics are read while measuring. */
  snapshotIntervalMs: number;
}

export const DEFAULT_TIMING: MeasureTiming = { warmupMs: 500, measureMs: 3000, snapshotIntervalMs: 250 };

export class BenchmarkCancelled extends Error {
  constructor() {
    super('Benchmark cancelled');
    this.name = 'BenchmarkCancelled';
  }
}

/** The time of the next animation frame; rejects with BenchmarkCancelled once the signal aborts. */
export function nextFrame(frames: FrameScheduler, signal: AbortSignal): Promise<number> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) {
      reject(new BenchmarkCancelled());
      return;
    }
    const onAbort = () => {
      frames.cancel(handle);
      reject(new BenchmarkCancelled());
    };
    const handle = frames.request((time) => {
      signal.removeEventListener('abort', onAbort);
      resolve(time);
    });
    signal.addEventListener('abort', onAbort, { once: true });
  });
}

/** Mean, and the 50th, 95th and 99th percentile of frame intervals (nearest rank, as the diagnostics do). */
export function intervalStatistics(intervals: readonly number[]) {
  if (intervals.length === 0) return { avgFps: 0, p50Ms: 0, p95Ms: 0, p99Ms: 0 };
  const sorted = [...intervals].sort((a, b) => a - b);
  const mean = sorted.reduce((sum, v) => sum + v, 0) / sorted.length;
  const last = sorted.length - 1;
  return {
    avgFps: mean > 0 ? 1000 / mean : 0,
    p50Ms: sorted[Math.floor(last * 0.5)],
    p95Ms: sorted[Math.ceil(last * 0.95)],
    p99Ms: sorted[Math.ceil(last * 0.99)],
  };
}

const mean = (values: readonly number[]) =>
  values.length === 0 ? 0 : values.reduce((sum, v) => sum + v, 0) / values.length;

/** A GPU result from the measured frame intervals and the snapshots read meanwhile. */
export function summarise(
  scenario: number,
  nodes: number,
  intervals: readonly number[],
  snapshots: readonly DiagnosticsSnapshot[],
): GpuResult {
  const gpuTimes = snapshots.flatMap((s) => (s.gpuTimeMs === null ? [] : [s.gpuTimeMs]));
  return {
    scenario: BENCHMARK_SCENARIOS[scenario],
    nodes,
    visible: Math.round(mean(snapshots.map((s) => s.visibleNodes))),
    culled: Math.round(mean(snapshots.map((s) => s.culledNodes))),
    drawCalls: Math.round(mean(snapshots.map((s) => s.drawCalls))),
    ...intervalStatistics(intervals),
    gpuTimeMs: gpuTimes.length === 0 ? null : mean(gpuTimes),
    backend: snapshots.at(-1)?.activeBackend ?? '',
    status: intervals.length === 0 ? 'no frames' : 'ok',
  };
}

export interface RunContext {
  frames: FrameScheduler;
  signal: AbortSignal;
  timing: MeasureTiming;
}

/**
 * Generates the scenario's scene, then animates and draws it every frame: frames during the warm-up are
 * not counted; during the measured period every frame interval is, and the diagnostics are read every
 * snapshot interval. Stops the animation and continuous drawing however it ends.
 */
export async function measureGpuScenario(
  target: BenchmarkTarget,
  scenario: number,
  nodes: number,
  { frames, signal, timing }: RunContext,
): Promise<GpuResult> {
  target.generateBenchmark(scenario, nodes);
  target.setContinuousRender(true);
  target.startStressBenchmark(scenario);
  try {
    const start = await nextFrame(frames, signal);
    let time = start;
    while (time - start < timing.warmupMs) time = await nextFrame(frames, signal);
    const measureStart = time;
    const intervals: number[] = [];
    const snapshots: DiagnosticsSnapshot[] = [];
    let lastSnapshotAt = Number.NEGATIVE_INFINITY;
    while (time - measureStart < timing.measureMs) {
      const previous = time;
      time = await nextFrame(frames, signal);
      intervals.push(time - previous);
      if (time - lastSnapshotAt >= timing.snapshotIntervalMs || time - measureStart >= timing.measureMs) {
        lastSnapshotAt = time;
        const snapshot = target.getDiagnostics();
        if (snapshot) snapshots.push(snapshot);
      }
    }
    return summarise(scenario, nodes, intervals, snapshots);
  } finally {
    target.stopStressBenchmark();
    target.setContinuousRender(false);
  }
}

export interface SuitePlan {
  cpu: boolean;
  /** Scenario numbers, run in this order. */
  scenarios: readonly number[];
  nodes: number;
  /** The continuous-render setting to return to when the suite ends. */
  continuousRender: boolean;
}

export interface SuiteListener {
  onStep?: (label: string, index: number, total: number) => void;
  onCpu?: (result: CpuResult | null, error: string | null) => void;
  onGpu?: (result: GpuResult) => void;
}

function failed(scenario: number, nodes: number, error: unknown): GpuResult {
  return {
    ...summarise(scenario, nodes, [], []),
    status: `failed: ${errorMessage(error)}`,
  };
}

/**
 * Runs the plan: the CPU suite (it leaves the open document alone), then each GPU scenario, which replaces
 * the page's content. A failing step is reported and the suite goes on; cancelling stops it with
 * BenchmarkCancelled. Continuous drawing returns to the plan's setting at the end.
 */
export async function runBenchSuite(
  target: BenchmarkTarget,
  plan: SuitePlan,
  context: RunContext,
  listener: SuiteListener = {},
): Promise<void> {
  const total = (plan.cpu ? 1 : 0) + plan.scenarios.length;
  let index = 0;
  try {
    target.stopStressBenchmark();
    if (plan.cpu) {
      listener.onStep?.('CPU suite', index++, total);
      // The suite blocks the page while it runs: let the progress line be drawn first.
      await nextFrame(context.frames, context.signal);
      await nextFrame(context.frames, context.signal);
      try {
        const result = target.runWasmCpuBenchmark(plan.nodes);
        listener.onCpu?.(result, result ? null : 'The engine is not running.');
      } catch (error) {
        listener.onCpu?.(null, errorMessage(error));
      }
    }
    for (const scenario of plan.scenarios) {
      listener.onStep?.(BENCHMARK_SCENARIOS[scenario], index++, total);
      let result: GpuResult;
      try {
        result = await measureGpuScenario(target, scenario, plan.nodes, context);
      } catch (error) {
        if (error instanceof BenchmarkCancelled) throw error;
        result = failed(scenario, plan.nodes, error);
      }
      listener.onGpu?.(result);
    }
  } finally {
    target.setContinuousRender(plan.continuousRender);
  }
}
