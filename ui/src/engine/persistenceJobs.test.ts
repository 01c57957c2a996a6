import { describe, expect, it, vi } from 'vitest';
import type { TavroEngineLoadOptions, TavroEngineModule } from './engineApi';
import {
  createJobHandler,
  engineLoaderUrl,
  type PackagingModule,
  type PersistenceReply,
} from './persistenceJobs';

/** Packages by putting the compress flag in front of the payload. */
function fakeModule(): PackagingModule & { calls: number } {
  const module = {
    calls: 0,
    worker_package_tavro(payload: Uint8Array, compress: number) {
      module.calls += 1;
      return new Uint8Array([compress, ...payload]);
    },
  };
  return module;
}

function job(fields: Record<string, unknown> = {}) {
  return {
    jobId: 1,
    type: 'package',
    rawBytes: new Uint8Array([1, 2, 3]).buffer,
    compressed: true,
    ...fields,
  };
}

function failure(reply: PersistenceReply): string {
  expect(reply.ok).toBe(false);
  return reply.ok ? '' : reply.error;
}

describe('createJobHandler', () => {
  it('packages the payload and transfers the file back', async () => {
    const handle = createJobHandler(() => Promise.resolve(fakeModule()));
    const { reply, transfer } = await handle(job({ jobId: 4, revision: 7 }));
    expect(reply).toMatchObject({ jobId: 4, ok: true, revision: 7 });
    expect(reply.durationMs).toBeGreaterThanOrEqual(0);
    if (!reply.ok) return;
    expect(new Uint8Array(reply.bytes)).toEqual(new Uint8Array([1, 1, 2, 3]));
    expect(transfer).toEqual([reply.bytes]);

    const uncompressed = await handle(job({ jobId: 5, compressed: false }));
    expect(uncompressed.reply).toMatchObject({ jobId: 5, ok: true, revision: 0 });
    if (uncompressed.reply.ok) expect(new Uint8Array(uncompressed.reply.bytes)[0]).toBe(0);
  });

  it('answers only the file’s bytes when the module returns a view on a larger buffer', async () => {
    const memory = new Uint8Array(64);
    const handle = createJobHandler(() =>
      Promise.resolve({
        worker_package_tavro: (payload: Uint8Array) => {
          memory.set(payload, 8);
          return memory.subarray(8, 8 + payload.length);
        },
      }),
    );
    const { reply, transfer } = await handle(job());
    expect(reply.ok && reply.bytes.byteLength).toBe(3);
    expect(transfer[0]).not.toBe(memory.buffer);
  });

  it('loads the module once and shares it between jobs', async () => {
    const module = fakeModule();
    const load = vi.fn(() => Promise.resolve(module));
    const handle = createJobHandler(load);
    const replies = await Promise.all([handle(job({ jobId: 1 })), handle(job({ jobId: 2 }))]);
    await handle(job({ jobId: 3 }));
    expect(replies.map(({ reply }) => reply.ok)).toEqual([true, true]);
    expect(load).toHaveBeenCalledTimes(1);
    expect(module.calls).toBe(3);
  });

  it('reports a failed load as the job’s failure and loads again for the next job', async () => {
    const load = vi
      .fn<() => Promise<PackagingModule>>()
      .mockRejectedValueOnce(new Error('both async and sync fetching of the wasm failed'))
      .mockResolvedValue(fakeModule());
    const handle = createJobHandler(load);
    const first = await handle(job({ jobId: 1, revision: 3 }));
    expect(first.reply).toMatchObject({ jobId: 1, revision: 3 });
    expect(failure(first.reply)).toBe('both async and sync fetching of the wasm failed');
    expect(first.transfer).toEqual([]);
    expect((await handle(job({ jobId: 2 }))).reply.ok).toBe(true);
    expect(load).toHaveBeenCalledTimes(2);
  });

  it.each([
    [
      'its message',
      new Error('payload exceeds security limit: 9 > 8 bytes'),
      'payload exceeds security limit: 9 > 8 bytes',
    ],
    ['a default text without one', new Error(''), 'Worker persistence failed'],
    ['a default text for a thrown value', 42, 'Worker persistence failed'],
  ])('answers a packaging failure with %s', async (_case, thrown, text) => {
    const handle = createJobHandler(() =>
      Promise.resolve({
        worker_package_tavro: () => {
          // Module code may throw values that are not errors.
          // eslint-disable-next-line @typescript-eslint/only-throw-error
          throw thrown;
        },
      }),
    );
    const { reply } = await handle(job({ jobId: 9, revision: 2 }));
    expect(reply).toMatchObject({ jobId: 9, revision: 2 });
    expect(failure(reply)).toBe(text);
  });

  it.each([
    ['not an object', null, 0, /not an object/],
    ['text', 'package', 0, /not an object/],
    ['no job id', job({ jobId: undefined }), 0, /jobId/],
    ['a job id of 0', job({ jobId: 0 }), 0, /jobId/],
    ['an unknown type', job({ jobId: 6, type: 'unpack' }), 6, /^Unknown persistence job type: unpack$/],
    ['no type', job({ jobId: 6, type: undefined }), 6, /^Unknown persistence job type: undefined$/],
    ['bytes that are not a buffer', job({ jobId: 6, rawBytes: new Uint8Array(3) }), 6, /rawBytes/],
    ['no compress flag', job({ jobId: 6, compressed: undefined }), 6, /compressed/],
    ['a revision that is not a number', job({ jobId: 6, revision: '5' }), 6, /revision/],
  ])('refuses a message with %s', async (_case, message, jobId, text) => {
    const module = fakeModule();
    const { reply } = await createJobHandler(() => Promise.resolve(module))(message);
    expect(reply.jobId).toBe(jobId);
    expect(failure(reply)).toMatch(text);
    expect(module.calls).toBe(0);
  });
});

