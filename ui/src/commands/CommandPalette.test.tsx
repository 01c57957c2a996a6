import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CommandPalette, PALETTE_LIMIT, paletteEntries } from './CommandPalette';
import type { EditorCommand } from './editorCommands';

afterEach(cleanup);

function command(
  id: string,
  label: string,
  category: EditorCommand['category'],
  enabled = true,
  shortcut?: string,
) {
  return { id, label, category, enabled, shortcut, execute: vi.fn() } satisfies EditorCommand;
}

const commands = () => [
  command('edit.undo', 'Undo', 'Edit', false, '⌘Z'),
  command('edit.copy', 'Copy', 'Edit', true, '⌘C'),
  command('edit.paste', 'Paste', 'Edit', true, '⌘V'),
  command('object.group', 'Group Selection', 'Object', false, '⌘G'),
  command('view.zoomIn', 'Zoom In', 'View', true, '+'),
  command('view.zoomSelection', 'Zoom to Selection', 'View', false, '⇧2'),
  command('view.grid', 'Show Grid', 'View', true),
  command('file.exportPng', 'Export PNG (2x)…', 'File', true),
];

describe('palette entries', () => {
  it.each<[string, string, string[]]>([
    [
      'an empty query: every enabled command',
      '',
      ['edit.copy', 'edit.paste', 'view.zoomIn', 'view.grid', 'file.exportPng'],
    ],
    ['a category: its enabled commands', 'view', ['view.zoomIn', 'view.grid']],
    ['any case, in label or category', 'EdIt', ['edit.copy', 'edit.paste']],
    ['part of a label', 'png (2', ['file.exportPng']],
    ['a letter in several labels', 'p', ['edit.copy', 'edit.paste', 'file.exportPng']],
    ['only disabled commands match', 'undo', []],
    ['a disabled label among enabled ones', 'zoom', ['view.zoomIn']],
    ['nothing matches', 'xyz', []],
  ])('%s (%j)', (_, query, ids) => {
    expect(paletteEntries(commands(), query).map((c) => c.id)).toEqual(ids);
  });

  it(`lists at most ${PALETTE_LIMIT}, the first in list order`, () => {
    const many = Array.from({ length: 20 }, (_, i) => command(`c${i}`, `Zoom ${i}`, 'View', i !== 3));
    const ids = paletteEntries(many, 'zoom').map((c) => c.id);
    expect(ids).toHaveLength(PALETTE_LIMIT);
    expect(ids[2]).toBe('c2');
    expect(ids[3]).toBe('c4');
    expect(ids.at(-1)).toBe('c16');
  });
});

function open(list: EditorCommand[] = commands()) {
  const onClose = vi.fn();
  const view = render(<CommandPalette commands={list} onClose={onClose} />);
  const dialog = screen.getByRole('dialog', { name: 'Search commands' });
  const field = within(dialog).getByRole<HTMLInputElement>('combobox');
  const texts = () =>
    within(dialog)
      .queryAllByRole('option')
      .map((option) => option.textContent);
  const highlighted = () =>
    document.getElementById(field.getAttribute('aria-activedescendant') ?? '')?.textContent ?? null;
  const press = (...keys: string[]) => keys.forEach((key) => fireEvent.keyDown(field, { key }));
  const type = (value: string) => fireEvent.change(field, { target: { value } });
  const ran = () => list.filter((c) => (c.execute as ReturnType<typeof vi.fn>).mock.calls.length > 0);
  return { view, dialog, field, texts, highlighted, press, type, onClose, ran };
}

describe('command palette', () => {
  it('opens with the focus in its field and every enabled command, shortcut on the right', () => {
    const { field, texts, highlighted } = open();
    expect(document.activeElement).toBe(field);
    expect(field.placeholder).toBe('Search commands…');
    expect(texts()).toEqual([
      'Edit: Copy⌘C',
      'Edit: Paste⌘V',
      'View: Zoom In+',
      'View: Show Grid',
      'File: Export PNG (2x)…',
    ]);
    expect(highlighted()).toBe('Edit: Copy⌘C');
    expect(screen.getByRole('option', { selected: true }).textContent).toBe('Edit: Copy⌘C');
  });

  it('filters as the text changes and says when nothing matches', () => {
    const { type, texts } = open();
    type('zoom');
    expect(texts()).toEqual(['View: Zoom In+']);
    type('zoomx');
    expect(texts()).toEqual([]);
    expect(screen.getByRole('status').textContent).toBe('No matching commands');
    type('');
    expect(screen.queryByRole('status')).toBeNull();
  });

  it.each<[string, string[], string]>([
    ['Up at the first entry stays there', ['ArrowUp'], 'Edit: Copy⌘C'],
    ['Down moves to the next', ['ArrowDown'], 'Edit: Paste⌘V'],
    ['Down at the last stays there', Array<string>(8).fill('ArrowDown'), 'File: Export PNG (2x)…'],
    ['Up after the last', [...Array<string>(8).fill('ArrowDown'), 'ArrowUp'], 'View: Show Grid'],
  ])('%s', (_, keys, expected) => {
    const { press, highlighted } = open();
    press(...keys);
    expect(highlighted()).toBe(expected);
  });

  it('brings the highlight back to the first entry whenever the text changes', () => {
    const { press, type, highlighted } = open();
    press('ArrowDown', 'ArrowDown');
    type('e');
    expect(highlighted()).toBe('Edit: Copy⌘C');
    press('ArrowDown');
    type('');
    expect(highlighted()).toBe('Edit: Copy⌘C');
  });

  it('runs the highlighted command on Enter and closes', () => {
    const { press, type, onClose, ran } = open();
    type('view');
    press('ArrowDown', 'Enter');
    expect(ran().map((c) => c.id)).toEqual(['view.grid']);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('runs a clicked entry and closes', () => {
    const { dialog, onClose, ran } = open();
    fireEvent.click(within(dialog).getByRole('option', { name: /Paste/ }));
    expect(ran().map((c) => c.id)).toEqual(['edit.paste']);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('runs nothing on Enter when nothing matches', () => {
    const { type, press, onClose, ran } = open();
    type('xyz');
    press('Enter');
    expect(ran()).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('closes on Escape and on a press on the backdrop, not on one inside', () => {
    const { dialog, press, onClose, ran } = open();
    fireEvent.pointerDown(dialog);
    fireEvent.pointerDown(within(dialog).getAllByRole('option')[0]);
    expect(onClose).not.toHaveBeenCalled();
    press('Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.pointerDown(dialog.parentElement!);
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(ran()).toEqual([]);
  });

  it('keeps its keys from the page and gives focus back when it closes', () => {
    const before = document.createElement('button');
    document.body.append(before);
    before.focus();
    const onWindowKey = vi.fn();
    window.addEventListener('keydown', onWindowKey);
    try {
      const { view, press, field } = open();
      press('ArrowDown', 'Tab', 'Escape');
      expect(onWindowKey).not.toHaveBeenCalled();
      expect(document.activeElement).toBe(field);
      view.unmount();
      expect(document.activeElement).toBe(before);
    } finally {
      window.removeEventListener('keydown', onWindowKey);
      before.remove();
    }
  });
});
