import { describe, expect, it } from 'vitest';
import { FRAME_SAMPLE_COUNT, FrameTimeSampler } from './frameTimeSampler';

/** A sampler fed frames at the given timestamps. */
function fed(timestamps: number[]): FrameTimeSampler {
  const sampler = new FrameTimeSampler();
  for (const t of timestamps) sampler.record(t);
  return sampler;
}

describe('FrameTimeSampler', () => {
  it('reports nothing for the first frame and when empty', () => {
    const sampler = new FrameTimeSampler();
    expect(sampler.record(100)).toEqual({ currentFps: 0, frameTimeMs: 0 });
    expect(sampler.statistics()).toEqual({
      averageFps: 0,
      p50FrameTimeMs: 0,
      p95FrameTimeMs: 0,
      p99FrameTimeMs: 0,
      lastFrameMs: 0,
    });
  });

  it('records intervals, with a floor of 0.01 ms', () => {
    const sampler = fed([0, 20]);
    expect(sampler.record(20)).toEqual({ currentFps: 100000, frameTimeMs: 0.01 });
    expect(sampler.statistics().lastFrameMs).toBe(0.01);
  });

  it('takes percentiles from the sorted samples at floor and ceiling indices', () => {
    // Intervals 1..10 ms, recorded out of order.
    const intervals = [5, 1, 9, 3, 7, 10, 2, 8, 4, 6];
    const timestamps = [0];
    for (const i of intervals) timestamps.push(timestamps[timestamps.length - 1] + i);
    const stats = fed(timestamps).statistics();
    expect(stats.averageFps).toBeCloseTo(1000 / 5.5);
    expect(stats.p50FrameTimeMs).toBe(5); // index floor(9 × 0.5) = 4
    expect(stats.p95FrameTimeMs).toBe(10); // index ceil(9 × 0.95) = 9
    expect(stats.p99FrameTimeMs).toBe(10);
    expect(stats.lastFrameMs).toBe(6);
  });

  it('keeps the last 240 intervals', () => {
    const timestamps = [0];
    // 240 intervals of 100 ms, then 240 of 10 ms: only the short ones remain.
    for (let i = 0; i < FRAME_SAMPLE_COUNT; i++) timestamps.push(timestamps[timestamps.length - 1] + 100);
    for (let i = 0; i < FRAME_SAMPLE_COUNT; i++) timestamps.push(timestamps[timestamps.length - 1] + 10);
    const stats = fed(timestamps).statistics();
    expect(stats.averageFps).toBeCloseTo(100);
    expect(stats.p99FrameTimeMs).toBe(10);
  });

  it('does not count an idle gap as a frame after resetTimestamp, and clear forgets everything', () => {
    const sampler = fed([0, 10, 20]);
    sampler.resetTimestamp();
    expect(sampler.record(5000)).toEqual({ currentFps: 0, frameTimeMs: 0 });
    sampler.record(5010);
    expect(sampler.statistics().p99FrameTimeMs).toBe(10);
    sampler.clear();
    expect(sampler.statistics().averageFps).toBe(0);
    expect(sampler.record(6000).frameTimeMs).toBe(0);
  });
});
