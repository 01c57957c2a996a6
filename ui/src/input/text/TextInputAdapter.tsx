// The hidden text field that holds the keyboard focus while the engine edits
// text. The engine draws the text and its caret; the field only collects what
// the platform produces (typed characters, input-method compositions,
// dictation, emoji pickers) and the editing keys, and hands them to the engine.
// The field is emptied after each insertion, so every input event carries only
// new text.
import { useEffect, useImperativeHandle, useRef, type CSSProperties, type Ref } from 'react';
import { isCompositionKey, textKeyAction, type TextKeyAction, type TextStyleProps } from './textKeys';

/** The engine's text editing calls the field drives. */
export interface TextEditingTarget {
  textInsert(text: string): unknown;
  textBackspace(): unknown;
  textDeleteForward(): unknown;
  textMoveCaret(direction: number, extend: boolean): unknown;
  textMoveCaretBy(unit: number, direction: number, extend: boolean): unknown;
  textSelectAll(): unknown;
  /** The selected text, empty without a range selection. */
  textGetSelected(): string;
  exitTextEditing(): unknown;
  textCompositionStart(): unknown;
  textCompositionUpdate(text: string): unknown;
  textCompositionEnd(text: string): unknown;
  undo(): unknown;
  redo(): unknown;
  setSelectedTextFontWeight(weight: number): unknown;
  setSelectedTextFontStyle(style: number): unknown;
  setSelectedTextDecoration(underline?: boolean, strikethrough?: boolean): unknown;
}

export interface TextInputAdapterProps {
  editor: TextEditingTarget;
  /** Whether the engine edits text: the field takes the focus when this turns true and gives it up when false. */
  active: boolean;
  textProps: TextStyleProps | null;
  /**
   * Where the field sits, in viewport pixels: at the caret, so that an input method opens its windows beside
   * the text. Without one the field stays off-screen.
   */
  position?: { left: number; top: number } | null;
  /** The field itself, for callers that check or move the focus. */
  ref?: Ref<HTMLTextAreaElement>;
}

export const TEXT_INPUT_LABEL = 'Text Editor Input';

/**
 * One pixel, invisible and never under the pointer, yet focusable; far off-screen until it is given a place.
 * Its own caret is one pixel high too, so an input method's window opens just below the place given.
 */
const HIDDEN_FIELD_STYLE: CSSProperties = {
  position: 'fixed',
  left: -10000,
  top: -10000,
  width: 1,
  height: 1,
  fontSize: 1,
  lineHeight: '1px',
  padding: 0,
  border: 0,
  margin: 0,
  opacity: 0,
  color: 'transparent',
  background: 'transparent',
  caretColor: 'transparent',
  resize: 'none',
  overflow: 'hidden',
  pointerEvents: 'none',
};

/** Fields whose focus the adapter leaves alone when editing starts. */
const OTHER_FIELDS = 'input, textarea, select, [contenteditable="true"], [contenteditable=""]';

/** The platform's line breaks, as the engine's single line feed. */
function normaliseLineBreaks(text: string): string {
  return text.replace(/\r\n?/g, '\n');
}

/** The clipboard, when the platform offers one to this page. */
function systemClipboard(): Clipboard | undefined {
  return (navigator as Partial<Navigator>).clipboard;
}

