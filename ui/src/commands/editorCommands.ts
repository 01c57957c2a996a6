// The editor's commands: the actions the application menu (by id), the
// keyboard and, later, the in-page menus run. The list is rebuilt from the
// editor's state whenever that changes, so each command's label and enabled
// state are current when it is shown or run.
import type { EngineBridge } from '../bridge/engineBridge';

export type CommandCategory = 'File' | 'Edit' | 'Object' | 'View';

export interface EditorCommand {
  id: string;
  label: string;
  category: CommandCategory;
  shortcut?: string;
  enabled: boolean;
  execute: () => void;
}

/** What the commands' labels and enabled states depend on. */
export interface CommandState {
  readOnly: boolean;
  selectedCount: number;
  canUndo: boolean;
  canRedo: boolean;
  showGrid: boolean;
  showRulers: boolean;
  snapToObjects: boolean;
  showDiagnostics: boolean;
  /** The open document is a cloud file the user may edit: saving goes to the cloud. */
  cloudFile: boolean;
  /** Services the commands need that this build may not have yet. */
  canImportSvg: boolean;
  canExportSvg: boolean;
  canCreateComponent: boolean;
}

/** Actions of the editor screen that are more than one bridge call. */
export interface CommandActions {
  toggleGrid: () => void;
  toggleRulers: () => void;
  toggleSnapToObjects: () => void;
  toggleDiagnostics: () => void;
  openBenchSuite: () => void;
  openRenameLayers: () => void;
  newDocument: () => void;
  openDocument: () => void;
  /** Saves reusing the document's file, or asking for a location. */
  saveDocument: (askLocation: boolean) => void;
  importSvg: () => void;
  exportSvg: () => void;
  exportRaster: (format: 'png' | 'jpeg') => void;
  copyPng: () => void;
  createComponent: () => void;
}

type Bridge = Pick<
  EngineBridge,
  | 'undo'
  | 'redo'
  | 'cutSelection'
  | 'copySelection'
  | 'pasteClipboard'
  | 'duplicateSelected'
  | 'deleteSelected'
  | 'selectAll'
  | 'groupSelected'
  | 'ungroupSelected'
  | 'frameSelection'
  | 'bringToFront'
  | 'sendToBack'
  | 'zoomIn'
  | 'zoomOut'
  | 'zoomTo100'
  | 'zoomToFit'
  | 'zoomToSelection'
>;

