import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi, type Mock } from 'vitest';
import { isOwnKeyTarget } from '../canvasShortcuts';
import { TextInputAdapter, type TextEditingTarget } from './TextInputAdapter';
import type { TextStyleProps } from './textKeys';

type FakeEditor = { [K in keyof TextEditingTarget]: Mock };

/** Records every call; the selection reads `selected`. */
function fakeEditor(selected = ''): FakeEditor {
  return {
    textInsert: vi.fn(),
    textBackspace: vi.fn(),
    textDeleteForward: vi.fn(),
    textMoveCaret: vi.fn(),
    textMoveCaretBy: vi.fn(),
    textSelectAll: vi.fn(),
    textGetSelected: vi.fn(() => selected),
    exitTextEditing: vi.fn(),
    textCompositionStart: vi.fn(),
    textCompositionUpdate: vi.fn(),
    textCompositionEnd: vi.fn(),
    undo: vi.fn(),
    redo: vi.fn(),
    setSelectedTextFontWeight: vi.fn(),
    setSelectedTextFontStyle: vi.fn(),
    setSelectedTextDecoration: vi.fn(),
  };
}

/** Every call the editor received, in order, as [name, ...arguments]; the selection read-out left out. */
function calls(editor: FakeEditor): unknown[][] {
  return Object.entries(editor)
    .filter(([name]) => name !== 'textGetSelected')
    .flatMap(([name, mock]) =>
      mock.mock.calls.map((args: unknown[], i) => ({
        order: mock.mock.invocationCallOrder[i],
        call: [name, ...args] as unknown[],
      })),
    )
    .sort((a, b) => a.order - b.order)
    .map(({ call }) => call);
}

function mount(editor: FakeEditor, textProps: TextStyleProps | null = { fontWeight: 400 }, active = true) {
  const view = render(<TextInputAdapter editor={editor} active={active} textProps={textProps} />);
  const field = screen.getByLabelText<HTMLTextAreaElement>('Text Editor Input');
  return { view, field };
}

/** Types text the way the platform does: the field's value grows, then an input event. */
function type(field: HTMLTextAreaElement, text: string) {
  field.value += text;
  fireEvent.input(field);
}

/** A composition event carrying its text (the test DOM's composition events have no `data` of their own). */
function compose(field: HTMLTextAreaElement, phase: 'start' | 'update' | 'end', data = '') {
  const event = new Event(`composition${phase}`, { bubbles: true });
  Object.defineProperty(event, 'data', { value: data });
  field.dispatchEvent(event);
}

