// The design panel's compact fields: a text field and a number field that
// commit on Enter or on leaving them, revert on Escape and (numbers) step with
// the arrow keys, and a select. A change the engine turns down leaves the
// field as typed, with the engine's message under it.
import { useCallback, useId, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';

/** Runs a change; an Error it throws becomes the message to show instead. */
export function useAttempt() {
  const [error, setError] = useState<string | null>(null);
  const attempt = useCallback((change: () => void): boolean => {
    try {
      change();
      setError(null);
      return true;
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
      return false;
    }
  }, []);
  return { error, setError, attempt };
}

export function FieldError({ id, message }: { id?: string; message: string | null }) {
  if (!message) return null;
  return (
    <span id={id} role="alert" className="tavro-shape-error">
      {message}
    </span>
  );
}

type FieldFrameProps = {
  id: string;
  label: string;
  error: string | null;
  errorId: string;
  wide?: boolean;
  children: ReactNode;
};

function FieldFrame({ id, label, error, errorId, wide, children }: FieldFrameProps) {
  return (
    <div className={wide ? 'tavro-shape-field tavro-shape-field-wide' : 'tavro-shape-field'}>
      <div className="tavro-shape-control">
        <label htmlFor={id}>{label}</label>
        {children}
      </div>
      <FieldError id={errorId} message={error} />
    </div>
  );
}

export type TextFieldProps = {
  /** The visible label; `title` names the field in full when the label is short. */
  label: string;
  title?: string;
  /** The read-out, shown while the field is not being edited. */
  value: string;
  placeholder?: string;
  suffix?: string;
  disabled?: boolean;
  wide?: boolean;
  inputMode?: 'decimal' | 'text';
  /** Applies typed text; throws an Error to turn it down. */
  onCommit: (text: string) => void;
  /** The text one arrow-key step (`delta` of ±1 or ±10) away, or null when there is none. */
  step?: (text: string, delta: number) => string | null;
};

export function TextField(p: TextFieldProps) {
  const id = useId();
  const errorId = `${id}-error`;
  const [draft, setDraft] = useState<string | null>(null);
  const { error, setError, attempt } = useAttempt();
  // A new read-out (another selection, an undo) replaces what was being typed.
  const [shown, setShown] = useState(p.value);
  if (shown !== p.value) {
    setShown(p.value);
    setDraft(null);
    setError(null);
  }
  const reverting = useRef(false);
  const text = draft ?? p.value;

  const commit = (next: string) => {
    if (next === p.value) {
      setDraft(null);
      setError(null);
    } else {
      setDraft(attempt(() => p.onCommit(next)) ? null : next);
    }
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      if (draft !== null) commit(draft);
      e.currentTarget.select();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      setDraft(null);
      setError(null);
      reverting.current = true;
      e.currentTarget.blur();
    } else if (p.step && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) {
      e.preventDefault();
      const next = p.step(text, (e.key === 'ArrowUp' ? 1 : -1) * (e.shiftKey ? 10 : 1));
      if (next !== null) commit(next);
    }
  };

  return (
    <FieldFrame id={id} label={p.label} error={error} errorId={errorId} wide={p.wide}>
      <input
        id={id}
        type="text"
        title={p.title}
        aria-label={p.title}
        aria-invalid={error ? true : undefined}
        aria-describedby={error ? errorId : undefined}
        value={text}
        placeholder={p.placeholder}
        disabled={p.disabled}
        inputMode={p.inputMode}
        spellCheck={false}
        autoComplete="off"
        onChange={(e) => setDraft(e.target.value)}
        onKeyDown={onKeyDown}
        onBlur={() => {
          if (reverting.current) reverting.current = false;
          else if (draft !== null) commit(draft);
        }}
      />
      {p.suffix && <span className="tavro-shape-suffix">{p.suffix}</span>}
    </FieldFrame>
  );
}

/** Up to two decimals, without trailing zeros. */
export const formatNumber = (v: number) => String(Number(v.toFixed(2)));

/** A typed number; a trailing unit (px, %) is allowed. Null when it is not one. */
export function parseNumber(text: string): number | null {
  const t = text.trim().replace(/\s*(px|%)$/i, '');
  if (t === '') return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

export type NumberFieldProps = Omit<TextFieldProps, 'value' | 'onCommit' | 'step' | 'inputMode'> & {
  /** Null when the selection's values differ: the field shows "Mixed". */
  value: number | null;
  onCommit: (value: number) => void;
  /** Bounds for arrow-key steps; typed values go to the engine, which judges them. */
  min?: number;
  max?: number;
  integer?: boolean;
};

export function NumberField({
  value,
  onCommit,
  min = -Infinity,
  max = Infinity,
  integer,
  ...rest
}: NumberFieldProps) {
  const read = (text: string) => {
    const n = parseNumber(text);
    return n === null || !integer ? n : Math.round(n);
  };
  return (
    <TextField
      {...rest}
      value={value === null ? '' : formatNumber(value)}
      placeholder={value === null ? 'Mixed' : rest.placeholder}
      inputMode="decimal"
      onCommit={(text) => {
        if (text.trim() === '') return; // an emptied field goes back to the read-out
        const n = read(text);
        if (n === null) throw new Error('Enter a number');
        if (n !== value) onCommit(n);
      }}
      step={(text, delta) => {
        const base = read(text) ?? value;
        return base === null ? null : formatNumber(Math.min(max, Math.max(min, base + delta)));
      }}
    />
  );
}

export type SelectFieldProps = {
  label: string;
  title?: string;
  value: number;
  /** The option labels; an option's value is its index. */
  options: readonly string[];
  disabled?: boolean;
  /** Throws an Error to turn the choice down. */
  onChange: (value: number) => void;
};

export function SelectField({ label, title, value, options, disabled, onChange }: SelectFieldProps) {
  const id = useId();
  const errorId = `${id}-error`;
  const { error, attempt } = useAttempt();
  return (
    <FieldFrame id={id} label={label} error={error} errorId={errorId}>
      <select
        id={id}
        title={title}
        aria-label={title}
        aria-invalid={error ? true : undefined}
        aria-describedby={error ? errorId : undefined}
        value={value}
        disabled={disabled}
        onChange={(e) => attempt(() => onChange(Number(e.target.value)))}
      >
        {options.map((option, index) => (
          <option key={option} value={index}>
            {option}
          </option>
        ))}
      </select>
    </FieldFrame>
  );
}
