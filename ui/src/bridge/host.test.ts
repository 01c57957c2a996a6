import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { invokeHost, isDesktop, listenHost } from './host';

let fake: FakeBridge | undefined;
afterEach(() => {
  fake?.remove();
  fake = undefined;
});

describe('desktop detection', () => {
  it('follows the presence of the bridge at each call', () => {
    expect(isDesktop()).toBe(false);
    fake = installFakeBridge();
    expect(isDesktop()).toBe(true);
    fake.remove();
    expect(isDesktop()).toBe(false);
  });
});

describe('invokeHost', () => {
  it('passes the command and its named arguments and answers the result', async () => {
    fake = installFakeBridge((command) => (command === 'take_pending_deep_link' ? 'tavro://x' : null));
    await expect(invokeHost('take_pending_deep_link')).resolves.toBe('tavro://x');
    await invokeHost('read_tavro_file', { path: '/a/B.tavro' });
    expect(fake.calls).toEqual([
      { command: 'take_pending_deep_link', args: {} },
      { command: 'read_tavro_file', args: { path: '/a/B.tavro' } },
    ]);
  });

  it("rejects with the host's error text", async () => {
    fake = installFakeBridge(() => {
      throw new Error('File access was not authorized by the user');
    });
    await expect(invokeHost('read_tavro_file', { path: '/x.tavro' })).rejects.toThrow(
      'File access was not authorized by the user',
    );
  });

  it('rejects outside the desktop host', async () => {
    await expect(invokeHost('read_tavro_file', { path: '/x.tavro' })).rejects.toThrow(/not available/);
  });
});

describe('listenHost', () => {
  it('hands the payload alone to the handler until unsubscribed', async () => {
    fake = installFakeBridge();
    const handler = vi.fn();
    const stop = await listenHost('tavro://menu-action', handler);
    fake.emit('tavro://menu-action', 'view.grid');
    fake.emit('tavro://open-file', '/a.tavro');
    expect(handler.mock.calls).toEqual([['view.grid']]);
    stop();
    await Promise.resolve();
    fake.emit('tavro://menu-action', 'view.grid');
    expect(handler).toHaveBeenCalledTimes(1);
    expect(fake.listenerCount('tavro://menu-action')).toBe(0);
  });
});
