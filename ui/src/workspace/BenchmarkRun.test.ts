import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DiagnosticsSnapshot } from '../bridge/diagnostics';
import { benchmarkBridge, disposeBenchmarkBridges, runFramesFor } from '../test/benchmarkBridge';
import type { FakeEngine, ManualFrames } from '../test/fakeEngine';
import {
  BenchmarkCancelled,
  intervalStatistics,
  measureGpuScenario,
  runBenchSuite,
  summarise,
  type GpuResult,
  type MeasureTiming,
} from './BenchmarkRun';

afterEach(disposeBenchmarkBridges);

const timing: MeasureTiming = { warmupMs: 100, measureMs: 200, snapshotIntervalMs: 50 };

function context(frames: ManualFrames, controller = new AbortController()) {
  return { frames, signal: controller.signal, timing };
}

const calls = (fake: FakeEngine, method: Parameters<FakeEngine['count']>[0]) =>
  fake.calls.filter((c) => c.method === method).map((c) => c.args);

describe('frame statistics', () => {
  it.each([
    ['no frames', [], { avgFps: 0, p50Ms: 0, p95Ms: 0, p99Ms: 0 }],
    ['steady 20 ms', [20, 20, 20, 20], { avgFps: 50, p50Ms: 20, p95Ms: 20, p99Ms: 20 }],
    [
      'one slow frame in ten',
      [20, 20, 20, 20, 60, 20, 20, 20, 20, 20],
      { avgFps: 1000 / 24, p50Ms: 20, p95Ms: 60, p99Ms: 60 },
    ],
  ])('%s', (_case, intervals, want) => {
    const got = intervalStatistics(intervals);
    expect(got.avgFps).toBeCloseTo(want.avgFps, 6);
    expect(got).toMatchObject({ p50Ms: want.p50Ms, p95Ms: want.p95Ms, p99Ms: want.p99Ms });
  });

  it('averages the snapshots and the GPU times that were measured', () => {
    const snap = (visible: number, gpu: number | null): DiagnosticsSnapshot =>
      ({
        visibleNodes: visible,
        culledNodes: 100 - visible,
        drawCalls: 2,
        gpuTimeMs: gpu,
        activeBackend: 'WebGL 2',
      }) as DiagnosticsSnapshot;
    expect(summarise(4, 100, [20], [snap(10, null), snap(21, 1), snap(30, 2)])).toEqual({
      scenario: 'Scenario E — Navigation Stress',
      nodes: 100,
      visible: 20,
      culled: 80,
      drawCalls: 2,
      avgFps: 50,
      p50Ms: 20,
      p95Ms: 20,
      p99Ms: 20,
      gpuTimeMs: 1.5,
      backend: 'WebGL 2',
      status: 'ok',
    });
    expect(summarise(0, 100, [], [])).toMatchObject({ gpuTimeMs: null, backend: '', status: 'no frames' });
  });
});

describe('a GPU scenario', () => {
  it('generates the scene, animates it, measures only after the warm-up, then stops animating', async () => {
    const { bridge, fake, frames } = await benchmarkBridge();
    Object.assign(fake.metrics, { visible_nodes: 800, culled_nodes: 200, draw_calls: 3, gpu_time_ms: 0.5 });
    const work = measureGpuScenario(bridge, 3, 1000, context(frames));
    // The first frame starts the warm-up at t; five frames later, at t + 100, measuring starts; then nine
    // intervals of 20 ms and one of 60.
    await runFramesFor(frames, work, [...Array<number>(15).fill(20), 60]);
    const result = await work;

    expect(calls(fake, 'generate_benchmark')).toEqual([[3, 1000, 42]]);
    expect(result).toMatchObject({
      scenario: 'Scenario D — Dynamic Scene',
      nodes: 1000,
      visible: 800,
      culled: 200,
      drawCalls: 3,
      p50Ms: 20,
      p95Ms: 60,
      p99Ms: 60,
      gpuTimeMs: 0.5,
      backend: 'Fake',
      status: 'ok',
    });
    expect(result.avgFps).toBeCloseTo(1000 / 24, 6);
    const ticks = calls(fake, 'step_benchmark');
    expect(ticks.slice(0, 3)).toEqual([
      [3, 0],
      [3, 1],
      [3, 2],
    ]);

    // Nothing animates any more: one last frame on demand, then the loop sleeps.
    const stepped = ticks.length;
    frames.run();
    frames.run();
    expect(fake.count('step_benchmark')).toBe(stepped);
    expect(frames.waiting).toBe(0);
  });
});

