import { describe, expect, it } from 'vitest';
import type { LayerRow } from '../../bridge/readouts';
import {
  NodeKind,
  ROW_HEIGHT,
  centredScrollTop,
  dropPosition,
  isRowInView,
  layerWindow,
  planDrop,
  type DragSource,
  type DropPlan,
  type LoadedRows,
} from './layerTreeModel';

describe('the window of rows', () => {
  it.each([
    // scrollTop, viewport height, first row, row count (rows in view + 4)
    [0, 460, 0, 19],
    [0, 320, 0, 14],
    [100, 320, 3, 14],
    [31.9, 32, 0, 5],
    [32, 33, 1, 6],
    [32 * 999_990, 320, 999_990, 14],
    [0, 0, 0, 4],
  ])('scrollTop %d in %d px starts at row %d and holds %d rows', (scrollTop, height, first, count) => {
    expect(layerWindow(scrollTop, height)).toEqual({ first, count });
  });

  it.each([
    // row, scrollTop, viewport height, in view
    [0, 0, 320, true],
    [9, 0, 320, true],
    [10, 0, 320, false],
    [9, 20, 320, true],
    [3, 100, 320, true], // partly above the top
    [2, 100, 320, false],
    [50, 0, 320, false],
  ])('row %d at scrollTop %d in %d px is in view: %s', (row, scrollTop, height, inView) => {
    expect(isRowInView(row, scrollTop, height)).toBe(inView);
  });

  it.each([
    [0, 460, 0],
    [5, 460, 0],
    [100, 320, 100 * ROW_HEIGHT + 16 - 160],
    [500_000, 460, 500_000 * ROW_HEIGHT + 16 - 230],
  ])('row %d is centred in %d px at scrollTop %d', (row, height, top) => {
    expect(centredScrollTop(row, height)).toBe(top);
  });
});

describe('drop position over a row', () => {
  it.each([
    // kind, offset in the row, position
    [NodeKind.Rectangle, 0, 'before'],
    [NodeKind.Rectangle, 15, 'before'],
    [NodeKind.Rectangle, 16, 'after'],
    [NodeKind.Rectangle, 31, 'after'],
    [NodeKind.Group, 7, 'before'],
    [NodeKind.Group, 8, 'inside'],
    [NodeKind.Frame, 16, 'inside'],
    [NodeKind.BooleanOp, 23, 'inside'],
    [NodeKind.Frame, 24, 'after'],
    [NodeKind.Instance, 16, 'after'],
    [NodeKind.Text, 12, 'before'],
  ])('kind %d at %d px: %s', (kind, offset, position) => {
    expect(dropPosition(kind, offset)).toBe(position);
  });
});

describe('planning a drop', () => {
  const row = (
    id: string,
    kind: number,
    depth: number,
    parentId: string,
    index: number,
    children = 0,
  ): LayerRow => ({
    id,
    name: id,
    kind,
    depth,
    children,
    selected: false,
    visible: true,
    locked: false,
    isComponent: false,
    parentId,
    index,
  });
  const R = NodeKind.Rectangle;
  // Frame P with six children (a5 shown first), then group G with one child.
  const rows = [
    row('P', NodeKind.Frame, 0, 'root', 1, 6),
    ...[5, 4, 3, 2, 1, 0].map((i) => row(`a${i}`, R, 1, 'P', i)),
    row('G', NodeKind.Group, 0, 'root', 0, 1),
    row('g0', R, 1, 'G', 0),
  ];
  const loaded: LoadedRows = { first: 0, rows, total: rows.length };
  const source = (id: string, span = 1): DragSource => {
    const at = rows.findIndex((r) => r.id === id);
    const r = rows[at];
    return { id, parentId: r.parentId, index: r.index, depth: r.depth, row: at, span };
  };
  const y = (id: string, offset: number) => rows.findIndex((r) => r.id === id) * ROW_HEIGHT + offset;
  const UPPER = 4;
  const MIDDLE = 16;
  const LOWER = 28;

  it.each<[string, DragSource, number, DropPlan | null]>([
    // A sibling moved above index 2 from below lands at 2, from above at 3.
    ['a0 above a2', source('a0'), y('a2', UPPER), { row: 4, position: 'before', parentId: 'P', index: 2 }],
    ['a5 above a2', source('a5'), y('a2', UPPER), { row: 4, position: 'before', parentId: 'P', index: 3 }],
    ['a5 below a2', source('a5'), y('a2', LOWER), { row: 4, position: 'after', parentId: 'P', index: 2 }],
    ['a0 below a2', source('a0'), y('a2', LOWER), { row: 4, position: 'after', parentId: 'P', index: 1 }],
    ['a0 above a1', source('a0'), y('a1', UPPER), { row: 5, position: 'before', parentId: 'P', index: 1 }],
    ['a0 below a1 (where it is)', source('a0'), y('a1', LOWER), null],
    ['a3 above a2 (where it is)', source('a3'), y('a2', UPPER), null],
    ['a2 onto itself', source('a2'), y('a2', MIDDLE), null],
    ['g0 into P', source('g0'), y('P', MIDDLE), { row: 0, position: 'inside', parentId: 'P', index: -1 }],
    [
      'a0 into P, to the top',
      source('a0'),
      y('P', MIDDLE),
      { row: 0, position: 'inside', parentId: 'P', index: -1 },
    ],
    ['a5 into P (already topmost)', source('a5'), y('P', MIDDLE), null],
    ['a2 into G', source('a2'), y('G', MIDDLE), { row: 7, position: 'inside', parentId: 'G', index: -1 }],
    [
      'a2 above G, among the top level',
      source('a2'),
      y('G', UPPER),
      { row: 7, position: 'before', parentId: 'root', index: 1 },
    ],
    ['g0 below G', source('g0'), y('G', LOWER), { row: 7, position: 'after', parentId: 'root', index: 0 }],
    [
      'a1 onto the middle of a rectangle',
      source('a1'),
      y('a3', MIDDLE),
      { row: 3, position: 'after', parentId: 'P', index: 2 },
    ],
    ['P into its own child', source('P', 7), y('a3', MIDDLE), null],
    ['P below its last child', source('P', 7), y('a0', LOWER), null],
    ['P into G', source('P', 7), y('G', MIDDLE), { row: 7, position: 'inside', parentId: 'G', index: -1 }],
    ['G into its child g0', source('G', 2), y('g0', UPPER), null],
    [
      'a2 below every row: bottom of the page',
      source('a2'),
      rows.length * ROW_HEIGHT + 5,
      { row: null, position: 'end', parentId: '', index: 0 },
    ],
    ['G below every row (already at the bottom)', source('G', 2), rows.length * ROW_HEIGHT + 5, null],
    ['a2 above the list', source('a2'), -3, null],
  ])('%s', (_case, dragged, contentY, plan) => {
    expect(planDrop(contentY, loaded, dragged)).toEqual(plan);
  });

  it('offers nothing over rows that are not loaded', () => {
    const window: LoadedRows = { first: 2, rows: rows.slice(2, 5), total: 40 };
    expect(planDrop(y('a5', UPPER), window, source('a0'))).toBeNull();
    expect(planDrop(20 * ROW_HEIGHT, window, source('a0'))).toBeNull();
    expect(planDrop(y('a3', UPPER), window, source('a0'))).toEqual({
      row: 3,
      position: 'before',
      parentId: 'P',
      index: 3,
    });
  });
});
