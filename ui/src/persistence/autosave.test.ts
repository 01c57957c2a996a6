import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { TavroEngine, TavroEngineLoadOptions, TavroEngineModule } from '../engine/engineApi';
import { PersistenceClient, type PackageResult } from '../engine/persistenceClient';
import { AutosaveController, AutosaveMessage, type AutosaveEngine, type AutosaveOptions } from './autosave';
import { readJournalHeads } from './journal';
import {
  LOCAL_RECOVERY_KEY,
  openRecoveryStore,
  type RecoveryRecord,
  type RecoveryStore,
} from './recoveryStore';
import { TabSync } from './tabSync';

// The WebAssembly build, where one was made (make wasm).
const builtLoaders = import.meta.glob<{
  loadTavroEngine(options?: TavroEngineLoadOptions): Promise<TavroEngineModule>;
}>('../../../build/wasm/tavro-engine.mjs');
const builtLoader = Object.values(builtLoaders)[0];

let api: TavroEngineModule;
const engines: TavroEngine[] = [];
const controllers: AutosaveController[] = [];

beforeAll(async () => {
  if (builtLoader) api = await (await builtLoader()).loadTavroEngine();
});

afterEach(() => {
  for (const c of controllers.splice(0)) c.dispose();
  for (const e of engines.splice(0)) e.free();
});

async function newEngine(): Promise<TavroEngine> {
  const engine = await api.TavroEngine.create(null, 800, 600, 1);
  engines.push(engine);
  return engine;
}

/** A store whose operations can be made to fail, around a fresh fake IndexedDB. */
function failingStore(): RecoveryStore & { fail: Set<string> } {
  const inner = openRecoveryStore(new IDBFactory());
  const fail = new Set<string>();
  const guard =
    <A extends unknown[], R>(name: string, fn: (...args: A) => Promise<R>) =>
    (...args: A): Promise<R> =>
      fail.has(name) ? Promise.reject(new Error('IndexedDB write failed')) : fn(...args);
  return {
    fail,
    write: guard('write', (k: string, r: RecoveryRecord) => inner.write(k, r)),
    appendJournal: guard('append', (k: string, c: string, i: number, b: Uint8Array, t: number) =>
      inner.appendJournal(k, c, i, b, t),
    ),
    read: guard('read', (k: string) => inner.read(k)),
    readLatest: (p) => inner.readLatest(p),
    clear: (k, w) => inner.clear(k, w),
    close: () => inner.close(),
  };
}

interface Setup {
  engine: TavroEngine;
  store: ReturnType<typeof failingStore>;
  autosave: AutosaveController;
  packager: PersistenceClient;
}

async function setup(options: Partial<AutosaveOptions> = {}): Promise<Setup> {
  const engine = await newEngine();
  const store = failingStore();
  const packager = new PersistenceClient({
    createWorker: null,
    packageHere: (raw, compressed) => api.worker_package_tavro(raw, compressed ? 1 : 0),
  });
  const autosave = new AutosaveController({ engine: () => engine, store, packager, locks: null, ...options });
  controllers.push(autosave);
  return { engine, store, autosave, packager };
}

const layers = (engine: TavroEngine) => engine.get_layer_range_json(0, 1000);
const revisions = (engine: TavroEngine) => {
  const m = engine.get_metrics();
  try {
    return { revision: m.document_revision, autosaved: m.autosaved_revision };
  } finally {
    m.free();
  }
};

async function restoredInto(store: RecoveryStore): Promise<TavroEngine> {
  const record = await store.read(LOCAL_RECOVERY_KEY);
  if (!record) throw new Error('no record');
  const other = await newEngine();
  other.recover_document(record.checkpoint, record.journal);
  return other;
}

/**
 * Holds the packager's next job once it is done: resolves, when the job is held, to the function that lets its
 * result through.
 */
function holdNextPackage(packager: PersistenceClient): Promise<() => void> {
  const real = packager.package.bind(packager);
  return new Promise((held) => {
    vi.spyOn(packager, 'package').mockImplementationOnce(async (raw, compressed, revision) => {
      const result = await real(raw, compressed, revision);
      return new Promise<PackageResult>((resolve) => held(() => resolve(result)));
    });
  });
}

const rect = (engine: TavroEngine, x = 0) => engine.create_rectangle(x, 0, 10, 10, 1, 0, 0, 1);

