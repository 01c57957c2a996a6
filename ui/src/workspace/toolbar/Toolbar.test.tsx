import { useState } from 'react';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Tool } from '../../bridge/engineBridge';
import type { EditorCommand } from '../../commands/editorCommands';
import type { AutosaveStatus } from '../../persistence/autosave';
import { AUTOSAVE_LABELS, LOCAL_SAVE_TITLE } from './SaveStatus';
import { Toolbar, type ToolbarDiagnostics, type ToolbarProps } from './Toolbar';

afterEach(cleanup);

const DIAGNOSTICS: ToolbarDiagnostics = {
  cameraZoom: 1,
  undoCount: 0,
  redoCount: 0,
  documentName: 'Poster',
  hasUnsavedChanges: false,
  autosaveStatus: 'idle',
};

const COMMANDS: EditorCommand[] = [
  { id: 'edit.undo', label: 'Undo', category: 'Edit', shortcut: '⌘Z', enabled: false, execute: vi.fn() },
  { id: 'view.zoomIn', label: 'Zoom In', category: 'View', shortcut: '+', enabled: true, execute: vi.fn() },
];

/** Props with a stand-in for every callback. */
function baseProps(): ToolbarProps {
  return {
    tool: Tool.Select,
    onToolChange: vi.fn(),
    commands: COMMANDS,
    diagnostics: DIAGNOSTICS,
    onRenameDocument: vi.fn(),
    onUndo: vi.fn(),
    onRedo: vi.fn(),
    onZoomOut: vi.fn(),
    onZoomTo100: vi.fn(),
    onZoomIn: vi.fn(),
    onOpenPalette: vi.fn(),
    desktop: false,
    readOnly: false,
    narrow: false,
  };
}

function renderToolbar(overrides: Partial<ToolbarProps> = {}) {
  const props = { ...baseProps(), ...overrides };
  const view = render(<Toolbar {...props} />);
  return {
    props,
    rerender: (next: Partial<ToolbarProps>) => view.rerender(<Toolbar {...props} {...next} />),
  };
}

/** The toolbar with its active tool held in state, as the editor screen holds it. */
function StatefulToolbar({ onToolChange }: { onToolChange: (tool: number) => void }) {
  const [base] = useState(baseProps);
  const [tool, setTool] = useState<number>(Tool.Select);
  return (
    <Toolbar
      {...base}
      tool={tool}
      onToolChange={(next) => {
        onToolChange(next);
        setTool(next);
      }}
    />
  );
}

const slotTitles = () =>
  within(screen.getByRole('group', { name: 'Tools' }))
    .getAllByRole('button', { pressed: undefined })
    .filter((button) => button.hasAttribute('aria-pressed'))
    .map((button) => button.title);

