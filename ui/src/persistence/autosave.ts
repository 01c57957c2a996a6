// Autosave: keeps a recovery copy of the open document in the recovery store
// shortly after every change, and offers it back on the next start.
//
// What is stored. A recovery record holds a checkpoint (a document file the
// persistence worker packages from the engine's raw payload) and the
// engine's journal records written after it. A round after one edit
// appends only that edit's records (a journal chunk, a few hundred bytes),
// so its cost on the UI thread follows the edit, not the document. A round
// writes a fresh checkpoint instead, which also drops the chunks, when:
//   - there is no checkpoint of this document in this session yet (a new,
//     opened or recovered document, or the last write failed);
//   - the drained records do not continue the stored ones revision after
//     revision (the engine leaves a revision without a record for changes
//     it cannot replay, such as renaming the document);
//   - the chunks since the checkpoint pass `journalLimitBytes` (4 MiB);
//   - the editor has been idle for `compactAfterIdleMs` (10 s) with chunks
//     stored: restoring then opens one file rather than replaying a long
//     journal;
//   - the document is a cloud file (its records are cleared by write id
//     once the file is saved, so each holds a whole copy).
// Restoring replays the checkpoint and its chunks (recover_document).
import type { PackageResult } from '../engine/persistenceClient';
import { continuesJournal, readJournalHeads } from './journal';
import {
  LOCAL_RECOVERY_KEY,
  RecoveryFailure,
  type RecoveryRecord,
  type RecoveryStore,
} from './recoveryStore';
import { withWriteLock, type TabSync } from './tabSync';

export type AutosaveStatus = 'idle' | 'pending' | 'saving' | 'saved' | 'error';

/** The engine calls autosave makes. */
export interface AutosaveEngine {
  get_metrics(): {
    document_revision: bigint;
    saved_revision: bigint;
    autosaved_revision: bigint;
    free(): void;
  };
  get_document_id(): string;
  is_dragging(): boolean;
  extract_raw_snapshot(): Uint8Array;
  drain_journal_bytes(): Uint8Array;
  mark_autosaved(revision: bigint): void;
  mark_saved(revision: bigint): void;
  recover_document(checkpoint: Uint8Array, journal: Uint8Array): void;
  save_tavro(compress: boolean): Uint8Array;
}

/** Packaging of raw payloads into document files (the persistence worker's client). */
export interface Packager {
  package(raw: Uint8Array, compressed: boolean, revision: number): Promise<PackageResult>;
}

/** Where a cloud file's recovery copies go. */
export interface CloudRecoveryTarget {
  /** The record key of this editor screen ("cloud:" user ":" file ":" instance). */
  key: string;
}

/** What the start-up check found. */
export interface RecoveryOffer {
  documentId: string;
  checkpointBytes: number;
  journalBytes: number;
  savedAtMs: number;
}

export interface AutosaveOptions {
  /** The engine, or null while none is ready (or after disposal). */
  engine: () => AutosaveEngine | null;
  store: RecoveryStore;
  packager: Packager;
  tabs?: TabSync | null;
  /** Web locks for the write lock; undefined: the browser's, null: none. */
  locks?: LockManager | null;
  /** The cloud file being edited, or null for a local document. */
  cloud?: () => CloudRecoveryTarget | null;
  readOnly?: () => boolean;
  localAutosaveEnabled?: () => boolean;
  /** Called with the file handle to forget after a restore. */
  onRestored?: () => void;
  delayMs?: number;
  journalLimitBytes?: number;
  compactAfterIdleMs?: number;
  /** Wall clock (milliseconds since 1970) and a monotonic clock. */
  now?: () => number;
  monotonic?: () => number;
}

export const AutosaveMessage = {
  readFailed:
    'Local recovery could not be read. Your existing copy has not been replaced. Reload to retry, or use File → Save to export your work.',
  notReady: 'The editor is not ready. Please try again.',
  notFound: 'The recovery copy could not be found. It has not been replaced.',
  cloudCloseFailed: 'Could not finish cloud recovery on editor close.',
  cloudCaptureFailed: 'Could not capture cloud recovery on editor close.',
} as const;

/** The checkpoint this session wrote last, and how far its chunks reach. */
interface Chain {
  key: string;
  documentId: string;
  checkpointId: string;
  nextIndex: number;
  revision: bigint;
  bytes: number;
}

/** Thrown inside a round when the document changed under it: the round starts over. */
class Superseded extends Error {}

function readRevisions(engine: AutosaveEngine): { revision: bigint; saved: bigint; autosaved: bigint } {
  const metrics = engine.get_metrics();
  try {
    return {
      revision: metrics.document_revision,
      saved: metrics.saved_revision,
      autosaved: metrics.autosaved_revision,
    };
  } finally {
    metrics.free();
  }
}