export function buildEditorCommands(
  bridge: Bridge,
  state: CommandState,
  actions: CommandActions,
): EditorCommand[] {
  const editable = !state.readOnly;
  const selected = state.selectedCount > 0;
  return [
    {
      id: 'file.new',
      label: 'New Document',
      category: 'File',
      enabled: editable && !state.cloudFile,
      execute: actions.newDocument,
    },
    {
      id: 'file.open',
      label: 'Open .tavro…',
      category: 'File',
      shortcut: '⌘O',
      enabled: editable && !state.cloudFile,
      execute: actions.openDocument,
    },
    {
      id: 'file.save',
      label: state.cloudFile ? 'Save to Cloud' : 'Save',
      category: 'File',
      shortcut: '⌘S',
      enabled: editable,
      execute: () => actions.saveDocument(false),
    },
    {
      id: 'file.saveAs',
      label: state.cloudFile ? 'Export .tavro…' : 'Save As…',
      category: 'File',
      shortcut: '⇧⌘S',
      enabled: true,
      execute: () => actions.saveDocument(true),
    },
    {
      id: 'file.importSvg',
      label: 'Import SVG…',
      category: 'File',
      enabled: editable && state.canImportSvg,
      execute: actions.importSvg,
    },
    {
      id: 'file.exportSvg',
      label: 'Export SVG…',
      category: 'File',
      enabled: state.canExportSvg,
      execute: actions.exportSvg,
    },
    {
      id: 'file.exportPng',
      label: 'Export PNG (2x)…',
      category: 'File',
      enabled: true,
      execute: () => actions.exportRaster('png'),
    },
    {
      id: 'file.exportJpg',
      label: 'Export JPG (2x)…',
      category: 'File',
      enabled: true,
      execute: () => actions.exportRaster('jpeg'),
    },
    {
      id: 'file.copyPng',
      label: 'Copy Selection as PNG',
      category: 'File',
      enabled: true,
      execute: actions.copyPng,
    },
    {
      id: 'edit.undo',
      label: 'Undo',
      category: 'Edit',
      shortcut: '⌘Z',
      enabled: editable && state.canUndo,
      execute: () => bridge.undo(),
    },
    {
      id: 'edit.redo',
      label: 'Redo',
      category: 'Edit',
      shortcut: '⇧⌘Z',
      enabled: editable && state.canRedo,
      execute: () => bridge.redo(),
    },
    {
      id: 'edit.cut',
      label: 'Cut',
      category: 'Edit',
      shortcut: '⌘X',
      enabled: editable && selected,
      execute: () => void bridge.cutSelection(),
    },
    {
      id: 'edit.copy',
      label: 'Copy',
      category: 'Edit',
      shortcut: '⌘C',
      enabled: selected,
      execute: () => void bridge.copySelection(),
    },
    {
      id: 'edit.paste',
      label: 'Paste',
      category: 'Edit',
      shortcut: '⌘V',
      enabled: editable,
      execute: () => bridge.pasteClipboard(),
    },
    {
      id: 'edit.duplicate',
      label: 'Duplicate',
      category: 'Edit',
      shortcut: '⌘D',
      enabled: editable && selected,
      execute: () => bridge.duplicateSelected(),
    },
    {
      id: 'edit.rename',
      label: 'Rename Layers…',
      category: 'Edit',
      shortcut: '⌘R',
      enabled: editable && selected,
      execute: actions.openRenameLayers,
    },
    {
      id: 'edit.delete',
      label: 'Delete',
      category: 'Edit',
      shortcut: '⌫',
      enabled: editable && selected,
      execute: () => bridge.deleteSelected(),
    },
    {
      id: 'edit.selectAll',
      label: 'Select All',
      category: 'Edit',
      shortcut: '⌘A',
      enabled: true,
      execute: () => bridge.selectAll(),
    },
    {
      id: 'object.createComponent',
      label: 'Create Component',
      category: 'Object',
      shortcut: '⌥⌘K',
      enabled: editable && state.canCreateComponent,
      execute: actions.createComponent,
    },
    {
      id: 'object.group',
      label: 'Group Selection',
      category: 'Object',
      shortcut: '⌘G',
      enabled: editable && state.selectedCount >= 2,
      execute: () => bridge.groupSelected(),
    },
    {
      id: 'object.ungroup',
      label: 'Ungroup',
      category: 'Object',
      shortcut: '⇧⌘G',
      enabled: editable && selected,
      execute: () => bridge.ungroupSelected(),
    },
    {
      id: 'object.frameSelection',
      label: 'Frame Selection',
      category: 'Object',
      enabled: editable && selected,
      execute: () => bridge.frameSelection(),
    },
    {
      id: 'object.bringFront',
      label: 'Bring to Front',
      category: 'Object',
      shortcut: ']',
      enabled: editable && selected,
      execute: () => bridge.bringToFront(),
    },
    {
      id: 'object.sendBack',
      label: 'Send to Back',
      category: 'Object',
      shortcut: '[',
      enabled: editable && selected,
      execute: () => bridge.sendToBack(),
    },
    {
      id: 'view.zoomIn',
      label: 'Zoom In',
      category: 'View',
      shortcut: '+',
      enabled: true,
      execute: () => bridge.zoomIn(),
    },
    {
      id: 'view.zoomOut',
      label: 'Zoom Out',
      category: 'View',
      shortcut: '−',
      enabled: true,
      execute: () => bridge.zoomOut(),
    },
    {
      id: 'view.zoom100',
      label: 'Actual Size (100%)',
      category: 'View',
      shortcut: '⌘0',
      enabled: true,
      execute: () => bridge.zoomTo100(),
    },
    {
      id: 'view.zoomFit',
      label: 'Zoom to Fit',
      category: 'View',
      shortcut: '⇧1',
      enabled: true,
      execute: () => bridge.zoomToFit(),
    },
    {
      id: 'view.zoomSelection',
      label: 'Zoom to Selection',
      category: 'View',
      shortcut: '⇧2',
      enabled: selected,
      execute: () => bridge.zoomToSelection(),
    },
    {
      id: 'view.rulers',
      label: state.showRulers ? 'Hide Rulers' : 'Show Rulers',
      category: 'View',
      enabled: true,
      execute: actions.toggleRulers,
    },
    {
      id: 'view.grid',
      label: state.showGrid ? 'Hide Grid' : 'Show Grid',
      category: 'View',
      enabled: true,
      execute: actions.toggleGrid,
    },
    {
      id: 'view.snapObjects',
      label: state.snapToObjects ? 'Disable Object Snapping' : 'Enable Object Snapping',
      category: 'View',
      enabled: true,
      execute: actions.toggleSnapToObjects,
    },
    {
      id: 'view.diagnostics',
      label: state.showDiagnostics ? 'Hide Developer Diagnostics' : 'Show Developer Diagnostics',
      category: 'View',
      enabled: true,
      execute: actions.toggleDiagnostics,
    },
    {
      id: 'view.benchSuite',
      label: 'Open Hardware Bench Suite…',
      category: 'View',
      enabled: true,
      execute: actions.openBenchSuite,
    },
  ];
}

/** Runs the command with this id when it exists and is enabled; answers whether it ran. */
export function runCommand(commands: readonly EditorCommand[], id: string): boolean {
  const command = commands.find((c) => c.id === id);
  if (!command || !command.enabled) return false;
  command.execute();
  return true;
}
