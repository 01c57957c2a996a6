// The editor's toolbar: brand, the in-page menu bar, the tool slots, the
// document's name and save status, history, zoom and the command palette.
// It holds only view state (open menus, the tools each slot remembers); every
// action is a callback the editor screen connects to its engine bridge.
import type { ReactNode } from 'react';
import { Command, Minus, Plus, Redo2, Undo2 } from 'lucide-react';
import type { DiagnosticsSnapshot } from '../../bridge/diagnostics';
import type { EditorCommand } from '../../commands/editorCommands';
import { DocumentNameField } from './DocumentNameField';
import { MenuBar } from './MenuBar';
import { SaveStatus } from './SaveStatus';
import { ToolSlots } from './ToolSlots';
import type { ToolId } from './toolSlots';
import './Toolbar.css';

/** The diagnostics figures the toolbar shows. */
export type ToolbarDiagnostics = Pick<
  DiagnosticsSnapshot,
  'cameraZoom' | 'undoCount' | 'redoCount' | 'documentName' | 'hasUnsavedChanges' | 'autosaveStatus'
>;

export const UNTITLED = 'Untitled';

export interface ToolbarProps {
  /** The active tool. */
  tool: number;
  onToolChange: (tool: ToolId) => void;
  /** Listed by the in-page menu bar (not shown on desktop). */
  commands: readonly EditorCommand[];
  /** The latest snapshot; null before the first. */
  diagnostics: ToolbarDiagnostics | null;
  /** Shown in place of the snapshot's document name (a cloud file's name). */
  documentName?: string;
  onRenameDocument: (name: string) => void;
  onUndo: () => void;
  onRedo: () => void;
  onZoomOut: () => void;
  onZoomTo100: () => void;
  onZoomIn: () => void;
  onOpenPalette: () => void;
  /** In the desktop application, whose own menu replaces the menu bar. */
  desktop: boolean;
  /** A document the user may only view: no editing tools, history or rename. */
  readOnly: boolean;
  /** A window too small for the workspace: only the brand, the name and the last item remain. */
  narrow: boolean;
  /** Makes the brand a "Back to Files" button. */
  onBrandClick?: () => void;
  /** Replaces the local save status (a cloud file's status). */
  saveStatus?: ReactNode;
  /** Route and account items after the palette button, in order. */
  extraItems?: readonly ReactNode[];
}

export function Toolbar(props: ToolbarProps) {
  const { diagnostics, readOnly, narrow } = props;
  const name = props.documentName ?? diagnostics?.documentName ?? UNTITLED;
  const zoom = Math.round((diagnostics?.cameraZoom ?? 1) * 100);

  // The right-hand items; a narrow window keeps only the last.
  const items: ReactNode[] = [];
  if (!readOnly) {
    items.push(
      <div className="tavro-toolbar-group" key="history">
        <IconButton title="Undo (Cmd/Ctrl+Z)" disabled={!diagnostics?.undoCount} onClick={props.onUndo}>
          <Undo2 {...ICON} />
        </IconButton>
        <IconButton title="Redo (Cmd/Ctrl+Shift+Z)" disabled={!diagnostics?.redoCount} onClick={props.onRedo}>
          <Redo2 {...ICON} />
        </IconButton>
      </div>,
    );
  }
  items.push(
    <div className="tavro-toolbar-group tavro-zoom" key="zoom">
      <IconButton title="Zoom Out" onClick={props.onZoomOut}>
        <Minus {...ICON} />
      </IconButton>
      <button
        type="button"
        className="tavro-zoom-readout"
        title="Zoom to 100%"
        data-testid="zoom-readout"
        onClick={props.onZoomTo100}
      >
        {zoom}%
      </button>
      <IconButton title="Zoom In" onClick={props.onZoomIn}>
        <Plus {...ICON} />
      </IconButton>
    </div>,
    <IconButton key="palette" title="Command Palette (Cmd/Ctrl+K)" onClick={props.onOpenPalette}>
      <Command {...ICON} />
    </IconButton>,
    ...(props.extraItems ?? []),
  );

  return (
    <header className="tavro-toolbar" data-testid="toolbar" data-narrow={narrow || undefined}>
      <div className="tavro-toolbar-start">
        {props.onBrandClick ? (
          <button type="button" className="tavro-brand" title="Back to Files" onClick={props.onBrandClick}>
            tavro.
          </button>
        ) : (
          <span className="tavro-brand" title="tavro. Design Editor">
            tavro.
          </span>
        )}
        {!props.desktop && (
          <>
            <Divider hidden={narrow} />
            <MenuBar commands={props.commands} hidden={narrow} />
          </>
        )}
        <Divider hidden={narrow} />
        <ToolSlots tool={props.tool} onToolChange={props.onToolChange} readOnly={readOnly} hidden={narrow} />
      </div>
      <div className="tavro-toolbar-center">
        <DocumentNameField name={name} readOnly={readOnly} onRename={props.onRenameDocument} />
        {diagnostics?.hasUnsavedChanges && (
          <span
            className="tavro-unsaved-dot"
            title="Unsaved changes"
            role="img"
            aria-label="Unsaved changes"
          />
        )}
        {props.saveStatus ?? <SaveStatus status={diagnostics?.autosaveStatus ?? 'idle'} />}
      </div>
      <div className="tavro-toolbar-end">
        {items.map((item, index) => (
          <div key={index} className="tavro-toolbar-item" hidden={narrow && index < items.length - 1}>
            {item}
          </div>
        ))}
      </div>
    </header>
  );
}

const ICON = { size: 16, strokeWidth: 1.75, 'aria-hidden': true } as const;

function IconButton({
  title,
  disabled,
  onClick,
  children,
}: {
  title: string;
  disabled?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button type="button" className="tavro-icon-button" title={title} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}

function Divider({ hidden }: { hidden: boolean }) {
  return (
    <span className="tavro-toolbar-divider" role="separator" aria-orientation="vertical" hidden={hidden} />
  );
}