/** Writes plain text to the system clipboard; resolves whether the platform took it. */
async function writeClipboardText(text: string): Promise<boolean> {
  try {
    const clipboard = systemClipboard();
    if (!clipboard) return false;
    await clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

/** Reads plain text from the system clipboard; null when the platform refuses. */
async function readClipboardText(): Promise<string | null> {
  try {
    const clipboard = systemClipboard();
    return clipboard ? await clipboard.readText() : null;
  } catch {
    return null;
  }
}

export function TextInputAdapter({ editor, active, textProps, position, ref }: TextInputAdapterProps) {
  const fieldRef = useRef<HTMLTextAreaElement>(null);
  const composingRef = useRef(false);
  // Clipboard reads and writes finish later; their results apply only while editing still goes on.
  const activeRef = useRef(active);
  const textPropsRef = useRef(textProps);

  useEffect(() => {
    textPropsRef.current = textProps;
  }, [textProps]);

  // The handle is read after mounting, when the field exists.
  useImperativeHandle(ref, () => fieldRef.current as HTMLTextAreaElement, []);

  useEffect(() => {
    activeRef.current = active;
    const field = fieldRef.current;
    if (!field) return;
    if (active) {
      const focused = document.activeElement;
      if (focused !== field && focused instanceof Element && focused.matches(OTHER_FIELDS)) return;
      field.focus({ preventScroll: true });
    } else {
      // A composition the platform never ended belongs to the editing that is over.
      composingRef.current = false;
      if (document.activeElement === field) field.blur();
    }
  }, [active]);

  useEffect(() => {
    const field = fieldRef.current;
    if (!field) return;

    const copySelection = async (): Promise<boolean> => {
      const selected = editor.textGetSelected();
      // Nothing selected: the clipboard keeps what it holds, and a cut deletes nothing.
      if (selected === '') return false;
      return writeClipboardText(selected);
    };

    const run = (action: TextKeyAction) => {
      switch (action.kind) {
        case 'exit':
          return editor.exitTextEditing();
        case 'backspace':
          return editor.textBackspace();
        case 'deleteForward':
          return editor.textDeleteForward();
        case 'insert':
          return editor.textInsert(action.text);
        case 'moveCaret':
          return editor.textMoveCaret(action.direction, action.extend);
        case 'moveCaretBy':
          return editor.textMoveCaretBy(action.unit, action.direction, action.extend);
        case 'undo':
          return editor.undo();
        case 'redo':
          return editor.redo();
        case 'fontWeight':
          return editor.setSelectedTextFontWeight(action.weight);
        case 'fontStyle':
          return editor.setSelectedTextFontStyle(action.style);
        case 'underline':
          return editor.setSelectedTextDecoration(action.underline, undefined);
        case 'selectAll':
          return editor.textSelectAll();
        case 'copy':
          return void copySelection();
        case 'cut':
          // The text leaves the document only once the clipboard holds it.
          return void copySelection().then((written) => {
            if (written && activeRef.current) editor.textBackspace();
          });
        case 'paste':
          return void readClipboardText().then((text) => {
            if (text && activeRef.current) editor.textInsert(normaliseLineBreaks(text));
          });
      }
    };

    const onKeyDown = (event: KeyboardEvent) => {
      // The field's keys are its own: the canvas shortcuts and any outer handler never see them.
      event.stopPropagation();
      if (composingRef.current || isCompositionKey(event)) return;
      const action = textKeyAction(event, textPropsRef.current);
      if (!action) return;
      event.preventDefault();
      run(action);
    };
    // Key-up passes on: releasing Space must still clear the canvas's panning flag.
    const onKeyPress = (event: KeyboardEvent) => event.stopPropagation();

    const onCompositionStart = () => {
      composingRef.current = true;
      editor.textCompositionStart();
    };
    const onCompositionUpdate = (event: CompositionEvent) => {
      editor.textCompositionUpdate(event.data ?? '');
    };
    const onCompositionEnd = (event: CompositionEvent) => {
      composingRef.current = false;
      editor.textCompositionEnd(event.data ?? '');
      field.value = '';
    };
    const onInput = (event: Event) => {
      if (composingRef.current || (event as InputEvent).isComposing) return;
      const text = field.value;
      field.value = '';
      // After a composition some platforms send one more input for the committed text, already handed over.
      if (text !== '') editor.textInsert(normaliseLineBreaks(text));
    };

    const listeners: [string, EventListener][] = [
      ['keydown', onKeyDown as EventListener],
      ['keypress', onKeyPress as EventListener],
      ['compositionstart', onCompositionStart],
      ['compositionupdate', onCompositionUpdate as EventListener],
      ['compositionend', onCompositionEnd as EventListener],
      ['input', onInput],
    ];
    for (const [type, listener] of listeners) field.addEventListener(type, listener);
    return () => {
      for (const [type, listener] of listeners) field.removeEventListener(type, listener);
    };
  }, [editor]);

  return (
    <textarea
      ref={fieldRef}
      aria-label={TEXT_INPUT_LABEL}
      tabIndex={-1}
      autoComplete="off"
      autoCorrect="off"
      autoCapitalize="off"
      spellCheck={false}
      style={
        position ? { ...HIDDEN_FIELD_STYLE, left: position.left, top: position.top } : HIDDEN_FIELD_STYLE
      }
    />
  );
}
