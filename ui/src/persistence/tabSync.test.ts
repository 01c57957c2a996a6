import { afterEach, describe, expect, it, vi } from 'vitest';
import { DOC_SYNC_CHANNEL, TabSync, newTabId, withWriteLock, type DocSyncChannel } from './tabSync';

/** Channels that pass each message to every other member, at once, as a broadcast channel would later. */
function channelHub() {
  const members = new Set<DocSyncChannel>();
  const open = (): DocSyncChannel => {
    const channel: DocSyncChannel = {
      onmessage: null,
      postMessage(message) {
        for (const other of members) {
          if (other !== channel)
            other.onmessage?.(new MessageEvent('message', { data: structuredClone(message) }));
        }
      },
      close() {
        members.delete(channel);
      },
    };
    members.add(channel);
    return channel;
  };
  return { open, members };
}

const tabs: TabSync[] = [];
function tab(options: ConstructorParameters<typeof TabSync>[0]): TabSync {
  const sync = new TabSync(options);
  tabs.push(sync);
  return sync;
}
afterEach(() => {
  for (const sync of tabs.splice(0)) sync.dispose();
});

describe('TabSync', () => {
  it('raises the conflict flag when another tab claims or saves the same document', () => {
    const hub = channelHub();
    const a = tab({ tabId: 'a', channel: hub.open() });
    const b = tab({ tabId: 'b', channel: hub.open() });
    const changes = { a: 0, b: 0 };
    a.subscribe(() => changes.a++);
    b.subscribe(() => changes.b++);

    a.claim('doc');
    // b had taken no document when a's claim arrived.
    b.claim('doc');
    expect([a.conflict, b.conflict]).toEqual([true, false]);

    a.claim('doc');
    expect([a.conflict, b.conflict]).toEqual([false, true]);
    b.claim('doc');
    a.postSaved('doc', 4);
    expect([a.conflict, b.conflict]).toEqual([true, true]);
    expect(changes).toEqual({ a: 3, b: 3 });
  });

  it.each([
    ['its own tab id', { type: 'claim', tabId: 'a', docId: 'doc' }],
    ['another document', { type: 'saved', tabId: 'b', docId: 'other', revision: 2 }],
    ['an unknown type', { type: 'open', tabId: 'b', docId: 'doc' }],
    ['no tab id', { type: 'claim', docId: 'doc' }],
    ['a document id that is not text', { type: 'claim', tabId: 'b', docId: 7 }],
    ['a saved notice without revision', { type: 'saved', tabId: 'b', docId: 'doc' }],
    ['a revision that is not a number', { type: 'saved', tabId: 'b', docId: 'doc', revision: '2' }],
    ['text', 'claim'],
    ['null', null],
  ])('ignores a message with %s', (_case, data) => {
    const channel = channelHub().open();
    const a = tab({ tabId: 'a', channel });
    a.claim('doc');
    channel.onmessage?.(new MessageEvent('message', { data }));
    expect(a.conflict).toBe(false);
  });

  it('ignores notices before it has claimed a document, and about documents it claimed earlier', () => {
    const hub = channelHub();
    const a = tab({ tabId: 'a', channel: hub.open() });
    const b = tab({ tabId: 'b', channel: hub.open() });
    b.claim('first');
    expect(a.conflict).toBe(false);
    a.claim('first');
    a.claim('second');
    b.postSaved('first', 1);
    expect(a.conflict).toBe(false);
  });

  it('stops notifying an unsubscribed listener', () => {
    const hub = channelHub();
    const a = tab({ tabId: 'a', channel: hub.open() });
    const b = tab({ tabId: 'b', channel: hub.open() });
    const listener = vi.fn();
    const unsubscribe = a.subscribe(listener);
    a.claim('doc');
    unsubscribe();
    b.claim('doc');
    expect(a.conflict).toBe(true);
    expect(listener).not.toHaveBeenCalled();
  });

  it('closes its channel on dispose and posts nothing afterwards', () => {
    const hub = channelHub();
    const a = tab({ tabId: 'a', channel: hub.open() });
    const b = tab({ tabId: 'b', channel: hub.open() });
    b.claim('doc');
    a.dispose();
    expect(hub.members.size).toBe(1);
    a.claim('doc');
    a.postSaved('doc', 1);
    expect(b.conflict).toBe(false);
  });

  it('works without a channel', () => {
    const a = tab({ tabId: 'a', channel: null });
    a.claim('doc');
    a.postSaved('doc', 1);
    expect(a.conflict).toBe(false);
    vi.stubGlobal('BroadcastChannel', undefined);
    const b = tab({});
    b.claim('doc');
    expect(b.conflict).toBe(false);
    vi.unstubAllGlobals();
  });

  it('keeps going when its channel fails to post', () => {
    const channel: DocSyncChannel = {
      onmessage: null,
      postMessage: () => {
        throw new DOMException('closed', 'InvalidStateError');
      },
      close: () => {},
    };
    const a = tab({ tabId: 'a', channel });
    expect(() => a.postSaved('doc', 1)).not.toThrow();
  });

  it('talks over the browser’s broadcast channel by default', async () => {
    const observer = new BroadcastChannel(DOC_SYNC_CHANNEL);
    const heard = new Promise<unknown>((resolve) => {
      observer.onmessage = (event) => resolve(event.data);
    });
    const a = tab({ tabId: 'a' });
    const b = tab({ tabId: 'b' });
    const conflict = new Promise<void>((resolve) => a.subscribe(resolve));
    a.claim('doc');
    await expect(heard).resolves.toEqual({ type: 'claim', tabId: 'a', docId: 'doc' });
    b.postSaved('doc', 9);
    await conflict;
    expect(a.conflict).toBe(true);
    observer.close();
  });
});

