// Layer-tree stand-ins for tests: a small document tree that answers the
// layer view and search as the engine does (topmost sibling first, collapsed
// or expanded sets), and a page of synthetic rows that serves any window of
// a million nodes without holding them.
import { vi, type Mock } from 'vitest';
import type { LayerRow, LayerView, LayerViewFilter } from '../../bridge/readouts';
import type { IdText } from '../../engine/engineApi';
import type { LayerTreeBridge } from './LayerTree';
import { NodeKind } from './layerTreeModel';

/** A node of a test tree; children are listed as the tree shows them, topmost first. The name is the id. */
export interface TestNode {
  name: string;
  kind?: number;
  visible?: boolean;
  locked?: boolean;
  children?: TestNode[];
}

export const ROOT_ID = 'root';

export type SpiedLayerBridge = { [K in keyof LayerTreeBridge]: Mock<LayerTreeBridge[K]> } & {
  selection: IdText[];
};

function rowsOf(nodes: readonly TestNode[], open: (n: TestNode) => boolean, selection: readonly IdText[]) {
  const out: LayerRow[] = [];
  const walk = (list: readonly TestNode[], parentId: IdText, depth: number) =>
    list.forEach((n, i) => {
      const children = n.children ?? [];
      out.push({
        id: n.name,
        name: n.name,
        kind: n.kind ?? (n.children ? NodeKind.Group : NodeKind.Rectangle),
        depth,
        children: children.length,
        selected: selection.includes(n.name),
        visible: n.visible ?? true,
        locked: n.locked ?? false,
        isComponent: false,
        parentId,
        index: list.length - 1 - i,
      });
      if (children.length > 0 && open(n)) walk(children, n.name, depth + 1);
    });
  walk(nodes, ROOT_ID, 0);
  return out;
}

/** A bridge over a small tree; every method is a spy, and the selection is kept as the engine would. */
export function treeBridge(nodes: TestNode[], selection: IdText[] = []): SpiedLayerBridge {
  const state = { selection: [...selection] };
  const find = (id: IdText, list: readonly TestNode[] = nodes): TestNode | undefined => {
    for (const n of list) {
      if (n.name === id) return n;
      const inner = find(id, n.children ?? []);
      if (inner) return inner;
    }
    return undefined;
  };
  const bridge = {
    get selection() {
      return state.selection;
    },
    getLayerView: vi.fn((first: number, count: number, filter: LayerViewFilter): LayerView => {
      const open =
        'collapsed' in filter
          ? (n: TestNode) => !filter.collapsed.includes(n.name)
          : (n: TestNode) => filter.expanded.includes(n.name);
      const rows = rowsOf(nodes, open, state.selection);
      const selectedIndex = rows.findIndex((r) => r.id === state.selection[0]);
      return {
        total: rows.length,
        selectedIndex: selectedIndex < 0 ? null : selectedIndex,
        rows: rows.slice(first, first + count),
      };
    }),
    searchLayers: vi.fn((query: string) =>
      rowsOf(nodes, () => true, state.selection)
        .filter((r) => r.name.toLowerCase().includes(query.trim().toLowerCase()))
        .slice(0, 200),
    ),
    selectNode: vi.fn((id: IdText, additive = false) => {
      state.selection = additive ? [...state.selection, id] : [id];
    }),
    reparentNode: vi.fn(),
    renameNode: vi.fn((id: IdText, name: string) => {
      const n = find(id);
      if (n) n.name = name;
    }),
    setNodeVisible: vi.fn((id: IdText, visible: boolean) => {
      const n = find(id);
      if (n) n.visible = visible;
    }),
    setNodeLocked: vi.fn((id: IdText, locked: boolean) => {
      const n = find(id);
      if (n) n.locked = locked;
    }),
  };
  return bridge;
}

/** A flat page of `total` rectangles named "Layer <row>", served one window at a time. */
export function pageBridge(total: number, selectedIndex: () => number | null = () => null): SpiedLayerBridge {
  const row = (i: number): LayerRow => ({
    id: `n${i}`,
    name: `Layer ${i}`,
    kind: NodeKind.Rectangle,
    depth: 0,
    children: 0,
    selected: i === selectedIndex(),
    visible: true,
    locked: false,
    isComponent: false,
    parentId: ROOT_ID,
    index: total - 1 - i,
  });
  const bridge = treeBridge([]);
  bridge.getLayerView.mockImplementation((first: number, count: number): LayerView => ({
    total,
    selectedIndex: selectedIndex(),
    rows: Array.from({ length: Math.max(0, Math.min(count, total - first)) }, (_, k) => row(first + k)),
  }));
  return bridge;
}
