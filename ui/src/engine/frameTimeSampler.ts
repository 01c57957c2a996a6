// Frame intervals of the canvas's frame loop, for the diagnostics snapshot:
// a ring of the last 240 intervals between drawn frames.

export const FRAME_SAMPLE_COUNT = 240;

export interface FrameStatistics {
  averageFps: number;
  p50FrameTimeMs: number;
  p95FrameTimeMs: number;
  p99FrameTimeMs: number;
  /** The latest interval. */
  lastFrameMs: number;
}

export interface RecordedFrame {
  /** 1000 divided by the interval; 0 for the first frame after a gap. */
  currentFps: number;
  /** The interval in milliseconds; 0 for the first frame after a gap. */
  frameTimeMs: number;
}

/** The shortest interval recorded, so that two frames in the same millisecond do not divide by zero. */
const MIN_INTERVAL_MS = 0.01;

export class FrameTimeSampler {
  private readonly samples = new Float64Array(FRAME_SAMPLE_COUNT);
  private cursor = 0;
  private count = 0;
  private lastTimestamp: number | null = null;

  /** Records a drawn frame at `timestampMs` (a monotonic clock). */
  record(timestampMs: number): RecordedFrame {
    const previous = this.lastTimestamp;
    this.lastTimestamp = timestampMs;
    if (previous === null) return { currentFps: 0, frameTimeMs: 0 };
    const interval = Math.max(MIN_INTERVAL_MS, timestampMs - previous);
    this.samples[this.cursor] = interval;
    this.cursor = (this.cursor + 1) % FRAME_SAMPLE_COUNT;
    this.count = Math.min(FRAME_SAMPLE_COUNT, this.count + 1);
    return { currentFps: 1000 / interval, frameTimeMs: interval };
  }

  statistics(): FrameStatistics {
    if (this.count === 0) {
      return { averageFps: 0, p50FrameTimeMs: 0, p95FrameTimeMs: 0, p99FrameTimeMs: 0, lastFrameMs: 0 };
    }
    const sorted = Array.from(this.samples.subarray(0, this.count)).sort((a, b) => a - b);
    const mean = sorted.reduce((sum, v) => sum + v, 0) / sorted.length;
    const last = this.count - 1;
    return {
      averageFps: mean === 0 ? 0 : 1000 / mean,
      p50FrameTimeMs: sorted[Math.floor(last * 0.5)],
      p95FrameTimeMs: sorted[Math.ceil(last * 0.95)],
      p99FrameTimeMs: sorted[Math.ceil(last * 0.99)],
      lastFrameMs: this.samples[(this.cursor + FRAME_SAMPLE_COUNT - 1) % FRAME_SAMPLE_COUNT],
    };
  }

  /** Forgets the last timestamp only: the first frame after an idle gap is not one long frame. */
  resetTimestamp(): void {
    this.lastTimestamp = null;
  }

  clear(): void {
    this.samples.fill(0);
    this.cursor = 0;
    this.count = 0;
    this.lastTimestamp = null;
  }
}
