// The layer tree's geometry and drop rules, free of React: which rows a
// scroll position shows, where a selected row is centred, and what a drop at
// a pointer position does.
import type { IdText } from '../../engine/engineApi';
import type { LayerRow } from '../../bridge/readouts';

/** Height of one row in CSS pixels. */
export const ROW_HEIGHT = 32;
/** Rows fetched and rendered beyond the ones that fit in the viewport. */
export const ROW_MARGIN = 4;
/** Viewport height assumed until it is measured. */
export const DEFAULT_VIEWPORT_HEIGHT = 460;

/** Node kinds as the engine numbers them. */
export const NodeKind = {
  Root: 0,
  Rectangle: 1,
  Ellipse: 2,
  Group: 3,
  Frame: 4,
  Text: 5,
  Vector: 6,
  Line: 7,
  Polygon: 8,
  Star: 9,
  BooleanOp: 10,
  Instance: 11,
} as const;

/** Whether nodes of this kind take children (a drop "inside" is offered only on them). */
export function isContainerKind(kind: number): boolean {
  return kind === NodeKind.Group || kind === NodeKind.Frame || kind === NodeKind.BooleanOp;
}

/** The rows to fetch and render for a scroll position: the ones in view and a margin below. */
export function layerWindow(scrollTop: number, viewportHeight: number): { first: number; count: number } {
  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT));
  const count = Math.ceil(Math.max(0, viewportHeight) / ROW_HEIGHT) + ROW_MARGIN;
  return { first, count };
}

/** Whether any part of a row shows in the visible part of the list. */
export function isRowInView(row: number, scrollTop: number, viewportHeight: number): boolean {
  const top = row * ROW_HEIGHT;
  return top + ROW_HEIGHT > scrollTop && top < scrollTop + viewportHeight;
}

/** The scroll position that puts a row in the middle of the viewport (never above the top). */
export function centredScrollTop(row: number, viewportHeight: number): number {
  return Math.max(0, Math.round(row * ROW_HEIGHT + ROW_HEIGHT / 2 - viewportHeight / 2));
}

export type DropPosition = 'before' | 'after' | 'inside';

/**
 * Where over a row a drop lands, from the pointer's offset below the row's top: the middle half of a container
 * row is "inside", otherwise the upper half is "before" and the lower half "after".
 */
export function dropPosition(kind: number, offsetY: number): DropPosition {
  if (isContainerKind(kind) && offsetY >= ROW_HEIGHT / 4 && offsetY < (ROW_HEIGHT * 3) / 4) return 'inside';
  return offsetY < ROW_HEIGHT / 2 ? 'before' : 'after';
}

/** The row being dragged. */
export interface DragSource {
  id: IdText;
  parentId: IdText;
  /** Position among its siblings. */
  index: number;
  depth: number;
  /** Its row in the list. */
  row: number;
  /** Rows it takes with its shown descendants (at least 1). */
  span: number;
}

/** The rows the list holds: `rows` starts at row `first`; `total` rows exist. */
export interface LoadedRows {
  first: number;
  rows: readonly LayerRow[];
  total: number;
}

/**
 * What a drop does: move the dragged node under `parentId` at `index` (-1: topmost). `row` is the row that
 * shows the marker, or null for the empty area below the rows (the page's root, parent id "").
 */
export interface DropPlan {
  row: number | null;
  position: DropPosition | 'end';
  parentId: IdText;
  index: number;
}

/**
 * The drop for a pointer `contentY` pixels below the top of the list's content, or null where nothing can be
 * dropped: on the dragged row or its descendants, on rows not loaded, or where the node already is.
 *
 * The list shows higher sibling indices first, so "before" a sibling means one index above it; a node that
 * moves up among its own siblings leaves a gap below, hence one less.
 */
export function planDrop(contentY: number, loaded: LoadedRows, source: DragSource): DropPlan | null {
  if (contentY < 0) return null;
  const row = Math.floor(contentY / ROW_HEIGHT);
  if (row >= loaded.total) {
    if (source.depth === 0 && source.index === 0) return null;
    return { row: null, position: 'end', parentId: '', index: 0 };
  }
  if (row >= source.row && row < source.row + source.span) return null;
  const target = loaded.rows[row - loaded.first];
  if (row < loaded.first || !target) return null;

  const position = dropPosition(target.kind, contentY - row * ROW_HEIGHT);
  if (position === 'inside') {
    if (target.id === source.parentId && source.index === target.children - 1) return null;
    return { row, position, parentId: target.id, index: -1 };
  }
  let index = target.index + (position === 'before' ? 1 : 0);
  const sameParent = target.parentId === source.parentId;
  if (sameParent && source.index < index) index -= 1;
  if (sameParent && source.index === index) return null;
  return { row, position, parentId: target.parentId, index };
}
