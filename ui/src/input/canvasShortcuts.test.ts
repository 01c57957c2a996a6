import { describe, expect, it } from 'vitest';
import { Tool } from '../bridge/engineBridge';
import { canvasShortcut, suppressesDefault, type ShortcutKey } from './canvasShortcuts';

const key = (k: string, mods: Partial<ShortcutKey> = {}): ShortcutKey => ({
  key: k,
  metaKey: false,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});
const context = { readOnly: false, selectedCount: 1, nudgeSmall: 1, nudgeLarge: 10 };

describe('canvasShortcut', () => {
  it.each([
    ['Cmd+K', key('k', { metaKey: true }), { kind: 'palette' }],
    ['Cmd+Alt+K is not the palette', key('k', { metaKey: true, altKey: true }), null],
    ['Cmd+S', key('s', { ctrlKey: true }), { kind: 'save', askLocation: false }],
    ['Cmd+Shift+S', key('S', { metaKey: true, shiftKey: true }), { kind: 'save', askLocation: true }],
    ['Cmd+A', key('a', { metaKey: true }), { kind: 'selectAll' }],
    ['Ctrl+A', key('A', { ctrlKey: true }), { kind: 'selectAll' }],
    ['Shift+1', key('!', { shiftKey: true }), { kind: 'zoomToFit' }],
    ['Shift+2', key('@', { shiftKey: true }), { kind: 'zoomToSelection' }],
    ['Escape', key('Escape'), { kind: 'escape' }],
    ['V', key('v'), { kind: 'tool', tool: Tool.Select }],
    ['Shift+Z picks Zoom', key('Z', { shiftKey: true }), { kind: 'tool', tool: Tool.Zoom }],
    ['Cmd+Shift+Z', key('z', { metaKey: true, shiftKey: true }), { kind: 'redo' }],
    ['Cmd+Z', key('z', { ctrlKey: true }), { kind: 'undo' }],
    ['Ctrl+Y', key('y', { ctrlKey: true }), { kind: 'redo' }],
    ['Cmd+D', key('d', { metaKey: true }), { kind: 'duplicate' }],
    ['Cmd+Shift+G', key('G', { metaKey: true, shiftKey: true }), { kind: 'ungroup' }],
    ['Cmd+G', key('g', { metaKey: true }), { kind: 'group' }],
    ['Backspace', key('Backspace'), { kind: 'delete' }],
    ['Delete', key('Delete'), { kind: 'delete' }],
    ['Enter', key('Enter'), { kind: 'enter' }],
    ['Left', key('ArrowLeft'), { kind: 'nudge', dx: -1, dy: 0 }],
    ['Shift+Down', key('ArrowDown', { shiftKey: true }), { kind: 'nudge', dx: 0, dy: 10 }],
    ['A', key('a'), { kind: 'tool', tool: Tool.DirectSelect }],
    ['R', key('R'), { kind: 'tool', tool: Tool.Rectangle }],
    ['L', key('l'), { kind: 'tool', tool: Tool.Line }],
    ['T', key('t'), { kind: 'tool', tool: Tool.Text }],
    ['P', key('p'), { kind: 'tool', tool: Tool.Pen }],
    ['Shift+P', key('P', { shiftKey: true }), { kind: 'tool', tool: Tool.Pencil }],
    ['Shift+L', key('L', { shiftKey: true }), { kind: 'tool', tool: Tool.Arrow }],
    ['Shift+S', key('S', { shiftKey: true }), { kind: 'tool', tool: Tool.Section }],
    ['Shift+A is not Direct Select', key('A', { shiftKey: true }), null],
    ['Cmd+R opens Rename Layers', key('r', { metaKey: true }), { kind: 'rename' }],
    ["Cmd+Shift+R is the platform's", key('R', { ctrlKey: true, shiftKey: true }), null],
    ['a letter without a shortcut', key('q'), null],
  ])('%s', (_name, event, action) => {
    expect(canvasShortcut(event, context)).toEqual(action);
  });

  it('leaves arrows and Cmd+R to the platform without a selection', () => {
    expect(canvasShortcut(key('ArrowUp'), { ...context, selectedCount: 0 })).toBeNull();
    expect(canvasShortcut(key('r', { ctrlKey: true }), { ...context, selectedCount: 0 })).toBeNull();
  });

  it('offers only viewing in read-only mode', () => {
    const readOnly = { ...context, readOnly: true };
    expect(canvasShortcut(key('h'), readOnly)).toEqual({ kind: 'tool', tool: Tool.Hand });
    expect(canvasShortcut(key('s', { ctrlKey: true }), readOnly)).toEqual({
      kind: 'save',
      askLocation: false,
    });
    for (const event of [key('r'), key('Delete'), key('z', { metaKey: true }), key('ArrowLeft')])
      expect(canvasShortcut(event, readOnly)).toBeNull();
  });

  it('keeps the platform default for tool letters and Escape only', () => {
    expect(suppressesDefault({ kind: 'tool', tool: Tool.Frame })).toBe(false);
    expect(suppressesDefault({ kind: 'escape' })).toBe(false);
    expect(suppressesDefault({ kind: 'undo' })).toBe(true);
  });
});
