// The Layers tab over a real engine bridge and the WebAssembly engine (headless), where one was built (make
// wasm): the rows, drops, renames and windows are the engine's own.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { IDBFactory } from 'fake-indexeddb';
import { useEffect, useState } from 'react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { EngineBridge } from '../../bridge/engineBridge';
import {
  EngineChange,
  type TavroEngine,
  type TavroEngineLoadOptions,
  type TavroEngineModule,
} from '../../engine/engineApi';
import { openRecoveryStore } from '../../persistence/recoveryStore';
import { ManualFrames } from '../../test/fakeEngine';
import { LayersPanel } from './LayersPanel';
import { ROW_HEIGHT, centredScrollTop } from './layerTreeModel';

const builtLoaders = import.meta.glob<{
  loadTavroEngine(options?: TavroEngineLoadOptions): Promise<TavroEngineModule>;
}>('../../../../build/wasm/tavro-engine.mjs');
const builtLoader = Object.values(builtLoaders)[0];

let api: TavroEngineModule;
beforeAll(async () => {
  if (builtLoader) api = await (await builtLoader()).loadTavroEngine();
});

const bridges: EngineBridge[] = [];
afterEach(() => {
  cleanup();
  bridges.splice(0).forEach((b) => b.dispose());
});

/** A bridge around a headless engine; `onLayers` hears the layer and selection changes. */
async function startBridge(onLayers: Set<() => void>) {
  let engine: TavroEngine | null = null;
  const module: TavroEngineModule = {
    ...api,
    TavroEngine: {
      create: async (_canvas, width, height, ratio) => {
        engine = await api.TavroEngine.create(null, width, height, ratio);
        return engine;
      },
      prototype: api.TavroEngine.prototype,
    },
  };
  const bridge = new EngineBridge();
  bridges.push(bridge);
  await bridge.init({
    canvas: document.createElement('canvas'),
    frames: new ManualFrames(),
    loadModule: () => Promise.resolve(module),
    storage: openRecoveryStore(new IDBFactory()),
    createWorker: null,
    tabs: null,
    locks: null,
    fetchFont: null,
    onEvents: (bits) => {
      if (bits & (EngineChange.LayersChanged | EngineChange.SelectionChanged)) onLayers.forEach((f) => f());
    },
  });
  return { bridge, engine: engine! };
}

/** The Layers tab as the editor mounts it: the layer version goes up on layer and selection changes. */
function Tab({ bridge, onLayers }: { bridge: EngineBridge; onLayers: Set<() => void> }) {
  const [version, setVersion] = useState(0);
  useEffect(() => {
    const bump = () => setVersion((v) => v + 1);
    onLayers.add(bump);
    return () => void onLayers.delete(bump);
  }, [onLayers]);
  return <LayersPanel bridge={bridge} layerVersion={version} readOnly={false} viewportHeight={320} />;
}

const rows = () =>
  screen
    .queryAllByRole('treeitem')
    .map((r) => `${'  '.repeat(Number(r.getAttribute('aria-level')) - 1)}${r.textContent}`);
const rowOf = (name: string) => screen.getByText(name).closest<HTMLElement>('[role="treeitem"]')!;
/** A click as a pointer makes it: press, then click. */
const press = (element: HTMLElement) => {
  fireEvent.pointerDown(element, { pointerId: 2, button: 0 });
  fireEvent.click(element);
};

