// The recovery store: copies of the open document kept in the web view's
// IndexedDB so that work not yet saved to a file survives a crash or a closed
// tab. One object store holds three kinds of entries, all under keys given on
// write:
//
//   record   "latest" (the local document) or cloudRecoveryKey(...) (one per
//            editor screen of a cloud file): a checkpoint file, its journal,
//            the time of the write and, for cloud files, the write counter;
//   chunk    "journal:" + record key + ":" + checkpoint id + ":" + index in
//            ten digits: journal bytes appended after that record's checkpoint;
//   marker   "checkpoint:" + record key: the record's checkpoint id, which an
//            append checks without reading the whole record.
//
// Chunk and marker keys start with "journal:" and "checkpoint:", so a scan for
// "latest" or "cloud:" never meets them, and the zero-padded index makes key
// order the append order.
// Replacing a record drops its chunks in the same transaction; chunks of an
// older checkpoint that are still stored are ignored when reading.
//
// Range scans walk a cursor and jump to the lower bound instead of building
// an IDBKeyRange: the key-range class belongs to the IndexedDB implementation
// that made the database, and a caller may hand in a factory from another one
// (tests do).

export const RECOVERY_DB_NAME = 'tavro-recovery-db';
export const RECOVERY_DB_VERSION = 1;
export const RECOVERY_STORE_NAME = 'recovery';
/** The key of the local (non-cloud) document's record. */
export const LOCAL_RECOVERY_KEY = 'latest';

const CHUNK_KEY_PREFIX = 'journal:';
/**
 * The checkpoint id of the record under a key, kept apart from the record: an append checks it without reading
 * the record, whose checkpoint is the whole document.
 */
const MARKER_KEY_PREFIX = 'checkpoint:';
const CHUNK_INDEX_DIGITS = 10;
const MAX_CHUNK_INDEX = 10 ** CHUNK_INDEX_DIGITS - 1;
/** Appended to a prefix, the greatest key that still starts with it (as IndexedDB orders strings). */
const PREFIX_END = '\uffff';

export const RecoveryFailure = {
  unavailable: 'IndexedDB unavailable',
  open: 'IndexedDB open failed',
  write: 'IndexedDB write failed',
  read: 'IndexedDB read failed',
  lookup: 'IndexedDB recovery lookup failed',
  clear: 'IndexedDB clear failed',
} as const;
export type RecoveryFailureText = (typeof RecoveryFailure)[keyof typeof RecoveryFailure];

export interface RecoveryRecord {
  documentId: string;
  /** A complete document file. */
  checkpoint: Uint8Array;
  /** Journal records to replay after the checkpoint. */
  journal: Uint8Array;
  /** Wall-clock time of the write, milliseconds since 1970. */
  savedAtMs: number;
  /** Cloud-file records: a counter per editor instance ("1", "2", ...). */
  writeId?: string;
  /** Identifies this checkpoint for journal appends. */
  checkpointId?: string;
}

/** A failed store operation; the message is one of the RecoveryFailure texts. */
export class RecoveryStoreError extends Error {
  constructor(message: RecoveryFailureText) {
    super(message);
    this.name = 'RecoveryStoreError';
  }
}

/** The part of a cloud file's record keys shared by every editor screen of that file. */
export function cloudKeyPrefix(userId: string, fileId: string): string {
  return `cloud:${userId}:${fileId}:`;
}

export function cloudRecoveryKey(userId: string, fileId: string, instanceId: string): string {
  return cloudKeyPrefix(userId, fileId) + instanceId;
}

/** An editor screen's instance id: four random unsigned 32-bit numbers joined with "-". */
export function newInstanceId(): string {
  return Array.from(crypto.getRandomValues(new Uint32Array(4))).join('-');
}