describe('tool slots', () => {
  it('show one button per slot, titled with the shortcut, the active one pressed', () => {
    renderToolbar({ tool: Tool.Hand });
    expect(slotTitles()).toEqual([
      'Select (V)',
      'Frame (F)',
      'Rectangle (R)',
      'Pen (P)',
      'Text (T)',
      'Hand (H)',
      'Zoom (Z)',
    ]);
    expect(screen.getByRole('button', { pressed: true }).title).toBe('Hand (H)');
  });

  it('a slot shows the active tool of its group', () => {
    renderToolbar({ tool: Tool.Ellipse });
    expect(screen.getByTitle('Ellipse (O)').getAttribute('aria-pressed')).toBe('true');
    expect(screen.queryByTitle('Rectangle (R)')).toBeNull();
  });

  it('clicking a slot selects its tool', () => {
    const { props } = renderToolbar();
    fireEvent.click(screen.getByTitle('Text (T)'));
    fireEvent.click(screen.getByTitle('Rectangle (R)'));
    expect(vi.mocked(props.onToolChange).mock.calls).toEqual([[Tool.Text], [Tool.Rectangle]]);
  });

  it('the flyout lists the group tools with their shortcuts and the chosen one is remembered', () => {
    const onToolChange = vi.fn();
    render(<StatefulToolbar onToolChange={onToolChange} />);
    fireEvent.click(screen.getByRole('button', { name: 'Shape tools' }));
    const flyout = screen.getByRole('menu', { name: 'Shape tools' });
    expect(
      within(flyout)
        .getAllByRole('menuitemradio')
        .map((item) => item.textContent),
    ).toEqual(['RectangleR', 'EllipseO', 'LineL', 'ArrowShift+L', 'Polygon', 'Star']);
    fireEvent.click(within(flyout).getByRole('menuitemradio', { name: /Star/ }));
    expect(onToolChange).toHaveBeenLastCalledWith(Tool.Star);
    expect(screen.queryByRole('menu')).toBeNull();

    // Another tool: the shapes slot keeps showing the star, and a click picks it again.
    fireEvent.click(screen.getByTitle('Hand (H)'));
    expect(screen.getByTitle('Star').getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(screen.getByTitle('Star'));
    expect(onToolChange.mock.calls.map(([tool]) => tool as number)).toEqual([
      Tool.Star,
      Tool.Hand,
      Tool.Star,
    ]);
  });

  it('a tool picked elsewhere (a key) is shown while active but not remembered', () => {
    const { rerender } = renderToolbar({ tool: Tool.Ellipse });
    expect(screen.getByTitle('Ellipse (O)')).not.toBeNull();
    rerender({ tool: Tool.Select });
    expect(screen.getByTitle('Rectangle (R)')).not.toBeNull();
  });

  it('the flyout marks the active tool and closes on Escape, focus back on its chevron', () => {
    renderToolbar({ tool: Tool.Section });
    const chevron = screen.getByRole('button', { name: 'Frame & Section tools' });
    fireEvent.click(chevron);
    const checked = screen.getByRole('menuitemradio', { checked: true });
    expect(checked.textContent).toBe('Section⇧S');
    expect(document.activeElement).toBe(checked);
    fireEvent.keyDown(checked, { key: 'ArrowDown' });
    expect(document.activeElement?.textContent).toBe('FrameF');
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(chevron);
  });

  it('one flyout is open at a time', () => {
    renderToolbar();
    fireEvent.click(screen.getByRole('button', { name: 'Shape tools' }));
    const drawing = screen.getByRole('button', { name: 'Drawing tools' });
    fireEvent.pointerDown(drawing);
    fireEvent.click(drawing);
    expect(screen.getAllByRole('menu').map((menu) => menu.getAttribute('aria-label'))).toEqual([
      'Drawing tools',
    ]);
  });

  it('read-only documents offer only Select, Hand and Zoom', () => {
    renderToolbar({ readOnly: true });
    expect(slotTitles()).toEqual(['Select (V)', 'Hand (H)', 'Zoom (Z)']);
    expect(screen.queryByRole('button', { name: /tools$/ })).toBeNull();
  });
});

describe('document name', () => {
  const field = () => screen.getByTestId('document-name');
  const edit = () => {
    fireEvent.click(field());
    return screen.getByRole<HTMLInputElement>('textbox', { name: 'Document name' });
  };

  it.each([
    ['Enter commits a new name', 'Flyer', 'Enter', ['Flyer']],
    ['leaving the field commits', 'Flyer', null, ['Flyer']],
    ['the name is trimmed', '  Flyer  ', 'Enter', ['Flyer']],
    ['an unchanged name is not sent', 'Poster', 'Enter', []],
    ['an unchanged name with spaces is not sent', ' Poster ', 'Enter', []],
    ['an empty name is not sent', '   ', 'Enter', []],
    ['Escape cancels', 'Flyer', 'Escape', []],
  ])('%s', (_what, typed, key, renames) => {
    const { props } = renderToolbar();
    const input = edit();
    expect(input.value).toBe('Poster');
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: typed } });
    if (key) fireEvent.keyDown(input, { key });
    else fireEvent.blur(input);
    expect(vi.mocked(props.onRenameDocument).mock.calls).toEqual(renames.map((name) => [name]));
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  it.each([
    ['the snapshot name', {}, 'Poster'],
    ['"Untitled" before the first snapshot', { diagnostics: null }, 'Untitled'],
    ['a name given by the screen', { documentName: 'Cloud file' }, 'Cloud file'],
  ])('shows %s', (_what, overrides: Partial<ToolbarProps>, name) => {
    renderToolbar(overrides);
    expect(field().textContent).toBe(name);
  });

  it('is plain text with a "View only" pill in read-only mode', () => {
    renderToolbar({ readOnly: true });
    expect(field().textContent).toBe('PosterView only');
    fireEvent.click(field());
    expect(screen.queryByRole('textbox')).toBeNull();
  });
});

describe('status', () => {
  it.each<[AutosaveStatus, string, boolean]>([
    ['saved', 'Saved locally', false],
    ['pending', 'Waiting to save…', true],
    ['saving', 'Saving locally…', true],
    ['error', 'Local save failed', false],
    ['idle', 'Local document', false],
  ])('autosave %s reads "%s"', (status, label, spinning) => {
    renderToolbar({ diagnostics: { ...DIAGNOSTICS, autosaveStatus: status } });
    const badge = screen.getByTestId('save-status');
    expect(AUTOSAVE_LABELS[status]).toBe(label);
    expect(badge.textContent).toBe(label);
    expect(badge.title).toBe(LOCAL_SAVE_TITLE);
    expect(badge.querySelector('[data-spinner]') !== null).toBe(spinning);
  });

  it('a screen status replaces the local badge', () => {
    renderToolbar({ saveStatus: <span>Synced</span> });
    expect(screen.queryByTestId('save-status')).toBeNull();
    expect(screen.getByText('Synced')).not.toBeNull();
  });

  it.each([
    [true, 1],
    [false, 0],
  ])('with unsaved changes %s the dot is shown %i times', (unsaved, dots) => {
    renderToolbar({ diagnostics: { ...DIAGNOSTICS, hasUnsavedChanges: unsaved } });
    expect(screen.queryAllByTitle('Unsaved changes')).toHaveLength(dots);
  });

  it.each([
    [1, '100%'],
    [0.333, '33%'],
    [2.456, '246%'],
    [0.005, '1%'],
  ])('zoom %f reads %s', (zoom, text) => {
    renderToolbar({ diagnostics: { ...DIAGNOSTICS, cameraZoom: zoom } });
    expect(screen.getByTestId('zoom-readout').textContent).toBe(text);
  });
});

