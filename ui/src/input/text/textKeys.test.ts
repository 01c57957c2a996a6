import { describe, expect, test } from 'vitest';
import {
  textKeyAction,
  type CaretUnit,
  type TextKey,
  type TextKeyAction,
  type TextStyleProps,
} from './textKeys';

/** A key-down outside a composition; `mods` holds the modifiers as letters: m(eta), c(trl), a(lt), s(hift). */
function key(name: string, mods = ''): TextKey {
  return {
    key: name,
    metaKey: mods.includes('m'),
    ctrlKey: mods.includes('c'),
    altKey: mods.includes('a'),
    shiftKey: mods.includes('s'),
    isComposing: false,
  };
}

/** A caret move by a larger unit. */
const by = (unit: CaretUnit, direction: -1 | 1, extend: boolean): TextKeyAction => ({
  kind: 'moveCaretBy',
  unit,
  direction,
  extend,
});

describe('text editing keys', () => {
  test.each<[string, TextKey, TextKeyAction | null]>([
    ['Escape leaves editing', key('Escape'), { kind: 'exit' }],
    ['Backspace', key('Backspace'), { kind: 'backspace' }],
    ['Backspace with Alt is still Backspace', key('Backspace', 'a'), { kind: 'backspace' }],
    ['Delete', key('Delete'), { kind: 'deleteForward' }],
    ['Enter inserts a line feed', key('Enter'), { kind: 'insert', text: '\n' }],
    ['Shift+Enter inserts a line feed', key('Enter', 's'), { kind: 'insert', text: '\n' }],
    ['Left', key('ArrowLeft'), { kind: 'moveCaret', direction: -1, extend: false }],
    ['Right', key('ArrowRight'), { kind: 'moveCaret', direction: 1, extend: false }],
    ['Shift+Left extends', key('ArrowLeft', 's'), { kind: 'moveCaret', direction: -1, extend: true }],
    ['Shift+Right extends', key('ArrowRight', 's'), { kind: 'moveCaret', direction: 1, extend: true }],
    ['Cmd+Z undoes', key('z', 'm'), { kind: 'undo' }],
    ['Ctrl+Z undoes', key('z', 'c'), { kind: 'undo' }],
    ['Cmd+Shift+Z redoes (upper-case key)', key('Z', 'ms'), { kind: 'redo' }],
    ['Ctrl+Shift+Z redoes', key('z', 'cs'), { kind: 'redo' }],
    ['Ctrl+Y redoes', key('y', 'c'), { kind: 'redo' }],
    ['Cmd+Y is not redo', key('y', 'm'), null],
    ['Cmd+A selects all', key('a', 'm'), { kind: 'selectAll' }],
    ['Ctrl+A selects all', key('A', 'c'), { kind: 'selectAll' }],
    ['Cmd+C copies', key('c', 'm'), { kind: 'copy' }],
    ['Cmd+X cuts', key('x', 'c'), { kind: 'cut' }],
    ['Cmd+V pastes', key('v', 'm'), { kind: 'paste' }],
    ['a plain letter is the field’s', key('a'), null],
    ['a shifted letter is the field’s', key('Z', 's'), null],
    ['Up moves a line up', key('ArrowUp'), by(2, -1, false)],
    ['Shift+Down extends a line down', key('ArrowDown', 's'), by(2, 1, true)],
    ['Cmd+Up goes to the text’s start', key('ArrowUp', 'm'), by(4, -1, false)],
    ['Alt+Left moves a word back', key('ArrowLeft', 'a'), by(1, -1, false)],
    ['Ctrl+Shift+Right extends a word', key('ArrowRight', 'cs'), by(1, 1, true)],
    ['Cmd+Right goes to the line’s end', key('ArrowRight', 'm'), by(3, 1, false)],
    ['Home goes to the line’s start', key('Home'), by(3, -1, false)],
    ['Shift+End extends to the line’s end', key('End', 's'), by(3, 1, true)],
    ['Ctrl+End goes to the text’s end', key('End', 'c'), by(4, 1, false)],
    ['Tab is the field’s', key('Tab'), null],
    ['Page Down is the field’s', key('PageDown'), null],
    ['Cmd with another letter is the field’s', key('k', 'm'), null],
    ['Space is the field’s', key(' '), null],
  ])('%s', (_, event, expected) => {
    expect(textKeyAction(event, { fontWeight: 400, fontStyle: 0, underline: false })).toEqual(expected);
  });
});

describe('style toggles', () => {
  test.each<[string, string, TextStyleProps | null, TextKeyAction]>([
    ['regular becomes bold', 'b', { fontWeight: 400 }, { kind: 'fontWeight', weight: 700 }],
    ['medium becomes bold', 'b', { fontWeight: 599 }, { kind: 'fontWeight', weight: 700 }],
    ['semibold becomes regular', 'b', { fontWeight: 600 }, { kind: 'fontWeight', weight: 400 }],
    ['black becomes regular', 'B', { fontWeight: 900 }, { kind: 'fontWeight', weight: 400 }],
    ['bold without properties', 'b', null, { kind: 'fontWeight', weight: 700 }],
    ['upright becomes italic', 'i', { fontStyle: 0 }, { kind: 'fontStyle', style: 1 }],
    ['italic becomes upright', 'i', { fontStyle: 1 }, { kind: 'fontStyle', style: 0 }],
    ['oblique becomes italic', 'i', { fontStyle: 2 }, { kind: 'fontStyle', style: 1 }],
    ['italic without properties', 'I', null, { kind: 'fontStyle', style: 1 }],
    ['plain becomes underlined', 'u', { underline: false }, { kind: 'underline', underline: true }],
    ['underlined becomes plain', 'u', { underline: true }, { kind: 'underline', underline: false }],
    ['underline without properties', 'u', {}, { kind: 'underline', underline: true }],
  ])('%s', (_, letter, props, expected) => {
    expect(textKeyAction(key(letter, 'm'), props)).toEqual(expected);
    expect(textKeyAction(key(letter, 'c'), props)).toEqual(expected);
  });

  test('the letters without Cmd are typed', () => {
    for (const letter of ['b', 'i', 'u']) expect(textKeyAction(key(letter), { fontWeight: 700 })).toBeNull();
  });
});

describe('during a composition', () => {
  const props = { fontWeight: 400 };
  test.each<[string, TextKey]>([
    ['Enter while composing', { ...key('Enter'), isComposing: true }],
    ['Backspace while composing', { ...key('Backspace'), isComposing: true }],
    ['Escape while composing', { ...key('Escape'), isComposing: true }],
    ['Cmd+Z while composing', { ...key('z', 'm'), isComposing: true }],
    ['the key an input method takes ("Process")', key('Process')],
    ['the committing key reported as code 229', { ...key('Enter'), keyCode: 229 }],
    ['Backspace reported as code 229', { ...key('Backspace'), keyCode: 229 }],
  ])('%s is no action', (_, event) => {
    expect(textKeyAction(event, props)).toBeNull();
  });

  test('an ordinary key code leaves the key its action', () => {
    expect(textKeyAction({ ...key('Enter'), keyCode: 13 }, props)).toEqual({ kind: 'insert', text: '\n' });
  });
});
