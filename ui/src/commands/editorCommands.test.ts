import { describe, expect, it, vi } from 'vitest';
import { buildEditorCommands, runCommand, type CommandState } from './editorCommands';

const state: CommandState = {
  readOnly: false,
  selectedCount: 0,
  canUndo: false,
  canRedo: true,
  showGrid: false,
  showRulers: true,
  snapToObjects: true,
  showDiagnostics: false,
  cloudFile: false,
  canImportSvg: false,
  canExportSvg: false,
  canCreateComponent: false,
};

function bridge() {
  const names = [
    'undo',
    'redo',
    'pasteClipboard',
    'duplicateSelected',
    'deleteSelected',
    'selectAll',
    'groupSelected',
    'ungroupSelected',
    'frameSelection',
    'bringToFront',
    'sendToBack',
    'zoomIn',
    'zoomOut',
    'zoomTo100',
    'zoomToFit',
    'zoomToSelection',
  ] as const;
  const calls = Object.fromEntries(names.map((n) => [n, vi.fn(() => false)])) as Record<
    (typeof names)[number],
    ReturnType<typeof vi.fn<() => boolean>>
  >;
  return {
    ...calls,
    copySelection: vi.fn(() => new Uint8Array(0)),
    cutSelection: vi.fn(() => new Uint8Array(0)),
  };
}

const actions = {
  toggleGrid: vi.fn(),
  toggleRulers: vi.fn(),
  toggleSnapToObjects: vi.fn(),
  toggleDiagnostics: vi.fn(),
  openBenchSuite: vi.fn(),
  openRenameLayers: vi.fn(),
  newDocument: vi.fn(),
  openDocument: vi.fn(),
  saveDocument: vi.fn(),
  importSvg: vi.fn(),
  exportSvg: vi.fn(),
  exportRaster: vi.fn(),
  copyPng: vi.fn(),
  createComponent: vi.fn(),
};

describe('editor commands', () => {
  it.each([
    ['edit.undo', state, false],
    ['edit.redo', state, true],
    ['edit.redo', { ...state, readOnly: true }, false],
    ['edit.delete', state, false],
    ['edit.delete', { ...state, selectedCount: 1 }, true],
    ['object.group', { ...state, selectedCount: 1 }, false],
    ['object.group', { ...state, selectedCount: 2 }, true],
    ['object.group', { ...state, selectedCount: 2, readOnly: true }, false],
    ['edit.selectAll', { ...state, readOnly: true }, true],
    ['edit.copy', { ...state, selectedCount: 1, readOnly: true }, true],
    ['edit.cut', { ...state, selectedCount: 1, readOnly: true }, false],
    ['edit.paste', state, true],
    ['edit.rename', state, false],
    ['edit.rename', { ...state, selectedCount: 3 }, true],
    ['file.new', state, true],
    ['file.new', { ...state, cloudFile: true }, false],
    ['file.open', { ...state, readOnly: true }, false],
    ['file.save', { ...state, readOnly: true }, false],
    ['file.saveAs', { ...state, readOnly: true }, true],
    ['file.importSvg', state, false],
    ['file.importSvg', { ...state, canImportSvg: true }, true],
    ['file.exportSvg', state, false],
    ['file.exportPng', { ...state, readOnly: true }, true],
    ['object.createComponent', { ...state, selectedCount: 1 }, false],
    ['view.zoomSelection', state, false],
    ['view.zoomIn', { ...state, readOnly: true }, true],
    ['view.benchSuite', { ...state, readOnly: true }, true],
  ])('%s enabled: %#', (id, s, enabled) => {
    const command = buildEditorCommands(bridge(), s, actions).find((c) => c.id === id);
    expect(command?.enabled).toBe(enabled);
  });

  it('labels toggles by what they will do', () => {
    const labels = (s: CommandState) =>
      Object.fromEntries(buildEditorCommands(bridge(), s, actions).map((c) => [c.id, c.label]));
    expect(labels(state)).toMatchObject({
      'view.grid': 'Show Grid',
      'view.rulers': 'Hide Rulers',
      'view.snapObjects': 'Disable Object Snapping',
      'view.diagnostics': 'Show Developer Diagnostics',
    });
    expect(labels({ ...state, showGrid: true, showDiagnostics: true })).toMatchObject({
      'view.grid': 'Hide Grid',
      'view.diagnostics': 'Hide Developer Diagnostics',
    });
  });

  it('runs only enabled commands that exist', () => {
    const b = bridge();
    const commands = buildEditorCommands(b, state, actions);
    expect(runCommand(commands, 'edit.redo')).toBe(true);
    expect(runCommand(commands, 'edit.undo')).toBe(false);
    expect(runCommand(commands, 'file.unknown')).toBe(false);
    expect(b.redo).toHaveBeenCalledTimes(1);
    expect(b.undo).not.toHaveBeenCalled();
  });

  it('labels saving by where it goes, and saves with or without asking for a location', () => {
    const find = (s: CommandState, id: string) =>
      buildEditorCommands(bridge(), s, actions).find((c) => c.id === id);
    expect([find(state, 'file.save')?.label, find(state, 'file.saveAs')?.label]).toEqual([
      'Save',
      'Save As…',
    ]);
    const cloud = { ...state, cloudFile: true };
    expect([find(cloud, 'file.save')?.label, find(cloud, 'file.saveAs')?.label]).toEqual([
      'Save to Cloud',
      'Export .tavro…',
    ]);
    find(state, 'file.save')?.execute();
    find(state, 'file.saveAs')?.execute();
    expect(actions.saveDocument.mock.calls).toEqual([[false], [true]]);
  });

  it('opens the hardware bench suite from the View menu', () => {
    const command = buildEditorCommands(bridge(), state, actions).find((c) => c.id === 'view.benchSuite');
    expect(command).toMatchObject({ label: 'Open Hardware Bench Suite…', category: 'View' });
    command?.execute();
    expect(actions.openBenchSuite).toHaveBeenCalledTimes(1);
  });
});
