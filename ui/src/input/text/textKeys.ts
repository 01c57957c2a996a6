// The keys of the hidden text field while the engine edits text: which
// editing action a key-down asks for. Cmd means Cmd or Ctrl and letters match
// either case; keys without an action fall through to the field and arrive as
// input. While an input method composes, every key belongs to it.

export type TextKeyAction =
  | { kind: 'exit' }
  | { kind: 'backspace' }
  | { kind: 'deleteForward' }
  | { kind: 'insert'; text: string }
  | { kind: 'moveCaret'; direction: -1 | 1; extend: boolean }
  | { kind: 'undo' }
  | { kind: 'redo' }
  | { kind: 'fontWeight'; weight: number }
  | { kind: 'fontStyle'; style: number }
  | { kind: 'underline'; underline: boolean }
  | { kind: 'selectAll' }
  | { kind: 'copy' }
  | { kind: 'cut' }
  | { kind: 'paste' };

/** The parts of a key-down the text keys read. */
export interface TextKey {
  key: string;
  /** The legacy key code: 229 while an input method takes the key. */
  keyCode?: number;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  isComposing: boolean;
}

/** The text properties the style toggles start from; absent values count as regular, upright, plain. */
export interface TextStyleProps {
  fontWeight?: number;
  fontStyle?: number;
  underline?: boolean;
}

/** Weights from this one up count as bold: the toggle takes them back to regular. */
const BOLD_FROM = 600;
const REGULAR_WEIGHT = 400;
const BOLD_WEIGHT = 700;
const ITALIC_STYLE = 1;
const NORMAL_STYLE = 0;

/** Plain keys, whatever modifiers are held. */
const PLAIN_KEYS: Readonly<Record<string, TextKeyAction>> = {
  Escape: { kind: 'exit' },
  Backspace: { kind: 'backspace' },
  Delete: { kind: 'deleteForward' },
  Enter: { kind: 'insert', text: '\n' },
};

const CARET_KEYS: Readonly<Record<string, -1 | 1>> = { ArrowLeft: -1, ArrowRight: 1 };

/** Whether an input method owns the key: during a composition, or the key that commits one. */
export function isCompositionKey(event: Pick<TextKey, 'key' | 'keyCode' | 'isComposing'>): boolean {
  return event.isComposing || event.key === 'Process' || event.keyCode === 229;
}

/** The action a key-down in the text field asks for, or null when the key is the field's own. */
export function textKeyAction(event: TextKey, textProps: TextStyleProps | null): TextKeyAction | null {
  if (isCompositionKey(event)) return null;

  const plain = PLAIN_KEYS[event.key];
  if (plain) return plain;
  const direction = CARET_KEYS[event.key];
  if (direction !== undefined) return { kind: 'moveCaret', direction, extend: event.shiftKey };

  const cmd = event.metaKey || event.ctrlKey;
  if (!cmd) return null;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  const props = textProps ?? {};
  switch (key) {
    case 'z':
      return { kind: event.shiftKey ? 'redo' : 'undo' };
    case 'y':
      return event.ctrlKey ? { kind: 'redo' } : null;
    case 'b':
      return {
        kind: 'fontWeight',
        weight: (props.fontWeight ?? REGULAR_WEIGHT) >= BOLD_FROM ? REGULAR_WEIGHT : BOLD_WEIGHT,
      };
    case 'i':
      return { kind: 'fontStyle', style: props.fontStyle === ITALIC_STYLE ? NORMAL_STYLE : ITALIC_STYLE };
    case 'u':
      return { kind: 'underline', underline: !(props.underline ?? false) };
    case 'a':
      return { kind: 'selectAll' };
    case 'c':
      return { kind: 'copy' };
    case 'x':
      return { kind: 'cut' };
    case 'v':
      return { kind: 'paste' };
    default:
      return null;
  }
}