describe('newTabId', () => {
  it('is a UUID, or random base-36 text without randomUUID', () => {
    expect(newTabId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    vi.stubGlobal('crypto', { getRandomValues: crypto.getRandomValues.bind(crypto) });
    const fallback = newTabId();
    vi.unstubAllGlobals();
    expect(fallback).toMatch(/^tab-[0-9a-z]{6,}$/);
    expect(fallback).not.toBe(newTabId());
  });
});

describe('withWriteLock', () => {
  function fakeLocks(grant = true) {
    const requests: { name: string; options: LockOptions }[] = [];
    const locks = {
      request(name: string, options: LockOptions, callback: (lock: Lock | null) => unknown) {
        requests.push({ name, options });
        if (!grant) return Promise.reject(new DOMException('aborted', 'AbortError'));
        return Promise.resolve().then(() => callback({ name, mode: 'exclusive' }));
      },
    } as unknown as LockManager;
    return { locks, requests };
  }

  it('runs the write inside the document’s exclusive lock and answers its result', async () => {
    const { locks, requests } = fakeLocks();
    await expect(withWriteLock('doc-1', () => Promise.resolve(42), locks)).resolves.toBe(42);
    expect(requests).toEqual([{ name: 'tavro-write-doc-1', options: { mode: 'exclusive' } }]);
    await expect(withWriteLock('doc-1', () => Promise.reject(new Error('disk')), locks)).rejects.toThrow(
      'disk',
    );
  });

  it('does not run the write when the lock is refused', async () => {
    const { locks } = fakeLocks(false);
    const write = vi.fn(() => Promise.resolve());
    await expect(withWriteLock('doc-1', write, locks)).rejects.toThrow('aborted');
    expect(write).not.toHaveBeenCalled();
  });

  it('runs unlocked without web locks', async () => {
    await expect(withWriteLock('doc-1', () => Promise.resolve('done'), null)).resolves.toBe('done');
    vi.stubGlobal('navigator', {});
    const result = withWriteLock('doc-1', () => Promise.resolve('done'));
    vi.unstubAllGlobals();
    await expect(result).resolves.toBe('done');
    // A write that throws before its first await still rejects.
    await expect(
      withWriteLock(
        'doc-1',
        () => {
          throw new Error('sync');
        },
        null,
      ),
    ).rejects.toThrow('sync');
  });
});
