// The in-page menu bar: File, Edit, Object and View, each listing the editor
// commands of its category with their shortcuts. The desktop application has
// its own menu and does not show this one.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { CommandCategory, EditorCommand } from '../../commands/editorCommands';
import { enabledItems, moveMenuFocus, useDismiss } from './menuFocus';

export const MENU_CATEGORIES: readonly CommandCategory[] = ['File', 'Edit', 'Object', 'View'];

export interface MenuBarProps {
  commands: readonly EditorCommand[];
  hidden?: boolean;
}

export function MenuBar({ commands, hidden }: MenuBarProps) {
  const [open, setOpen] = useState<CommandCategory | null>(null);
  // Set when a menu was opened from the keyboard: its first enabled item takes focus.
  const [focusFirst, setFocusFirst] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const triggers = useRef(new Map<CommandCategory, HTMLButtonElement>());
  const openTrigger = useCallback(() => (open ? triggers.current.get(open) : null), [open]);

  const close = useCallback(() => setOpen(null), []);
  useDismiss(open !== null, root, openTrigger, close);

  useEffect(() => {
    if (open && focusFirst && menu.current) enabledItems(menu.current)[0]?.focus();
  }, [open, focusFirst]);

  const show = (category: CommandCategory | null, fromKeyboard: boolean) => {
    setFocusFirst(fromKeyboard);
    setOpen(category);
  };

  const closeToTrigger = () => {
    openTrigger()?.focus();
    setOpen(null);
  };

  // The menu beside `category` (Left -1, Right +1) among those with commands, wrapping around.
  const filled = MENU_CATEGORIES.filter((category) => commands.some((c) => c.category === category));
  const beside = (category: CommandCategory, step: number) =>
    filled[(filled.indexOf(category) + step + filled.length) % filled.length];

  const onTriggerKey = (category: CommandCategory) => (event: KeyboardEvent) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      show(category, true);
    } else if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
      event.preventDefault();
      const next = beside(category, event.key === 'ArrowLeft' ? -1 : 1);
      triggers.current.get(next)?.focus();
      if (open) show(next, false);
    }
  };

  const onMenuKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!open) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      closeToTrigger();
    } else if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
      event.preventDefault();
      const next = beside(open, event.key === 'ArrowLeft' ? -1 : 1);
      triggers.current.get(next)?.focus();
      show(next, true);
    } else if (moveMenuFocus(event.currentTarget, event.key)) {
      event.preventDefault();
    }
  };

  const run = (command: EditorCommand) => {
    if (!command.enabled) return;
    closeToTrigger();
    command.execute();
  };

  return (
    <div className="tavro-menubar" role="menubar" aria-label="Menu" ref={root} hidden={hidden}>
      {MENU_CATEGORIES.map((category) => {
        const items = commands.filter((command) => command.category === category);
        const isOpen = open === category;
        return (
          <div key={category} className="tavro-menubar-entry">
            <button
              ref={(element) => {
                if (element) triggers.current.set(category, element);
                else triggers.current.delete(category);
              }}
              type="button"
              role="menuitem"
              className="tavro-menubar-trigger"
              aria-haspopup="menu"
              aria-expanded={isOpen}
              disabled={items.length === 0}
              // A click from the keyboard (Enter, Space) has no pointer detail and focuses the first item.
              onClick={(event) => show(isOpen ? null : category, event.detail === 0)}
              onPointerEnter={() => {
                if (open && !isOpen) show(category, false);
              }}
              onKeyDown={onTriggerKey(category)}
            >
              {category}
            </button>
            {isOpen && (
              <div
                ref={menu}
                className="tavro-menu tavro-menubar-menu"
                role="menu"
                aria-label={category}
                onKeyDown={onMenuKey}
              >
                {items.map((command) => (
                  <button
                    key={command.id}
                    type="button"
                    role="menuitem"
                    className="tavro-menu-item"
                    disabled={!command.enabled}
                    aria-disabled={!command.enabled || undefined}
                    data-command={command.id}
                    onClick={() => run(command)}
                  >
                    <span className="tavro-menu-label">{command.label}</span>
                    <span className="tavro-menu-shortcut">{command.shortcut ?? ''}</span>
                  </button>
                ))}
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}
