// The virtual layer tree: renders and asks the engine for only the rows in
// view (plus a small margin), so a page of a million nodes scrolls without
// the tree ever being built here. Collapse state, scroll position, focus,
// rename and drag are view state; rows come from the engine on every layer
// version.
import {
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
  type PointerEvent,
} from 'react';
import type { EngineBridge } from '../../bridge/engineBridge';
import type { LayerRow } from '../../bridge/readouts';
import type { IdText } from '../../engine/engineApi';
import { LayerTreeRow, type LayerRowActions } from './LayerTreeRow';
import {
  DEFAULT_VIEWPORT_HEIGHT,
  ROW_HEIGHT,
  centredScrollTop,
  isRowInView,
  layerWindow,
  planDrop,
  type DragSource,
  type DropPlan,
} from './layerTreeModel';
import './LayerTree.css';
import { errorMessage } from '../../shell/errorMessage';

export type LayerTreeBridge = Pick<
  EngineBridge,
  | 'getLayerView'
  | 'searchLayers'
  | 'selectNode'
  | 'reparentNode'
  | 'renameNode'
  | 'setNodeVisible'
  | 'setNodeLocked'
>;

export interface LayerTreeProps {
  bridge: LayerTreeBridge;
  /** Goes up when layers or the selection change; the rows in view are read again. */
  layerVersion: number;
  readOnly: boolean;
  /** A non-blank query lists the layers whose names contain it instead of the tree. */
  query?: string;
  /** An engine refusal (a drop into an invalid place, a rename), for the notice line. */
  onError?: (message: string) => void;
  /** Right click on a row (after selecting it): open the context menu at these client coordinates. */
  onContextMenu?: (x: number, y: number) => void;
  /** The scroll area's height in pixels; measured when not given. */
  viewportHeight?: number;
}

/** Pointer travel before a press on a row becomes a drag. */
const DRAG_THRESHOLD = 4;
/** Distance from the list's top or bottom edge where a drag scrolls it. */
const EDGE_SCROLL_ZONE = 16;

interface PendingDrag {
  pointerId: number;
  startY: number;
  row: LayerRow;
  rowIndex: number;
  /** Set once the pointer has moved far enough. */
  source: DragSource | null;
}

interface LoadedView {
  first: number;
  rows: LayerRow[];
  total: number;
  selectedIndex: number | null;
}

