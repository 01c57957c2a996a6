// Rename Layers: renames many layers at once from a find pattern and a
// template with number and match tokens, previewing every name before
// anything changes. The dialog only proposes the renames; the caller applies
// them as one transaction.
import { X } from 'lucide-react';
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { RenamePreviewList } from './RenamePreviewList';
import { changedRenames, previewRenames, type RenameItem } from './renameLayers';
import './RenameLayersDialog.css';

export interface RenameLayersDialogProps {
  /** The layers to rename, in layer order (numbering follows it). */
  items: readonly RenameItem[];
  /** The changed names only, in item order. The dialog stays open: the caller closes it once applied. */
  onApply: (renames: RenameItem[]) => void;
  /** Escape, Cancel or the close button. */
  onClose: () => void;
}

/** The template tokens offered as buttons, each with the label it is shown with. */
export const TEMPLATE_TOKENS: readonly (readonly [label: string, token: string])[] = [
  ['Current name ($&)', '$&'],
  ['Number ↑ ($n)', '$n'],
  ['01, 02 ($nn)', '$nn'],
  ['Number ↓ ($N)', '$N'],
];

const DEFAULT_START = 1;

/** The number typed in "Start at", or null when the text is not a whole number from 0. */
export function parseStart(text: string): number | null {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const value = Number(text);
  return Number.isSafeInteger(value) ? value : null;
}

const TABBABLE = 'input:not(:disabled), button:not(:disabled), [tabindex="0"]';

