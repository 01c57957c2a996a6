// An inline name field: Enter or leaving the field commits a changed,
// non-empty name; Escape cancels.
import { useState } from 'react';

export interface InlineNameProps {
  value: string;
  label: string;
  onCommit: (name: string) => void;
  onCancel: () => void;
}

/** The name to commit, or null when nothing should change. */
export function committedName(original: string, typed: string): string | null {
  const name = typed.trim();
  return name === '' || name === original ? null : name;
}

export function InlineName({ value, label, onCommit, onCancel }: InlineNameProps) {
  const [text, setText] = useState(value);
  const [done, setDone] = useState(false);

  const finish = (commit: boolean) => {
    if (done) return;
    setDone(true);
    const name = commit ? committedName(value, text) : null;
    if (name === null) onCancel();
    else onCommit(name);
  };

  return (
    <input
      className="tavro-inline-name"
      aria-label={label}
      value={text}
      autoFocus
      onFocus={(event) => event.currentTarget.select()}
      onChange={(event) => setText(event.currentTarget.value)}
      onClick={(event) => event.stopPropagation()}
      onDoubleClick={(event) => event.stopPropagation()}
      onKeyDown={(event) => {
        if (event.key === 'Enter') finish(true);
        else if (event.key === 'Escape') finish(false);
        event.stopPropagation();
      }}
      onBlur={() => finish(true)}
    />
  );
}
