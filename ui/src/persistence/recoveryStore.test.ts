import { IDBDatabase, IDBFactory, IDBObjectStore } from 'fake-indexeddb';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  LOCAL_RECOVERY_KEY,
  RECOVERY_DB_NAME,
  RECOVERY_STORE_NAME,
  RecoveryStoreError,
  cloudKeyPrefix,
  cloudRecoveryKey,
  journalChunkKey,
  newInstanceId,
  openRecoveryStore,
  type RecoveryRecord,
  type RecoveryStore,
} from './recoveryStore';

const bytes = (...values: number[]) => new Uint8Array(values);

function record(savedAtMs: number, extra: Partial<RecoveryRecord> = {}): RecoveryRecord {
  return { documentId: 'doc-1', checkpoint: bytes(1, 2, 3), journal: bytes(), savedAtMs, ...extra };
}

/** Every key in the database, read behind the store's back. */
async function storedKeys(factory: IDBFactory): Promise<string[]> {
  const database = await new Promise<globalThis.IDBDatabase>((resolve, reject) => {
    const request = factory.open(RECOVERY_DB_NAME);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(new Error('open'));
  });
  try {
    return await new Promise<string[]>((resolve, reject) => {
      const request = database.transaction(RECOVERY_STORE_NAME).objectStore(RECOVERY_STORE_NAME).getAllKeys();
      request.onsuccess = () => resolve(request.result.map(String));
      request.onerror = () => reject(new Error('read'));
    });
  } finally {
    database.close();
  }
}

let factory: IDBFactory;
let store: RecoveryStore;
beforeEach(() => {
  factory = new IDBFactory();
  store = openRecoveryStore(factory);
  return () => store.close();
});

describe('keys', () => {
  it('builds cloud keys from user, file and instance', () => {
    expect(cloudKeyPrefix('u7', 'f9')).toBe('cloud:u7:f9:');
    expect(cloudRecoveryKey('u7', 'f9', '1-2-3-4')).toBe('cloud:u7:f9:1-2-3-4');
    expect(journalChunkKey('latest', 'cp', 3)).toBe('journal:latest:cp:0000000003');
  });

  it('makes instance ids of four unsigned 32-bit numbers', () => {
    vi.spyOn(crypto, 'getRandomValues').mockImplementation((array) => {
      (array as Uint32Array).set([0, 1, 4294967295, 42]);
      return array;
    });
    expect(newInstanceId()).toBe('0-1-4294967295-42');
  });
});

describe('write and read', () => {
  it('returns what was written, bytes as Uint8Array', async () => {
    const written = record(1000, { writeId: '3', checkpointId: 'c1', journal: bytes(9) });
    await store.write(LOCAL_RECOVERY_KEY, written);
    const read = await store.read(LOCAL_RECOVERY_KEY);
    expect(read).toEqual(written);
    expect(read?.checkpoint).toBeInstanceOf(Uint8Array);
    expect(read?.journal).toBeInstanceOf(Uint8Array);
    await expect(store.read('cloud:u:f:1')).resolves.toBeNull();
  });

  it('stores only the viewed bytes of a larger buffer', async () => {
    const large = new Uint8Array(4096).fill(7);
    await store.write(LOCAL_RECOVERY_KEY, record(1, { checkpoint: large.subarray(10, 14) }));
    const read = await store.read(LOCAL_RECOVERY_KEY);
    expect(read?.checkpoint).toEqual(bytes(7, 7, 7, 7));
    expect(read?.checkpoint.buffer.byteLength).toBe(4);
  });

  it('appends journal chunks after the record, in index order, with the latest time', async () => {
    await store.write(LOCAL_RECOVERY_KEY, record(100, { checkpointId: 'c1', journal: bytes(1) }));
    // Indexes beyond 9 check that key order is number order.
    await expect(store.appendJournal(LOCAL_RECOVERY_KEY, 'c1', 10, bytes(4), 300)).resolves.toBe(true);
    await expect(store.appendJournal(LOCAL_RECOVERY_KEY, 'c1', 2, bytes(2, 3), 200)).resolves.toBe(true);
    const read = await store.read(LOCAL_RECOVERY_KEY);
    expect(read?.journal).toEqual(bytes(1, 2, 3, 4));
    expect(read?.savedAtMs).toBe(300);
  });

  it('refuses a chunk index outside the ten-digit range', async () => {
    await store.write(LOCAL_RECOVERY_KEY, record(1, { checkpointId: 'c1' }));
    for (const index of [0, -1, 1.5, 1e10]) {
      await expect(store.appendJournal(LOCAL_RECOVERY_KEY, 'c1', index, bytes(1), 2)).rejects.toThrow(
        RangeError,
      );
    }
  });

  it.each([
    ['no record', null],
    ['another checkpoint', 'c2'],
    ['a record without checkpoint id', undefined],
  ])('appends nothing when the key holds %s', async (_case, checkpointId) => {
    if (checkpointId !== null) await store.write(LOCAL_RECOVERY_KEY, record(100, { checkpointId }));
    await expect(store.appendJournal(LOCAL_RECOVERY_KEY, 'c1', 1, bytes(5), 200)).resolves.toBe(false);
    expect((await storedKeys(factory)).filter((key) => key.startsWith('journal:'))).toEqual([]);
  });

  it('drops the old checkpoint’s chunks when the record is replaced', async () => {
    await store.write(LOCAL_RECOVERY_KEY, record(100, { checkpointId: 'c1' }));
    await store.appendJournal(LOCAL_RECOVERY_KEY, 'c1', 1, bytes(5), 200);
    await store.write(LOCAL_RECOVERY_KEY, record(150, { checkpointId: 'c2', journal: bytes(8) }));
    expect(await storedKeys(factory)).toEqual(['checkpoint:latest', LOCAL_RECOVERY_KEY]);
    // Writing the first checkpoint id again does not bring its chunks back.
    await store.write(LOCAL_RECOVERY_KEY, record(160, { checkpointId: 'c1' }));
    const read = await store.read(LOCAL_RECOVERY_KEY);
    expect(read?.journal).toEqual(bytes());
    expect(read?.savedAtMs).toBe(160);
  });
});

