// The export settings of the right panel's Export section: one row per file
// to produce from the selection (format, scale and file-name suffix), the
// presets that fill the list, and the names the files and the button get.
// Everything here is pure; the section keeps the list in its own state.
import { exportFileName, formatExtension } from '../../export/download';
import type { RasterFormat } from '../../export/rasterExport';

export type ExportFormat = RasterFormat | 'svg' | 'pdf';

export interface ExportSetting {
  id: number;
  format: ExportFormat;
  /** One of EXPORT_SCALES; ignored for SVG. */
  scale: number;
  /** What the user typed; blank means the default suffix. */
  suffix: string;
}

export const EXPORT_SCALES: readonly number[] = [0.5, 1, 2, 3, 4];

/** The format choices with their labels, in menu order. */
export const EXPORT_FORMATS: readonly { format: ExportFormat; label: string }[] = [
  { format: 'png', label: 'PNG' },
  { format: 'jpeg', label: 'JPG' },
  { format: 'webp', label: 'WEBP' },
  { format: 'svg', label: 'SVG' },
  { format: 'pdf', label: 'PDF' },
];

type Preset = Omit<ExportSetting, 'id'>;

/** Numbers the presets 1, 2, … (ids only need to be unique within one list). */
const numbered = (presets: readonly Preset[]): ExportSetting[] =>
  presets.map((preset, index) => ({ id: index + 1, ...preset }));

export function initialExportSettings(): ExportSetting[] {
  return numbered([{ format: 'png', scale: 2, suffix: '' }]);
}

/**
 * The list with one more row, chosen by how many there are: a second row is PNG 1x "@1x", a third SVG, any
 * further one PNG 3x "@3x". Without SVG export the third row is PNG 3x "@3x" as well: JPG or PDF would change
 * what the user gets (no transparency, a document instead of an image), a PNG at the next scale does not.
 */
export function addExportSetting(list: readonly ExportSetting[], svgAvailable = true): ExportSetting[] {
  const id = list.reduce((max, setting) => Math.max(max, setting.id), 0) + 1;
  const preset: Preset =
    list.length === 1
      ? { format: 'png', scale: 1, suffix: '@1x' }
      : list.length === 2 && svgAvailable
        ? { format: 'svg', scale: 1, suffix: '' }
        : { format: 'png', scale: 3, suffix: '@3x' };
  return [...list, { id, ...preset }];
}

export function removeExportSetting(list: readonly ExportSetting[], id: number): ExportSetting[] {
  return list.length > 1 ? list.filter((setting) => setting.id !== id) : [...list];
}

export function updateExportSetting(
  list: readonly ExportSetting[],
  id: number,
  change: Partial<Preset>,
): ExportSetting[] {
  return list.map((setting) => (setting.id === id ? { ...setting, ...change } : setting));
}

export interface QuickSet {
  label: string;
  title: string;
  /** The set contains an SVG row, so it is offered only where SVG export is. */
  needsSvg: boolean;
  settings(): ExportSetting[];
}

export const QUICK_SETS: readonly QuickSet[] = [
  {
    label: 'iOS (1x/2x/3x)',
    title: 'Set 1x / 2x / 3x PNG presets',
    needsSvg: false,
    settings: () =>
      numbered([
        { format: 'png', scale: 1, suffix: '' },
        { format: 'png', scale: 2, suffix: '@2x' },
        { format: 'png', scale: 3, suffix: '@3x' },
      ]),
  },
  {
    label: 'Web (PNG+SVG)',
    title: 'Set Web PNG + SVG presets',
    needsSvg: true,
    settings: () =>
      numbered([
        { format: 'png', scale: 1, suffix: '' },
        { format: 'png', scale: 2, suffix: '@2x' },
        { format: 'svg', scale: 1, suffix: '' },
      ]),
  },
];

/** "@<scale>x" for raster images at a scale other than 1; none for SVG and PDF, which are not scaled copies. */
export function defaultSuffix(setting: Pick<ExportSetting, 'format' | 'scale'>): string {
  if (setting.format === 'svg' || setting.format === 'pdf' || setting.scale === 1) return '';
  return `@${setting.scale}x`;
}

/** The suffix the file gets: the typed one when it is not blank, else the default. */
export function effectiveSuffix(setting: ExportSetting): string {
  const typed = setting.suffix.trim();
  return typed === '' ? defaultSuffix(setting) : typed;
}

/** One file name per row: layer name (or "tavro-export"), suffix, extension. */
export function exportFileNames(layerName: string, settings: readonly ExportSetting[]): string[] {
  return settings.map((setting) =>
    exportFileName(layerName, effectiveSuffix(setting), formatExtension(setting.format)),
  );
}

/**
 * "Export Poster@2x.png" for one row, "Export 3 files (Poster)" for several. A layer without a name is called
 * "Export" here (the file itself is still named "tavro-export").
 */
export function exportButtonLabel(layerName: string, settings: readonly ExportSetting[]): string {
  const name = layerName.trim() === '' ? 'Export' : layerName;
  if (settings.length !== 1) return `Export ${settings.length} files (${name})`;
  const [setting] = settings;
  return `Export ${name}${effectiveSuffix(setting)}.${formatExtension(setting.format)}`;
}
