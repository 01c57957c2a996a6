// The UI thread's side of the persistence worker: hands raw document payloads
// to the worker for packaging into document files and matches the replies to
// their jobs. Where no worker can run (none offered, creation throws, or the
// worker crashed) it packages on the calling thread with the same engine
// function, so a save never depends on the worker.
import {
  DEFAULT_JOB_ERROR,
  transferableBuffer,
  type PackageJob,
  type PersistenceReply,
} from './persistenceJobs';

export interface PackageResult {
  /** The version 1 document file. */
  bytes: Uint8Array;
  revision: number;
  durationMs: number;
}

export interface PersistenceClientOptions {
  /** Makes the module worker (persistence.worker.ts); null, or a function that throws: no worker. */
  createWorker?: (() => Worker) | null;
  /** Packaging on the calling thread: the engine's worker_package_tavro with the compress flag as a boolean. */
  packageHere: (raw: Uint8Array, compressed: boolean) => Uint8Array;
}

export const PersistenceClientError = {
  stale: 'Cancelled stale persistence job',
  disposed: 'Worker disposed',
  crashed: 'Worker crashed',
  failed: DEFAULT_JOB_ERROR,
} as const;

interface PendingJob {
  revision: number;
  resolve: (result: PackageResult) => void;
  reject: (error: Error) => void;
}

/** The part of Worker the client uses. */
type WorkerLike = Pick<Worker, 'postMessage' | 'terminate' | 'addEventListener' | 'removeEventListener'>;

export class PersistenceClient {
  private readonly createWorker: (() => Worker) | null;
  private readonly packageHere: (raw: Uint8Array, compressed: boolean) => Uint8Array;
  private worker: WorkerLike | null = null;
  /** Set once the worker could not be made or crashed: every later job runs on this thread. */
  private workerGone = false;
  private disposed = false;
  private nextJobId = 1;
  private readonly pending = new Map<number, PendingJob>();

  constructor(options: PersistenceClientOptions) {
    this.createWorker = options.createWorker ?? null;
    this.packageHere = options.packageHere;
  }

  /** Whether jobs go to a worker: one is running, or will be made for the next job. */
  get usingWorker(): boolean {
    return !this.disposed && !this.workerGone && this.createWorker !== null;
  }

  /** Jobs handed to the worker and not answered yet. */
  get queueLength(): number {
    return this.pending.size;
  }

  /**
   * Packages a raw payload into a document file. With a worker, raw's buffer is transferred (raw is unusable
   * afterwards) unless raw views only part of it, in which case its bytes are copied.
   */
  package(raw: Uint8Array, compressed: boolean, revision: number): Promise<PackageResult> {
    if (this.disposed) return Promise.reject(new Error(PersistenceClientError.disposed));
    const worker = this.ensureWorker();
    if (!worker) return this.packageOnThisThread(raw, compressed, revision);

    const jobId = this.nextJobId++;
    const rawBytes = transferableBuffer(raw);
    const job: PackageJob = { jobId, type: 'package', rawBytes, compressed, revision };
    return new Promise<PackageResult>((resolve, reject) => {
      this.pending.set(jobId, { revision, resolve, reject });
      try {
        worker.postMessage(job, [rawBytes]);
      } catch (error) {
        this.pending.delete(jobId);
        reject(asError(error, PersistenceClientError.failed));
      }
    });
  }

  /** Rejects the pending jobs of revisions older than revision; their replies are ignored when they come. */
  cancelStale(revision: number): void {
    for (const [jobId, job] of this.pending) {
      if (job.revision < revision) {
        this.pending.delete(jobId);
        job.reject(new Error(PersistenceClientError.stale));
      }
    }
  }

  /** Rejects every pending job and ends the worker. Later jobs are refused. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.stopWorker();
    this.rejectAll(PersistenceClientError.disposed);
  }

  private ensureWorker(): WorkerLike | null {
    if (this.worker || this.workerGone || !this.createWorker) return this.worker;
    let worker: WorkerLike;
    try {
      worker = this.createWorker();
    } catch {
      this.workerGone = true;
      return null;
    }
    worker.addEventListener('message', this.onMessage);
    worker.addEventListener('error', this.onError);
    worker.addEventListener('messageerror', this.onError);
    this.worker = worker;
    return worker;
  }

  private readonly onMessage = (event: MessageEvent): void => {
    const reply = event.data as Partial<PersistenceReply> | null;
    if (typeof reply !== 'object' || reply === null || typeof reply.jobId !== 'number') return;
    const job = this.pending.get(reply.jobId);
    if (!job) return;
    this.pending.delete(reply.jobId);
    const durationMs = typeof reply.durationMs === 'number' ? reply.durationMs : 0;
    if (reply.ok === true && reply.bytes instanceof ArrayBuffer) {
      job.resolve({ bytes: new Uint8Array(reply.bytes), revision: job.revision, durationMs });
      return;
    }
    const text = reply.ok === false && typeof reply.error === 'string' ? reply.error : '';
    job.reject(new Error(text || PersistenceClientError.failed));
  };

  /** The worker failed as a whole (script error, a message it could not read): it is not used again. */
  private readonly onError = (event: Event): void => {
    const message = (event as Partial<ErrorEvent>).message;
    this.workerGone = true;
    this.stopWorker();
    this.rejectAll(typeof message === 'string' && message ? message : PersistenceClientError.crashed);
  };

  private stopWorker(): void {
    const worker = this.worker;
    this.worker = null;
    if (!worker) return;
    worker.removeEventListener('message', this.onMessage);
    worker.removeEventListener('error', this.onError);
    worker.removeEventListener('messageerror', this.onError);
    worker.terminate();
  }

  private rejectAll(message: string): void {
    const jobs = [...this.pending.values()];
    this.pending.clear();
    for (const job of jobs) job.reject(new Error(message));
  }

  private packageOnThisThread(
    raw: Uint8Array,
    compressed: boolean,
    revision: number,
  ): Promise<PackageResult> {
    const started = performance.now();
    try {
      const bytes = this.packageHere(raw, compressed);
      return Promise.resolve({ bytes, revision, durationMs: performance.now() - started });
    } catch (error) {
      return Promise.reject(asError(error, PersistenceClientError.failed));
    }
  }
}

function asError(error: unknown, fallback: string): Error {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return new Error(text || fallback);
}
