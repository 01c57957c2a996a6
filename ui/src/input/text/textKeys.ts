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
  | { kind: 'moveCaretBy'; unit: CaretUnit; direction: -1 | 1; extend: boolean }
  | { kind: 'undo' }
  | { kind: 'redo' }
  | { kind: 'fontWeight'; weight: number }
  | { kind: 'fontStyle'; style: number }
  | { kind: 'underline'; underline: boolean }
  | { kind: 'selectAll' }
  | { kind: 'copy' }
  | { kind: 'cut' }
  | { kind: 'paste' };

/** The engine's larger caret steps (`text_move_caret_by`). */
export const CaretUnit = { Word: 1, Line: 2, LineEdge: 3, Text: 4 } as const;
export type CaretUnit = (typeof CaretUnit)[keyof typeof CaretUnit];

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
const LINE_KEYS: Readonly<Record<string, -1 | 1>> = { ArrowUp: -1, ArrowDown: 1 };
const EDGE_KEYS: Readonly<Record<string, -1 | 1>> = { Home: -1, End: 1 };

/**
 * Caret keys beyond one character, as on each platform: Alt (macOS) or Ctrl
 * with Left/Right moves by words, Cmd with Left/Right to the line's edges,
 * Home/End to the line's edges and with Cmd or Ctrl to the text's, Up/Down
 * by lines and with Cmd to the text's ends.
 */
function caretMove(event: TextKey): TextKeyAction | null {
  const extend = event.shiftKey;
  const by = (unit: CaretUnit, direction: -1 | 1): TextKeyAction => ({
    kind: 'moveCaretBy',
    unit,
    direction,
    extend,
  });
  const side = CARET_KEYS[event.key];
  if (side !== undefined) {
    if (event.metaKey) return by(CaretUnit.LineEdge, side);
    if (event.altKey || event.ctrlKey) return by(CaretUnit.Word, side);
    return { kind: 'moveCaret', direction: side, extend };
  }
  const line = LINE_KEYS[event.key];
  if (line !== undefined) return by(event.metaKey ? CaretUnit.Text : CaretUnit.Line, line);
  const edge = EDGE_KEYS[event.key];
  if (edge !== undefined)
    return by(event.metaKey || event.ctrlKey ? CaretUnit.Text : CaretUnit.LineEdge, edge);
  return null;
}

/** Whether an input method owns the key: during a composition, or the key that commits one. */
export function isCompositionKey(event: Pick<TextKey, 'key' | 'keyCode' | 'isComposing'>): boolean {
  return event.isComposing || event.key === 'Process' || event.keyCode === 229;
}

/** The action a key-down in the text field asks for, or null when the key is the field's own. */
export function textKeyAction(event: TextKey, textProps: TextStyleProps | null): TextKeyAction | null {
  if (isCompositionKey(event)) return null;

  const plain = PLAIN_KEYS[event.key];
  if (plain) return plain;
  const move = caretMove(event);
  if (move) return move;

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