export interface RecoveryStore {
  /** Puts the record under key and, in the same transaction, deletes every journal chunk stored for that key. */
  write(key: string, record: RecoveryRecord): Promise<void>;
  /**
   * Appends journal bytes after the checkpoint whose checkpointId is given, as chunk number `index` (1, 2, ...).
   * One transaction: reads the record under key; when it is missing or its checkpointId differs, writes nothing
   * and resolves false; otherwise puts the chunk and resolves true. An index outside 1 to 9,999,999,999 is a
   * RangeError.
   */
  appendJournal(
    key: string,
    checkpointId: string,
    index: number,
    bytes: Uint8Array,
    savedAtMs: number,
  ): Promise<boolean>;
  /**
   * The record under key, or null. Its journal is the record's own journal followed by the chunks appended to
   * its checkpoint, in index order; its savedAtMs is the latest of the record's and those chunks'.
   */
  read(key: string): Promise<RecoveryRecord | null>;
  /**
   * Scans the record keys from prefix to prefix + "\uffff" and returns the one with the greatest savedAtMs (as
   * read() computes it) with its key, or null.
   */
  readLatest(prefix: string): Promise<{ key: string; record: RecoveryRecord } | null>;
  /** Deletes the record and its chunks; with writeId, only when the stored record has that writeId. */
  clear(key: string, writeId?: string): Promise<void>;
  /** Closes the connection; a later call opens it again. */
  close(): void;
}

/**
 * The recovery store over an IndexedDB factory (default: the page's). Nothing is opened until the first call;
 * the connection is then kept, and given up when another connection asks for a version change.
 */
export function openRecoveryStore(factory?: IDBFactory | null): RecoveryStore {
  return new IndexedDbRecoveryStore(factory === undefined ? pageIndexedDb() : factory);
}

function pageIndexedDb(): IDBFactory | null {
  try {
    // Reading the property throws in some sandboxed and private contexts.
    return (globalThis as { indexedDB?: IDBFactory }).indexedDB ?? null;
  } catch {
    return null;
  }
}

export function journalChunkKey(key: string, checkpointId: string, index: number): string {
  return chunkPrefix(key, checkpointId) + String(index).padStart(CHUNK_INDEX_DIGITS, '0');
}

function markerKey(key: string): string {
  return MARKER_KEY_PREFIX + key;
}

function chunksOfKey(key: string): string {
  return `${CHUNK_KEY_PREFIX}${key}:`;
}

function chunkPrefix(key: string, checkpointId: string): string {
  return `${chunksOfKey(key)}${checkpointId}:`;
}

interface StoredChunk {
  bytes: Uint8Array;
  savedAtMs: number;
}

class IndexedDbRecoveryStore implements RecoveryStore {
  private connection: Promise<IDBDatabase> | null = null;
  private database: IDBDatabase | null = null;

  constructor(private readonly factory: IDBFactory | null) {}

  write(key: string, record: RecoveryRecord): Promise<void> {
    const value = toStored(record);
    return this.transact<void>('readwrite', RecoveryFailure.write, (store) => {
      store.put(value, key);
      if (value.checkpointId === undefined) store.delete(markerKey(key));
      else store.put(value.checkpointId, markerKey(key));
      deleteRange(store, chunksOfKey(key));
    });
  }

  appendJournal(
    key: string,
    checkpointId: string,
    index: number,
    bytes: Uint8Array,
    savedAtMs: number,
  ): Promise<boolean> {
    if (!Number.isInteger(index) || index < 1 || index > MAX_CHUNK_INDEX) {
      return Promise.reject(new RangeError(`Journal chunk index out of range: ${index}`));
    }
    const chunk: StoredChunk = { bytes: compactBytes(bytes), savedAtMs };
    return this.transact<boolean>('readwrite', RecoveryFailure.write, (store, result) => {
      result(false);
      const request = store.get(markerKey(key));
      request.onsuccess = () => {
        if (request.result !== checkpointId) return;
        store.put(chunk, journalChunkKey(key, checkpointId, index));
        result(true);
      };
    });
  }

  read(key: string): Promise<RecoveryRecord | null> {
    return this.transact<RecoveryRecord | null>('readonly', RecoveryFailure.read, (store, result) => {
      result(null);
      const request = store.get(key);
      request.onsuccess = () => {
        const record = fromStored(request.result);
        if (record) withChunks(store, key, record, result);
      };
    });
  }

