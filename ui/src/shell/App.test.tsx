import 'fake-indexeddb/auto';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LOCAL_RECOVERY_KEY, openRecoveryStore } from '../persistence/recoveryStore';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { fakeEngine, type FakeEngine } from '../test/fakeEngine';
import { App } from './App';

// The editor runs on a stand-in engine; the persistence worker is not started.
const engines = vi.hoisted(() => ({ current: null as FakeEngine | null }));
vi.mock('../engine/engineModule', async () => {
  const { fakeModule } = await import('../test/fakeEngine');
  return {
    loadEngineModule: () => Promise.resolve(fakeModule(() => Promise.resolve(engines.current!.engine))),
  };
});
vi.mock('../engine/persistenceWorker', () => ({
  createPersistenceWorker: () => {
    throw new Error('no worker in unit tests');
  },
}));
// Nor are the bundled fonts fetched: the stand-in engine has no use for them.
vi.mock('../fonts/fontLoader', async (original) => ({
  ...(await original<typeof import('../fonts/fontLoader')>()),
  fetchBundledFonts: () => [],
}));

let fake: FakeBridge | undefined;
let engine: FakeEngine;
beforeEach(() => {
  engine = fakeEngine();
  engines.current = engine;
  window.innerWidth = 1440;
});
afterEach(async () => {
  cleanup();
  fake?.remove();
  fake = undefined;
  await openRecoveryStore().clear(LOCAL_RECOVERY_KEY);
});

function Where() {
  return <output data-testid="path">{useLocation().pathname}</output>;
}

function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <App />
      <Where />
    </MemoryRouter>,
  );
}

async function ready() {
  await waitFor(() => expect(screen.getByTestId('editor').dataset.ready).toBe('true'));
}

// Lets pending promise callbacks (lazy imports, subscriptions) run.
async function settle() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

describe('routes', () => {
  it.each([
    ['/', '/'],
    ['/new', '/new'],
    ['/files/abc', '/'],
    ['/file/123', '/'],
    ['/no/such/route', '/'],
  ])('%s shows the local editor at %s', async (path, shown) => {
    renderAt(path);
    expect(screen.getByTestId('path').textContent).toBe(shown);
    await ready();
    expect(screen.getByTestId('canvas').tagName).toBe('CANVAS');
  });
});

describe('editor screen', () => {
  it('shows the editor in a browser without desktop parts', async () => {
    renderAt('/');
    await ready();
    expect(screen.getByTestId('editor').dataset.desktop).toBe('false');
    expect(screen.queryByTestId('graphics-error')).toBeNull();
    expect(screen.getByTestId('status-chip').textContent).toContain('Untitled');
  });

  it('shows why the engine could not start in the error bar', async () => {
    engines.current = null;
    renderAt('/');
    const bar = await screen.findByTestId('graphics-error');
    expect(bar.textContent).toMatch(/^Graphics Error: /);
    expect(screen.getByTestId('editor').dataset.ready).toBe('false');
  });

  it('hides the workspace in a narrow window and says why', () => {
    window.innerWidth = 900;
    renderAt('/');
    const hint = screen.getByTestId('small-window-hint');
    expect(hint.querySelector('h1')?.textContent).toBe('A little more room to create');
    expect(hint.textContent).toContain('Widen your window to at least 1024 px');
    expect(hint.textContent).toContain('Your local document stays in this browser.');
    expect(screen.getByTestId('canvas').closest('main')?.hidden).toBe(true);
    act(() => {
      window.innerWidth = 1300;
      window.dispatchEvent(new Event('resize'));
    });
    expect(screen.queryByTestId('small-window-hint')).toBeNull();
  });

  it('opens with the diagnostics shown when the address asks for them', async () => {
    renderAt('/?diagnostics=1');
    await ready();
    expect(screen.getByTestId('diagnostics').textContent).toContain('Render & Engine Diagnostics');
  });

  it('runs the canvas shortcuts: tool letters, undo, and nothing while typing in a field', async () => {
    renderAt('/');
    await ready();
    // The shortcut listener comes with an effect of the ready editor.
    await settle();
    fireEvent.keyDown(window, { key: 'r' });
    expect(engine.calls.filter((c) => c.method === 'set_tool').at(-1)?.args).toEqual([3]);
    expect(screen.getByTestId('canvas').className).toContain('tool-3');
    fireEvent.keyDown(window, { key: 'z', ctrlKey: true });
    expect(engine.count('undo')).toBe(1);
    const field = document.createElement('input');
    document.body.append(field);
    fireEvent.keyDown(field, { key: 'o' });
    expect(engine.calls.filter((c) => c.method === 'set_tool').at(-1)?.args).toEqual([3]);
    field.remove();
  });
});

