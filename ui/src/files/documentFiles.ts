// Where .tavro files come from and go to in the page: the platform's file
// pickers where it has them (a chosen file can be written again later
// through its handle), else a hidden file chooser for opening and a
// download for saving. In the desktop window the pickers are the host's
// native dialogs, and a chosen path is read and written through the host.
import { invokeHost, isDesktop } from '../bridge/host';
import { documentNameFromPath } from '../shell/documentName';

/** The file type the pickers offer. */
export const TAVRO_FILE_TYPE = {
  description: 'tavro. Design Document',
  accept: { 'application/octet-stream': ['.tavro'] },
} as const;

/** The parts of a picked file's handle the editor uses. */
export interface DocumentFileHandle {
  readonly name: string;
  /** The file's path on the desktop (where the host reads and writes it). */
  readonly path?: string;
  getFile(): Promise<File>;
  createWritable(): Promise<{ write(data: BufferSource | Blob): Promise<void>; close(): Promise<void> }>;
}

interface FilePickers {
  showSaveFilePicker?: (options: {
    suggestedName: string;
    types: (typeof TAVRO_FILE_TYPE)[];
  }) => Promise<DocumentFileHandle>;
  showOpenFilePicker?: (options: {
    multiple: false;
    types: (typeof TAVRO_FILE_TYPE)[];
  }) => Promise<DocumentFileHandle[]>;
}

function pickers(): FilePickers {
  if (isDesktop()) return desktopPickers;
  return typeof window === 'undefined' ? {} : (window as unknown as FilePickers);
}

/** A file of the desktop, by its path: read and written whole through the host (never left half written). */
export function desktopFileHandle(path: string): DocumentFileHandle {
  return {
    name: `${documentNameFromPath(path)}.tavro`,
    path,
    getFile: async () => {
      const bytes = await invokeHost('read_tavro_file', { path });
      return new File([new Uint8Array(bytes)], path.split(/[\\/]/).pop() ?? 'Untitled.tavro');
    },
    createWritable: () => {
      const parts: Uint8Array[] = [];
      return Promise.resolve({
        write: (data: BufferSource | Blob) => {
          if (data instanceof Blob) throw new Error('Blobs are not written to desktop files');
          parts.push(data instanceof Uint8Array ? data : new Uint8Array(data as ArrayBuffer));
          return Promise.resolve();
        },
        close: async () => {
          const bytes =
            parts.length === 1 ? parts[0] : new Uint8Array(await new Blob(parts as BlobPart[]).arrayBuffer());
          await invokeHost('write_tavro_file', { path, bytes: Array.from(bytes) });
        },
      });
    },
  };
}

/** A dismissed native dialog rejects as a dismissed browser picker does. */
function dismissed(): DOMException {
  return new DOMException('The user aborted a request.', 'AbortError');
}

const desktopPickers: FilePickers = {
  showSaveFilePicker: async ({ suggestedName }) => {
    const path = await invokeHost('dialog.save', { title: 'Save As', defaultPath: suggestedName });
    if (path === null) throw dismissed();
    return desktopFileHandle(path);
  },
  showOpenFilePicker: async () => {
    const path = await invokeHost('dialog.open', { title: 'Open .tavro' });
    if (path === null) throw dismissed();
    return [desktopFileHandle(path)];
  },
};

/** The file name a document is saved under. */
export function tavroFileName(documentName: string): string {
  const name = documentName.trim() === '' ? 'Untitled' : documentName;
  return name.toLowerCase().endsWith('.tavro') ? name : `${name}.tavro`;
}

/** Offers bytes as a download under a file name. */
export function downloadBytes(bytes: Uint8Array | Blob, fileName: string, contentType: string): void {
  const blob = bytes instanceof Blob ? bytes : new Blob([bytes as BlobPart], { type: contentType });
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export type SaveTarget =
  /** The bytes went into this file, which later saves can write again. */
  | { kind: 'file'; handle: DocumentFileHandle }
  /** The bytes were offered as a download. */
  | { kind: 'download' };

/**
 * Writes a document's bytes: into the held file unless a location is to be asked for; else into a file the
 * save picker gives; else as a download. A dismissed picker rejects with the platform's error.
 */
export async function writeDocumentFile(
  bytes: Uint8Array,
  fileName: string,
  handle: DocumentFileHandle | null,
  askLocation: boolean,
): Promise<SaveTarget> {
  let target = askLocation ? null : handle;
  const { showSaveFilePicker } = pickers();
  if (!target && showSaveFilePicker) {
    target = await showSaveFilePicker({ suggestedName: fileName, types: [TAVRO_FILE_TYPE] });
  }
  if (!target) {
    downloadBytes(bytes, fileName, 'application/octet-stream');
    return { kind: 'download' };
  }
  const writable = await target.createWritable();
  await writable.write(bytes as BufferSource);
  await writable.close();
  return { kind: 'file', handle: target };
}

export interface PickedDocument {
  bytes: Uint8Array;
  /** The picked file's handle, when a picker gave one. */
  handle: DocumentFileHandle | null;
}

/**
 * Asks for one .tavro file: through the open picker where there is one (dismissing it answers null), else
 * through a hidden file chooser (which answers null when the chooser is closed without a file, where the
 * platform says so).
 */
export async function pickDocumentFile(): Promise<PickedDocument | null> {
  const { showOpenFilePicker } = pickers();
  if (showOpenFilePicker) {
    let handles: DocumentFileHandle[];
    try {
      handles = await showOpenFilePicker({ multiple: false, types: [TAVRO_FILE_TYPE] });
    } catch (error) {
      if (error instanceof DOMException && error.name === 'AbortError') return null;
      throw error;
    }
    const handle = handles[0];
    if (!handle) return null;
    const file = await handle.getFile();
    return { bytes: new Uint8Array(await file.arrayBuffer()), handle };
  }
  const file = await chooseFile('.tavro');
  return file ? { bytes: new Uint8Array(await file.arrayBuffer()), handle: null } : null;
}

/** A hidden file chooser: the file picked, or null when it was closed without one. */
export function chooseFile(accept: string): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = accept;
    input.style.display = 'none';
    const finish = (file: File | null) => {
      input.remove();
      resolve(file);
    };
    input.addEventListener('change', () => finish(input.files?.[0] ?? null), { once: true });
    input.addEventListener('cancel', () => finish(null), { once: true });
    document.body.append(input);
    input.click();
  });
}
