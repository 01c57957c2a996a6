// An engine bridge on the stand-in engine for benchmark tests: its animation
// frames are run by the test, and the benchmark measures with the same ones.
import { IDBFactory } from 'fake-indexeddb';
import { EngineBridge, type EngineBridgeOptions } from '../bridge/engineBridge';
import { openRecoveryStore } from '../persistence/recoveryStore';
import { fakeEngine, fakeModule, ManualFrames, type FakeEngine } from './fakeEngine';

const live: EngineBridge[] = [];

/** Bridge options for the stand-in engine: its own recovery store, no worker, tabs or locks. */
export function standInOptions(fake: FakeEngine, frames: ManualFrames): Omit<EngineBridgeOptions, 'canvas'> {
  return {
    frames,
    loadModule: () => Promise.resolve(fakeModule(() => Promise.resolve(fake.engine))),
    storage: openRecoveryStore(new IDBFactory()),
    createWorker: null,
    tabs: null,
    locks: null,
    fetchFont: null,
  };
}

/** A started bridge, its engine and its frames; the first frame has been drawn. */
export async function benchmarkBridge(fake: FakeEngine = fakeEngine()) {
  const frames = new ManualFrames();
  const bridge = new EngineBridge();
  live.push(bridge);
  await bridge.init({ canvas: document.createElement('canvas'), ...standInOptions(fake, frames) });
  frames.run();
  return { bridge, fake, frames };
}

/** Disposes the bridges made so far (after each test). */
export function disposeBenchmarkBridges(): void {
  live.splice(0).forEach((b) => b.dispose());
}

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Runs a step of the test: by itself, or in React's act() when components render. */
export type StepRunner = (step: () => Promise<void>) => Promise<void>;

/**
 * Runs animation frames, `steps` milliseconds apart and then 20 ms apart, until `done()` is true; answers
 * how many ran. Pending promise callbacks run after each frame, within `wrap`.
 */
export async function runFramesUntil(
  frames: ManualFrames,
  done: () => boolean,
  { steps = [], wrap = (step) => step() }: { steps?: readonly number[]; wrap?: StepRunner } = {},
): Promise<number> {
  await wrap(flush);
  let count = 0;
  while (!done()) {
    if (count > 1000) throw new Error('still running after 1000 frames');
    const ms = steps[count] ?? 20;
    await wrap(async () => {
      frames.run(ms);
      await flush();
    });
    count += 1;
  }
  return count;
}

/** Runs animation frames until `work` settles. */
export async function runFramesFor(
  frames: ManualFrames,
  work: Promise<unknown>,
  steps: readonly number[] = [],
): Promise<number> {
  let settled = false;
  const mark = () => {
    settled = true;
  };
  work.then(mark, mark);
  return runFramesUntil(frames, () => settled, { steps });
}