describe.skipIf(!builtLoader)('autosave rounds', () => {
  it('writes a checkpoint, then appends each edit as journal records', async () => {
    const { engine, store, autosave } = await setup();
    rect(engine);
    await autosave.run();
    expect(autosave.status).toBe('saved');
    expect(autosave.lastRoundAppended).toBe(false);
    const first = await store.read(LOCAL_RECOVERY_KEY);
    expect(first?.documentId).toBe(engine.get_document_id());
    expect(first?.journal.length).toBe(0);

    for (let i = 1; i <= 3; i++) {
      engine.set_node_position(rect(engine, 20 * i), 20 * i, 30);
      await autosave.run();
      expect(autosave.lastRoundAppended).toBe(true);
    }
    const { revision, autosaved } = revisions(engine);
    expect(autosaved).toBe(revision);
    const record = await store.read(LOCAL_RECOVERY_KEY);
    expect(record?.checkpoint).toEqual(first?.checkpoint);
    expect(readJournalHeads(record!.journal)?.at(-1)?.revision).toBe(revision);
    expect(layers(await restoredInto(store))).toBe(layers(engine));
  });

  it('writes a checkpoint when the journal cannot carry the change', async () => {
    const { engine, store, autosave } = await setup();
    rect(engine);
    await autosave.run();
    engine.rename_document('Renamed');
    rect(engine, 30);
    await autosave.run();
    expect(autosave.lastRoundAppended).toBe(false);
    const other = await restoredInto(store);
    expect(other.get_document_name()).toBe('Renamed');
    expect(layers(other)).toBe(layers(engine));
  });

  it('writes a checkpoint once the journal passes its bound, and after a quiet spell', async () => {
    const { engine, store, autosave } = await setup({ journalLimitBytes: 1000, compactAfterIdleMs: 20 });
    rect(engine);
    await autosave.run();
    const kinds: boolean[] = [];
    for (let i = 0; i < 8; i++) {
      rect(engine, 15 * i);
      await autosave.run();
      kinds.push(autosave.lastRoundAppended);
    }
    expect(kinds).toContain(true);
    expect(kinds).toContain(false);
    rect(engine, 99);
    await autosave.run();
    expect(autosave.lastRoundAppended).toBe(true);
    await vi.waitFor(async () => expect((await store.read(LOCAL_RECOVERY_KEY))?.journal.length).toBe(0));
    expect(autosave.lastRoundAppended).toBe(false);
    expect(layers(await restoredInto(store))).toBe(layers(engine));
  });

  it.each([
    ['the checkpoint write', 'write'],
    ['a journal append', 'append'],
  ])('a failing %s keeps the previous copy and the next change tries again', async (_what, op) => {
    const { engine, store, autosave } = await setup();
    rect(engine);
    await autosave.run();
    rect(engine, 20);
    await autosave.run();
    const before = await store.read(LOCAL_RECOVERY_KEY);
    // A change the journal cannot carry makes the round a checkpoint.
    if (op === 'write') engine.rename_document('Forces a checkpoint');
    store.fail.add(op);
    rect(engine, 40);
    await autosave.run();
    expect(autosave.status).toBe('error');
    expect(await store.read(LOCAL_RECOVERY_KEY)).toEqual(before);
    expect(engine.get_layer_range_json(0, 100)).toContain('"name"');
    store.fail.clear();
    rect(engine, 60);
    await autosave.run();
    expect(autosave.status).toBe('saved');
    expect(layers(await restoredInto(store))).toBe(layers(engine));
  });

  it('a failing worker keeps the previous copy', async () => {
    const { engine, store, autosave, packager } = await setup();
    rect(engine);
    await autosave.run();
    const before = await store.read(LOCAL_RECOVERY_KEY);
    vi.spyOn(packager, 'package').mockRejectedValueOnce(new Error('Worker crashed'));
    engine.rename_document('Needs a checkpoint');
    await autosave.run();
    expect(autosave.status).toBe('error');
    expect(await store.read(LOCAL_RECOVERY_KEY)).toEqual(before);
  });

  it('without IndexedDB there is no copy to offer, and autosave ends in error', async () => {
    const engine = await newEngine();
    const autosave = new AutosaveController({
      engine: () => engine,
      store: openRecoveryStore(null),
      packager: new PersistenceClient({
        packageHere: (raw, compressed) => api.worker_package_tavro(raw, compressed ? 1 : 0),
      }),
      locks: null,
    });
    controllers.push(autosave);
    expect(await autosave.checkForRecovery()).toBeNull();
    rect(engine);
    await autosave.run();
    expect(autosave.status).toBe('error');
    expect((JSON.parse(engine.get_pages_json()) as { nodeCount: number }[])[0].nodeCount).toBe(1);
  });

  it('does not write a copy for a document replaced while it was being packaged', async () => {
    const { engine, store, autosave, packager } = await setup();
    rect(engine);
    const held = holdNextPackage(packager);
    const round = autosave.run();
    const release = await held;
    engine.new_document('Other');
    autosave.documentLoaded();
    release();
    await round;
    expect(await store.read(LOCAL_RECOVERY_KEY)).toBeNull();
    expect(autosave.status).toBe('saved');
  });

  it('does not stay "saving" when the engine goes away during a round', async () => {
    const { engine, store, packager } = await setup();
    let current: TavroEngine | null = engine;
    const autosave = new AutosaveController({ engine: () => current, store, packager, locks: null });
    controllers.push(autosave);
    rect(engine);
    const held = holdNextPackage(packager);
    const round = autosave.run();
    const release = await held;
    current = null;
    release();
    await round;
    expect(autosave.status).toBe('idle');
    expect(await store.read(LOCAL_RECOVERY_KEY)).toBeNull();
  });

  it('posts "saved" to the other tabs after each round', async () => {
    const posted: unknown[] = [];
    const tabs = new TabSync({
      tabId: 'me',
      channel: { postMessage: (m) => posted.push(m), close() {}, onmessage: null },
    });
    const { engine, autosave } = await setup({ tabs });
    rect(engine);
    await autosave.run();
    expect(posted).toEqual([
      {
        type: 'saved',
        tabId: 'me',
        docId: engine.get_document_id(),
        revision: Number(revisions(engine).revision),
      },
    ]);
  });
});

