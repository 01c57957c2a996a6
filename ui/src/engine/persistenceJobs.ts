// The persistence worker's side of its message protocol, apart from the
// worker itself so that it runs in tests without one. The worker holds a
// second instance of the engine module and only packages raw document
// payloads into version 1 document files (compression and CRC run here, off
// the canvas thread). Byte buffers travel by transfer both ways.
//
//   to worker  { jobId, type: "package", rawBytes, compressed, revision }
//   success    { jobId, ok: true, revision, bytes, durationMs }
//   failure    { jobId, ok: false, revision, error, durationMs }

export interface PackageJob {
  /** From 1 upward, per client. */
  jobId: number;
  type: 'package';
  /** The raw document payload (extract_raw_snapshot), transferred. */
  rawBytes: ArrayBuffer;
  compressed: boolean;
  /** The document revision the payload belongs to; echoed in the reply. */
  revision: number;
}
export type PersistenceJob = PackageJob;

export interface PersistenceSuccess {
  jobId: number;
  ok: true;
  revision: number;
  /** The version 1 document file, transferred. */
  bytes: ArrayBuffer;
  durationMs: number;
}
export interface PersistenceFailure {
  jobId: number;
  ok: false;
  revision: number;
  error: string;
  durationMs: number;
}
export type PersistenceReply = PersistenceSuccess | PersistenceFailure;

/** The one engine function the worker calls. */
export interface PackagingModule {
  worker_package_tavro(payload: Uint8Array, compress: number): Uint8Array;
}

export interface HandledJob {
  reply: PersistenceReply;
  transfer: Transferable[];
}

export const DEFAULT_JOB_ERROR = 'Worker persistence failed';

/**
 * The worker's message handler. The module is loaded on the first message and kept; a load that fails is
 * reported as that job's failure and tried again with the next message.
 */
export function createJobHandler(
  loadModule: () => Promise<PackagingModule>,
): (message: unknown) => Promise<HandledJob> {
  let module: Promise<PackagingModule> | null = null;
  const ensureModule = (): Promise<PackagingModule> => {
    if (!module) {
      const loading = Promise.resolve().then(loadModule);
      module = loading;
      loading.catch(() => {
        if (module === loading) module = null;
      });
    }
    return module;
  };

  return async (message) => {
    const started = now();
    const { jobId, revision } = jobIdentity(message);
    const fail = (error: string): HandledJob => ({
      reply: { jobId, ok: false, revision, error, durationMs: now() - started },
      transfer: [],
    });

    const job = readJob(message);
    if (typeof job === 'string') return fail(job);
    try {
      const engine = await ensureModule();
      const file = engine.worker_package_tavro(new Uint8Array(job.rawBytes), job.compressed ? 1 : 0);
      const bytes = transferableBuffer(file);
      return {
        reply: { jobId, ok: true, revision, bytes, durationMs: now() - started },
        transfer: [bytes],
      };
    } catch (error) {
      return fail(errorText(error));
    }
  };
}

/** The job id and revision to answer with, whatever else is wrong with the message. */
function jobIdentity(message: unknown): { jobId: number; revision: number } {
  const fields = typeof message === 'object' && message !== null ? (message as Record<string, unknown>) : {};
  return {
    jobId: typeof fields.jobId === 'number' ? fields.jobId : 0,
    revision: typeof fields.revision === 'number' ? fields.revision : 0,
  };
}

/** The job, or the reason it cannot run. */
function readJob(message: unknown): PackageJob | string {
  if (typeof message !== 'object' || message === null) return 'Malformed persistence job: not an object';
  const { jobId, type, rawBytes, compressed, revision } = message as Record<string, unknown>;
  if (typeof jobId !== 'number' || !Number.isInteger(jobId) || jobId < 1) {
    return 'Malformed persistence job: jobId must be a positive integer';
  }
  if (type !== 'package') return `Unknown persistence job type: ${String(type)}`;
  if (!(rawBytes instanceof ArrayBuffer)) return 'Malformed persistence job: rawBytes must be an ArrayBuffer';
  if (typeof compressed !== 'boolean') return 'Malformed persistence job: compressed must be a boolean';
  if (revision !== undefined && typeof revision !== 'number') {
    return 'Malformed persistence job: revision must be a number';
  }
  return { jobId, type, rawBytes, compressed, revision: revision ?? 0 };
}

/**
 * A buffer holding exactly the bytes, safe to transfer: the array's own buffer when the array covers all of
 * it, else a copy (a view on a larger buffer, such as the engine module's memory, which cannot be moved).
 */
export function transferableBuffer(bytes: Uint8Array): ArrayBuffer {
  const buffer = bytes.buffer;
  if (buffer instanceof ArrayBuffer && bytes.byteOffset === 0 && bytes.byteLength === buffer.byteLength) {
    return buffer;
  }
  return bytes.slice().buffer;
}

function errorText(error: unknown): string {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return text || DEFAULT_JOB_ERROR;
}

function now(): number {
  return performance.now();
}

/**
 * The engine loader named by the worker's own URL (its "engine" search parameter), resolved against that URL.
 * Only a loader of the worker's own origin is accepted: the worker runs whatever module it names.
 */
export function engineLoaderUrl(workerHref: string): URL {
  const worker = new URL(workerHref);
  const engine = worker.searchParams.get('engine');
  if (!engine) throw new Error('The persistence worker was started without an engine loader URL');
  const loader = new URL(engine, worker);
  if (!sameOrigin(loader, worker)) {
    throw new Error(`The engine loader must have the persistence worker's origin: ${loader.href}`);
  }
  return loader;
}

function sameOrigin(a: URL, b: URL): boolean {
  if (a.origin !== 'null' || b.origin !== 'null') return a.origin === b.origin;
  // The URL parser gives schemes it does not know (the desktop host serves the UI from its own) an opaque
  // origin; there the scheme and host decide. Without a host (data:, file: and the like) nothing matches.
  return a.protocol === b.protocol && a.host !== '' && a.host === b.host;
}