  readLatest(prefix: string): Promise<{ key: string; record: RecoveryRecord } | null> {
    type Found = { key: string; record: RecoveryRecord };
    return this.transact<Found | null>('readonly', RecoveryFailure.lookup, (store, result) => {
      result(null);
      const candidates: { key: string; record: RecoveryRecord }[] = [];
      scanPrefix(
        store,
        prefix,
        (key, value) => {
          const record = fromStored(value);
          if (record) candidates.push({ key, record });
        },
        () => {
          // Each candidate's chunks can move its time forward; read them one record after another.
          let best: Found | null = null;
          const next = (position: number): void => {
            if (position === candidates.length) {
              result(best);
              return;
            }
            const { key, record } = candidates[position];
            withChunks(store, key, record, (complete) => {
              if (best === null || complete.savedAtMs > best.record.savedAtMs)
                best = { key, record: complete };
              next(position + 1);
            });
          };
          next(0);
        },
      );
    });
  }

  clear(key: string, writeId?: string): Promise<void> {
    return this.transact<void>('readwrite', RecoveryFailure.clear, (store) => {
      const remove = () => {
        store.delete(key);
        store.delete(markerKey(key));
        deleteRange(store, chunksOfKey(key));
      };
      if (writeId === undefined) return remove();
      const request = store.get(key);
      request.onsuccess = () => {
        if (fromStored(request.result)?.writeId === writeId) remove();
      };
    });
  }

  close(): void {
    const database = this.database;
    this.database = null;
    this.connection = null;
    database?.close();
  }

  private connect(): Promise<IDBDatabase> {
    const factory = this.factory;
    if (!factory) return Promise.reject(new RecoveryStoreError(RecoveryFailure.unavailable));
    if (this.connection) return this.connection;

    const attempt = new Promise<IDBDatabase>((resolve, reject) => {
      let request: IDBOpenDBRequest;
      try {
        request = factory.open(RECOVERY_DB_NAME, RECOVERY_DB_VERSION);
      } catch {
        reject(new RecoveryStoreError(RecoveryFailure.open));
        return;
      }
      request.onupgradeneeded = () => {
        const database = request.result;
        if (!database.objectStoreNames.contains(RECOVERY_STORE_NAME)) {
          database.createObjectStore(RECOVERY_STORE_NAME);
        }
      };
      request.onsuccess = () => {
        const database = request.result;
        if (this.connection !== attempt) {
          // close() ran while the database was opening.
          database.close();
          reject(new RecoveryStoreError(RecoveryFailure.open));
          return;
        }
        const forget = () => {
          if (this.database !== database) return;
          this.database = null;
          this.connection = null;
        };
        // Another connection wants a newer version: step aside, reopen on the next call.
        database.onversionchange = () => {
          database.close();
          forget();
        };
        // The browser closed the connection (storage cleared, disk error).
        database.onclose = forget;
        this.database = database;
        resolve(database);
      };
      request.onerror = () => reject(new RecoveryStoreError(RecoveryFailure.open));
    });
    this.connection = attempt;
    // A failed open is tried again by the next call.
    attempt.catch(() => {
      if (this.connection === attempt) this.connection = null;
    });
    return attempt;
  }

  /**
   * Runs body in one transaction on the store and resolves, once the transaction has completed, with the last
   * value body passed to result. An error or abort of the transaction rejects with the failure text.
   */
  private async transact<T>(
    mode: IDBTransactionMode,
    failure: RecoveryFailureText,
    body: (store: IDBObjectStore, result: (value: T) => void) => void,
  ): Promise<T> {
    const database = await this.connect();
    return new Promise<T>((resolve, reject) => {
      let value: T | undefined;
      let transaction: IDBTransaction | undefined;
      const fail = () => reject(new RecoveryStoreError(failure));
      try {
        // Writes resolve only once they are on disk.
        transaction = database.transaction(
          RECOVERY_STORE_NAME,
          mode,
          mode === 'readwrite' ? { durability: 'strict' } : undefined,
        );
        transaction.oncomplete = () => resolve(value as T);
        transaction.onerror = fail;
        transaction.onabort = fail;
        body(transaction.objectStore(RECOVERY_STORE_NAME), (next) => {
          value = next;
        });
      } catch {
        try {
          transaction?.abort();
        } catch {
          // Already finished or never started: nothing was written.
        }
        fail();
      }
    });
  }
}

