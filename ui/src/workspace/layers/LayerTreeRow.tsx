// One row of the layer tree: indentation and guides by depth, the disclosure
// chevron of a container with children, the kind icon, the name (or its
// inline rename field) and the visibility and lock toggles.
import { ChevronDown, ChevronRight, Eye, EyeOff, Lock, LockOpen } from 'lucide-react';
import { memo, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import type { LayerRow } from '../../bridge/readouts';
import { InlineName } from '../sidebar/InlineName';
import { LayerKindIcon } from './layerIcons';
import { ROW_HEIGHT, type DropPosition } from './layerTreeModel';

/**
 * What a row asks of its tree. The tree hands every row the same object, so that a row whose own data did
 * not change is not rendered again when the list scrolls.
 */
export interface LayerRowActions {
  select: (row: LayerRow, rowIndex: number, event: MouseEvent | KeyboardEvent) => void;
  toggleExpanded: (row: LayerRow) => void;
  startRename: (row: LayerRow) => void;
  rename: (row: LayerRow, name: string) => void;
  endRename: () => void;
  setVisible: (row: LayerRow, visible: boolean) => void;
  setLocked: (row: LayerRow, locked: boolean) => void;
  contextMenu: (row: LayerRow, event: MouseEvent) => void;
  keyDown: (
    row: LayerRow,
    rowIndex: number,
    expanded: boolean | null,
    event: KeyboardEvent<HTMLDivElement>,
  ) => void;
}

export interface LayerTreeRowProps {
  row: LayerRow;
  /** The row's place in the list. */
  rowIndex: number;
  /** Collapsed (false), expanded (true), or no disclosure (null). */
  expanded: boolean | null;
  renaming: boolean;
  focusable: boolean;
  readOnly: boolean;
  dropMarker: DropPosition | null;
  actions: LayerRowActions;
}

/** Rows come fresh from the engine on every fetch: equal rows are compared by their fields. */
function sameRow(a: LayerRow, b: LayerRow): boolean {
  if (a === b) return true;
  for (const key of Object.keys(a) as (keyof LayerRow)[]) if (a[key] !== b[key]) return false;
  return Object.keys(a).length === Object.keys(b).length;
}

function sameProps(a: LayerTreeRowProps, b: LayerTreeRowProps): boolean {
  return (
    sameRow(a.row, b.row) &&
    a.rowIndex === b.rowIndex &&
    a.expanded === b.expanded &&
    a.renaming === b.renaming &&
    a.focusable === b.focusable &&
    a.readOnly === b.readOnly &&
    a.dropMarker === b.dropMarker &&
    a.actions === b.actions
  );
}

// A press on a control inside the row neither selects the row nor starts a drag.
const keepToControl = {
  onPointerDown: (event: { stopPropagation(): void }) => event.stopPropagation(),
  onDoubleClick: (event: { stopPropagation(): void }) => event.stopPropagation(),
};

export const LayerTreeRow = memo(function LayerTreeRow(props: LayerTreeRowProps) {
  const { row, rowIndex, expanded, renaming, focusable, readOnly, dropMarker, actions } = props;
  const guides = Array.from({ length: row.depth }, (_, level) => (
    <span key={level} className="tavro-layer-guide" style={{ left: 16 + level * 20 }} />
  ));
  const classes = ['tavro-layer-row'];
  if (row.selected) classes.push('is-selected');
  if (!row.visible) classes.push('is-hidden');
  if (dropMarker) classes.push(`drop-${dropMarker}`);

  return (
    <div
      role="treeitem"
      className={classes.join(' ')}
      style={{ top: rowIndex * ROW_HEIGHT, paddingLeft: 8 + row.depth * 20 }}
      data-row={rowIndex}
      aria-level={row.depth + 1}
      aria-selected={row.selected}
      aria-expanded={expanded ?? undefined}
      tabIndex={focusable ? 0 : -1}
      onClick={(event) => actions.select(row, rowIndex, event)}
      onDoubleClick={() => {
        if (!readOnly) actions.startRename(row);
      }}
      onContextMenu={(event) => actions.contextMenu(row, event)}
      onKeyDown={(event) => actions.keyDown(row, rowIndex, expanded, event)}
    >
      {guides}
      {expanded === null ? (
        <span className="tavro-layer-disclosure" />
      ) : (
        <button
          type="button"
          className="tavro-layer-disclosure"
          tabIndex={-1}
          aria-label={`${expanded ? 'Collapse' : 'Expand'} ${row.name}`}
          aria-expanded={expanded}
          onClick={(event) => {
            event.stopPropagation();
            actions.toggleExpanded(row);
          }}
          {...keepToControl}
        >
          {expanded ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
        </button>
      )}
      <LayerKindIcon row={row} />
      {renaming ? (
        <InlineName
          value={row.name}
          label={`Rename ${row.name}`}
          onCommit={(name) => {
            actions.rename(row, name);
            actions.endRename();
          }}
          onCancel={actions.endRename}
        />
      ) : (
        <span className="tavro-layer-name" title={row.name}>
          {row.name}
        </span>
      )}
      <span className="tavro-layer-toggles">
        <RowToggle
          active={!row.visible}
          label={row.visible ? 'Hide' : 'Show'}
          disabled={readOnly}
          onToggle={() => actions.setVisible(row, !row.visible)}
        >
          {row.visible ? <Eye size={13} /> : <EyeOff size={13} />}
        </RowToggle>
        <RowToggle
          active={row.locked}
          label={row.locked ? 'Unlock' : 'Lock'}
          disabled={readOnly}
          onToggle={() => actions.setLocked(row, !row.locked)}
        >
          {row.locked ? <Lock size={13} /> : <LockOpen size={13} />}
        </RowToggle>
      </span>
    </div>
  );
}, sameProps);

/** A visibility or lock toggle: shown on hover, and always while its state is not the default. */
function RowToggle(props: {
  active: boolean;
  label: string;
  disabled: boolean;
  onToggle: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={`tavro-layer-toggle${props.active ? ' is-active' : ''}`}
      tabIndex={-1}
      aria-label={props.label}
      title={props.label}
      disabled={props.disabled}
      onClick={(event) => {
        event.stopPropagation();
        props.onToggle();
      }}
      {...keepToControl}
    >
      {props.children}
    </button>
  );
}
