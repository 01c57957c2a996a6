import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ContextMenu, contextMenuCommands, contextMenuPosition } from './ContextMenu';
import type { EditorCommand } from './editorCommands';

afterEach(cleanup);

function command(id: string, label: string, enabled = true, shortcut?: string) {
  const category = ({ edit: 'Edit', object: 'Object', view: 'View', file: 'File' } as const)[
    id.split('.')[0] as 'edit' | 'object' | 'view' | 'file'
  ];
  return { id, label, category, enabled, shortcut, execute: vi.fn() } satisfies EditorCommand;
}

// A command list as the editor builds it, without "Create Component", with nothing to cut or delete.
const commands = () => [
  command('file.save', 'Save', true, '⌘S'),
  command('edit.undo', 'Undo', true, '⌘Z'),
  command('edit.cut', 'Cut', false, '⌘X'),
  command('edit.copy', 'Copy', true, '⌘C'),
  command('edit.paste', 'Paste', true, '⌘V'),
  command('edit.delete', 'Delete', false, '⌫'),
  command('object.group', 'Group Selection', false, '⌘G'),
  command('object.frameSelection', 'Frame Selection', true),
  command('view.zoomIn', 'Zoom In', true, '+'),
  command('view.zoomSelection', 'Zoom to Selection', true, '⇧2'),
];

describe('context menu placement', () => {
  const viewport = { width: 1000, height: 800 };
  it.each<[string, [number, number, number], { left: number; top: number }]>([
    ['at the pointer when it fits', [300, 200, 13], { left: 300, top: 200 }],
    ['moved left at the right edge', [950, 200, 13], { left: 790, top: 200 }],
    ['moved up at the bottom edge', [300, 700, 13], { left: 300, top: 800 - 28 * 13 - 16 }],
    ['moved into the corner', [999, 799, 3], { left: 790, top: 800 - 28 * 3 - 16 }],
    ['kept off the top left edges', [2, 0, 1], { left: 8, top: 8 }],
  ])('%s', (_, [x, y, count], expected) => {
    expect(contextMenuPosition(x, y, count, viewport)).toEqual(expected);
  });

  it('keeps the top left corner on a screen too small for the menu', () => {
    expect(contextMenuPosition(100, 100, 13, { width: 150, height: 200 })).toEqual({ left: 8, top: 8 });
  });

  it('opens at the placed position', () => {
    render(<ContextMenu commands={commands()} x={window.innerWidth} y={20} onClose={vi.fn()} />);
    const menu = screen.getByRole('menu');
    expect(menu.style.left).toBe(`${window.innerWidth - 210}px`);
    expect(menu.style.top).toBe('20px');
  });
});

describe('context menu commands', () => {
  it('are the selection commands present, in the order of the list', () => {
    const list = [command('view.zoomSelection', 'Zoom to Selection'), ...commands()];
    expect(contextMenuCommands(list).map((c) => c.id)).toEqual([
      'view.zoomSelection',
      'edit.cut',
      'edit.copy',
      'edit.paste',
      'edit.delete',
      'object.group',
      'object.frameSelection',
      'view.zoomSelection',
    ]);
  });
});

function open() {
  const list = commands();
  const onClose = vi.fn();
  const before = document.createElement('button');
  document.body.append(before);
  before.focus();
  render(<ContextMenu commands={list} x={40} y={40} onClose={onClose} />);
  const menu = screen.getByRole('menu');
  const focused = () => document.activeElement?.textContent;
  const press = (...keys: string[]) =>
    keys.forEach((key) => fireEvent.keyDown(document.activeElement!, { key }));
  const ran = () => list.filter((c) => c.execute.mock.calls.length > 0).map((c) => c.id);
  return { menu, before, focused, press, onClose, ran };
}

describe('context menu', () => {
  afterEach(() => document.body.replaceChildren());

  it('shows its commands with shortcuts in groups, disabled ones disabled', () => {
    const { menu } = open();
    const rows = within(menu)
      .getAllByRole('menuitem')
      .map((row) => [row.textContent, (row as HTMLButtonElement).disabled]);
    expect(rows).toEqual([
      ['Cut⌘X', true],
      ['Copy⌘C', false],
      ['Paste⌘V', false],
      ['Delete⌫', true],
      ['Group Selection⌘G', true],
      ['Frame Selection', false],
      ['Zoom to Selection⇧2', false],
    ]);
    expect(within(menu).getAllByRole('separator')).toHaveLength(2);
  });

  it.each<[string, string[], string]>([
    ['focuses the first enabled item', [], 'Copy⌘C'],
    ['Down skips disabled items', ['ArrowDown', 'ArrowDown'], 'Frame Selection'],
    ['Down wraps to the first', Array<string>(4).fill('ArrowDown'), 'Copy⌘C'],
    ['Up wraps to the last', ['ArrowUp'], 'Zoom to Selection⇧2'],
    ['Up from the last', ['ArrowUp', 'ArrowUp'], 'Frame Selection'],
  ])('%s', (_, keys, expected) => {
    const { press, focused } = open();
    press(...keys);
    expect(focused()).toBe(expected);
  });

  it('runs the focused item on Enter, closes and gives focus back', () => {
    const { press, ran, onClose, before } = open();
    press('ArrowDown', 'Enter');
    expect(ran()).toEqual(['edit.paste']);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(before);
  });

  it('runs a clicked item and closes; a disabled one does nothing', () => {
    const { menu, ran, onClose } = open();
    fireEvent.click(within(menu).getByRole('menuitem', { name: /Delete/ }));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(within(menu).getByRole('menuitem', { name: /Frame Selection/ }));
    expect(ran()).toEqual(['object.frameSelection']);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes on Escape and gives focus back, running nothing', () => {
    const { press, ran, onClose, before } = open();
    press('Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(before);
    expect(ran()).toEqual([]);
  });

  it('closes once on a press outside, not on one inside', () => {
    const { menu, before, onClose } = open();
    fireEvent.pointerDown(within(menu).getAllByRole('menuitem')[0]);
    fireEvent.pointerDown(menu);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.pointerDown(document.body);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(before);
  });

  it('keeps the keys it handles from the page', () => {
    const onWindowKey = vi.fn();
    window.addEventListener('keydown', onWindowKey);
    try {
      const { press } = open();
      press('ArrowDown', 'ArrowUp', 'Escape');
      expect(onWindowKey).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener('keydown', onWindowKey);
    }
  });
});
