// One row of the layer tree: indentation and guides by depth, the disclosure
// chevron of a container with children, the kind icon, the name (or its
// inline rename field) and the visibility and lock toggles.
import { ChevronDown, ChevronRight, Eye, EyeOff, Lock, LockOpen } from 'lucide-react';
import type { KeyboardEvent, MouseEvent, ReactNode } from 'react';
import type { LayerRow } from '../../bridge/readouts';
import { InlineName } from '../sidebar/InlineName';
import { LayerKindIcon } from './layerIcons';
import { ROW_HEIGHT, type DropPosition } from './layerTreeModel';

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
  onSelect: (event: MouseEvent | KeyboardEvent) => void;
  onToggleExpanded: () => void;
  onStartRename: () => void;
  onRename: (name: string) => void;
  onEndRename: () => void;
  onSetVisible: (visible: boolean) => void;
  onSetLocked: (locked: boolean) => void;
  onContextMenu: (event: MouseEvent) => void;
  onKeyDown: (event: KeyboardEvent<HTMLDivElement>) => void;
}

// A press on a control inside the row neither selects the row nor starts a drag.
const keepToControl = {
  onPointerDown: (event: { stopPropagation(): void }) => event.stopPropagation(),
  onDoubleClick: (event: { stopPropagation(): void }) => event.stopPropagation(),
};

export function LayerTreeRow(props: LayerTreeRowProps) {
  const { row, rowIndex, expanded, renaming, focusable, readOnly, dropMarker } = props;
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
      onClick={(event) => props.onSelect(event)}
      onDoubleClick={() => {
        if (!readOnly) props.onStartRename();
      }}
      onContextMenu={props.onContextMenu}
      onKeyDown={props.onKeyDown}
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
            props.onToggleExpanded();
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
            props.onRename(name);
            props.onEndRename();
          }}
          onCancel={props.onEndRename}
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
          onToggle={() => props.onSetVisible(!row.visible)}
        >
          {row.visible ? <Eye size={13} /> : <EyeOff size={13} />}
        </RowToggle>
        <RowToggle
          active={row.locked}
          label={row.locked ? 'Unlock' : 'Lock'}
          disabled={readOnly}
          onToggle={() => props.onSetLocked(!row.locked)}
        >
          {row.locked ? <Lock size={13} /> : <LockOpen size={13} />}
        </RowToggle>
      </span>
    </div>
  );
}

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
