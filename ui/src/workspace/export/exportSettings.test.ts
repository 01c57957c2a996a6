import { describe, expect, test } from 'vitest';
import {
  addExportSetting,
  defaultSuffix,
  effectiveSuffix,
  exportButtonLabel,
  exportFileNames,
  initialExportSettings,
  QUICK_SETS,
  removeExportSetting,
  updateExportSetting,
  type ExportFormat,
  type ExportSetting,
} from './exportSettings';

const row = (id: number, format: ExportFormat, scale: number, suffix = ''): ExportSetting => ({
  id,
  format,
  scale,
  suffix,
});

/** The rows without their ids, as "format scale suffix". */
const brief = (list: readonly ExportSetting[]) =>
  list.map((s) => `${s.format} ${s.scale} ${s.suffix}`.trim());

describe('the settings list', () => {
  test('starts with one PNG at 2x without a suffix', () => {
    expect(initialExportSettings()).toEqual([row(1, 'png', 2)]);
  });

  test.each([
    [true, ['png 2', 'png 1 @1x', 'svg 1', 'png 3 @3x', 'png 3 @3x']],
    [false, ['png 2', 'png 1 @1x', 'png 3 @3x', 'png 3 @3x', 'png 3 @3x']],
  ])('adding rows one by one (SVG available: %s)', (svgAvailable, expected) => {
    let list = initialExportSettings();
    for (let i = 1; i < expected.length; i++) list = addExportSetting(list, svgAvailable);
    expect(brief(list)).toEqual(expected);
    expect(new Set(list.map((s) => s.id)).size).toBe(list.length);
  });

  test('a new row never reuses an id left after a removal', () => {
    const list = addExportSetting([row(1, 'png', 2), row(5, 'png', 1)]);
    expect(list.map((s) => s.id)).toEqual([1, 5, 6]);
  });

  test.each([
    ['removes the row', [row(1, 'png', 2), row(2, 'svg', 1)], 1, [row(2, 'svg', 1)]],
    ['keeps the last row', [row(1, 'png', 2)], 1, [row(1, 'png', 2)]],
    ['ignores an unknown id', [row(1, 'png', 2), row(2, 'svg', 1)], 9, [row(1, 'png', 2), row(2, 'svg', 1)]],
  ])('removing %s', (_, list, id, expected) => {
    expect(removeExportSetting(list, id)).toEqual(expected);
  });

  test('an update changes only its row', () => {
    const list = [row(1, 'png', 2), row(2, 'png', 1)];
    expect(updateExportSetting(list, 2, { format: 'pdf', suffix: '-print' })).toEqual([
      row(1, 'png', 2),
      row(2, 'pdf', 1, '-print'),
    ]);
  });

  test.each([
    ['iOS (1x/2x/3x)', 'Set 1x / 2x / 3x PNG presets', false, ['png 1', 'png 2 @2x', 'png 3 @3x']],
    ['Web (PNG+SVG)', 'Set Web PNG + SVG presets', true, ['png 1', 'png 2 @2x', 'svg 1']],
  ])('the quick set %j (%j)', (label, title, needsSvg, expected) => {
    const set = QUICK_SETS.find((s) => s.label === label);
    expect(set).toMatchObject({ title, needsSvg });
    expect(brief(set!.settings())).toEqual(expected);
  });
});

describe('suffixes', () => {
  test.each([
    ['png', 2, '@2x'],
    ['jpeg', 0.5, '@0.5x'],
    ['webp', 4, '@4x'],
    ['png', 1, ''],
    ['svg', 2, ''],
    ['pdf', 3, ''],
  ] as const)('%s at %s has the default suffix %j', (format, scale, expected) => {
    expect(defaultSuffix({ format, scale })).toBe(expected);
  });

  test.each([
    ['', '@2x'],
    ['   ', '@2x'],
    ['-large', '-large'],
    [' @hd ', '@hd'],
  ])('typed %j gives %j', (typed, expected) => {
    expect(effectiveSuffix(row(1, 'png', 2, typed))).toBe(expected);
  });
});

describe('names', () => {
  const several = [row(1, 'png', 1), row(2, 'jpeg', 2), row(3, 'svg', 1), row(4, 'pdf', 2, '-print')];

  test.each([
    ['Poster', [row(1, 'png', 2)], ['Poster@2x.png']],
    ['', [row(1, 'webp', 0.5)], ['tavro-export@0.5x.webp']],
    ['Poster', several, ['Poster.png', 'Poster@2x.jpg', 'Poster.svg', 'Poster-print.pdf']],
  ])('the files of %j', (name, settings, expected) => {
    expect(exportFileNames(name, settings)).toEqual(expected);
  });

  test.each([
    ['Poster', [row(1, 'png', 2)], 'Export Poster@2x.png'],
    ['Poster', [row(1, 'jpeg', 1, '-small')], 'Export Poster-small.jpg'],
    ['Icon', [row(1, 'svg', 2)], 'Export Icon.svg'],
    ['', [row(1, 'png', 2)], 'Export Export@2x.png'],
    ['Poster', several, 'Export 4 files (Poster)'],
    ['Poster', several.slice(0, 2), 'Export 2 files (Poster)'],
  ])('the button for %j reads %j', (name, settings, expected) => {
    expect(exportButtonLabel(name, settings)).toBe(expected);
  });
});
