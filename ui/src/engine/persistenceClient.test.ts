import { describe, expect, it, vi } from 'vitest';
import { PersistenceClient } from './persistenceClient';
import type { PackageJob } from './persistenceJobs';

/** A worker that keeps what it is sent (moving transferred buffers, as a real one does) and answers on demand. */
class FakeWorker {
  readonly posted: PackageJob[] = [];
  terminated = false;
  private readonly listeners = new Map<string, Set<(event: Event) => void>>();

  addEventListener(type: string, listener: (event: Event) => void): void {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)?.add(listener);
  }

  removeEventListener(type: string, listener: (event: Event) => void): void {
    this.listeners.get(type)?.delete(listener);
  }

  postMessage(message: PackageJob, transfer: Transferable[]): void {
    this.posted.push(structuredClone(message, { transfer }));
  }

  terminate(): void {
    this.terminated = true;
  }

  reply(data: unknown): void {
    this.dispatch(new MessageEvent('message', { data }));
  }

  dispatch(event: Event): void {
    for (const listener of [...(this.listeners.get(event.type) ?? [])]) listener(event);
  }
}

const bytes = (...values: number[]) => new Uint8Array(values);
const buffer = (...values: number[]) => bytes(...values).buffer;

function setup(options: { createWorker?: (() => Worker) | null } = {}) {
  const workers: FakeWorker[] = [];
  const packageHere = vi.fn((raw: Uint8Array, compressed: boolean) => bytes(compressed ? 1 : 0, ...raw));
  const createWorker = vi.fn(() => {
    const worker = new FakeWorker();
    workers.push(worker);
    return worker as unknown as Worker;
  });
  const client = new PersistenceClient({
    createWorker: 'createWorker' in options ? options.createWorker : createWorker,
    packageHere,
  });
  return { client, workers, createWorker, packageHere, worker: () => workers[0] };
}

/** A promise's outcome once it has settled, for checking several at once. */
function outcome<T>(promise: Promise<T>) {
  const state: { value?: T; error?: string } = {};
  const settled = promise.then(
    (value) => {
      state.value = value;
    },
    (error: Error) => {
      state.error = error.message;
    },
  );
  return { state, settled };
}

