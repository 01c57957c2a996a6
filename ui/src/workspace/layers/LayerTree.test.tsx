import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LayerTree, type LayerTreeProps } from './LayerTree';
import { NodeKind, ROW_HEIGHT, centredScrollTop } from './layerTreeModel';
import { pageBridge, treeBridge, type SpiedLayerBridge, type TestNode } from './testLayers';

afterEach(cleanup);

// Rows: 0 Card, 1 Title, 2 Photo, 3 Badge, 4 Icons, 5 Star, 6 Background.
const doc = (): TestNode[] => [
  {
    name: 'Card',
    kind: NodeKind.Frame,
    children: [{ name: 'Title' }, { name: 'Photo', visible: false }, { name: 'Badge', locked: true }],
  },
  { name: 'Icons', children: [{ name: 'Star', kind: NodeKind.Star }] },
  { name: 'Background' },
];

function renderTree(bridge: SpiedLayerBridge, props: Partial<LayerTreeProps> = {}) {
  const base: LayerTreeProps = { bridge, layerVersion: 1, readOnly: false, viewportHeight: 320, ...props };
  const view = render(<LayerTree {...base} />);
  return {
    rerender: (more: Partial<LayerTreeProps>) => view.rerender(<LayerTree {...base} {...more} />),
  };
}

const list = () => screen.getByRole('tree');
const rowOf = (name: string) => screen.getByText(name).closest<HTMLElement>('[role="treeitem"]')!;
const shownRows = () =>
  screen.getAllByRole('treeitem').map((r) => [Number(r.dataset.row), r.textContent, r.style.top]);
const scrollList = (top: number) => {
  list().scrollTop = top;
  fireEvent.scroll(list());
};
const lastView = (bridge: SpiedLayerBridge) => bridge.getLayerView.mock.calls.at(-1);

