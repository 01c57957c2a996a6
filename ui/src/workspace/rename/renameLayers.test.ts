import { describe, expect, it } from 'vitest';
import { parseStart } from './RenameLayersDialog';
import { previewWindow } from './RenamePreviewList';
import { changedRenames, expandTemplate, previewRenames, type RenameOptions } from './renameLayers';

const items = (...names: string[]) => names.map((name, i) => ({ id: `n${i + 1}`, name }));
const THREE = items('Layer', 'Layer', 'Layer');
const NO_OPTIONS: RenameOptions = { match: '', caseSensitive: false, regex: false, template: '', start: 1 };

describe('expandTemplate', () => {
  // [template, index, count, start, matched, groups, expected]
  const cases: [string, number, number, number, string, (string | undefined)[] | undefined, string][] = [
    ['$nn', 0, 3, 1, 'x', undefined, '01'],
    ['$nn', 11, 12, 1, 'x', undefined, '12'],
    ['$nn', 100, 101, 1, 'x', undefined, '101'],
    ['$n-$N', 0, 3, 1, 'x', undefined, '1-3'],
    ['$n-$N', 2, 3, 5, 'x', undefined, '7-5'],
    ['$nnn', 0, 1, 1, 'x', undefined, '01n'],
    ['[$&]', 0, 1, 1, 'Icon', undefined, '[Icon]'],
    ["$$ $' $` $< $", 0, 1, 1, 'x', undefined, "$$ $' $` $< $"],
    ['$1$2', 0, 1, 1, 'x', undefined, '$1$2'],
    ['$2/$1/$9', 0, 1, 1, 'x', ['a', undefined], '/a/'],
    ['$10', 0, 1, 1, 'x', ['a'], 'a0'],
    // What a token inserts is never read as a token again.
    ['$&', 0, 1, 1, '$n $1', ['g'], '$n $1'],
    ['$nn', 0, 1, -1, 'x', undefined, '-01'],
  ];
  it.each(cases)('%j (item %i of %i from %i, match %j, groups %j) → %j', (t, i, n, s, m, g, expected) => {
    expect(expandTemplate(t, i, n, s, m, g)).toBe(expected);
  });
});

describe('previewRenames', () => {
  // [what, names, options, new names, error]
  const cases: [string, string[], Partial<RenameOptions>, string[], string | null][] = [
    [
      'padded numbers',
      THREE.map((i) => i.name),
      { template: 'Icon $nn' },
      ['Icon 01', 'Icon 02', 'Icon 03'],
      null,
    ],
    ['numbers from start', ['a', 'b'], { template: '$n', start: 9 }, ['9', '10'], null],
    ['counting down', ['a', 'b', 'c'], { template: 'Step $N' }, ['Step 3', 'Step 2', 'Step 1'], null],
    ['whole name without match', ['Card', 'Chip'], { template: '$& copy' }, ['Card copy', 'Chip copy'], null],
    ['matched text with match', ['Blue card'], { match: 'card', template: '[$&]' }, ['Blue [card]'], null],
    ['every match replaced', ['a-b-c'], { match: '-', template: '_' }, ['a_b_c'], null],
    ['case-insensitive by default', ['Card card'], { match: 'CARD', template: 'x' }, ['x x'], null],
    [
      'case sensitive',
      ['Card card'],
      { match: 'card', template: 'x', caseSensitive: true },
      ['Card x'],
      null,
    ],
    [
      'regex capture groups',
      ['Button / Primary', 'Plain'],
      { match: '(\\w+) / (\\w+)(!)?', regex: true, template: '$2 $1$3' },
      ['Primary Button', 'Plain'],
      null,
    ],
    ['groups are literal without Regex', ['a(b)'], { match: '(b)', template: '$1' }, ['a$1'], null],
    ['"$$" and "$\'" are literal', ['ab'], { match: 'b', template: "$$$'" }, ["a$$$'"], null],
    ['"$$" literal without match', ['ab'], { template: '$$' }, ['$$'], null],
    ['empty template deletes matches', ['Copy of Card'], { match: 'Copy of ' }, ['Card'], null],
    ['empty template without match keeps names', ['Card'], {}, ['Card'], null],
    ['blank result keeps the old name', ['Card', 'Chip'], { match: 'card' }, ['Card', 'Chip'], null],
    ['whitespace result keeps the old name', ['Card'], { template: '   ' }, ['Card'], null],
    ['lone "[" is literal without Regex', ['a[b'], { match: '[', template: '(' }, ['a(b'], null],
    ['zero-width regex match', ['Card'], { match: '^', regex: true, template: '$n. ' }, ['1. Card'], null],
    [
      'lone "[" is an invalid regex',
      ['a[b', 'Card'],
      { match: '[', regex: true, template: 'x' },
      ['a[b', 'Card'],
      'Invalid regex: ',
    ],
  ];
  it.each(cases)('%s', (_what, names, options, expected, error) => {
    const preview = previewRenames(items(...names), { ...NO_OPTIONS, ...options });
    expect(preview.rows.map((r) => r.newName)).toEqual(expected);
    expect(preview.rows.map((r) => r.oldName)).toEqual(names);
    expect(preview.rows.map((r) => r.changed)).toEqual(names.map((name, i) => name !== expected[i]));
    expect(preview.changedCount).toBe(preview.rows.filter((r) => r.changed).length);
    if (error === null) expect(preview.error).toBeNull();
    else expect(preview.error).toMatch(/^Invalid regex: \S/);
  });

  it('reports the pattern compiler’s message', () => {
    const lone = '[';
    const message = (() => {
      try {
        new RegExp(lone, 'gi');
      } catch (e) {
        return (e as Error).message;
      }
    })();
    const preview = previewRenames(THREE, { ...NO_OPTIONS, match: lone, regex: true });
    expect(preview.error).toBe(`Invalid regex: ${message}`);
    expect(preview.changedCount).toBe(0);
    expect(changedRenames(preview)).toEqual([]);
  });

  it('lists only the changed rows as renames', () => {
    const preview = previewRenames(items('Card', 'Chip', 'Card 2'), {
      ...NO_OPTIONS,
      match: 'card',
      template: 'Tile',
    });
    expect(changedRenames(preview)).toEqual([
      { id: 'n1', name: 'Tile' },
      { id: 'n3', name: 'Tile 2' },
    ]);
  });
});

describe('start field and preview window', () => {
  it.each([
    ['1', 1],
    [' 12 ', 12],
    ['0', 0],
    ['', null],
    ['-1', null],
    ['1.5', null],
    ['1e3', null],
    ['99999999999999999999', null],
  ])('parseStart(%j) → %j', (text, expected) => {
    expect(parseStart(text)).toBe(expected);
  });

  it.each([
    [0, 3, 0, 3],
    [0, 10000, 0, 22],
    [22 * 100, 10000, 94, 22],
    [22 * 9990, 10000, 9984, 16],
  ])('scrolled to %i of %i rows renders %i onwards, %i rows', (scrollTop, total, first, count) => {
    expect(previewWindow(scrollTop, total)).toEqual({ first, count });
  });
});