function newCheckpointId(): string {
  return Array.from(crypto.getRandomValues(new Uint32Array(2)), (n) => n.toString(36)).join('');
}

export class AutosaveController {
  private statusValue: AutosaveStatus = 'idle';
  private readonly listeners = new Set<() => void>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private idleTimer: ReturnType<typeof setTimeout> | null = null;
  private task: Promise<void> | null = null;
  private queued = false;
  private disposed = false;
  private epochValue = 0;
  private decisionPending = false;
  private needsSnapshot = false;
  private compactRequested = false;
  private chain: Chain | null = null;
  private nextWriteId = 1;
  /** writeId of each cloud record written, with the revision it holds. */
  private readonly cloudWrites: { key: string; writeId: string; revision: bigint }[] = [];

  lastAutosaveAtMs = 0;
  lastAutosaveDurationMs = 0;
  lastWorkerDurationMs = 0;
  /** Time the last round spent on the UI thread (engine calls and starting the writes). */
  lastUiThreadMs = 0;
  /** Whether the last round appended journal records rather than writing a checkpoint. */
  lastRoundAppended = false;

  private readonly delayMs: number;
  private readonly journalLimitBytes: number;
  private readonly compactAfterIdleMs: number;
  private readonly now: () => number;
  private readonly monotonic: () => number;

  constructor(private readonly options: AutosaveOptions) {
    this.delayMs = options.delayMs ?? 300;
    this.journalLimitBytes = options.journalLimitBytes ?? 4 * 1024 * 1024;
    this.compactAfterIdleMs = options.compactAfterIdleMs ?? 10_000;
    this.now = options.now ?? (() => Date.now());
    this.monotonic = options.monotonic ?? (() => performance.now());
  }

  get status(): AutosaveStatus {
    return this.statusValue;
  }
  /** Incremented whenever the document is replaced, opened, recovered or its recovery copy discarded. */
  get epoch(): number {
    return this.epochValue;
  }
  get recoveryDecisionPending(): boolean {
    return this.decisionPending;
  }

  /** Bytes of journal records stored after this session's last checkpoint. */
  get journalBytes(): number {
    return this.chain?.bytes ?? 0;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private setStatus(status: AutosaveStatus): void {
    if (this.statusValue === status) return;
    this.statusValue = status;
    for (const listener of this.listeners) listener();
  }

  // ------------------------------------------------------------ scheduling

  private blocked(): boolean {
    return (
      this.disposed ||
      this.decisionPending ||
      this.delayMs <= 0 ||
      (this.options.readOnly?.() ?? false) ||
      !(this.options.localAutosaveEnabled?.() ?? true)
    );
  }

  /** Whether the document holds changes that no recovery copy has. */
  hasUnsavedRecoveryChanges(): boolean {
    if (this.needsSnapshot || this.compactRequested) return true;
    const engine = this.options.engine();
    if (!engine) return false;
    const { revision, autosaved } = readRevisions(engine);
    return revision > autosaved;
  }

  /** After drain_events reports DocumentChanged, and when recovery has been decided. */
  schedule(): void {
    if (this.blocked() || !this.hasUnsavedRecoveryChanges()) return;
    this.clearIdleTimer();
    this.setStatus('pending');
    if (this.task) {
      this.queued = true;
      return;
    }
    // A cloud file saves at most one delay after the first change; a local
    // document one delay after the last.
    if (this.timer !== null && this.options.cloud?.()) return;
    this.startTimer();
  }

  /** (Re)starts the timer that runs the autosave one delay from now. */
  private startTimer(): void {
    this.clearTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.run();
    }, this.delayMs);
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  /** Runs the autosave now (timer, page hide, before unload); resolves when the round ends. */
  run(): Promise<void> {
    if (this.blocked() || !this.hasUnsavedRecoveryChanges()) return Promise.resolve();
    this.clearTimer();
    if (this.task) {
      this.queued = true;
      return this.task;
    }
    const task = this.rounds().finally(() => {
      if (this.task === task) this.task = null;
    });
    this.task = task;
    return task;
  }

  private async rounds(): Promise<void> {
    do {
      this.queued = false;
      if (!this.hasUnsavedRecoveryChanges()) break;
      const engine = this.options.engine();
      if (!engine) break;
      if (engine.is_dragging()) {
        // Skipped during drags: tried again one delay later.
        this.startTimer();
        return;
      }
      try {
        await this.round(engine);
      } catch (error) {
        if (error instanceof Superseded) {
          this.queued = true;
          continue;
        }
        // The next round writes a whole copy; a failed compaction lost
        // nothing (the copy and its chunks are still stored).
        this.chain = null;
        this.compactRequested = false;
        if (!this.disposed) this.setStatus('error');
        return;
      }
    } while (this.queued && !this.disposed);
    // A round that gave way to a replaced document leaves nothing to save.
    if (this.statusValue === 'saving') this.setStatus(this.hasUnsavedRecoveryChanges() ? 'pending' : 'idle');
    this.armIdleCompaction();
  }