/** Calls done with the record completed by its checkpoint's chunks (journal and time). */
function withChunks(
  store: IDBObjectStore,
  key: string,
  record: RecoveryRecord,
  done: (record: RecoveryRecord) => void,
): void {
  const checkpointId = record.checkpointId;
  if (checkpointId === undefined) {
    done(record);
    return;
  }
  const prefix = chunkPrefix(key, checkpointId);
  const parts: Uint8Array[] = [record.journal];
  let savedAtMs = record.savedAtMs;
  let broken = false;
  scanPrefix(
    store,
    prefix,
    (chunkKey, value) => {
      if (broken || !isChunkIndex(chunkKey.slice(prefix.length))) return;
      const chunk = chunkFromStored(value);
      // Bytes after an unreadable chunk would not follow on from the bytes before it.
      if (!chunk) {
        broken = true;
        return;
      }
      parts.push(chunk.bytes);
      savedAtMs = Math.max(savedAtMs, chunk.savedAtMs);
    },
    () => done({ ...record, journal: concatBytes(parts), savedAtMs }),
  );
}

function isChunkIndex(text: string): boolean {
  return text.length === CHUNK_INDEX_DIGITS && /^\d+$/.test(text);
}

/** Visits the string keys from prefix to prefix + U+FFFF in order, then calls done. */
function scanPrefix(
  store: IDBObjectStore,
  prefix: string,
  visit: (key: string, value: unknown, cursor: IDBCursorWithValue) => void,
  done: () => void,
): void {
  const upper = prefix + PREFIX_END;
  const request = store.openCursor();
  request.onsuccess = () => {
    const cursor = request.result;
    if (!cursor) {
      done();
      return;
    }
    const key = cursor.key;
    if (typeof key !== 'string') {
      // Numbers and dates sort below every string, binary keys and arrays above.
      if (typeof key === 'number' || key instanceof Date) cursor.continue(prefix);
      else done();
      return;
    }
    if (key < prefix) {
      cursor.continue(prefix);
      return;
    }
    if (key > upper) {
      done();
      return;
    }
    visit(key, cursor.value, cursor);
    cursor.continue();
  };
}

function deleteRange(store: IDBObjectStore, prefix: string): void {
  scanPrefix(
    store,
    prefix,
    (_key, _value, cursor) => cursor.delete(),
    () => {},
  );
}

/** The record as stored: bytes of their own, optional members absent rather than undefined. */
function toStored(record: RecoveryRecord): RecoveryRecord {
  const stored: RecoveryRecord = {
    documentId: record.documentId,
    checkpoint: compactBytes(record.checkpoint),
    journal: compactBytes(record.journal),
    savedAtMs: record.savedAtMs,
  };
  if (record.writeId !== undefined) stored.writeId = record.writeId;
  if (record.checkpointId !== undefined) stored.checkpointId = record.checkpointId;
  return stored;
}

function fromStored(value: unknown): RecoveryRecord | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  const checkpoint = asBytes(v.checkpoint);
  const journal = asBytes(v.journal);
  if (typeof v.documentId !== 'string' || !checkpoint || !journal || typeof v.savedAtMs !== 'number') {
    return null;
  }
  const record: RecoveryRecord = { documentId: v.documentId, checkpoint, journal, savedAtMs: v.savedAtMs };
  if (typeof v.writeId === 'string') record.writeId = v.writeId;
  if (typeof v.checkpointId === 'string') record.checkpointId = v.checkpointId;
  return record;
}

function chunkFromStored(value: unknown): StoredChunk | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  const bytes = asBytes(v.bytes);
  return bytes && typeof v.savedAtMs === 'number' ? { bytes, savedAtMs: v.savedAtMs } : null;
}

function asBytes(value: unknown): Uint8Array | null {
  if (value instanceof Uint8Array) return value;
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  return null;
}

/**
 * The bytes in a buffer of their own: a structured clone copies a view's whole buffer, so a small view on a
 * large buffer (or on shared memory, which cannot be stored) is copied first.
 */
function compactBytes(bytes: Uint8Array): Uint8Array {
  const whole =
    bytes.buffer instanceof ArrayBuffer &&
    bytes.byteOffset === 0 &&
    bytes.byteLength === bytes.buffer.byteLength;
  return whole ? bytes : bytes.slice();
}

function concatBytes(parts: Uint8Array[]): Uint8Array {
  if (parts.length === 1) return parts[0];
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.byteLength, 0));
  let offset = 0;
  for (const part of parts) {
    out.set(part, offset);
    offset += part.byteLength;
  }
  return out;
}