describe('actions', () => {
  it.each<[string, keyof ToolbarProps]>([
    ['Zoom Out', 'onZoomOut'],
    ['Zoom to 100%', 'onZoomTo100'],
    ['Zoom In', 'onZoomIn'],
    ['Command Palette (Cmd/Ctrl+K)', 'onOpenPalette'],
    ['Undo (Cmd/Ctrl+Z)', 'onUndo'],
    ['Redo (Cmd/Ctrl+Shift+Z)', 'onRedo'],
  ])('"%s" calls %s', (title, callback) => {
    const { props } = renderToolbar({ diagnostics: { ...DIAGNOSTICS, undoCount: 1, redoCount: 1 } });
    fireEvent.click(screen.getByTitle(title));
    expect(props[callback]).toHaveBeenCalledTimes(1);
  });

  it.each([
    [0, 0, true, true],
    [3, 0, false, true],
    [0, 2, true, false],
  ])(
    'with %i undo and %i redo steps, disabled: undo %s, redo %s',
    (undoCount, redoCount, undoOff, redoOff) => {
      renderToolbar({ diagnostics: { ...DIAGNOSTICS, undoCount, redoCount } });
      expect(screen.getByTitle<HTMLButtonElement>('Undo (Cmd/Ctrl+Z)').disabled).toBe(undoOff);
      expect(screen.getByTitle<HTMLButtonElement>('Redo (Cmd/Ctrl+Shift+Z)').disabled).toBe(redoOff);
    },
  );

  it('hides undo and redo in read-only mode', () => {
    renderToolbar({ readOnly: true });
    expect(screen.queryByTitle('Undo (Cmd/Ctrl+Z)')).toBeNull();
    expect(screen.queryByTitle('Redo (Cmd/Ctrl+Shift+Z)')).toBeNull();
  });

  it.each([
    ['with a brand action, a "Back to Files" button', true, 'BUTTON', 'Back to Files'],
    ['without one, plain text', false, 'SPAN', 'tavro. Design Editor'],
  ])('the brand is %s', (_what, action, tag, title) => {
    const onBrandClick = vi.fn();
    renderToolbar(action ? { onBrandClick } : {});
    const brand = screen.getByText('tavro.');
    expect([brand.tagName, brand.title]).toEqual([tag, title]);
    fireEvent.click(brand);
    expect(onBrandClick).toHaveBeenCalledTimes(action ? 1 : 0);
  });

  it('the menu bar runs the editor commands, and is absent on desktop', () => {
    const { rerender } = renderToolbar();
    fireEvent.click(screen.getByRole('menuitem', { name: 'View' }));
    fireEvent.click(screen.getByRole('menuitem', { name: /Zoom In/ }));
    expect(COMMANDS[1].execute).toHaveBeenCalledTimes(1);
    rerender({ desktop: true });
    expect(screen.queryByRole('menubar')).toBeNull();
  });
});

describe('small window', () => {
  const visible = (element: Element) => element.closest('[hidden]') === null;

  it.each([
    ['without extra items the palette button remains', [], 'Command Palette (Cmd/Ctrl+K)'],
    [
      'the last extra item remains',
      [<button key="a">Share</button>, <button key="b">Sign in</button>],
      'Sign in',
    ],
  ])('%s', (_what, extraItems, last) => {
    renderToolbar({ narrow: true, extraItems });
    const toolbar = screen.getByTestId('toolbar');
    const shown = Array.from(toolbar.querySelectorAll('button'))
      .filter(visible)
      .map((button) => button.title || button.textContent);
    expect(shown).toEqual(['Rename document', last]);
    expect(visible(toolbar.querySelector('[aria-label="Tools"]')!)).toBe(false);
    expect(visible(toolbar.querySelector('[role="menubar"]')!)).toBe(false);
    expect(toolbar.querySelectorAll('[role="separator"]:not([hidden])')).toHaveLength(0);
    expect(visible(screen.getByText('tavro.'))).toBe(true);
  });

  it('a wide window shows everything', () => {
    renderToolbar({ extraItems: [<button key="a">Sign in</button>] });
    const toolbar = screen.getByTestId('toolbar');
    expect(toolbar.querySelectorAll('[hidden]')).toHaveLength(0);
  });
});