describe('windowing', () => {
  it.each([
    // scrollTop, first row asked, rows asked, rows rendered
    [0, 0, 14, 14],
    [3200, 100, 14, 14],
    [3200 + 31, 100, 14, 14],
    [ROW_HEIGHT * 999_990 + 5, 999_990, 14, 10],
  ])(
    'at scrollTop %d over a million rows asks for rows %d +%d and renders %d',
    (top, first, count, rendered) => {
      const bridge = pageBridge(1_000_000);
      renderTree(bridge);
      scrollList(top);
      expect(lastView(bridge)).toEqual([first, count, { collapsed: [] }]);
      const rows = shownRows();
      expect(rows).toHaveLength(rendered);
      expect(rows[0]).toEqual([first, `Layer ${first}`, `${first * ROW_HEIGHT}px`]);
      expect((list().firstElementChild as HTMLElement).style.height).toBe(`${1_000_000 * ROW_HEIGHT}px`);
    },
  );

  it('measures nothing in a box without layout and assumes 460 px', () => {
    const bridge = pageBridge(100);
    renderTree(bridge, { viewportHeight: undefined });
    expect(lastView(bridge)).toEqual([0, 19, { collapsed: [] }]);
  });

  it('follows the measured height, also when the first rows arrive after an empty page', () => {
    const observed: [Element, () => void][] = [];
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(private readonly callback: () => void) {}
        observe(element: Element) {
          observed.push([element, this.callback]);
        }
        disconnect() {
          observed.length = 0;
        }
      },
    );
    try {
      let total = 0;
      const bridge = pageBridge(1000);
      const page = bridge.getLayerView.getMockImplementation()!;
      bridge.getLayerView.mockImplementation((first, count, filter) =>
        total === 0 ? { total: 0, selectedIndex: null, rows: [] } : page(first, count, filter),
      );
      const tree = renderTree(bridge, { viewportHeight: undefined });
      total = 1000;
      tree.rerender({ layerVersion: 2 });
      expect(observed.map(([element]) => element)).toEqual([list()]);
      Object.defineProperty(list(), 'clientHeight', { value: 640 });
      act(() => observed[0][1]());
      expect(lastView(bridge)).toEqual([0, 24, { collapsed: [] }]);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('asks again when the layer version changes or the window moves, not otherwise', () => {
    const bridge = pageBridge(1000);
    const tree = renderTree(bridge);
    const calls = () => bridge.getLayerView.mock.calls.length;
    const before = calls();
    tree.rerender({});
    scrollList(10); // still row 0 at the top
    expect(calls()).toBe(before);
    tree.rerender({ layerVersion: 2 });
    expect(calls()).toBe(before + 1);
    scrollList(64);
    expect(calls()).toBe(before + 2);
    expect(lastView(bridge)).toEqual([2, 14, { collapsed: [] }]);
  });
});

describe('rows', () => {
  it('are indented by depth with a guide per level, containers with a disclosure', () => {
    renderTree(treeBridge(doc()));
    expect(rowOf('Card').style.paddingLeft).toBe('8px');
    expect(rowOf('Title').style.paddingLeft).toBe('28px');
    expect(rowOf('Title').querySelectorAll('.tavro-layer-guide')).toHaveLength(1);
    expect(within(rowOf('Card')).getByRole('button', { name: 'Collapse Card' })).toBeTruthy();
    expect(rowOf('Background').querySelector('button.tavro-layer-disclosure')).toBeNull();
    expect(rowOf('Card').getAttribute('aria-expanded')).toBe('true');
    expect(within(rowOf('Star')).getByRole('img', { name: 'Star' })).toBeTruthy();
  });

  it('collapse and expand through the filter sent to the engine, by button or arrow keys', () => {
    const bridge = treeBridge(doc());
    renderTree(bridge);
    fireEvent.click(screen.getByRole('button', { name: 'Collapse Card' }));
    expect(lastView(bridge)?.[2]).toEqual({ collapsed: ['Card'] });
    expect(screen.queryByText('Title')).toBeNull();
    fireEvent.keyDown(rowOf('Icons'), { key: 'ArrowLeft' });
    expect(lastView(bridge)?.[2]).toEqual({ collapsed: ['Card', 'Icons'] });
    fireEvent.click(screen.getByRole('button', { name: 'Expand Card' }));
    expect(lastView(bridge)?.[2]).toEqual({ collapsed: ['Icons'] });
    fireEvent.keyDown(rowOf('Icons'), { key: 'ArrowRight' });
    expect(screen.getByText('Star')).toBeTruthy();
    expect(bridge.selectNode).not.toHaveBeenCalled();
  });

  it.each([
    ['a click', {}, false],
    ['Shift-click', { shiftKey: true }, true],
    ['Cmd-click', { metaKey: true }, true],
    ['Ctrl-click', { ctrlKey: true }, true],
  ])('%s selects (adding: %s)', (_case, modifiers, additive) => {
    const bridge = treeBridge(doc());
    renderTree(bridge);
    fireEvent.click(rowOf('Photo'), modifiers);
    expect(bridge.selectNode).toHaveBeenCalledWith('Photo', additive);
  });

  it('show the selection and hidden rows', () => {
    const bridge = treeBridge(doc(), ['Badge']);
    renderTree(bridge);
    expect(rowOf('Badge').getAttribute('aria-selected')).toBe('true');
    expect(rowOf('Badge').classList).toContain('is-selected');
    expect(rowOf('Photo').classList).toContain('is-hidden');
  });

  it.each([
    ['Title', 'Hide', 'setNodeVisible', false],
    ['Photo', 'Show', 'setNodeVisible', true],
    ['Title', 'Lock', 'setNodeLocked', true],
    ['Badge', 'Unlock', 'setNodeLocked', false],
  ] as const)('%s: %s calls %s(%s) without selecting', (name, label, method, value) => {
    const bridge = treeBridge(doc());
    renderTree(bridge);
    const toggle = within(rowOf(name)).getByRole('button', { name: label });
    fireEvent.pointerDown(toggle, { pointerId: 1, button: 0 });
    fireEvent.click(toggle);
    expect(bridge[method]).toHaveBeenCalledWith(name, value);
    expect(bridge.selectNode).not.toHaveBeenCalled();
  });

  it('mark an active toggle so that it shows without hover', () => {
    renderTree(treeBridge(doc()));
    expect(within(rowOf('Photo')).getByRole('button', { name: 'Show' }).classList).toContain('is-active');
    expect(within(rowOf('Badge')).getByRole('button', { name: 'Unlock' }).classList).toContain('is-active');
    expect(within(rowOf('Title')).getByRole('button', { name: 'Hide' }).classList).not.toContain('is-active');
  });

  it('right click selects an unselected row and opens the context menu there', () => {
    const bridge = treeBridge(doc(), ['Card']);
    const onContextMenu = vi.fn();
    renderTree(bridge, { onContextMenu });
    fireEvent.contextMenu(rowOf('Card'), { clientX: 40, clientY: 12 });
    expect(bridge.selectNode).not.toHaveBeenCalled();
    fireEvent.contextMenu(rowOf('Title'), { clientX: 50, clientY: 44 });
    expect(bridge.selectNode).toHaveBeenCalledWith('Title', false);
    expect(onContextMenu.mock.calls).toEqual([
      [40, 12],
      [50, 44],
    ]);
  });

  it('say so when the page has no layers', () => {
    renderTree(treeBridge([]));
    expect(screen.getByText('No layers yet. Draw a frame or add a shape to begin.')).toBeTruthy();
  });

  it('in read-only mode select, but neither toggle, rename nor drag', () => {
    const bridge = treeBridge(doc());
    renderTree(bridge, { readOnly: true });
    const hide = within(rowOf('Title')).getByRole<HTMLButtonElement>('button', { name: 'Hide' });
    expect(hide.disabled).toBe(true);
    fireEvent.doubleClick(rowOf('Title'));
    fireEvent.keyDown(rowOf('Title'), { key: 'F2' });
    expect(screen.queryByRole('textbox')).toBeNull();
    drag(rowOf('Background'), 6 * ROW_HEIGHT + 16, 16);
    expect(bridge.reparentNode).not.toHaveBeenCalled();
    fireEvent.click(rowOf('Title'));
    expect(bridge.selectNode).toHaveBeenCalledWith('Title', false);
  });
});

describe('inline rename', () => {
  it.each([
    ['Enter commits a new name', 'Header', 'Enter', 'Header'],
    ['leaving the field commits it, trimmed', '  Header ', 'blur', 'Header'],
    ['Escape cancels', 'Header', 'Escape', null],
    ['a blank name is not sent', '   ', 'Enter', null],
    ['the same name is not sent', 'Title', 'Enter', null],
  ])('%s', (_case, typed, end, committed) => {
    const bridge = treeBridge(doc());
    renderTree(bridge);
    fireEvent.doubleClick(rowOf('Title'));
    const field = screen.getByRole('textbox', { name: 'Rename Title' });
    fireEvent.change(field, { target: { value: typed } });
    if (end === 'blur') fireEvent.blur(field);
    else fireEvent.keyDown(field, { key: end });
    if (committed === null) expect(bridge.renameNode).not.toHaveBeenCalled();
    else expect(bridge.renameNode).toHaveBeenCalledWith('Title', committed);
    expect(screen.queryByRole('textbox')).toBeNull();
  });
});

describe('selection made elsewhere', () => {
  it('scrolls a selected row outside the view to the middle, once per new selection', () => {
    let selected: number | null = null;
    const bridge = pageBridge(1000, () => selected);
    const tree = renderTree(bridge);
    selected = 500;
    tree.rerender({ layerVersion: 2 });
    expect(list().scrollTop).toBe(centredScrollTop(500, 320));
    // The user scrolls away; a change that keeps the selection leaves the list where it is.
    scrollList(0);
    tree.rerender({ layerVersion: 3 });
    expect(list().scrollTop).toBe(0);
    selected = 5; // in view
    tree.rerender({ layerVersion: 4 });
    expect(list().scrollTop).toBe(0);
    selected = 20;
    tree.rerender({ layerVersion: 5 });
    expect(list().scrollTop).toBe(centredScrollTop(20, 320));
  });
});

describe('keyboard', () => {
  it('Up and Down select and focus the neighbouring row', () => {
    const bridge = treeBridge(doc());
    const tree = renderTree(bridge);
    rowOf('Title').focus();
    expect(fireEvent.keyDown(rowOf('Title'), { key: 'ArrowDown' })).toBe(false);
    expect(bridge.selectNode).toHaveBeenLastCalledWith('Photo', false);
    tree.rerender({ layerVersion: 2 });
    expect(document.activeElement).toBe(rowOf('Photo'));
    fireEvent.keyDown(rowOf('Photo'), { key: 'ArrowUp' });
    fireEvent.keyDown(rowOf('Title'), { key: 'ArrowUp' });
    expect(bridge.selectNode).toHaveBeenLastCalledWith('Card', false);
    fireEvent.keyDown(rowOf('Card'), { key: 'ArrowUp' });
    expect(bridge.selectNode).toHaveBeenCalledTimes(3);
  });

  it('Down past the rows loaded fetches the next one and centres it', () => {
    const bridge = pageBridge(1000);
    renderTree(bridge);
    fireEvent.keyDown(rowOf('Layer 13'), { key: 'ArrowDown' });
    expect(bridge.getLayerView).toHaveBeenCalledWith(14, 1, { collapsed: [] });
    expect(bridge.selectNode).toHaveBeenCalledWith('n14', false);
    expect(list().scrollTop).toBe(centredScrollTop(14, 320));
    expect(document.activeElement).toBe(rowOf('Layer 14'));
  });

  it.each([
    ['Enter', {}, false],
    [' ', {}, false],
    ['Enter', { shiftKey: true }, true],
  ])('%j selects (adding: %s) and stays away from the canvas shortcuts', (key, modifiers, additive) => {
    const bridge = treeBridge(doc());
    renderTree(bridge);
    const windowKeys = vi.fn();
    window.addEventListener('keydown', windowKeys);
    expect(fireEvent.keyDown(rowOf('Star'), { key, ...modifiers })).toBe(false);
    window.removeEventListener('keydown', windowKeys);
    expect(bridge.selectNode).toHaveBeenCalledWith('Star', additive);
    expect(windowKeys).not.toHaveBeenCalled();
  });
});

/** A press on a row, a move to `toY` and a release there (the list's box is at 0), then the click it makes. */
function drag(row: HTMLElement, fromY: number, toY: number, { click = true } = {}) {
  fireEvent.pointerDown(row, { pointerId: 1, button: 0, clientY: fromY });
  fireEvent.pointerMove(list(), { pointerId: 1, clientY: toY });
  fireEvent.pointerUp(list(), { pointerId: 1, clientY: toY });
  if (click) fireEvent.click(row);
}

describe('drag and drop', () => {
  const y = (row: number, offset: number) => row * ROW_HEIGHT + offset;
  it.each([
    ['Background into Card', 'Background', y(0, 16), ['Background', 'Card', -1]],
    ['Title above Badge', 'Title', y(3, 4), ['Title', 'Card', 1]],
    ['Badge above Title', 'Badge', y(1, 4), ['Badge', 'Card', 2]],
    ['Star below Background', 'Star', y(6, 28), ['Star', 'root', 0]],
    ['Star onto the empty area below the rows', 'Star', y(7, 40), ['Star', '', 0]],
    ['Card into its own child', 'Card', y(2, 16), null],
    ['Card below its last child', 'Card', y(3, 28), null],
    ['Icons into Card', 'Icons', y(0, 16), ['Icons', 'Card', -1]],
    ['Title into a rectangle (becomes below it)', 'Title', y(2, 16), ['Title', 'Card', 1]],
  ])('%s', (_case, name, toY, call) => {
    const bridge = treeBridge(doc());
    renderTree(bridge);
    const from = rowOf(name);
    drag(from, Number(from.dataset.row) * ROW_HEIGHT + 16, toY);
    if (call === null) expect(bridge.reparentNode).not.toHaveBeenCalled();
    else expect(bridge.reparentNode.mock.calls).toEqual([call]);
    // The click that ends a drag does not select.
    expect(bridge.selectNode).not.toHaveBeenCalled();
  });

  it('marks the drop place while dragging and forgets it on release', () => {
    renderTree(treeBridge(doc()));
    fireEvent.pointerDown(rowOf('Background'), { pointerId: 1, button: 0, clientY: y(6, 16) });
    fireEvent.pointerMove(list(), { pointerId: 1, clientY: y(4, 16) });
    expect(rowOf('Icons').classList).toContain('drop-inside');
    fireEvent.pointerMove(list(), { pointerId: 1, clientY: y(2, 3) });
    expect(rowOf('Photo').classList).toContain('drop-before');
    expect(rowOf('Icons').classList).not.toContain('drop-inside');
    fireEvent.pointerCancel(list(), { pointerId: 1 });
    expect(list().querySelector('[class*="drop-"]')).toBeNull();
  });

  it('a press that does not move is a click', () => {
    const bridge = treeBridge(doc());
    renderTree(bridge);
    drag(rowOf('Photo'), y(2, 10), y(2, 12));
    expect(bridge.reparentNode).not.toHaveBeenCalled();
    expect(bridge.selectNode).toHaveBeenCalledWith('Photo', false);
  });

  it('a drag whose release gave no click leaves the next click alone', () => {
    const bridge = treeBridge(doc());
    renderTree(bridge);
    drag(rowOf('Background'), y(6, 16), y(0, 16), { click: false });
    const hide = within(rowOf('Title')).getByRole('button', { name: 'Hide' });
    fireEvent.pointerDown(hide, { pointerId: 2, button: 0 });
    fireEvent.click(hide);
    expect(bridge.setNodeVisible).toHaveBeenCalledWith('Title', false);
  });
});

describe('engine refusals', () => {
  const rename = () => {
    fireEvent.keyDown(rowOf('Badge'), { key: 'F2' });
    const field = screen.getByRole('textbox', { name: 'Rename Badge' });
    fireEvent.change(field, { target: { value: 'B'.repeat(300) } });
    fireEvent.keyDown(field, { key: 'Enter' });
  };
  const toggle = () => fireEvent.click(within(rowOf('Title')).getByRole('button', { name: 'Lock' }));
  it.each([
    ['a rename (started with F2)', 'renameNode', rename],
    ['a drop', 'reparentNode', () => drag(rowOf('Background'), 6 * ROW_HEIGHT + 16, 16)],
    ['a lock', 'setNodeLocked', toggle],
  ] as const)('%s shows the engine’s message on the notice line', (_case, method, act) => {
    const bridge = treeBridge(doc());
    bridge[method].mockImplementation(() => {
      throw new Error(`refused by ${method}`);
    });
    const onError = vi.fn();
    renderTree(bridge, { onError });
    act();
    expect(onError).toHaveBeenCalledWith(`refused by ${method}`);
  });
});