describe('PersistenceClient with a worker', () => {
  it('makes the worker on the first job and transfers the payload to it', async () => {
    const { client, createWorker, worker } = setup();
    expect(createWorker).not.toHaveBeenCalled();
    expect(client.usingWorker).toBe(true);

    const raw = bytes(1, 2, 3);
    const job = client.package(raw, true, 5);
    expect(worker().posted).toEqual([
      { jobId: 1, type: 'package', rawBytes: buffer(1, 2, 3), compressed: true, revision: 5 },
    ]);
    expect(raw.byteLength).toBe(0);

    worker().reply({ jobId: 1, ok: true, revision: 5, bytes: buffer(7, 8), durationMs: 12 });
    await expect(job).resolves.toEqual({ bytes: bytes(7, 8), revision: 5, durationMs: 12 });
    expect(createWorker).toHaveBeenCalledTimes(1);
  });

  it('sends only the viewed bytes of a larger buffer, leaving the buffer in place', async () => {
    const { client, worker } = setup();
    const whole = bytes(0, 1, 2, 3, 4);
    const job = client.package(whole.subarray(1, 3), false, 1);
    expect(worker().posted[0].rawBytes).toEqual(buffer(1, 2));
    expect(whole.byteLength).toBe(5);
    worker().reply({ jobId: 1, ok: true, revision: 1, bytes: buffer(9), durationMs: 1 });
    await job;
  });

  it('numbers jobs from 1 and matches replies by job id', async () => {
    const { client, worker } = setup();
    const first = client.package(bytes(1), true, 1);
    const second = client.package(bytes(2), true, 2);
    expect(worker().posted.map((job) => job.jobId)).toEqual([1, 2]);
    worker().reply({ jobId: 2, ok: true, revision: 2, bytes: buffer(2), durationMs: 1 });
    worker().reply({ jobId: 99, ok: true, revision: 2, bytes: buffer(9), durationMs: 1 });
    worker().reply('noise');
    worker().reply({ jobId: 1, ok: true, revision: 1, bytes: buffer(1), durationMs: 1 });
    await expect(first).resolves.toMatchObject({ bytes: bytes(1), revision: 1 });
    await expect(second).resolves.toMatchObject({ bytes: bytes(2), revision: 2 });
  });

  it.each([
    [
      'the worker’s text',
      { ok: false, error: 'compression/decompression error: x' },
      'compression/decompression error: x',
    ],
    ['a default text without one', { ok: false }, 'Worker persistence failed'],
    ['a default text for an empty one', { ok: false, error: '' }, 'Worker persistence failed'],
    ['a default text for a success without bytes', { ok: true }, 'Worker persistence failed'],
  ])('rejects a failed job with %s', async (_case, reply, text) => {
    const { client, worker } = setup();
    const job = client.package(bytes(1), true, 3);
    worker().reply({ jobId: 1, revision: 3, durationMs: 1, ...reply });
    await expect(job).rejects.toThrow(text);
    expect(client.usingWorker).toBe(true);
  });

  it.each([
    [
      'an error with its message',
      new ErrorEvent('error', { message: 'Uncaught SyntaxError' }),
      'Uncaught SyntaxError',
    ],
    ['an error without message', new Event('error'), 'Worker crashed'],
    ['a message it could not read', new MessageEvent('messageerror'), 'Worker crashed'],
  ])('gives up the worker after %s and packages here from then on', async (_case, event, text) => {
    const { client, worker, createWorker, packageHere } = setup();
    const jobs = [outcome(client.package(bytes(1), true, 1)), outcome(client.package(bytes(2), true, 2))];
    worker().dispatch(event);
    await Promise.all(jobs.map((job) => job.settled));
    expect(jobs.map((job) => job.state.error)).toEqual([text, text]);
    expect(worker().terminated).toBe(true);
    expect(client.usingWorker).toBe(false);

    // A late reply of the crashed worker changes nothing.
    worker().reply({ jobId: 1, ok: true, revision: 1, bytes: buffer(1), durationMs: 1 });
    await expect(client.package(bytes(5), true, 3)).resolves.toMatchObject({
      bytes: bytes(1, 5),
      revision: 3,
    });
    expect(packageHere).toHaveBeenCalledTimes(1);
    expect(createWorker).toHaveBeenCalledTimes(1);
  });

  it('cancels only the jobs of older revisions', async () => {
    const { client, worker } = setup();
    const jobs = [1, 2, 3].map((revision) => outcome(client.package(bytes(revision), true, revision)));
    client.cancelStale(2);
    for (const jobId of [1, 2, 3]) {
      worker().reply({ jobId, ok: true, revision: jobId, bytes: buffer(jobId), durationMs: 1 });
    }
    await Promise.all(jobs.map((job) => job.settled));
    expect(jobs.map(({ state }) => state.error ?? state.value?.revision)).toEqual([
      'Cancelled stale persistence job',
      2,
      3,
    ]);
  });

  it('rejects pending and later jobs once disposed, and ends the worker', async () => {
    const { client, worker, packageHere } = setup();
    const pending = client.package(bytes(1), true, 1);
    client.dispose();
    client.dispose();
    await expect(pending).rejects.toThrow('Worker disposed');
    expect(worker().terminated).toBe(true);
    await expect(client.package(bytes(2), true, 2)).rejects.toThrow('Worker disposed');
    expect(packageHere).not.toHaveBeenCalled();
    expect(client.usingWorker).toBe(false);
  });

  it('rejects a job the worker cannot be sent', async () => {
    const worker = new FakeWorker();
    worker.postMessage = () => {
      throw new DOMException('An ArrayBuffer is detached and could not be cloned.', 'DataCloneError');
    };
    const { client } = setup({ createWorker: () => worker as unknown as Worker });
    await expect(client.package(bytes(1), true, 2)).rejects.toThrow('could not be cloned');
    expect(client.usingWorker).toBe(true);
  });
});

describe('PersistenceClient without a worker', () => {
  it.each([
    ['none offered', null],
    [
      'none made',
      () => {
        throw new Error('Worker is not defined');
      },
    ],
  ])('packages on the calling thread when %s', async (_case, createWorker) => {
    const { client, packageHere } = setup({ createWorker });
    const raw = bytes(4, 5);
    await expect(client.package(raw, true, 8)).resolves.toMatchObject({ bytes: bytes(1, 4, 5), revision: 8 });
    expect(packageHere).toHaveBeenCalledWith(raw, true);
    expect(raw.byteLength).toBe(2);
    expect(client.usingWorker).toBe(false);
  });

  it.each([
    [
      'its message',
      new Error('payload exceeds security limit: 9 > 8 bytes'),
      'payload exceeds security limit: 9 > 8 bytes',
    ],
    ['a default text for a thrown value', 42, 'Worker persistence failed'],
  ])('rejects a packaging failure with %s', async (_case, thrown, text) => {
    const { client, packageHere } = setup({ createWorker: null });
    packageHere.mockImplementation(() => {
      // Module code may throw values that are not errors.
      // eslint-disable-next-line @typescript-eslint/only-throw-error
      throw thrown;
    });
    await expect(client.package(bytes(1), false, 1)).rejects.toThrow(text);
  });
});
