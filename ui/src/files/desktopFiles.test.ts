import { afterEach, describe, expect, test, vi } from 'vitest';
import { benchmarkBridge, disposeBenchmarkBridges } from '../test/benchmarkBridge';
import { fakeEngine } from '../test/fakeEngine';

// The desktop window: the host's native dialogs and its document file commands.
const host = vi.hoisted(() => {
  const answers: Record<string, unknown> = {};
  const calls: [string, unknown][] = [];
  return { answers, calls };
});
vi.mock('../bridge/host', () => ({
  isDesktop: () => true,
  invokeHost: (command: string, args: unknown) => {
    host.calls.push([command, args]);
    const answer = host.answers[command];
    return Promise.resolve(typeof answer === 'function' ? (answer as (a: unknown) => unknown)(args) : answer);
  },
}));

afterEach(() => {
  host.answers = {};
  host.calls = [];
  disposeBenchmarkBridges();
});

async function desktopEditor() {
  const fake = fakeEngine({
    get_document_name: () => 'Poster',
    extract_raw_snapshot: () => new Uint8Array([1, 2, 3]),
  });
  fake.metrics.document_revision = 4n;
  return benchmarkBridge(fake);
}

const commands = () => host.calls.map(([command]) => command);

describe('saving and opening in the desktop window', () => {
  test('Save asks with the native dialog once; the next Save writes the chosen file without asking', async () => {
    const { bridge, fake } = await desktopEditor();
    host.answers['dialog.save'] = '/home/me/Poster.tavro';
    host.answers.write_tavro_file = null;
    await bridge.saveDocument();
    await bridge.saveDocument();
    expect(commands()).toEqual(['dialog.save', 'write_tavro_file', 'write_tavro_file']);
    expect(host.calls[0][1]).toEqual({ title: 'Save As', defaultPath: 'Poster.tavro' });
    expect(host.calls[1][1]).toEqual({ path: '/home/me/Poster.tavro', bytes: [1, 2, 3] });
    expect(fake.calls.filter((c) => c.method === 'mark_saved')).toHaveLength(2);
  });

  test('a dismissed dialog writes nothing and leaves the document unsaved; a refused write too', async () => {
    const { bridge, fake } = await desktopEditor();
    host.answers['dialog.save'] = null;
    await expect(bridge.saveDocument()).rejects.toThrow('The user aborted a request.');
    host.answers['dialog.save'] = '/home/me/Poster.tavro';
    host.answers.write_tavro_file = () => Promise.reject(new Error('Disk full'));
    await expect(bridge.saveDocument()).rejects.toThrow('Disk full');
    expect(fake.count('mark_saved')).toBe(0);
  });

  test('Open reads the file the native dialog chose, and Save then writes it back', async () => {
    const { bridge, fake } = await desktopEditor();
    host.answers['dialog.open'] = '/home/me/Old.tavro';
    host.answers.read_tavro_file = [9, 8, 7];
    host.answers.write_tavro_file = null;
    expect(await bridge.openDocument()).toBe(true);
    expect(fake.calls.find((c) => c.method === 'open_tavro')?.args[0]).toEqual(new Uint8Array([9, 8, 7]));
    await bridge.saveDocument();
    expect(commands()).toEqual(['dialog.open', 'read_tavro_file', 'write_tavro_file']);
    expect(host.calls[2][1]).toMatchObject({ path: '/home/me/Old.tavro' });
  });

  test('a dismissed open dialog opens nothing', async () => {
    const { bridge, fake } = await desktopEditor();
    host.answers['dialog.open'] = null;
    expect(await bridge.openDocument()).toBe(false);
    expect(fake.count('open_tavro')).toBe(0);
  });
});