describe('the suite', () => {
  it('runs the CPU suite, then the scenarios in order, and reports each', async () => {
    const { bridge, fake, frames } = await benchmarkBridge();
    fake.answer('run_wasm_cpu_benchmark', () => '{"nodeCount":500,"genMs":2}');
    const steps: string[] = [];
    const cpu = vi.fn();
    const rows: GpuResult[] = [];
    const work = runBenchSuite(
      bridge,
      { cpu: true, scenarios: [5, 0], nodes: 500, continuousRender: false },
      context(frames),
      {
        onStep: (label, index, total) => steps.push(`${index + 1}/${total} ${label}`),
        onCpu: cpu,
        onGpu: (row) => rows.push(row),
      },
    );
    await runFramesFor(frames, work);
    await work;

    expect(steps).toEqual([
      '1/3 CPU suite',
      '2/3 Scenario F — Selection Stress',
      '3/3 Scenario A — Distributed Scene',
    ]);
    expect(cpu).toHaveBeenCalledWith({ nodeCount: 500, genMs: 2 }, null);
    expect(rows.map((r) => [r.scenario, r.nodes, r.status])).toEqual([
      ['Scenario F — Selection Stress', 500, 'ok'],
      ['Scenario A — Distributed Scene', 500, 'ok'],
    ]);
    const order = fake.calls
      .filter((c) => ['run_wasm_cpu_benchmark', 'generate_benchmark'].includes(c.method))
      .map((c) => [c.method, ...c.args]);
    expect(order).toEqual([
      ['run_wasm_cpu_benchmark', 500],
      ['generate_benchmark', 5, 500, 42],
      ['generate_benchmark', 0, 500, 42],
    ]);
  });

  it('reports a failing step and goes on', async () => {
    const { bridge, fake, frames } = await benchmarkBridge();
    fake.answer('run_wasm_cpu_benchmark', () => {
      throw new Error('out of memory');
    });
    fake.answer('generate_benchmark', (scenario: never) => {
      if (scenario === 1) throw new Error('no room for the scene');
      return 1;
    });
    const cpu = vi.fn();
    const rows: GpuResult[] = [];
    const work = runBenchSuite(
      bridge,
      { cpu: true, scenarios: [1, 2], nodes: 100, continuousRender: false },
      context(frames),
      { onCpu: cpu, onGpu: (row) => rows.push(row) },
    );
    await runFramesFor(frames, work);
    await work;
    expect(cpu).toHaveBeenCalledWith(null, 'out of memory');
    expect(rows.map((r) => r.status)).toEqual(['failed: no room for the scene', 'ok']);
  });

  it('stops when cancelled: no further scene, no animation, continuous drawing as it was', async () => {
    const { bridge, fake, frames } = await benchmarkBridge();
    const controller = new AbortController();
    const rows: GpuResult[] = [];
    const work = runBenchSuite(
      bridge,
      { cpu: false, scenarios: [0, 1, 2], nodes: 100, continuousRender: true },
      context(frames, controller),
      {
        onStep: (label) => {
          if (label === 'Scenario B — Dense Scene') setTimeout(() => controller.abort(), 0);
        },
        onGpu: (row) => rows.push(row),
      },
    );
    await runFramesFor(frames, work);
    await expect(work).rejects.toBeInstanceOf(BenchmarkCancelled);

    expect(rows.map((r) => r.scenario)).toEqual(['Scenario A — Distributed Scene']);
    expect(calls(fake, 'generate_benchmark').map(([scenario]) => scenario)).toEqual([0, 1]);
    const stepped = fake.count('step_benchmark');
    const drawn = fake.count('force_render');
    frames.run();
    frames.run();
    expect(fake.count('step_benchmark')).toBe(stepped);
    // The user's continuous drawing goes on.
    expect(fake.count('force_render')).toBe(drawn + 2);
  });
});
