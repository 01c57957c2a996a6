// The canvas's keyboard shortcuts: which action a key press asks for. The
// rows are tried in order and the first match wins; Cmd means Cmd or Ctrl,
// and letters match either case. The editor screen runs the action.
import { Tool } from '../bridge/engineBridge';

export type ShortcutAction =
  | { kind: 'palette' }
  | { kind: 'save'; askLocation: boolean }
  | { kind: 'selectAll' }
  | { kind: 'zoomToFit' }
  | { kind: 'zoomToSelection' }
  | { kind: 'escape' }
  | { kind: 'tool'; tool: number }
  | { kind: 'undo' }
  | { kind: 'redo' }
  | { kind: 'duplicate' }
  | { kind: 'rename' }
  | { kind: 'group' }
  | { kind: 'ungroup' }
  | { kind: 'delete' }
  | { kind: 'nudge'; dx: number; dy: number }
  /** Ends a Pen path, or enters or leaves the points of a vector. */
  | { kind: 'enter' };

/** The parts of a key event the shortcuts read. */
export interface ShortcutKey {
  key: string;
  code?: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export interface ShortcutContext {
  readOnly: boolean;
  selectedCount: number;
  nudgeSmall: number;
  nudgeLarge: number;
}

/** Tool letters without modifiers; a shifted letter comes before its plain one (Shift+L Arrow, L Line). */
const TOOL_LETTERS: readonly { letter: string; shift: boolean; tool: number; editing: boolean }[] = [
  { letter: 'v', shift: false, tool: Tool.Select, editing: false },
  { letter: 'h', shift: false, tool: Tool.Hand, editing: false },
  { letter: 'z', shift: false, tool: Tool.Zoom, editing: false },
  { letter: 'a', shift: false, tool: Tool.DirectSelect, editing: true },
  { letter: 'f', shift: false, tool: Tool.Frame, editing: true },
  { letter: 'r', shift: false, tool: Tool.Rectangle, editing: true },
  { letter: 'o', shift: false, tool: Tool.Ellipse, editing: true },
  { letter: 't', shift: false, tool: Tool.Text, editing: true },
  { letter: 'p', shift: true, tool: Tool.Pencil, editing: true },
  { letter: 'p', shift: false, tool: Tool.Pen, editing: true },
  { letter: 'l', shift: true, tool: Tool.Arrow, editing: true },
  { letter: 'l', shift: false, tool: Tool.Line, editing: true },
  { letter: 'k', shift: false, tool: Tool.Scale, editing: true },
  { letter: 's', shift: true, tool: Tool.Section, editing: true },
];

const ARROWS: Readonly<Record<string, [number, number]>> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

/** The action a key press asks for on the canvas, or null. */
export function canvasShortcut(event: ShortcutKey, context: ShortcutContext): ShortcutAction | null {
  const cmd = event.metaKey || event.ctrlKey;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;

  if (cmd && !event.altKey && key === 'k') return { kind: 'palette' };
  if (cmd && key === 'a') return { kind: 'selectAll' };
  if (cmd && key === 's') return { kind: 'save', askLocation: event.shiftKey };
  if (event.key === '!') return { kind: 'zoomToFit' };
  if (event.key === '@') return { kind: 'zoomToSelection' };
  if (event.key === 'Escape') return { kind: 'escape' };
  if (!cmd && !event.altKey) {
    for (const row of TOOL_LETTERS)
      if (!row.editing && row.letter === key) return { kind: 'tool', tool: row.tool };
  }
  if (context.readOnly) return null;

  if (cmd && event.shiftKey && key === 'z') return { kind: 'redo' };
  if (cmd && key === 'z') return { kind: 'undo' };
  if (event.ctrlKey && key === 'y') return { kind: 'redo' };
  if (cmd && key === 'd') return { kind: 'duplicate' };
  // Without a selection the key stays the platform's (a reload in a browser).
  if (cmd && !event.shiftKey && key === 'r' && context.selectedCount > 0) return { kind: 'rename' };
  if (cmd && event.shiftKey && key === 'g') return { kind: 'ungroup' };
  if (cmd && key === 'g') return { kind: 'group' };
  if (event.key === 'Delete' || event.key === 'Backspace') return { kind: 'delete' };
  if (event.key === 'Enter' && !cmd) return { kind: 'enter' };
  const arrow = ARROWS[event.key];
  if (arrow) {
    if (context.selectedCount === 0) return null;
    const step = event.shiftKey ? context.nudgeLarge : context.nudgeSmall;
    return { kind: 'nudge', dx: arrow[0] * step, dy: arrow[1] * step };
  }
  if (!cmd && !event.altKey) {
    for (const row of TOOL_LETTERS)
      if (row.editing && row.letter === key && row.shift === event.shiftKey)
        return { kind: 'tool', tool: row.tool };
  }
  return null;
}

/** Tool letters and Escape leave the platform's own handling of the key alone. */
export function suppressesDefault(action: ShortcutAction): boolean {
  return action.kind !== 'tool' && action.kind !== 'escape';
}

/** Keys typed into a field, a dialog or a menu are not the canvas's. */
export function isOwnKeyTarget(target: EventTarget | null): boolean {
  return (
    target instanceof Element &&
    target.closest('input, select, textarea, [role="dialog"], [role="menu"], dialog') !== null
  );
}