  private async round(engine: AutosaveEngine): Promise<void> {
    const started = this.monotonic();
    const epoch = this.epochValue;
    const documentId = engine.get_document_id();
    const { revision } = readRevisions(engine);
    this.setStatus('saving');
    const current = () =>
      !this.disposed &&
      this.epochValue === epoch &&
      this.options.engine() === engine &&
      engine.get_document_id() === documentId;

    const cloud = this.options.cloud?.() ?? null;
    const key = cloud ? cloud.key : LOCAL_RECOVERY_KEY;
    const journal = engine.drain_journal_bytes();
    const heads = readJournalHeads(journal);
    const chain = this.chain;
    const append =
      chain !== null &&
      !this.needsSnapshot &&
      !this.compactRequested &&
      cloud === null &&
      chain.key === key &&
      chain.documentId === documentId &&
      heads !== null &&
      heads.length > 0 &&
      continuesJournal(heads, documentId, chain.revision, revision) &&
      chain.bytes + journal.length <= this.journalLimitBytes;

    let uiMs: number;
    let workerMs = 0;
    if (append) {
      const savedAtMs = this.now();
      const index = chain.nextIndex;
      const write = withWriteLock(
        documentId,
        () =>
          current()
            ? this.options.store.appendJournal(key, chain.checkpointId, index, journal, savedAtMs)
            : Promise.resolve(false),
        this.options.locks,
      );
      uiMs = this.monotonic() - started;
      const appended = await write;
      if (!current()) throw new Superseded();
      if (!appended) {
        // The record was replaced meanwhile (another tab's write): a
        // checkpoint next time, at once.
        this.chain = null;
        throw new Superseded();
      }
      chain.nextIndex = index + 1;
      chain.revision = revision;
      chain.bytes += journal.length;
      this.lastRoundAppended = true;
    } else {
      const raw = engine.extract_raw_snapshot();
      const packaging = this.options.packager.package(raw, true, Number(revision));
      uiMs = this.monotonic() - started;
      const packaged = await packaging;
      workerMs = packaged.durationMs;
      if (!current()) throw new Superseded();
      const checkpointId = newCheckpointId();
      const record: RecoveryRecord = {
        documentId,
        checkpoint: packaged.bytes,
        journal: new Uint8Array(0),
        savedAtMs: this.now(),
        checkpointId,
      };
      if (cloud) record.writeId = String(this.nextWriteId++);
      const written = await withWriteLock(
        documentId,
        async () => {
          if (!current()) return false;
          await this.options.store.write(key, record);
          return true;
        },
        this.options.locks,
      );
      if (!written) throw new Superseded();
      if (record.writeId) this.cloudWrites.push({ key, writeId: record.writeId, revision });
      this.chain = { key, documentId, checkpointId, nextIndex: 1, revision, bytes: 0 };
      this.lastRoundAppended = false;
    }
    if (!current()) throw new Superseded();
    // A copy of the whole document now stands in the store.
    if (!this.lastRoundAppended) this.needsSnapshot = this.compactRequested = false;
    engine.mark_autosaved(revision);
    this.options.tabs?.postSaved(documentId, Number(revision));
    this.lastAutosaveAtMs = this.now();
    this.lastAutosaveDurationMs = this.monotonic() - started;
    this.lastWorkerDurationMs = workerMs;
    this.lastUiThreadMs = uiMs;
    const more = this.hasUnsavedRecoveryChanges();
    this.setStatus(more ? 'pending' : 'saved');
    if (more) this.queued = true;
  }

  private armIdleCompaction(): void {
    this.clearIdleTimer();
    if (this.disposed || !this.chain || this.chain.nextIndex === 1) return;
    this.idleTimer = setTimeout(() => {
      this.idleTimer = null;
      if (!this.chain || this.chain.nextIndex === 1 || this.task || this.timer !== null) return;
      this.compactRequested = true;
      void this.run();
    }, this.compactAfterIdleMs);
  }

  private clearIdleTimer(): void {
    if (this.idleTimer !== null) clearTimeout(this.idleTimer);
    this.idleTimer = null;
  }

  // ------------------------------------------------------------ document lifetime

  private replaced(): void {
    this.epochValue += 1;
    this.chain = null;
    this.compactRequested = false;
    this.clearIdleTimer();
    this.clearTimer();
  }

  /**
   * File bytes handed over by the host or the cloud were loaded, or the document was reset to a blank one: the
   * current revision counts as saved and autosaved.
   */
  documentLoaded(): void {
    this.replaced();
    this.needsSnapshot = false;
    const engine = this.options.engine();
    if (engine) {
      const { revision } = readRevisions(engine);
      engine.drain_journal_bytes();
      engine.mark_saved(revision);
      engine.mark_autosaved(revision);
    }
    this.setStatus('saved');
  }

