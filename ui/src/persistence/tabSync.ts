// Coordination between tabs of the editor that share this browser's recovery
// store. Each tab announces on a broadcast channel the document it takes
// ("claim") and each copy it stores ("saved"); a tab that hears either from
// another tab about the document it took last raises a conflict flag, which
// the diagnostics panel shows. The flag is advice only: editing and autosave
// go on. Recovery writes themselves are serialised by a per-document web lock
// (withWriteLock).

export const DOC_SYNC_CHANNEL = 'tavro-doc-sync';
export const WRITE_LOCK_PREFIX = 'tavro-write-';

export type DocSyncMessage =
  | { type: 'claim'; tabId: string; docId: string }
  | { type: 'saved'; tabId: string; docId: string; revision: number };

/** The part of BroadcastChannel that TabSync uses. */
export interface DocSyncChannel {
  postMessage(message: unknown): void;
  close(): void;
  onmessage: ((event: MessageEvent) => void) | null;
}

export interface TabSyncOptions {
  /** Default: newTabId(). */
  tabId?: string;
  /** Default: a BroadcastChannel on DOC_SYNC_CHANNEL where the browser has one; null: none. */
  channel?: DocSyncChannel | null;
}

/** A random UUID, or "tab-" and random base-36 text where randomUUID is missing (insecure contexts). */
export function newTabId(): string {
  const cryptoApi = (globalThis as { crypto?: Partial<Crypto> }).crypto;
  if (typeof cryptoApi?.randomUUID === 'function') return cryptoApi.randomUUID();
  return `tab-${Math.random().toString(36).slice(2)}${Math.random().toString(36).slice(2)}`;
}

export class TabSync {
  readonly tabId: string;
  private channel: DocSyncChannel | null;
  private claimedDocId: string | null = null;
  private conflictFlag = false;
  private readonly listeners = new Set<() => void>();

  constructor(options: TabSyncOptions = {}) {
    this.tabId = options.tabId ?? newTabId();
    this.channel = options.channel === undefined ? defaultChannel() : options.channel;
    if (this.channel) this.channel.onmessage = (event) => this.receive(event.data);
  }

  /** Set when another tab posts "claim" or "saved" for the document this tab claimed last. */
  get conflict(): boolean {
    return this.conflictFlag;
  }

  /** Takes the document: posts "claim" and clears the conflict flag. */
  claim(docId: string): void {
    this.claimedDocId = docId;
    this.post({ type: 'claim', tabId: this.tabId, docId });
    this.setConflict(false);
  }

  /** After an autosave or a file save. */
  postSaved(docId: string, revision: number): void {
    this.post({ type: 'saved', tabId: this.tabId, docId, revision });
  }

  /** Calls listener whenever the conflict flag changes; returns the unsubscribe function. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  dispose(): void {
    const channel = this.channel;
    this.channel = null;
    this.listeners.clear();
    if (channel) {
      channel.onmessage = null;
      channel.close();
    }
  }

  private post(message: DocSyncMessage): void {
    try {
      this.channel?.postMessage(message);
    } catch {
      // The notice is advice to other tabs; a closed channel must not fail a save.
    }
  }

  private receive(data: unknown): void {
    const message = parseMessage(data);
    if (!message || message.tabId === this.tabId) return;
    if (this.claimedDocId === null || message.docId !== this.claimedDocId) return;
    this.setConflict(true);
  }

  private setConflict(value: boolean): void {
    if (this.conflictFlag === value) return;
    this.conflictFlag = value;
    for (const listener of [...this.listeners]) listener();
  }
}

function defaultChannel(): DocSyncChannel | null {
  if (typeof BroadcastChannel !== 'function') return null;
  try {
    return new BroadcastChannel(DOC_SYNC_CHANNEL);
  } catch {
    return null;
  }
}

function parseMessage(data: unknown): DocSyncMessage | null {
  if (typeof data !== 'object' || data === null) return null;
  const { type, tabId, docId, revision } = data as Record<string, unknown>;
  if (typeof tabId !== 'string' || typeof docId !== 'string') return null;
  if (type === 'claim') return { type, tabId, docId };
  if (type === 'saved' && typeof revision === 'number' && Number.isFinite(revision)) {
    return { type, tabId, docId, revision };
  }
  return null;
}

/**
 * Runs fn inside the exclusive web lock "tavro-write-" + docId, so that recovery writes of several tabs to one
 * document follow one another; runs it unlocked where web locks are missing (locks null, or none in the
 * browser). A lock that cannot be taken rejects, and fn does not run.
 */
export async function withWriteLock<T>(
  docId: string,
  fn: () => Promise<T>,
  locks?: LockManager | null,
): Promise<T> {
  const manager = locks === undefined ? browserLocks() : locks;
  if (!manager) return fn();
  return manager.request(WRITE_LOCK_PREFIX + docId, { mode: 'exclusive' }, () => fn());
}

function browserLocks(): LockManager | null {
  const nav = (globalThis as { navigator?: { locks?: LockManager } }).navigator;
  return nav?.locks ?? null;
}