describe('readLatest', () => {
  const prefix = cloudKeyPrefix('u', 'f');

  it('finds the newest record under the prefix, counting appended chunks', async () => {
    await store.write(prefix + '1', record(100, { checkpointId: 'a', writeId: '1' }));
    await store.write(prefix + '2', record(200, { documentId: 'doc-2', writeId: '1' }));
    await expect(store.readLatest(prefix)).resolves.toMatchObject({
      key: prefix + '2',
      record: { savedAtMs: 200 },
    });

    await store.appendJournal(prefix + '1', 'a', 1, bytes(6), 300);
    const latest = await store.readLatest(prefix);
    expect(latest?.key).toBe(prefix + '1');
    expect(latest?.record).toMatchObject({ documentId: 'doc-1', savedAtMs: 300, journal: bytes(6) });
  });

  it('keeps to its prefix', async () => {
    await store.write(prefix + '1', record(100));
    // Another file whose id starts like this one's, another user, the local record and its chunks.
    await store.write(cloudRecoveryKey('u', 'f2', '1'), record(900));
    await store.write(cloudRecoveryKey('u2', 'f', '1'), record(900));
    await store.write(LOCAL_RECOVERY_KEY, record(900, { checkpointId: 'c' }));
    await store.appendJournal(LOCAL_RECOVERY_KEY, 'c', 1, bytes(1), 950);

    await expect(store.readLatest(prefix)).resolves.toMatchObject({ key: prefix + '1' });
    await expect(store.readLatest(cloudKeyPrefix('u', 'g'))).resolves.toBeNull();
    await expect(store.readLatest(LOCAL_RECOVERY_KEY)).resolves.toMatchObject({
      key: LOCAL_RECOVERY_KEY,
      record: { savedAtMs: 950 },
    });
  });

  it('ignores chunks left from an older checkpoint', async () => {
    await store.write(prefix + '1', record(100, { checkpointId: 'a' }));
    await store.appendJournal(prefix + '1', 'a', 1, bytes(1), 500);
    // A record replaced without its chunks being dropped (written by an older build, say).
    const database = await new Promise<globalThis.IDBDatabase>((resolve) => {
      const request = factory.open(RECOVERY_DB_NAME);
      request.onsuccess = () => resolve(request.result);
    });
    await new Promise<void>((resolve) => {
      const transaction = database.transaction(RECOVERY_STORE_NAME, 'readwrite');
      transaction.objectStore(RECOVERY_STORE_NAME).put(record(100, { checkpointId: 'b' }), prefix + '1');
      transaction.oncomplete = () => resolve();
    });
    database.close();
    await store.write(prefix + '2', record(200));

    await expect(store.readLatest(prefix)).resolves.toMatchObject({ key: prefix + '2' });
    await expect(store.read(prefix + '1')).resolves.toMatchObject({ savedAtMs: 100, journal: bytes() });
  });
});

describe('clear', () => {
  it.each([
    ['without write id', undefined, false],
    ['with the stored write id', '2', false],
    ['with another write id', '1', true],
  ])('%s', async (_case, writeId, kept) => {
    const key = cloudRecoveryKey('u', 'f', 'i');
    await store.write(key, record(100, { writeId: '2', checkpointId: 'c' }));
    await store.appendJournal(key, 'c', 1, bytes(1), 200);
    await store.clear(key, writeId);
    expect(await storedKeys(factory)).toEqual(
      kept ? ['checkpoint:' + key, key, journalChunkKey(key, 'c', 1)] : [],
    );
  });
});

