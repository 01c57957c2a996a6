import { afterEach, describe, expect, expectTypeOf, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { invokeHost, isDesktop, listenHost } from './host';
import type { NoArgs } from './hostCommands';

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
    fake = installFakeBridge((command) => (command === 'app.version' ? '0.1.1' : null));
    await expect(invokeHost('app.version')).resolves.toBe('0.1.1');
    await invokeHost('read_tavro_file', { path: '/a/B.tavro' });
    expect(fake.calls).toEqual([
      { command: 'app.version', args: {} },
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

// Checked by the compiler (npm run typecheck), not at run time.
describe('the command map', () => {
  it('types each command by its arguments and its answer', () => {
    expectTypeOf(invokeHost<'read_tavro_file'>).parameters.toEqualTypeOf<
      [command: 'read_tavro_file', args: { path: string }]
    >();
    expectTypeOf(invokeHost<'read_tavro_file'>).returns.resolves.toEqualTypeOf<number[]>();
    expectTypeOf(invokeHost<'write_tavro_file'>).parameters.toEqualTypeOf<
      [command: 'write_tavro_file', args: { path: string; bytes: number[] }]
    >();
    // A command without arguments may be called without the object.
    expectTypeOf(invokeHost<'app.version'>).parameters.toEqualTypeOf<
      [command: 'app.version', args?: NoArgs]
    >();
    expectTypeOf(invokeHost<'app.version'>).returns.resolves.toEqualTypeOf<string>();
    // @ts-expect-error a command the host does not have
    expectTypeOf(invokeHost<'take_pending_deep_link'>).toBeFunction();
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
