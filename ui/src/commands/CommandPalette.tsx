// The command palette: a modal search over the enabled editor commands. Typing
// filters them by label or category, Up and Down move the highlight and Enter
// runs the highlighted command. Focus stays in the search field the whole
// time (the list follows it through aria-activedescendant), so no key typed
// here reaches the canvas.
import { Search } from 'lucide-react';
import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import type { EditorCommand } from './editorCommands';
import './CommandPalette.css';

/** The most entries the palette lists at once. */
export const PALETTE_LIMIT = 16;

/**
 * The commands the palette lists for `query`, in list order: the enabled ones
 * whose label or category contains the query, ignoring case; at most
 * PALETTE_LIMIT. An empty query lists the first enabled commands.
 */
export function paletteEntries(commands: readonly EditorCommand[], query: string): EditorCommand[] {
  const needle = query.toLowerCase();
  const entries: EditorCommand[] = [];
  for (const command of commands) {
    if (entries.length === PALETTE_LIMIT) break;
    if (!command.enabled) continue;
    if (command.label.toLowerCase().includes(needle) || command.category.toLowerCase().includes(needle)) {
      entries.push(command);
    }
  }
  return entries;
}

export interface CommandPaletteProps {
  commands: EditorCommand[];
  /** Escape, a press on the backdrop, or once a command was chosen (before it runs). */
  onClose: () => void;
}

export function CommandPalette({ commands, onClose }: CommandPaletteProps) {
  const id = useId();
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);

  const entries = paletteEntries(commands, query);
  // The list can shrink under the highlight when the commands change while open.
  const highlighted = Math.min(active, entries.length - 1);
  const optionId = (index: number) => `${id}-option-${index}`;

  // Focus starts in the field and goes back where it was when the palette closes.
  useEffect(() => {
    const before = document.activeElement;
    field.current?.focus();
    return () => {
      if (before instanceof HTMLElement && before.isConnected) before.focus();
    };
  }, []);

  // The highlighted entry scrolls into view when the list is taller than the window allows.
  useEffect(() => {
    list.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: 'nearest' });
  }, [highlighted, query]);

  const run = (command: EditorCommand) => {
    onClose();
    command.execute();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    switch (event.key) {
      case 'ArrowDown':
      case 'ArrowUp': {
        const step = event.key === 'ArrowDown' ? 1 : -1;
        setActive(Math.max(0, Math.min(highlighted + step, entries.length - 1)));
        break;
      }
      case 'Enter':
        if (event.nativeEvent.isComposing) return;
        if (highlighted >= 0) run(entries[highlighted]);
        break;
      case 'Escape':
        onClose();
        break;
      case 'Tab':
        // The field is the palette's only stop: Tab must not carry focus out to the page.
        break;
      default:
        return;
    }
    event.preventDefault();
    event.stopPropagation();
  };

  return (
    <div
      className="tavro-palette-backdrop"
      onPointerDown={(event) => {
        if (event.target !== event.currentTarget) return;
        // Keeps the press from focusing anything behind the palette as it closes.
        event.preventDefault();
        onClose();
      }}
    >
      <div
        className="tavro-palette"
        role="dialog"
        aria-modal="true"
        aria-label="Search commands"
        onKeyDown={onKeyDown}
        // A press anywhere in the palette leaves the focus in the field.
        onMouseDown={(event) => {
          if (event.target !== field.current) event.preventDefault();
        }}
      >
        <div className="tavro-palette-search">
          <Search className="tavro-palette-search-icon" size={14} aria-hidden="true" />
          <input
            ref={field}
            className="tavro-palette-field"
            type="text"
            value={query}
            placeholder="Search commands…"
            spellCheck={false}
            autoComplete="off"
            role="combobox"
            aria-label="Search commands"
            aria-expanded="true"
            aria-controls={`${id}-list`}
            aria-autocomplete="list"
            aria-activedescendant={highlighted >= 0 ? optionId(highlighted) : undefined}
            onChange={(event) => {
              setQuery(event.currentTarget.value);
              setActive(0);
            }}
          />
        </div>
        <div ref={list} id={`${id}-list`} className="tavro-palette-list" role="listbox" aria-label="Commands">
          {entries.map((command, index) => (
            <div
              key={command.id}
              id={optionId(index)}
              className="tavro-palette-option"
              role="option"
              aria-selected={index === highlighted}
              data-command={command.id}
              // Moving the pointer (not the list scrolling under a still pointer) takes the highlight.
              onMouseMove={() => {
                if (index !== highlighted) setActive(index);
              }}
              onClick={() => run(command)}
            >
              <span className="tavro-palette-text">
                <span className="tavro-palette-category">{command.category}: </span>
                <span className="tavro-palette-label">{command.label}</span>
              </span>
              {command.shortcut && <kbd className="tavro-palette-shortcut">{command.shortcut}</kbd>}
            </div>
          ))}
        </div>
        {entries.length === 0 && (
          <p className="tavro-palette-empty" role="status">
            No matching commands
          </p>
        )}
        <footer className="tavro-palette-hints" aria-hidden="true">
          <span>
            <kbd>↑</kbd>
            <kbd>↓</kbd> to move
          </span>
          <span>
            <kbd>↵</kbd> to run
          </span>
          <span>
            <kbd>Esc</kbd> to close
          </span>
        </footer>
      </div>
    </div>
  );
}
