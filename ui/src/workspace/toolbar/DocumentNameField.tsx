// The document's name in the toolbar. A click turns it into a text field with
// the name selected; Enter or leaving the field renames the document when the
// trimmed name is new and not empty, Escape leaves it unchanged. Read-only
// documents show the name as text with a "View only" pill.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';

export interface DocumentNameFieldProps {
  name: string;
  readOnly: boolean;
  onRename: (name: string) => void;
}

export function DocumentNameField({ name, readOnly, onRename }: DocumentNameFieldProps) {
  const [editing, setEditing] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const cancelled = useRef(false);

  useEffect(() => {
    if (!editing) return;
    input.current?.focus();
    input.current?.select();
  }, [editing]);

  if (readOnly) {
    return (
      <span className="tavro-doc-name" data-testid="document-name">
        <span className="tavro-doc-name-text" title={name}>
          {name}
        </span>
        <span className="tavro-pill">View only</span>
      </span>
    );
  }

  if (!editing) {
    return (
      <button
        type="button"
        className="tavro-doc-name tavro-doc-name-button"
        data-testid="document-name"
        title="Rename document"
        onClick={() => setEditing(true)}
      >
        <span className="tavro-doc-name-text">{name}</span>
      </button>
    );
  }

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      event.currentTarget.blur();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      cancelled.current = true;
      event.currentTarget.blur();
    }
  };

  return (
    <input
      ref={input}
      className="tavro-doc-name tavro-doc-name-input"
      data-testid="document-name"
      aria-label="Document name"
      defaultValue={name}
      spellCheck={false}
      onKeyDown={onKeyDown}
      onBlur={(event) => {
        const next = event.currentTarget.value.trim();
        const commit = !cancelled.current && next !== '' && next !== name;
        cancelled.current = false;
        setEditing(false);
        if (commit) onRename(next);
      }}
    />
  );
}
