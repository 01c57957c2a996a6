// The names exports are downloaded under, and the download itself (the same
// temporary link as for saved documents).
import type { RasterFormat } from './rasterExport';

export { downloadBytes } from '../files/documentFiles';

/** The name of an export whose document or layer has none. */
export const DEFAULT_EXPORT_NAME = 'tavro-export';

/** The file extension of an export format ("jpg" for JPEG). */
export function formatExtension(format: RasterFormat | 'svg' | 'pdf'): string {
  return format === 'jpeg' ? 'jpg' : format;
}

/** The content type of exported SVG files. */
export const SVG_CONTENT_TYPE = 'image/svg+xml;charset=utf-8';

/** name + suffix + "." + extension, with "tavro-export" for a blank name (for example "Poster@2x.png"). */
export function exportFileName(name: string, suffix: string, extension: string): string {
  return `${name.trim() === '' ? DEFAULT_EXPORT_NAME : name}${suffix}.${extension}`;
}