export function RenameLayersDialog({ items, onApply, onClose }: RenameLayersDialogProps) {
  const id = useId();
  const [match, setMatch] = useState('');
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [regex, setRegex] = useState(false);
  const [template, setTemplate] = useState('');
  const [startText, setStartText] = useState(String(DEFAULT_START));
  // A start that is not a whole number is never used: the preview keeps the last good one.
  const [start, setStart] = useState(DEFAULT_START);
  const startInvalid = parseStart(startText) === null;

  const dialog = useRef<HTMLDivElement>(null);
  const matchField = useRef<HTMLInputElement>(null);
  const templateField = useRef<HTMLInputElement>(null);
  /** Where the caret goes in the template field once an inserted token has rendered. */
  const caretAfterInsert = useRef<number | null>(null);

  const preview = useMemo(
    () => previewRenames(items, { match, caseSensitive, regex, template, start }),
    [items, match, caseSensitive, regex, template, start],
  );
  const canApply = preview.error === null && preview.changedCount > 0;

  // Focus starts in the first field and goes back where it was when the dialog closes.
  useEffect(() => {
    const before = document.activeElement;
    matchField.current?.focus();
    return () => {
      if (before instanceof HTMLElement && before.isConnected) before.focus();
    };
  }, []);

  useLayoutEffect(() => {
    const caret = caretAfterInsert.current;
    const field = templateField.current;
    if (caret === null || !field) return;
    caretAfterInsert.current = null;
    field.focus();
    field.setSelectionRange(caret, caret);
  }, [template]);

  const apply = () => {
    if (canApply) onApply(changedRenames(preview));
  };

  /** Puts `token` in place of the template field's selection (at its caret when nothing is selected). */
  const insertToken = (token: string) => {
    const field = templateField.current;
    const from = field?.selectionStart ?? template.length;
    const to = field?.selectionEnd ?? from;
    caretAfterInsert.current = from + token.length;
    setTemplate(template.slice(0, from) + token + template.slice(to));
  };

  const changeStart = (text: string) => {
    setStartText(text);
    const value = parseStart(text);
    if (value !== null) setStart(value);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onClose();
    } else if (
      event.key === 'Enter' &&
      event.target instanceof HTMLInputElement &&
      !event.nativeEvent.isComposing
    ) {
      event.preventDefault();
      apply();
    } else if (event.key === 'Tab' && dialog.current) {
      // Tab and Shift+Tab cycle through the dialog's controls and never leave it.
      const stops = [...dialog.current.querySelectorAll<HTMLElement>(TABBABLE)];
      if (stops.length === 0) return;
      event.preventDefault();
      const at = stops.indexOf(document.activeElement as HTMLElement);
      const step = event.shiftKey ? -1 : 1;
      const next =
        at < 0 ? (event.shiftKey ? stops.length - 1 : 0) : (at + step + stops.length) % stops.length;
      stops[next].focus();
    }
  };

  return (
    <div
      className="tavro-modal-backdrop"
      // A press outside the dialog leaves the focus inside it.
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) event.preventDefault();
      }}
    >
      <div
        ref={dialog}
        className="tavro-modal tavro-rename-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${id}-title`}
        // A click on the dialog's text keeps the focus (and the keys) in the dialog.
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <header className="tavro-rename-header">
          <h2 id={`${id}-title`}>Rename Layers</h2>
          <button
            type="button"
            className="tavro-rename-close"
            aria-label="Close"
            title="Close (Esc)"
            onClick={onClose}
          >
            <X size={14} aria-hidden="true" />
          </button>
        </header>

        <div className="tavro-rename-body">
          <label className="tavro-rename-field">
            <span>Match (optional)</span>
            <input
              ref={matchField}
              type="text"
              value={match}
              placeholder="Text or pattern to find…"
              spellCheck={false}
              autoComplete="off"
              aria-invalid={preview.error !== null}
              aria-describedby={preview.error !== null ? `${id}-error` : undefined}
              onChange={(event) => setMatch(event.currentTarget.value)}
            />
          </label>
          <div className="tavro-rename-options">
            <label className="tavro-rename-check">
              <input
                type="checkbox"
                checked={caseSensitive}
                onChange={(event) => setCaseSensitive(event.currentTarget.checked)}
              />
              Case sensitive
            </label>
            <label className="tavro-rename-check">
              <input
                type="checkbox"
                checked={regex}
                onChange={(event) => setRegex(event.currentTarget.checked)}
              />
              Regex
            </label>
          </div>

          <label className="tavro-rename-field">
            <span>Rename to</span>
            <input
              ref={templateField}
              type="text"
              value={template}
              spellCheck={false}
              autoComplete="off"
              onChange={(event) => setTemplate(event.currentTarget.value)}
            />
          </label>
          <div className="tavro-rename-tokens" role="group" aria-label="Insert into Rename to">
            {TEMPLATE_TOKENS.map(([label, token]) => (
              <button
                key={token}
                type="button"
                className="tavro-rename-token"
                onClick={() => insertToken(token)}
              >
                {label}
              </button>
            ))}
          </div>

          <div className="tavro-rename-start">
            <label className="tavro-rename-field">
              <span>Start at</span>
              <input
                type="number"
                min={0}
                step={1}
                value={startText}
                aria-invalid={startInvalid}
                aria-describedby={startInvalid ? `${id}-start` : undefined}
                onChange={(event) => changeStart(event.currentTarget.value)}
              />
            </label>
            {startInvalid && (
              <span id={`${id}-start`} className="tavro-rename-hint">
                {`Enter a whole number from 0; numbering starts at ${start}.`}
              </span>
            )}
          </div>

          <p id={`${id}-error`} className="tavro-rename-error" role="alert">
            {preview.error}
          </p>

          <h3 id={`${id}-preview`} className="tavro-rename-preview-title">
            {`Preview (${preview.changedCount} / ${items.length} changed)`}
          </h3>
          <RenamePreviewList rows={preview.rows} labelledBy={`${id}-preview`} />
        </div>

        <footer className="tavro-modal-actions tavro-rename-footer">
          <button type="button" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="tavro-button-primary" disabled={!canApply} onClick={apply}>
            Rename
          </button>
        </footer>
      </div>
    </div>
  );
}