describe('engineLoaderUrl', () => {
  const engine = (href: string) => `?engine=${encodeURIComponent(href)}`;

  it.each([
    [
      'a path',
      'https://app.test/assets/w.js' + engine('/engine/tavro-engine.mjs'),
      'https://app.test/engine/tavro-engine.mjs',
    ],
    ['a relative path', 'https://app.test/assets/w.js' + engine('../e/t.mjs'), 'https://app.test/e/t.mjs'],
    [
      'the same origin in full',
      'http://127.0.0.1:5173/w.js' + engine('http://127.0.0.1:5173/t.mjs'),
      'http://127.0.0.1:5173/t.mjs',
    ],
    [
      'the desktop host’s scheme',
      'tavro://localhost/assets/w.js' + engine('/t.mjs'),
      'tavro://localhost/t.mjs',
    ],
  ])('resolves %s against the worker', (_case, worker, loader) => {
    expect(engineLoaderUrl(worker).href).toBe(loader);
  });

  it.each([
    ['no loader', 'https://app.test/w.js', /without an engine loader/],
    [
      'another host',
      'https://app.test/w.js' + engine('https://cdn.test/t.mjs'),
      /origin: https:\/\/cdn.test\/t.mjs/,
    ],
    ['another port', 'http://127.0.0.1:5173/w.js' + engine('http://127.0.0.1:5174/t.mjs'), /origin/],
    ['another scheme', 'https://app.test/w.js' + engine('http://app.test/t.mjs'), /origin/],
    ['a data URL', 'https://app.test/w.js' + engine('data:text/javascript,export{}'), /origin/],
    ['another host of the desktop scheme', 'tavro://localhost/w.js' + engine('tavro://evil/t.mjs'), /origin/],
    ['a file URL', 'file:///app/w.js' + engine('/t.mjs'), /origin/],
  ])('refuses %s', (_case, worker, text) => {
    expect(() => engineLoaderUrl(worker)).toThrow(text);
  });
});

// The WebAssembly build, where one was made (make wasm).
const builtLoaders = import.meta.glob<{
  loadTavroEngine(options?: TavroEngineLoadOptions): Promise<TavroEngineModule>;
}>('../../../build/wasm/tavro-engine.mjs');
const builtLoader = Object.values(builtLoaders)[0];

describe('with the engine module', () => {
  it.skipIf(!builtLoader)('packages a real document into a version 1 file that opens again', async () => {
    const loader = await builtLoader();
    const api = await loader.loadTavroEngine();
    const engine = await api.TavroEngine.create(null, 100, 100, 1);
    try {
      const raw = engine.extract_raw_snapshot();
      const { reply, transfer } = await createJobHandler(() => Promise.resolve(api))(
        job({ rawBytes: raw.slice().buffer, revision: 1 }),
      );
      expect(reply.ok ? 'packaged' : reply.error).toBe('packaged');
      const file = new Uint8Array(transfer[0] as ArrayBuffer);
      expect([...file.subarray(0, 8)]).toEqual([0x54, 0x41, 0x56, 0x52, 0x4f, 0x00, 0x01, 0x00]);
      expect(new DataView(file.buffer).getUint16(8, true)).toBe(1);
      engine.open_tavro(file);
    } finally {
      engine.free();
    }
  });
});
