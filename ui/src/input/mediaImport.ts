// Images and SVG files pasted or dropped onto the canvas: which files are
// taken, how their bytes are prepared for the engine, and where each lands.
import { errorMessage } from '../shell/errorMessage';

/** The engine's media import calls (the bridge offers them once its engine can import media; SVG may come later). */
export interface MediaImporter {
  importSvg?(text: string): unknown;
  /** SVG text whose drawing lands with its top-left corner at the world point. */
  importSvgAt?(text: string, x: number, y: number): unknown;
  importImageBytes(name: string, bytes: Uint8Array, x: number, y: number): unknown;
}

/** The importer of a bridge that has one. */
export function mediaImporterOf(bridge: object | null): MediaImporter | null {
  if (!bridge || !('importImageBytes' in bridge)) return null;
  return bridge as MediaImporter;
}

/** Whether the importer also takes SVG text. */
export function importsSvg(importer: MediaImporter | null): importer is Required<MediaImporter> {
  return typeof importer?.importSvg === 'function';
}

export const NO_MEDIA_IMPORT = 'This build cannot import images or SVG files yet.';
export const NO_SVG_IMPORT = 'This build cannot import SVG files yet.';
/** Each further file lands this many world units right of and below the one before. */
export const FILE_OFFSET = 24;

/** Raster types the engine decodes itself: their bytes go to it unchanged. */
const ENGINE_RASTER_TYPES: ReadonlySet<string> = new Set(['image/png', 'image/jpeg', 'image/webp']);

export function isSvgFile(file: { name: string; type: string }): boolean {
  return file.type === 'image/svg+xml' || file.name.toLowerCase().endsWith('.svg');
}

export function isTavroFile(file: { name: string }): boolean {
  return file.name.toLowerCase().endsWith('.tavro');
}

/** A file's name with its extension replaced by ".png"; "Pasted Image.png" without a name. */
export function pngName(name: string): string {
  if (name === '') return 'Pasted Image.png';
  const dot = name.lastIndexOf('.');
  return `${dot > 0 ? name.slice(0, dot) : name}.png`;
}

/** Decodes an image with the platform and encodes it as PNG; throws when the platform cannot decode it. */
export type PngEncoder = (image: Blob) => Promise<Uint8Array>;

export const platformPng: PngEncoder = async (image) => {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(image);
  } catch {
    throw new Error('Could not decode pasted image');
  }
  try {
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    if (!context) throw new Error('Could not decode pasted image');
    context.drawImage(bitmap, 0, 0);
    const png = await canvas.convertToBlob({ type: 'image/png' });
    return new Uint8Array(await png.arrayBuffer());
  } finally {
    bitmap.close();
  }
};

/**
 * An image's bytes and name as the engine takes them: PNG, JPEG and WebP unchanged, other image types and
 * untyped files decoded and re-encoded as PNG. Null for a file that is neither an image nor untyped, or
 * that cannot be decoded.
 */
export async function normaliseImage(
  file: File,
  name: string,
  encodePng: PngEncoder = platformPng,
): Promise<{ name: string; bytes: Uint8Array } | null> {
  if (ENGINE_RASTER_TYPES.has(file.type)) return { name, bytes: new Uint8Array(await file.arrayBuffer()) };
  if (file.type !== '' && !file.type.startsWith('image/')) return null;
  try {
    return { name: pngName(name), bytes: await encodePng(file) };
  } catch {
    return null;
  }
}

export interface MediaImportOptions {
  importer: MediaImporter;
  /** Where the first image lands, in world units. */
  origin: { x: number; y: number };
  /** The name of an unnamed file, by its position in the list (from 0). */
  unnamed: (index: number) => string;
  /** SVG files as they are dropped: the SVG element in their text when there is one, else the whole text. */
  extractSvg?: (text: string) => string | null;
  encodePng?: PngEncoder;
}

export interface MediaImportResult {
  imported: number;
  /** The first failure's message, when an import failed. */
  error: string | null;
}

/** Imports the files one after another; a failed file is reported and the next one goes on. */
export async function importMediaFiles(
  files: readonly File[],
  options: MediaImportOptions,
): Promise<MediaImportResult> {
  const { importer, origin } = options;
  let imported = 0;
  let error: string | null = null;
  for (const [index, file] of files.entries()) {
    try {
      const offset = index * FILE_OFFSET;
      if (isSvgFile(file)) {
        if (!importsSvg(importer)) throw new Error(NO_SVG_IMPORT);
        const text = await file.text();
        const svg = options.extractSvg?.(text) ?? text;
        // Where the importer can place the drawing, it lands like an image; else at its own coordinates.
        if (importer.importSvgAt) importer.importSvgAt(svg, origin.x + offset, origin.y + offset);
        else importer.importSvg(svg);
        imported += 1;
        continue;
      }
      const image = await normaliseImage(file, file.name || options.unnamed(index), options.encodePng);
      if (!image) continue;
      importer.importImageBytes(image.name, image.bytes, origin.x + offset, origin.y + offset);
      imported += 1;
    } catch (failure) {
      error ??= errorMessage(failure);
    }
  }
  return { imported, error };
}