describe.skipIf(!builtLoader)('start-up check and recovery', () => {
  async function withStoredCopy(): Promise<Setup & { layers: string; name: string }> {
    const s = await setup();
    rect(s.engine);
    await s.autosave.run();
    s.engine.rename_node((JSON.parse(layers(s.engine)) as { id: string }[])[0].id, 'Kept');
    await s.autosave.run();
    return { ...s, layers: layers(s.engine), name: s.engine.get_document_name() };
  }

  it('offers the stored copy, holds autosave back, and restores it', async () => {
    const saved = await withStoredCopy();
    const engine = await newEngine();
    const onRestored = vi.fn();
    const autosave = new AutosaveController({
      engine: () => engine,
      store: saved.store,
      packager: saved.packager,
      locks: null,
      onRestored,
    });
    controllers.push(autosave);
    const offer = await autosave.checkForRecovery();
    expect(offer?.documentId).toBe(saved.engine.get_document_id());
    expect(offer?.journalBytes).toBeGreaterThan(0);
    expect(autosave.recoveryDecisionPending).toBe(true);
    rect(engine, 50);
    await autosave.run();
    expect(await saved.store.read(LOCAL_RECOVERY_KEY)).not.toBeNull();
    expect(layers(await restoredInto(saved.store))).toBe(saved.layers);

    const epoch = autosave.epoch;
    await autosave.restore();
    expect(layers(engine)).toBe(saved.layers);
    expect(autosave.status).toBe('saved');
    expect(autosave.epoch).toBe(epoch + 1);
    expect(autosave.recoveryDecisionPending).toBe(false);
    expect(onRestored).toHaveBeenCalledOnce();
    rect(engine, 70);
    await autosave.run();
    expect(layers(await restoredInto(saved.store))).toBe(layers(engine));
  });

  it('discard clears the copy and lets autosave go on', async () => {
    const saved = await withStoredCopy();
    const engine = await newEngine();
    const autosave = new AutosaveController({
      engine: () => engine,
      store: saved.store,
      packager: saved.packager,
      locks: null,
    });
    controllers.push(autosave);
    await autosave.checkForRecovery();
    await autosave.discard();
    expect(await saved.store.read(LOCAL_RECOVERY_KEY)).toBeNull();
    expect(autosave.status).toBe('idle');
    rect(engine);
    await autosave.run();
    expect(layers(await restoredInto(saved.store))).toBe(layers(engine));
  });

  it.each([
    ['no engine', true, false, AutosaveMessage.notReady],
    ['no copy', false, false, AutosaveMessage.notFound],
    ['an unreadable store', false, true, AutosaveMessage.notFound],
  ])('restore with %s says so and changes nothing', async (_what, noEngine, failRead, message) => {
    const { engine, store } = await setup();
    rect(engine);
    const before = layers(engine);
    if (failRead) store.fail.add('read');
    const autosave = new AutosaveController({
      engine: () => (noEngine ? null : engine),
      store,
      packager: new PersistenceClient({ packageHere: () => new Uint8Array() }),
      locks: null,
    });
    controllers.push(autosave);
    await expect(autosave.restore()).rejects.toThrow(message);
    expect(layers(engine)).toBe(before);
  });

  it('a store that cannot be read is reported with the read-failure text', async () => {
    const { store, autosave } = await setup();
    store.fail.add('read');
    await expect(autosave.checkForRecovery()).rejects.toThrow(AutosaveMessage.readFailed);
    expect(autosave.recoveryDecisionPending).toBe(true);
  });
});