describe('recovery dialog', () => {
  async function storeCopy() {
    await openRecoveryStore().write(LOCAL_RECOVERY_KEY, {
      documentId: '1',
      checkpoint: new Uint8Array([1, 2, 3]),
      journal: new Uint8Array(0),
      savedAtMs: Date.UTC(2026, 11, 16, 9, 30),
    });
  }

  it('offers the stored copy and restores it', async () => {
    await storeCopy();
    renderAt('/');
    const dialog = await screen.findByRole('dialog');
    expect(dialog.querySelector('h2')?.textContent).toBe('Recover your local document');
    const when = new Date(Date.UTC(2026, 11, 16, 9, 30)).toLocaleString();
    expect(dialog.textContent).toContain(
      `A document saved in this browser at ${when} is available. Restore it to continue editing, or discard the recovery copy to start fresh.`,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Restore' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(engine.calls.find((c) => c.method === 'recover_document')?.args).toEqual([
      new Uint8Array([1, 2, 3]),
      new Uint8Array(0),
    ]);
  });

  it('keeps the copy and says why when restoring fails', async () => {
    await storeCopy();
    engine.answer('recover_document', () => {
      throw new Error('the recovery copy is damaged');
    });
    renderAt('/');
    fireEvent.click(await screen.findByRole('button', { name: 'Restore' }));
    const alert = await screen.findByText(/^The recovery copy was kept\./);
    expect(alert.textContent).toBe('The recovery copy was kept. the recovery copy is damaged');
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(await openRecoveryStore().read(LOCAL_RECOVERY_KEY)).not.toBeNull();
  });

  it('discards the copy', async () => {
    await storeCopy();
    renderAt('/');
    fireEvent.click(await screen.findByRole('button', { name: 'Discard' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await openRecoveryStore().read(LOCAL_RECOVERY_KEY)).toBeNull();
    expect(engine.count('recover_document')).toBe(0);
  });
});

describe('desktop host events', () => {
  async function desktopEditor(answer?: Parameters<typeof installFakeBridge>[0]) {
    fake = installFakeBridge(answer);
    renderAt('/');
    await ready();
    await waitFor(() => expect(screen.getByTestId('editor').dataset.listening).toBe('true'));
    await waitFor(() => expect(screen.getByTestId('editor').dataset.openListening).toBe('true'));
  }

  it('runs an enabled menu command and ignores disabled and unknown ones', async () => {
    await desktopEditor();
    act(() => fake!.emit('tavro://menu-action', 'edit.selectAll'));
    expect(engine.count('select_all')).toBe(1);
    // Nothing to undo: the command is disabled.
    act(() => fake!.emit('tavro://menu-action', 'edit.undo'));
    act(() => fake!.emit('tavro://menu-action', 'file.no-such-command'));
    expect(engine.count('undo')).toBe(0);
    act(() => fake!.emit('tavro://menu-action', 'view.zoomIn'));
    expect(engine.calls.find((c) => c.method === 'zoom_at')?.args[0]).toBe(1.25);
  });

  it('does not listen to the menu before the editor is ready', () => {
    engines.current = null;
    fake = installFakeBridge();
    renderAt('/');
    expect(fake.listenerCount('tavro://menu-action')).toBe(0);
  });

  it('opens a file the host hands over and names the document after it', async () => {
    await desktopEditor((command, args) => (command === 'read_tavro_file' && args.path ? [84, 86] : null));
    act(() => fake!.emit('tavro://open-file', '/home/ana/Work/Design.TAVRO'));
    await waitFor(() => expect(engine.count('open_tavro')).toBe(1));
    expect(engine.calls.find((c) => c.method === 'open_tavro')?.args).toEqual([new Uint8Array([84, 86])]);
    expect(engine.calls.find((c) => c.method === 'rename_document')?.args).toEqual(['Design']);
  });

  it.each([
    ['the host refuses', () => Promise.reject(new Error('Path not approved')), 'Path not approved'],
    ['the host fails silently', () => Promise.reject(new Error('')), 'Could not open .tavro file.'],
  ])('shows a notice when %s', async (_case, answer, message) => {
    await desktopEditor(answer);
    act(() => fake!.emit('tavro://open-file', '/tmp/Broken.tavro'));
    expect((await screen.findByTestId('notice')).textContent).toBe(`${message}Dismiss`);
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByTestId('notice')).toBeNull();
    expect(engine.count('open_tavro')).toBe(0);
  });

  it('drops a subscription that completes after the screen has gone', async () => {
    fake = installFakeBridge();
    fake.holdListens();
    const view = renderAt('/');
    await ready();
    view.unmount();
    fake.releaseListens();
    await settle();
    expect(fake.listenerCount('tavro://menu-action')).toBe(0);
    expect(fake.listenerCount('tavro://open-file')).toBe(0);
  });
});
