// The context menu of the canvas and the layer rows: the edit, object and view
// commands that act on the selection, opened at the pointer. Disabled commands
// stay in place, shown disabled, so the menu keeps its shape whatever is
// selected.
import { Fragment, useCallback, useEffect, useRef, type KeyboardEvent } from 'react';
import { enabledItems, moveMenuFocus, useDismiss } from '../workspace/toolbar/menuFocus';
import type { EditorCommand } from './editorCommands';
import './ContextMenu.css';

/** The commands the context menu offers; it shows them in the command list's order. */
export const CONTEXT_MENU_COMMAND_IDS: ReadonlySet<string> = new Set([
  'edit.cut',
  'edit.copy',
  'edit.paste',
  'edit.duplicate',
  'edit.rename',
  'edit.delete',
  'object.createComponent',
  'object.group',
  'object.ungroup',
  'object.frameSelection',
  'object.bringFront',
  'object.sendBack',
  'view.zoomSelection',
]);

/** The context menu's commands among `commands`, in their order there. */
export function contextMenuCommands(commands: readonly EditorCommand[]): EditorCommand[] {
  return commands.filter((command) => CONTEXT_MENU_COMMAND_IDS.has(command.id));
}

/** The room kept for the menu when placing it: its width and each item's height. */
export const CONTEXT_MENU_WIDTH = 210;
export const CONTEXT_MENU_ITEM_HEIGHT = 28;
const MENU_PADDING = 16;
const SCREEN_MARGIN = 8;

/**
 * Where a menu of `itemCount` items opened at (x, y) goes so that it stays in
 * `viewport`: moved left and up as far as needed, never closer than the margin
 * to the top left corner.
 */
export function contextMenuPosition(
  x: number,
  y: number,
  itemCount: number,
  viewport: { width: number; height: number },
): { left: number; top: number } {
  const maxLeft = viewport.width - CONTEXT_MENU_WIDTH;
  const maxTop = viewport.height - CONTEXT_MENU_ITEM_HEIGHT * itemCount - MENU_PADDING;
  return {
    left: Math.max(SCREEN_MARGIN, Math.min(x, maxLeft)),
    top: Math.max(SCREEN_MARGIN, Math.min(y, maxTop)),
  };
}

export interface ContextMenuProps {
  commands: EditorCommand[];
  /** Where the pointer was pressed, in window coordinates. */
  x: number;
  y: number;
  /** Escape, a press outside, focus leaving the menu, or once a command was chosen (before it runs). */
  onClose: () => void;
}

export function ContextMenu({ commands, x, y, onClose }: ContextMenuProps) {
  const items = contextMenuCommands(commands);
  const { left, top } = contextMenuPosition(x, y, items.length, {
    width: window.innerWidth,
    height: window.innerHeight,
  });
  const menu = useRef<HTMLDivElement>(null);
  // What had focus before the menu opened: it gets it back when the menu closes from inside.
  const before = useRef<Element | null>(null);
  const closed = useRef(false);

  const close = useCallback(() => {
    // A press outside both hands focus back and moves it out of the menu; the menu closes once.
    if (closed.current) return;
    closed.current = true;
    onClose();
  }, [onClose]);
  const restoreFocus = useCallback(() => {
    const element = before.current;
    return element instanceof HTMLElement && element.isConnected ? element : null;
  }, []);
  useDismiss(true, menu, restoreFocus, close);

  useEffect(() => {
    // Kept from the first run: a second one (React's strict mode) would find the menu's own item focused.
    before.current ??= document.activeElement;
    if (!menu.current) return;
    // With nothing to choose the menu itself holds focus, so Escape still reaches it.
    (enabledItems(menu.current)[0] ?? menu.current).focus();
  }, []);

  // The menu belongs to a spot on the page: it goes when the window changes under it.
  useEffect(() => {
    window.addEventListener('resize', close);
    window.addEventListener('blur', close);
    return () => {
      window.removeEventListener('resize', close);
      window.removeEventListener('blur', close);
    };
  }, [close]);

  const closeFromInside = () => {
    restoreFocus()?.focus();
    close();
  };

  const run = (command: EditorCommand) => {
    if (!command.enabled) return;
    closeFromInside();
    command.execute();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      closeFromInside();
    } else if (event.key === 'Enter') {
      const chosen = items.find((command) => command.id === (event.target as HTMLElement).dataset.command);
      if (chosen) run(chosen);
    } else if (!moveMenuFocus(event.currentTarget, event.key)) {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
  };

  return (
    <div
      ref={menu}
      className="tavro-context-menu"
      role="menu"
      aria-label="Context menu"
      tabIndex={-1}
      style={{ left, top }}
      onKeyDown={onKeyDown}
      onContextMenu={(event) => event.preventDefault()}
    >
      {items.map((command, index) => (
        <Fragment key={command.id}>
          {index > 0 && items[index - 1].category !== command.category && (
            <div className="tavro-context-menu-separator" role="separator" />
          )}
          <button
            type="button"
            role="menuitem"
            className="tavro-context-menu-item"
            tabIndex={-1}
            disabled={!command.enabled}
            aria-disabled={!command.enabled || undefined}
            data-command={command.id}
            // The item under the pointer takes focus, so the keys go on from where the pointer is.
            onMouseMove={(event) => {
              if (document.activeElement !== event.currentTarget) event.currentTarget.focus();
            }}
            onClick={() => run(command)}
          >
            <span className="tavro-context-menu-label">{command.label}</span>
            <span className="tavro-context-menu-shortcut">{command.shortcut ?? ''}</span>
          </button>
        </Fragment>
      ))}
    </div>
  );
}