// Scheduling, with a fake engine and fake timers.
function fakeEngine(): AutosaveEngine & { revision: bigint; autosaved: bigint; dragging: boolean } {
  const engine = {
    revision: 1n,
    autosaved: 1n,
    dragging: false,
    get_metrics: () => ({
      document_revision: engine.revision,
      saved_revision: 1n,
      autosaved_revision: engine.autosaved,
      free() {},
    }),
    get_document_id: () => '42',
    is_dragging: () => engine.dragging,
    extract_raw_snapshot: () => new Uint8Array([1]),
    drain_journal_bytes: () => new Uint8Array(0),
    mark_autosaved: (r: bigint) => {
      engine.autosaved = r;
    },
    mark_saved: () => {},
    recover_document: () => {},
    save_tavro: () => new Uint8Array([2]),
  };
  return engine;
}

describe('scheduling', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  function scheduled(cloud: boolean) {
    vi.useFakeTimers();
    const engine = fakeEngine();
    const writes: number[] = [];
    const store = {
      write: vi.fn(() => {
        writes.push(Date.now());
        return Promise.resolve();
      }),
    } as unknown as RecoveryStore;
    const packager = {
      package: (raw: Uint8Array) => Promise.resolve({ bytes: raw, revision: 0, durationMs: 0 }),
    };
    const autosave = new AutosaveController({
      engine: () => engine,
      store,
      packager,
      locks: null,
      cloud: cloud ? () => ({ key: 'cloud:u:f:1-2-3-4' }) : () => null,
    });
    controllers.push(autosave);
    return { engine, autosave, writes };
  }

  it.each([
    ['a local document saves one delay after the last change', false, 400],
    ['a cloud file saves one delay after the first change', true, 300],
  ])('%s', async (_what, cloud, expected) => {
    const { engine, autosave, writes } = scheduled(cloud);
    const start = Date.now();
    engine.revision = 2n;
    autosave.schedule();
    expect(autosave.status).toBe('pending');
    await vi.advanceTimersByTimeAsync(100);
    engine.revision = 3n;
    autosave.schedule();
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes.map((t) => t - start)).toEqual([expected]);
    expect(engine.autosaved).toBe(3n);
    expect(autosave.status).toBe('saved');
  });

  it('waits while the user drags', async () => {
    const { engine, autosave, writes } = scheduled(false);
    engine.revision = 2n;
    engine.dragging = true;
    autosave.schedule();
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes).toEqual([]);
    engine.dragging = false;
    await vi.advanceTimersByTimeAsync(300);
    expect(writes).toHaveLength(1);
  });

  it('does nothing without changes, while read-only, or while recovery is undecided', async () => {
    const { engine, autosave, writes } = scheduled(false);
    autosave.schedule();
    expect(autosave.status).toBe('idle');
    engine.revision = 2n;
    autosave.documentPicked();
    await vi.advanceTimersByTimeAsync(300);
    expect(writes).toHaveLength(1);
    expect(autosave.beforeUnload()).toBe(false);
    engine.revision = 3n;
    expect(autosave.beforeUnload()).toBe(true);
  });
});
