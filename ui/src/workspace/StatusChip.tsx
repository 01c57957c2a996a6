// A small read-out in the canvas's corner: the tool in hand, the zoom and
// whether the recovery copy is current.
import type { DiagnosticsSnapshot } from '../bridge/diagnostics';
import { Tool } from '../bridge/engineBridge';

const TOOL_NAMES: Readonly<Record<number, string>> = {
  [Tool.Select]: 'Move (V)',
  [Tool.DirectSelect]: 'Direct select (A)',
  [Tool.Frame]: 'Frame (F)',
  [Tool.Rectangle]: 'Rectangle (R)',
  [Tool.Ellipse]: 'Ellipse (O)',
  [Tool.Hand]: 'Hand (H)',
  [Tool.Zoom]: 'Zoom (Z)',
  [Tool.Text]: 'Text (T)',
  [Tool.Pen]: 'Pen (P)',
  [Tool.Pencil]: 'Pencil (⇧P)',
  [Tool.Line]: 'Line (L)',
  [Tool.Arrow]: 'Arrow (⇧L)',
  [Tool.Polygon]: 'Polygon',
  [Tool.Star]: 'Star',
  [Tool.Scale]: 'Scale (K)',
  [Tool.Section]: 'Section (⇧S)',
};

const AUTOSAVE_TEXT: Readonly<Record<DiagnosticsSnapshot['autosaveStatus'], string>> = {
  idle: '',
  pending: 'Unsaved changes',
  saving: 'Saving copy…',
  saved: 'Copy saved in this browser',
  error: 'Copy not saved',
};

export function StatusChip({ tool, diagnostics }: { tool: number; diagnostics: DiagnosticsSnapshot }) {
  const saved = AUTOSAVE_TEXT[diagnostics.autosaveStatus];
  return (
    <div className="tavro-status-chip" data-testid="status-chip">
      <span className="tavro-status-doc">{diagnostics.documentName}</span>
      <span>{TOOL_NAMES[tool] ?? `Tool ${tool}`}</span>
      <span>{Math.round(diagnostics.cameraZoom * 100)}%</span>
      {saved && (
        <span className="tavro-status-save" data-status={diagnostics.autosaveStatus}>
          {saved}
        </span>
      )}
    </div>
  );
}
