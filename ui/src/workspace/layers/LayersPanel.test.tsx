import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LayersPanel } from './LayersPanel';
import { NodeKind } from './layerTreeModel';
import { treeBridge, type SpiedLayerBridge, type TestNode } from './testLayers';

afterEach(cleanup);

const doc = (): TestNode[] => [
  {
    name: 'Card',
    kind: NodeKind.Frame,
    children: [{ name: 'Title' }, { name: 'Star', kind: NodeKind.Star }],
  },
  { name: 'Background' },
];

function renderPanel(bridge: SpiedLayerBridge) {
  const props = { bridge, readOnly: false, viewportHeight: 320 };
  const view = render(<LayersPanel {...props} layerVersion={1} />);
  return (layerVersion: number) => view.rerender(<LayersPanel {...props} layerVersion={layerVersion} />);
}

const search = () => screen.getByRole('textbox', { name: 'Search layers' });
const rowNames = () => screen.queryAllByRole('treeitem').map((r) => r.textContent);

describe('LayersPanel', () => {
  it('shows the tree for a blank query and the engine hits, flat, for a search', () => {
    const bridge = treeBridge(doc());
    renderPanel(bridge);
    expect((search() as HTMLInputElement).placeholder).toBe('Search layers…');
    expect(rowNames()).toEqual(['Card', 'Title', 'Star', 'Background']);
    fireEvent.change(search(), { target: { value: '  ' } });
    expect(bridge.searchLayers).not.toHaveBeenCalled();
    fireEvent.change(search(), { target: { value: 'ar' } });
    expect(bridge.searchLayers).toHaveBeenLastCalledWith('ar');
    expect(rowNames()).toEqual(['Card', 'Star']);
    const star = screen.getByText('Star').closest<HTMLElement>('[role="treeitem"]')!;
    expect(star.style.paddingLeft).toBe('8px');
    expect(screen.queryByRole('button', { name: 'Collapse Card' })).toBeNull();
    fireEvent.click(star);
    expect(bridge.selectNode).toHaveBeenCalledWith('Star', false);
  });

  it('reads the hits again on a new layer version', () => {
    const bridge = treeBridge(doc());
    const rerender = renderPanel(bridge);
    fireEvent.change(search(), { target: { value: 'title' } });
    const calls = bridge.searchLayers.mock.calls.length;
    rerender(2);
    expect(bridge.searchLayers.mock.calls.length).toBe(calls + 1);
  });

  it('says when nothing matches, and Escape or the clear button brings the tree back', () => {
    const bridge = treeBridge(doc());
    renderPanel(bridge);
    fireEvent.change(search(), { target: { value: 'zebra' } });
    expect(screen.getByText('No layers match your search.')).toBeTruthy();
    fireEvent.keyDown(search(), { key: 'Escape' });
    expect(rowNames()).toHaveLength(4);
    fireEvent.change(search(), { target: { value: 'zebra' } });
    fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect((search() as HTMLInputElement).value).toBe('');
    expect(rowNames()).toHaveLength(4);
  });

  it('keeps typed keys from the canvas shortcuts and offers no drag while searching', () => {
    const bridge = treeBridge(doc());
    renderPanel(bridge);
    const windowKeys = vi.fn();
    window.addEventListener('keydown', windowKeys);
    fireEvent.keyDown(search(), { key: 'r' });
    window.removeEventListener('keydown', windowKeys);
    expect(windowKeys).not.toHaveBeenCalled();
    fireEvent.change(search(), { target: { value: 'a' } });
    const tree = screen.getByRole('tree');
    fireEvent.pointerDown(screen.getByText('Star'), { pointerId: 1, button: 0, clientY: 40 });
    fireEvent.pointerMove(tree, { pointerId: 1, clientY: 4 });
    fireEvent.pointerUp(tree, { pointerId: 1, clientY: 4 });
    expect(bridge.reparentNode).not.toHaveBeenCalled();
  });
});
