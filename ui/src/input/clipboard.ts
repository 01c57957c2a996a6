// What the editor puts on the system clipboard when layers are copied, and
// what a paste takes from it: the editor's own layers, image or SVG files, or
// SVG markup in plain text.
//
// The engine keeps the last copy itself; the system clipboard gets a marker
// so that a paste knows the clipboard still holds this editor's layers rather
// than something copied elsewhere since. The copy's bytes travel with the
// marker too, so that another tab or window of the editor (which has its own
// engine, with an empty or older clipboard) pastes the same layers.

export const CLIPBOARD_MARKER_TYPE = 'application/x-tavro-clipboard';
export const CLIPBOARD_MARKER_VALUE = '1';
/** The copied layers' clipboard bytes, base64-encoded. */
export const CLIPBOARD_DATA_TYPE = 'application/x-tavro-clipboard-data';
/** Larger copies put only the marker on the clipboard: they paste within this editor alone. */
export const MAX_CARRIED_BYTES = 32 * 1024 * 1024;

/** The parts of the platform's clipboard data a copy writes and a paste reads. */
export interface ClipboardData {
  readonly types: readonly string[];
  getData(type: string): string;
  setData(type: string, value: string): void;
  readonly items?: ArrayLike<{ kind: string; type: string; getAsFile(): File | null }>;
  readonly files?: ArrayLike<File>;
}

/** Marks the clipboard as holding this editor's layers, with their bytes when there are any. */
export function writeCopiedLayers(data: ClipboardData, bytes: Uint8Array): void {
  data.setData(CLIPBOARD_MARKER_TYPE, CLIPBOARD_MARKER_VALUE);
  if (bytes.length > 0 && bytes.length <= MAX_CARRIED_BYTES)
    data.setData(CLIPBOARD_DATA_TYPE, toBase64(bytes));
}

export type PasteSource =
  /** The editor's layers: the carried bytes, or the engine's own clipboard when there are none. */
  | { kind: 'layers'; bytes: Uint8Array | null }
  | { kind: 'files'; files: File[] }
  | { kind: 'svg'; svg: string };

/** Where a paste takes its content from. */
export function choosePaste(data: ClipboardData | null): PasteSource {
  if (!data || data.types.includes(CLIPBOARD_MARKER_TYPE)) {
    return { kind: 'layers', bytes: data ? carriedBytes(data) : null };
  }
  const files = clipboardImageFiles(data);
  if (files.length > 0) return { kind: 'files', files };
  const svg = extractSvgElement(data.types.includes('text/plain') ? data.getData('text/plain') : '');
  if (svg !== null) return { kind: 'svg', svg };
  return { kind: 'layers', bytes: null };
}

/** The carried bytes, or null when there are none or they are not base64. */
function carriedBytes(data: ClipboardData): Uint8Array | null {
  if (!data.types.includes(CLIPBOARD_DATA_TYPE)) return null;
  try {
    const bytes = fromBase64(data.getData(CLIPBOARD_DATA_TYPE));
    return bytes.length > 0 ? bytes : null;
  } catch {
    return null;
  }
}

/** The clipboard's image files: its file items of an image type, else its whole file list. */
function clipboardImageFiles(data: ClipboardData): File[] {
  const files: File[] = [];
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind !== 'file' || !item.type.startsWith('image/')) continue;
    const file = item.getAsFile();
    if (file) files.push(file);
  }
  return files.length > 0 ? files : Array.from(data.files ?? []);
}

/**
 * The first SVG element in a text, from its opening tag through the closing tag that matches it (nested
 * SVG elements included), or null when there is none or it is not closed.
 */
export function extractSvgElement(text: string): string | null {
  const tags = /<(\/?)svg\b[^>]*?(\/?)>/gi;
  let start = -1;
  let depth = 0;
  for (let match = tags.exec(text); match !== null; match = tags.exec(text)) {
    const closing = match[1] === '/';
    const selfClosing = match[2] === '/';
    if (start < 0) {
      if (closing) continue;
      start = match.index;
      if (selfClosing) return match[0];
      depth = 1;
      continue;
    }
    if (closing) depth -= 1;
    else if (!selfClosing) depth += 1;
    if (depth === 0) return text.slice(start, match.index + match[0].length);
  }
  return null;
}

function toBase64(bytes: Uint8Array): string {
  let text = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    text += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(text);
}

function fromBase64(text: string): Uint8Array {
  const binary = atob(text.trim());
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