export function LayerTree(props: LayerTreeProps) {
  const { bridge, layerVersion, readOnly, query = '', onError, onContextMenu, viewportHeight } = props;
  const searching = query.trim() !== '';

  const listRef = useRef<HTMLDivElement>(null);
  const [firstInView, setFirstInView] = useState(0);
  const [measuredHeight, setMeasuredHeight] = useState(DEFAULT_VIEWPORT_HEIGHT);
  const height = viewportHeight ?? measuredHeight;
  const [collapsed, setCollapsed] = useState<readonly IdText[]>([]);
  const [renaming, setRenaming] = useState<IdText | null>(null);
  const [focusRow, setFocusRow] = useState<number | null>(null);
  const [drop, setDrop] = useState<DropPlan | null>(null);
  const drag = useRef<PendingDrag | null>(null);
  const swallowClick = useRef(false);
  const focusAfterRender = useRef<number | null>(null);
  const shownSelection = useRef<number | null | undefined>(undefined);

  const collapsedSet = useMemo(() => new Set(collapsed), [collapsed]);
  const filter = useMemo(() => ({ collapsed: [...collapsed] }), [collapsed]);
  const { first, count } = layerWindow(firstInView * ROW_HEIGHT, height);

  // The engine's search answers every hit at once (at most 200), listed flat; the tree answers the window
  // asked for. Both are read again when the layer version says the document's layers may have changed.
  const hits = useMemo(
    () => (searching ? bridge.searchLayers(query).map((row) => ({ ...row, depth: 0 })) : []),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [bridge, searching, query, layerVersion],
  );
  const view: LoadedView = useMemo(() => {
    if (searching) return { first: 0, rows: hits, total: hits.length, selectedIndex: null };
    const answer = bridge.getLayerView(first, count, filter);
    return { first, rows: answer.rows, total: answer.total, selectedIndex: answer.selectedIndex };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bridge, searching, hits, first, count, filter, layerVersion]);

  const attempt = (action: () => void) => {
    try {
      action();
    } catch (error) {
      onError?.(errorMessage(error));
    }
  };

  // The scroll area's height follows its box (the area exists while there are rows).
  const hasRows = view.total > 0;
  useEffect(() => {
    const list = listRef.current;
    if (viewportHeight !== undefined || !list || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(() => {
      if (list.clientHeight > 0) setMeasuredHeight(list.clientHeight);
    });
    observer.observe(list);
    return () => observer.disconnect();
  }, [viewportHeight, hasRows]);

  // A selection made elsewhere (the canvas, a search hit) is brought into view, centred, when it lies outside.
  const selectedIndex = view.selectedIndex;
  useLayoutEffect(() => {
    if (searching) {
      shownSelection.current = null;
      return;
    }
    if (selectedIndex === shownSelection.current) return;
    shownSelection.current = selectedIndex;
    const list = listRef.current;
    if (list && selectedIndex !== null && !isRowInView(selectedIndex, list.scrollTop, height))
      list.scrollTop = centredScrollTop(selectedIndex, height);
  }, [searching, selectedIndex, height]);

  // Search hits are listed from the top.
  useLayoutEffect(() => {
    if (searching && listRef.current) listRef.current.scrollTop = 0;
  }, [searching, query]);

  // A row reached by the keyboard takes the focus once it is rendered.
  useEffect(() => {
    const row = focusAfterRender.current;
    if (row === null) return;
    const element = listRef.current?.querySelector<HTMLElement>(`[data-row="${row}"]`);
    if (element) {
      focusAfterRender.current = null;
      element.focus();
    }
  });

  const scrollTo = (top: number) => {
    const list = listRef.current;
    if (!list) return;
    list.scrollTop = top;
    setFirstInView(Math.floor(list.scrollTop / ROW_HEIGHT));
  };

  const rowAt = (index: number): LayerRow | undefined => {
    const loaded = view.rows[index - view.first];
    if (loaded) return loaded;
    if (searching) return hits[index];
    return bridge.getLayerView(index, 1, filter).rows[0];
  };

  const toggleCollapsed = (id: IdText) =>
    setCollapsed((ids) => (ids.includes(id) ? ids.filter((other) => other !== id) : [...ids, id]));

  const select = (row: LayerRow, rowIndex: number, event: MouseEvent | KeyboardEvent) => {
    setFocusRow(rowIndex);
    attempt(() => bridge.selectNode(row.id, event.shiftKey || event.metaKey || event.ctrlKey));
  };

  const onRowKey = (row: LayerRow, rowIndex: number, expanded: boolean | null, event: KeyboardEvent) => {
    switch (event.key) {
      case 'Enter':
      case ' ':
        select(row, rowIndex, event);
        break;
      case 'ArrowLeft':
        if (expanded === true) toggleCollapsed(row.id);
        break;
      case 'ArrowRight':
        if (expanded === false) toggleCollapsed(row.id);
        break;
      case 'ArrowUp':
      case 'ArrowDown': {
        const next = rowIndex + (event.key === 'ArrowUp' ? -1 : 1);
        const target = next >= 0 && next < view.total ? rowAt(next) : undefined;
        if (!target) break;
        attempt(() => bridge.selectNode(target.id, false));
        setFocusRow(next);
        focusAfterRender.current = next;
        scrollTo(centredScrollTop(next, height));
        break;
      }
      case 'F2':
        if (readOnly) return;
        setRenaming(row.id);
        break;
      default:
        return;
    }
    // Keys the tree handles never reach the canvas's shortcuts.
    event.preventDefault();
    event.stopPropagation();
  };

  const onContextMenuRow = (row: LayerRow, event: MouseEvent) => {
    if (!row.selected) attempt(() => bridge.selectNode(row.id, false));
    if (!onContextMenu) return;
    event.preventDefault();
    onContextMenu(event.clientX, event.clientY);
  };

  // Every row gets the same actions object; its calls reach the handlers of the latest render.
  const latestActions = useRef<LayerRowActions | null>(null);
  useLayoutEffect(() => {
    latestActions.current = {
      select,
      toggleExpanded: (row) => toggleCollapsed(row.id),
      startRename: (row) => setRenaming(row.id),
      rename: (row, name) => attempt(() => bridge.renameNode(row.id, name)),
      endRename: () => setRenaming(null),
      setVisible: (row, visible) => attempt(() => bridge.setNodeVisible(row.id, visible)),
      setLocked: (row, locked) => attempt(() => bridge.setNodeLocked(row.id, locked)),
      contextMenu: onContextMenuRow,
      keyDown: onRowKey,
    };
  });
  const rowActions = useMemo<LayerRowActions>(() => {
    const latest = () => {
      if (!latestActions.current) throw new Error('the layer tree is not mounted');
      return latestActions.current;
    };
    return {
      select: (...args) => latest().select(...args),
      toggleExpanded: (...args) => latest().toggleExpanded(...args),
      startRename: (...args) => latest().startRename(...args),
      rename: (...args) => latest().rename(...args),
      endRename: () => latest().endRename(),
      setVisible: (...args) => latest().setVisible(...args),
      setLocked: (...args) => latest().setLocked(...args),
      contextMenu: (...args) => latest().contextMenu(...args),
      keyDown: (...args) => latest().keyDown(...args),
    };
  }, []);

  // ---- drag to reorder and reparent

  const contentY = (event: PointerEvent) => {
    const list = event.currentTarget as HTMLElement;
    return event.clientY - list.getBoundingClientRect().top + list.scrollTop;
  };

  const startDrag = (pending: PendingDrag): DragSource => {
    const { row, rowIndex } = pending;
    // The rows its shown descendants take: what collapsing it would remove.
    let span = 1;
    if (row.children > 0 && !collapsedSet.has(row.id))
      span += view.total - bridge.getLayerView(0, 0, { collapsed: [...collapsed, row.id] }).total;
    return { id: row.id, parentId: row.parentId, index: row.index, depth: row.depth, row: rowIndex, span };
  };

  const endDrag = () => {
    drag.current = null;
    setDrop(null);
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (readOnly || searching || event.button !== 0 || renaming !== null) return;
    const rowElement = (event.target as Element).closest<HTMLElement>('[data-row]');
    if (!rowElement) return;
    const rowIndex = Number(rowElement.dataset.row);
    const row = view.rows[rowIndex - view.first];
    if (row)
      drag.current = { pointerId: event.pointerId, startY: event.clientY, row, rowIndex, source: null };
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const pending = drag.current;
    if (!pending || event.pointerId !== pending.pointerId) return;
    if (!pending.source) {
      if (Math.abs(event.clientY - pending.startY) < DRAG_THRESHOLD) return;
      pending.source = startDrag(pending);
      try {
        event.currentTarget.setPointerCapture(event.pointerId);
      } catch {
        // Capture is a convenience: without it the drag still ends over the list.
      }
    }
    const list = event.currentTarget;
    const box = list.getBoundingClientRect();
    if (box.height > 0) {
      if (event.clientY < box.top + EDGE_SCROLL_ZONE) list.scrollTop -= ROW_HEIGHT / 2;
      else if (event.clientY > box.bottom - EDGE_SCROLL_ZONE) list.scrollTop += ROW_HEIGHT / 2;
    }
    setDrop(planDrop(contentY(event), view, pending.source));
  };

  const onPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    const pending = drag.current;
    if (!pending || event.pointerId !== pending.pointerId) return;
    const source = pending.source;
    endDrag();
    if (!source) return;
    // The click that ends a drag does not select.
    swallowClick.current = true;
    const plan = planDrop(contentY(event), view, source);
    if (plan) attempt(() => bridge.reparentNode(source.id, plan.parentId, plan.index));
  };

  // ---- rendering

  const rendered = view.rows
    .map((row, i) => ({ row, rowIndex: view.first + i }))
    .filter(({ rowIndex }) => rowIndex >= first && rowIndex < first + count);
  const wantedFocus = focusRow ?? selectedIndex ?? first;
  const tabRow = rendered.some((r) => r.rowIndex === wantedFocus) ? wantedFocus : rendered[0]?.rowIndex;

  if (!hasRows)
    return (
      <p className="tavro-sidebar-empty tavro-layer-empty">
        {searching ? 'No layers match your search.' : 'No layers yet. Draw a frame or add a shape to begin.'}
      </p>
    );

  return (
    <div
      ref={listRef}
      className={`tavro-layer-tree${drop ? ' is-dragging' : ''}`}
      role="tree"
      aria-label="Layers"
      aria-multiselectable
      onScroll={(event) => setFirstInView(Math.floor(event.currentTarget.scrollTop / ROW_HEIGHT))}
      onPointerDownCapture={() => {
        // A drag whose release produced no click must not eat the next one.
        swallowClick.current = false;
      }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={endDrag}
      onClickCapture={(event) => {
        if (!swallowClick.current) return;
        swallowClick.current = false;
        event.stopPropagation();
      }}
      onKeyDown={(event) => {
        if (event.key === 'Escape' && drag.current) {
          endDrag();
          event.stopPropagation();
        }
      }}
    >
      <div className="tavro-layer-tree-content" style={{ height: view.total * ROW_HEIGHT }}>
        {rendered.map(({ row, rowIndex }) => {
          const expanded = searching || row.children === 0 ? null : !collapsedSet.has(row.id);
          return (
            <LayerTreeRow
              key={row.id}
              row={row}
              rowIndex={rowIndex}
              expanded={expanded}
              renaming={renaming === row.id}
              focusable={rowIndex === tabRow}
              readOnly={readOnly}
              dropMarker={drop?.row === rowIndex && drop.position !== 'end' ? drop.position : null}
              actions={rowActions}
            />
          );
        })}
        {drop?.position === 'end' && (
          <div className="tavro-layer-drop-end" style={{ top: view.total * ROW_HEIGHT }} />
        )}
      </div>
    </div>
  );
}