  /** A file opened through the file picker, or a new document from the menu: the next round writes a copy. */
  documentPicked(): void {
    this.replaced();
    this.needsSnapshot = true;
    this.schedule();
  }

  // ------------------------------------------------------------ recovery

  /**
   * The start-up check of a local document: holds autosave back and reports the stored copy, if any. Throws
   * AutosaveMessage.readFailed when the store cannot be read (autosave stays held back).
   */
  async checkForRecovery(): Promise<RecoveryOffer | null> {
    this.decisionPending = true;
    let record: RecoveryRecord | null;
    try {
      record = await this.options.store.read(LOCAL_RECOVERY_KEY);
    } catch (error) {
      // Without IndexedDB there is no copy to offer; autosave then ends in
      // `error` at its first write, and editing goes on.
      if (!(error instanceof Error && error.message === RecoveryFailure.unavailable))
        throw new Error(AutosaveMessage.readFailed, { cause: error });
      record = null;
    }
    if (!record || record.checkpoint.length === 0) {
      this.decisionPending = false;
      this.schedule();
      return null;
    }
    return {
      documentId: record.documentId,
      checkpointBytes: record.checkpoint.length,
      journalBytes: record.journal.length,
      savedAtMs: record.savedAtMs,
    };
  }

  /** Replaces the document with the stored copy. Throws one of the AutosaveMessage texts, or the engine's. */
  async restore(): Promise<void> {
    const engine = this.options.engine();
    if (!engine) throw new Error(AutosaveMessage.notReady);
    let record: RecoveryRecord | null;
    try {
      record = await this.options.store.read(LOCAL_RECOVERY_KEY);
    } catch {
      record = null;
    }
    if (!record) throw new Error(AutosaveMessage.notFound);
    if (this.options.engine() !== engine) throw new Error(AutosaveMessage.notReady);
    engine.recover_document(record.checkpoint, record.journal);
    this.replaced();
    this.needsSnapshot = false;
    this.options.onRestored?.();
    this.options.tabs?.claim(engine.get_document_id());
    this.decisionPending = false;
    this.setStatus('saved');
    this.lastAutosaveAtMs = record.savedAtMs;
  }

  /** Drops the stored copy and lets autosave go on with the open document. */
  async discard(): Promise<void> {
    try {
      await this.options.store.clear(LOCAL_RECOVERY_KEY);
    } finally {
      this.replaced();
      this.setStatus('idle');
      this.decisionPending = false;
      this.schedule();
    }
  }

  /** Before the page unloads: runs the autosave and says whether the browser should ask before leaving. */
  beforeUnload(): boolean {
    if (this.disposed || this.decisionPending || (this.options.readOnly?.() ?? false)) return false;
    let unsaved = this.hasUnsavedRecoveryChanges();
    if (!unsaved && this.options.cloud?.()) {
      const engine = this.options.engine();
      if (engine) {
        const { revision, saved } = readRevisions(engine);
        unsaved = revision > saved;
      }
    }
    if (!unsaved) return false;
    void this.run();
    return true;
  }

  // ------------------------------------------------------------ cloud files

  /**
   * The editor closes on a cloud file: with unsaved recovery changes, a compressed copy of the document is
   * written after the running round. Failures are only logged.
   */
  async closeCloud(): Promise<void> {
    const cloud = this.options.cloud?.();
    const engine = this.options.engine();
    if (!cloud || !engine || !this.hasUnsavedRecoveryChanges()) return;
    let record: RecoveryRecord;
    let revision: bigint;
    try {
      revision = readRevisions(engine).revision;
      record = {
        documentId: engine.get_document_id(),
        checkpoint: engine.save_tavro(true),
        journal: new Uint8Array(0),
        savedAtMs: this.now(),
        writeId: String(this.nextWriteId++),
      };
    } catch (error) {
      console.error(AutosaveMessage.cloudCaptureFailed, error);
      return;
    }
    try {
      await this.task?.catch(() => undefined);
      await this.options.store.write(cloud.key, record);
      this.cloudWrites.push({ key: cloud.key, writeId: record.writeId!, revision });
    } catch (error) {
      console.error(AutosaveMessage.cloudCloseFailed, error);
    }
  }

  /** The cloud file was saved up to `revision`: the copies written up to it are cleared. */
  async cloudSaved(revision: bigint): Promise<void> {
    const done = this.cloudWrites.filter((w) => w.revision <= revision);
    for (const write of done) {
      await this.options.store.clear(write.key, write.writeId);
      this.cloudWrites.splice(this.cloudWrites.indexOf(write), 1);
    }
  }

  dispose(): void {
    this.disposed = true;
    this.clearIdleTimer();
    this.clearTimer();
  }
}