describe.skipIf(!builtLoader)('the Layers tab on the WebAssembly engine', () => {
  it('lists, reorders, reparents, renames, hides, collapses and searches the engine’s layers', async () => {
    const onLayers = new Set<() => void>();
    const { bridge, engine } = await startBridge(onLayers);
    engine.create_rectangle(0, 0, 10, 10, 1, 0, 0, 1);
    engine.create_rectangle(20, 0, 10, 10, 0, 1, 0, 1);
    bridge.selectAll();
    bridge.groupSelected();
    engine.create_rectangle(40, 0, 10, 10, 0, 0, 1, 1);
    bridge.clearSelection();
    render(<Tab bridge={bridge} onLayers={onLayers} />);
    expect(rows()).toEqual(['Rectangle 3', 'Group', '  Rectangle 2', '  Rectangle 1']);

    // Rectangle 3 dropped on the middle of the group goes inside it, on top.
    fireEvent.pointerDown(rowOf('Rectangle 3'), { pointerId: 1, button: 0, clientY: 16 });
    fireEvent.pointerMove(screen.getByRole('tree'), { pointerId: 1, clientY: ROW_HEIGHT + 16 });
    fireEvent.pointerUp(screen.getByRole('tree'), { pointerId: 1, clientY: ROW_HEIGHT + 16 });
    expect(rows()).toEqual(['Group', '  Rectangle 3', '  Rectangle 2', '  Rectangle 1']);

    // Rectangle 1 dropped on the upper half of Rectangle 3 becomes the topmost child.
    fireEvent.pointerDown(rowOf('Rectangle 1'), { pointerId: 1, button: 0, clientY: 3 * ROW_HEIGHT + 16 });
    fireEvent.pointerMove(screen.getByRole('tree'), { pointerId: 1, clientY: ROW_HEIGHT + 4 });
    fireEvent.pointerUp(screen.getByRole('tree'), { pointerId: 1, clientY: ROW_HEIGHT + 4 });
    expect(rows()).toEqual(['Group', '  Rectangle 1', '  Rectangle 3', '  Rectangle 2']);

    // Dropping the group into its own child is refused before the engine is asked.
    fireEvent.pointerDown(rowOf('Group'), { pointerId: 1, button: 0, clientY: 16 });
    fireEvent.pointerMove(screen.getByRole('tree'), { pointerId: 1, clientY: 2 * ROW_HEIGHT + 16 });
    fireEvent.pointerUp(screen.getByRole('tree'), { pointerId: 1, clientY: 2 * ROW_HEIGHT + 16 });
    expect(rows()).toEqual(['Group', '  Rectangle 1', '  Rectangle 3', '  Rectangle 2']);

    fireEvent.doubleClick(rowOf('Rectangle 2'));
    const field = screen.getByRole('textbox', { name: 'Rename Rectangle 2' });
    fireEvent.change(field, { target: { value: 'Logo' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(rows()).toEqual(['Group', '  Rectangle 1', '  Rectangle 3', '  Logo']);

    press(screen.getAllByRole('button', { name: 'Hide' })[3]);
    expect(rowOf('Logo').classList).toContain('is-hidden');

    press(rowOf('Rectangle 3'));
    expect(rowOf('Rectangle 3').getAttribute('aria-selected')).toBe('true');

    press(screen.getByRole('button', { name: 'Collapse Group' }));
    expect(rows()).toEqual(['Group']);

    fireEvent.change(screen.getByRole('textbox', { name: 'Search layers' }), { target: { value: 'LOGO' } });
    expect(rows()).toEqual(['Logo']);
  });

  it('serves a page of 100,000 layers a window at a time and brings a selection into view', async () => {
    const onLayers = new Set<() => void>();
    const { bridge } = await startBridge(onLayers);
    bridge.generateBenchmark(0, 100_000);
    render(<Tab bridge={bridge} onLayers={onLayers} />);
    const list = screen.getByRole('tree');
    expect((list.firstElementChild as HTMLElement).style.height).toBe(`${100_000 * ROW_HEIGHT}px`);

    list.scrollTop = 50_000 * ROW_HEIGHT;
    fireEvent.scroll(list);
    const shown = screen.getAllByRole('treeitem');
    expect(shown).toHaveLength(14);
    expect(shown[0].dataset.row).toBe('50000');
    expect(shown.map((r) => r.textContent)).toEqual(
      bridge.getLayerView(50_000, 14, { collapsed: [] }).rows.map((r) => r.name),
    );

    const far = bridge.getLayerView(90_000, 1, { collapsed: [] }).rows[0];
    act(() => bridge.selectNode(far.id));
    expect(list.scrollTop).toBe(centredScrollTop(90_000, 320));
  });
});
