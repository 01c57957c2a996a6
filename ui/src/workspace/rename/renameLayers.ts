// Batch renaming of layers: the template language and the preview of what a
// rename would do. Pure functions, so the dialog can re-run them on every
// keystroke over thousands of names.
//
// Template tokens, for item `index` of `count` numbered from `start`:
//   $nn  the number counting up, padded to two digits (01, 02 … 10, 11 …)
//   $n   the number counting up
//   $N   the number counting down (the last item gets `start`)
//   $&   the matched text, or the whole old name when there is no match pattern
//   $1…$9  in regex mode, the capture groups of the match (empty when missing)
// Anything else, "$$" and "$'" included, is literal text.
import { errorMessage } from '../../shell/errorMessage';

export interface RenameItem {
  id: string;
  name: string;
}

export interface RenameOptions {
  /** Text (or, with `regex`, a pattern) to find in each name; empty: the template replaces the whole name. */
  match: string;
  caseSensitive: boolean;
  regex: boolean;
  template: string;
  /** The first number of the sequence. */
  start: number;
}

export interface RenameRow {
  id: string;
  oldName: string;
  newName: string;
  changed: boolean;
}

export interface RenamePreview {
  /** "Invalid regex: …" when the pattern does not compile; every row then keeps its name. */
  error: string | null;
  rows: RenameRow[];
  changedCount: number;
}

export const INVALID_REGEX = 'Invalid regex: ';

/** A number padded with zeros to at least two digits; the sign stays in front. */
function padded(value: number): string {
  const digits = String(Math.abs(value)).padStart(2, '0');
  return value < 0 ? `-${digits}` : digits;
}

/**
 * Expands the template for item `index` of `count`. `groups` are the capture groups of the match (regex mode
 * only); without them "$1" to "$9" stay literal.
 *
 * The template is read once from left to right, the longest token first ("$nn" before "$n"): text that a token
 * inserts, such as a matched name containing "$n", is never read again as a token.
 */
export function expandTemplate(
  template: string,
  index: number,
  count: number,
  start: number,
  matched: string,
  groups?: readonly (string | undefined)[],
): string {
  const up = start + index;
  const down = start + count - 1 - index;
  let out = '';
  let i = 0;
  while (i < template.length) {
    const dollar = template.indexOf('$', i);
    if (dollar < 0) {
      out += template.slice(i);
      break;
    }
    out += template.slice(i, dollar);
    const next = template[dollar + 1];
    if (next === 'n' && template[dollar + 2] === 'n') {
      out += padded(up);
      i = dollar + 3;
    } else if (next === 'n') {
      out += String(up);
      i = dollar + 2;
    } else if (next === 'N') {
      out += String(down);
      i = dollar + 2;
    } else if (next === '&') {
      out += matched;
      i = dollar + 2;
    } else if (groups && next >= '1' && next <= '9') {
      out += groups[Number(next) - 1] ?? '';
      i = dollar + 2;
    } else {
      out += '$';
      i = dollar + 1;
    }
  }
  return out;
}

const REGEX_SYNTAX = /[.*+?^${}()|[\]\\]/g;

/** The pattern that finds `text` literally. */
export function escapeRegex(text: string): string {
  return text.replace(REGEX_SYNTAX, '\\$&');
}

/** The global pattern for the options' match text, or the compiler's message when it is not a valid pattern. */
function compileMatch(options: RenameOptions): RegExp | string {
  const source = options.regex ? options.match : escapeRegex(options.match);
  try {
    return new RegExp(source, options.caseSensitive ? 'g' : 'gi');
  } catch (error) {
    return errorMessage(error);
  }
}

/** The name item `index` of `count` gets; the old name when the result would be blank. */
function renamed(
  name: string,
  index: number,
  count: number,
  pattern: RegExp | null,
  options: RenameOptions,
): string {
  let result: string;
  if (pattern === null) {
    // Without a match pattern an empty template means "no rename" rather than "erase every name".
    if (options.template === '') return name;
    result = expandTemplate(options.template, index, count, options.start, name);
  } else {
    // A replacer function, never a replacement string: String.replace would read "$$", "$'" and the like in
    // the expanded text. The replacer's arguments are the match, the capture groups (strings or undefined),
    // then the match's offset (the first number).
    //
    // An empty template with a match pattern deletes the matched text ("Copy of " → "" strips that prefix);
    // a name that would become blank still keeps its old name below.
    result = name.replace(pattern, (matched: string, ...rest: unknown[]) => {
      const groupCount = rest.findIndex((arg) => typeof arg === 'number');
      const groups = options.regex ? (rest.slice(0, groupCount) as (string | undefined)[]) : undefined;
      return expandTemplate(options.template, index, count, options.start, matched, groups);
    });
  }
  return result.trim() === '' ? name : result;
}

/** What renaming `items` with `options` would do, row by row, in the items' order. */
export function previewRenames(items: readonly RenameItem[], options: RenameOptions): RenamePreview {
  let pattern: RegExp | null = null;
  if (options.match !== '') {
    const compiled = compileMatch(options);
    if (typeof compiled === 'string') {
      const rows = items.map(({ id, name }) => ({ id, oldName: name, newName: name, changed: false }));
      return { error: INVALID_REGEX + compiled, rows, changedCount: 0 };
    }
    pattern = compiled;
  }
  let changedCount = 0;
  const rows = items.map(({ id, name }, index) => {
    const newName = renamed(name, index, items.length, pattern, options);
    const changed = newName !== name;
    if (changed) changedCount += 1;
    return { id, oldName: name, newName, changed };
  });
  return { error: null, rows, changedCount };
}

/** The renames to apply: the changed rows only. */
export function changedRenames(preview: RenamePreview): RenameItem[] {
  if (preview.error !== null) return [];
  return preview.rows.filter((row) => row.changed).map((row) => ({ id: row.id, name: row.newName }));
}