describe('failures', () => {
  const operations: [string, (store: RecoveryStore) => Promise<unknown>, string][] = [
    ['write', (s) => s.write(LOCAL_RECOVERY_KEY, record(1)), 'IndexedDB write failed'],
    [
      'appendJournal',
      (s) => s.appendJournal(LOCAL_RECOVERY_KEY, 'c', 1, bytes(1), 1),
      'IndexedDB write failed',
    ],
    ['read', (s) => s.read(LOCAL_RECOVERY_KEY), 'IndexedDB read failed'],
    ['readLatest', (s) => s.readLatest(LOCAL_RECOVERY_KEY), 'IndexedDB recovery lookup failed'],
    ['clear', (s) => s.clear(LOCAL_RECOVERY_KEY), 'IndexedDB clear failed'],
  ];

  it.each(operations)('%s without IndexedDB', async (_name, run) => {
    await expect(run(openRecoveryStore(null))).rejects.toThrow(
      new RecoveryStoreError('IndexedDB unavailable'),
    );
    // The page's factory is the default, and the test page has none.
    await expect(run(openRecoveryStore())).rejects.toThrow('IndexedDB unavailable');
  });

  it.each(operations)('%s when its transaction fails', async (_name, run, text) => {
    await store.read(LOCAL_RECOVERY_KEY);
    vi.spyOn(IDBDatabase.prototype, 'transaction').mockImplementation(() => {
      throw new DOMException('gone', 'InvalidStateError');
    });
    const failure = run(store);
    await expect(failure).rejects.toBeInstanceOf(RecoveryStoreError);
    await expect(failure).rejects.toThrow(text);
  });

  it('reports a database that will not open, and tries again on the next call', async () => {
    // A newer build left the database at a later version.
    await new Promise<void>((resolve) => {
      const request = factory.open(RECOVERY_DB_NAME, 2);
      request.onsuccess = () => {
        request.result.close();
        resolve();
      };
    });
    await expect(store.read(LOCAL_RECOVERY_KEY)).rejects.toThrow('IndexedDB open failed');

    let calls = 0;
    const flaky = new IDBFactory();
    const open = flaky.open.bind(flaky);
    vi.spyOn(flaky, 'open').mockImplementation((name, version) => {
      calls += 1;
      if (calls === 1) throw new DOMException('denied', 'SecurityError');
      return open(name, version);
    });
    const retried = openRecoveryStore(flaky);
    await expect(retried.write(LOCAL_RECOVERY_KEY, record(1))).rejects.toThrow('IndexedDB open failed');
    await retried.write(LOCAL_RECOVERY_KEY, record(2));
    await expect(retried.read(LOCAL_RECOVERY_KEY)).resolves.toMatchObject({ savedAtMs: 2 });
    retried.close();
  });

  it.each([
    [
      'throws',
      function (this: globalThis.IDBObjectStore): IDBRequest<IDBValidKey> {
        throw new DOMException('cannot clone', 'DataCloneError');
      },
    ],
    [
      'aborts',
      function (this: globalThis.IDBObjectStore, ...args: Parameters<globalThis.IDBObjectStore['put']>) {
        // The put succeeds; the transaction fails afterwards, as when the disk fills up.
        const request = realPut.apply(this, args);
        queueMicrotask(() => this.transaction.abort());
        return request;
      },
    ],
  ])('keeps the previous record when a put %s', async (_case, failingPut) => {
    await store.write(LOCAL_RECOVERY_KEY, record(100, { checkpointId: 'c' }));
    await store.appendJournal(LOCAL_RECOVERY_KEY, 'c', 1, bytes(4), 150);
    vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(failingPut);

    await expect(store.write(LOCAL_RECOVERY_KEY, record(200))).rejects.toThrow('IndexedDB write failed');
    await expect(store.appendJournal(LOCAL_RECOVERY_KEY, 'c', 2, bytes(5), 250)).rejects.toThrow(
      'IndexedDB write failed',
    );
    vi.restoreAllMocks();
    await expect(store.read(LOCAL_RECOVERY_KEY)).resolves.toMatchObject({
      savedAtMs: 150,
      journal: bytes(4),
    });
  });

  it('gives way to a newer version of the database', async () => {
    await store.write(LOCAL_RECOVERY_KEY, record(1));
    // The upgrade would stay blocked if the store kept its connection open.
    await new Promise<void>((resolve, reject) => {
      const request = factory.open(RECOVERY_DB_NAME, 2);
      request.onblocked = () => reject(new Error('blocked'));
      request.onsuccess = () => {
        request.result.close();
        resolve();
      };
    });
    await expect(store.read(LOCAL_RECOVERY_KEY)).rejects.toThrow('IndexedDB open failed');
  });
});

const realPut = (Object.getOwnPropertyDescriptor(IDBObjectStore.prototype, 'put') as PropertyDescriptor)
  .value as globalThis.IDBObjectStore['put'];