/** Lets clipboard promises settle. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(cleanup);

describe('the field', () => {
  test('is a hidden multi-line field off-screen that ignores the pointer', () => {
    const { field } = mount(fakeEditor());
    expect(field.tagName).toBe('TEXTAREA');
    expect(field.style.position).toBe('fixed');
    expect(parseFloat(field.style.left)).toBeLessThan(-1000);
    expect(parseFloat(field.style.top)).toBeLessThan(-1000);
    expect([field.style.width, field.style.height]).toEqual(['1px', '1px']);
    expect(field.style.opacity).toBe('0');
    expect(field.style.pointerEvents).toBe('none');
  });

  test('is a key target the canvas shortcuts leave alone', () => {
    const { field } = mount(fakeEditor());
    expect(isOwnKeyTarget(field)).toBe(true);
  });

  test('hands out the field through its ref', () => {
    const ref = createRef<HTMLTextAreaElement>();
    render(<TextInputAdapter ref={ref} editor={fakeEditor()} active={false} textProps={null} />);
    expect(ref.current).toBe(screen.getByLabelText('Text Editor Input'));
  });
});

describe('keys', () => {
  // Key, modifiers, text properties, and the calls the engine receives.
  test.each<[string, KeyboardEventInit, TextStyleProps | null, unknown[][]]>([
    ['Escape', { key: 'Escape' }, null, [['exitTextEditing']]],
    ['Backspace', { key: 'Backspace' }, null, [['textBackspace']]],
    ['Delete', { key: 'Delete' }, null, [['textDeleteForward']]],
    ['Enter', { key: 'Enter' }, null, [['textInsert', '\n']]],
    ['Left', { key: 'ArrowLeft' }, null, [['textMoveCaret', -1, false]]],
    ['Shift+Right', { key: 'ArrowRight', shiftKey: true }, null, [['textMoveCaret', 1, true]]],
    ['End', { key: 'End' }, null, [['textMoveCaretBy', 3, 1, false]]],
    ['Cmd+Z', { key: 'z', metaKey: true }, null, [['undo']]],
    ['Cmd+Shift+Z', { key: 'Z', metaKey: true, shiftKey: true }, null, [['redo']]],
    ['Ctrl+Y', { key: 'y', ctrlKey: true }, null, [['redo']]],
    ['Cmd+A', { key: 'a', metaKey: true }, null, [['textSelectAll']]],
    [
      'Cmd+B on regular',
      { key: 'b', metaKey: true },
      { fontWeight: 400 },
      [['setSelectedTextFontWeight', 700]],
    ],
    [
      'Ctrl+B on bold',
      { key: 'b', ctrlKey: true },
      { fontWeight: 700 },
      [['setSelectedTextFontWeight', 400]],
    ],
    ['Cmd+I on italic', { key: 'i', metaKey: true }, { fontStyle: 1 }, [['setSelectedTextFontStyle', 0]]],
    [
      'Cmd+U on plain',
      { key: 'u', metaKey: true },
      { underline: false },
      [['setSelectedTextDecoration', true, undefined]],
    ],
  ])('%s runs its call and keeps the platform out', (_, init, textProps, expected) => {
    const editor = fakeEditor();
    const { field } = mount(editor, textProps);
    const reachedWindow = vi.fn();
    window.addEventListener('keydown', reachedWindow);
    try {
      expect(fireEvent.keyDown(field, init)).toBe(false);
    } finally {
      window.removeEventListener('keydown', reachedWindow);
    }
    expect(calls(editor)).toEqual(expected);
    expect(reachedWindow).not.toHaveBeenCalled();
  });

  test('other keys fall through to the field, and stop there', () => {
    const editor = fakeEditor();
    const { field } = mount(editor);
    const reachedWindow = vi.fn();
    window.addEventListener('keydown', reachedWindow);
    try {
      expect(fireEvent.keyDown(field, { key: 'a' })).toBe(true);
      expect(fireEvent.keyDown(field, { key: 'PageDown' })).toBe(true);
    } finally {
      window.removeEventListener('keydown', reachedWindow);
    }
    expect(calls(editor)).toEqual([]);
    expect(reachedWindow).not.toHaveBeenCalled();
  });

  test('the toggles read the latest text properties', () => {
    const editor = fakeEditor();
    const { view, field } = mount(editor, { fontWeight: 400 });
    view.rerender(<TextInputAdapter editor={editor} active textProps={{ fontWeight: 700 }} />);
    fireEvent.keyDown(field, { key: 'b', metaKey: true });
    expect(calls(editor)).toEqual([['setSelectedTextFontWeight', 400]]);
  });
});

describe('typing', () => {
  test('each input hands over only the new text and empties the field', () => {
    const editor = fakeEditor();
    const { field } = mount(editor);
    type(field, 'a');
    type(field, '😀');
    type(field, 'dictated words');
    expect(calls(editor)).toEqual([
      ['textInsert', 'a'],
      ['textInsert', '😀'],
      ['textInsert', 'dictated words'],
    ]);
    expect(field.value).toBe('');
  });

  test('an input that leaves the field empty inserts nothing', () => {
    const editor = fakeEditor();
    const { field } = mount(editor);
    fireEvent.input(field);
    expect(calls(editor)).toEqual([]);
  });
});

describe('composition', () => {
  test('goes to the composition calls, with Enter and Backspace in it the input method’s', () => {
    const editor = fakeEditor();
    const { field } = mount(editor);
    compose(field, 'start', '');
    compose(field, 'update', 'か');
    field.value = 'か';
    fireEvent.input(field, { isComposing: true });
    compose(field, 'update', 'かん');
    // The input method takes Backspace and Enter: the engine must not see them.
    expect(fireEvent.keyDown(field, { key: 'Backspace', isComposing: true })).toBe(true);
    compose(field, 'update', 'か');
    expect(fireEvent.keyDown(field, { key: 'Process', keyCode: 229 })).toBe(true);
    compose(field, 'update', '漢');
    field.value = '漢';
    expect(fireEvent.keyDown(field, { key: 'Enter', isComposing: true })).toBe(true);
    compose(field, 'end', '漢');
    // Some platforms report the committing key after the composition ended, with code 229.
    expect(fireEvent.keyDown(field, { key: 'Enter', keyCode: 229 })).toBe(true);
    // Some platforms send the committed text once more as an input after the end.
    fireEvent.input(field);

    expect(calls(editor)).toEqual([
      ['textCompositionStart'],
      ['textCompositionUpdate', 'か'],
      ['textCompositionUpdate', 'かん'],
      ['textCompositionUpdate', 'か'],
      ['textCompositionUpdate', '漢'],
      ['textCompositionEnd', '漢'],
    ]);
    expect(field.value).toBe('');
  });

  test('keys reported outside a composition but during one still go to the input method', () => {
    const editor = fakeEditor();
    const { field } = mount(editor);
    compose(field, 'start', '');
    fireEvent.keyDown(field, { key: 'Backspace' });
    fireEvent.keyDown(field, { key: 'Enter' });
    compose(field, 'end', '');
    expect(calls(editor)).toEqual([['textCompositionStart'], ['textCompositionEnd', '']]);
  });

  test('a composition left open when editing ends does not hold the keys of the next editing', () => {
    const editor = fakeEditor();
    const { view, field } = mount(editor);
    compose(field, 'start', '');
    view.rerender(<TextInputAdapter editor={editor} active={false} textProps={null} />);
    view.rerender(<TextInputAdapter editor={editor} active textProps={null} />);
    fireEvent.keyDown(field, { key: 'Backspace' });
    expect(calls(editor)).toEqual([['textCompositionStart'], ['textBackspace']]);
  });

  test('an input after the end inserts only the new text, and keys act again', () => {
    const editor = fakeEditor();
    const { field } = mount(editor);
    compose(field, 'start', '');
    field.value = 'に';
    compose(field, 'update', 'に');
    compose(field, 'end', 'に');
    type(field, 'x');
    fireEvent.keyDown(field, { key: 'Backspace' });
    expect(calls(editor)).toEqual([
      ['textCompositionStart'],
      ['textCompositionUpdate', 'に'],
      ['textCompositionEnd', 'に'],
      ['textInsert', 'x'],
      ['textBackspace'],
    ]);
  });
});

describe('clipboard', () => {
  let clipboard: { writeText: Mock; readText: Mock };
  let original: PropertyDescriptor | undefined;

  beforeEach(() => {
    clipboard = { writeText: vi.fn(() => Promise.resolve()), readText: vi.fn(() => Promise.resolve('')) };
    original = Object.getOwnPropertyDescriptor(navigator, 'clipboard');
    Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true });
  });
  afterEach(() => {
    if (original) Object.defineProperty(navigator, 'clipboard', original);
    else delete (navigator as { clipboard?: unknown }).clipboard;
  });

  const refused = () => Promise.reject(new DOMException('Not allowed', 'NotAllowedError'));

  test.each<[string, KeyboardEventInit, string, boolean, string[], unknown[][]]>([
    // name, key, selected text, write refused, written texts, engine calls
    ['Cmd+C writes the selection', { key: 'c', metaKey: true }, 'hello', false, ['hello'], []],
    ['a refused copy changes nothing', { key: 'c', metaKey: true }, 'hello', true, ['hello'], []],
    ['a copy without selection writes nothing', { key: 'c', ctrlKey: true }, '', false, [], []],
    [
      'Cmd+X writes, then deletes',
      { key: 'x', metaKey: true },
      'cut me',
      false,
      ['cut me'],
      [['textBackspace']],
    ],
    ['a refused cut keeps the text', { key: 'x', metaKey: true }, 'cut me', true, ['cut me'], []],
    ['a cut without selection deletes nothing', { key: 'x', ctrlKey: true }, '', false, [], []],
  ])('%s', async (_, init, selected, refuse, written, expected) => {
    if (refuse) clipboard.writeText.mockImplementation(refused);
    const editor = fakeEditor(selected);
    const { field } = mount(editor);
    expect(fireEvent.keyDown(field, init)).toBe(false);
    await settle();
    expect(clipboard.writeText.mock.calls.map(([text]: unknown[]) => text)).toEqual(written);
    expect(calls(editor)).toEqual(expected);
  });

  test.each<[string, () => Promise<string>, unknown[][]]>([
    ['Cmd+V inserts the plain text', () => Promise.resolve('pasted'), [['textInsert', 'pasted']]],
    [
      'line breaks arrive as line feeds',
      () => Promise.resolve('one\r\ntwo\rthree'),
      [['textInsert', 'one\ntwo\nthree']],
    ],
    ['an empty clipboard inserts nothing', () => Promise.resolve(''), []],
    ['a refused read changes nothing', refused, []],
  ])('%s', async (_, read, expected) => {
    clipboard.readText.mockImplementation(read);
    const editor = fakeEditor();
    const { field } = mount(editor);
    expect(fireEvent.keyDown(field, { key: 'v', metaKey: true })).toBe(false);
    await settle();
    expect(calls(editor)).toEqual(expected);
  });

  test('a paste that arrives after editing ended is dropped', async () => {
    let resolveRead: (text: string) => void = () => {};
    clipboard.readText.mockImplementation(() => new Promise<string>((resolve) => (resolveRead = resolve)));
    const editor = fakeEditor();
    const { view, field } = mount(editor);
    fireEvent.keyDown(field, { key: 'v', metaKey: true });
    view.rerender(<TextInputAdapter editor={editor} active={false} textProps={null} />);
    resolveRead('late');
    await settle();
    expect(calls(editor)).toEqual([]);
  });

  test('without a system clipboard the keys change nothing', async () => {
    Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
    const editor = fakeEditor('text');
    const { field } = mount(editor);
    for (const key of ['c', 'x', 'v']) expect(fireEvent.keyDown(field, { key, metaKey: true })).toBe(false);
    await settle();
    expect(calls(editor)).toEqual([]);
  });
});

describe('focus', () => {
  test('follows the editing state', () => {
    const editor = fakeEditor();
    const { view, field } = mount(editor, null, false);
    expect(document.activeElement).not.toBe(field);
    view.rerender(<TextInputAdapter editor={editor} active textProps={null} />);
    expect(document.activeElement).toBe(field);
    view.rerender(<TextInputAdapter editor={editor} active={false} textProps={null} />);
    expect(document.activeElement).not.toBe(field);
  });

  test('starts focused when mounted while editing', () => {
    const { field } = mount(fakeEditor(), null, true);
    expect(document.activeElement).toBe(field);
  });

  test('is not taken from another field, nor given up when held elsewhere', () => {
    const other = document.createElement('input');
    document.body.append(other);
    try {
      other.focus();
      const editor = fakeEditor();
      const { view } = mount(editor, null, false);
      view.rerender(<TextInputAdapter editor={editor} active textProps={null} />);
      expect(document.activeElement).toBe(other);
      view.rerender(<TextInputAdapter editor={editor} active={false} textProps={null} />);
      expect(document.activeElement).toBe(other);
    } finally {
      other.remove();
    }
  });
});
