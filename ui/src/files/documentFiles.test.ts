import { afterEach, describe, expect, test, vi } from 'vitest';
import { benchmarkBridge, disposeBenchmarkBridges } from '../test/benchmarkBridge';
import { fakeEngine } from '../test/fakeEngine';
import { tavroFileName, type DocumentFileHandle } from './documentFiles';

/** A file handle that keeps what is written to it. */
function fileHandle(name: string, content = new Uint8Array(0)) {
  const written: Uint8Array[] = [];
  const handle: DocumentFileHandle = {
    name,
    getFile: () => Promise.resolve(new File([content], name)),
    createWritable: () =>
      Promise.resolve({
        write: (data: BufferSource | Blob) => {
          written.push(new Uint8Array(data as ArrayBuffer));
          return Promise.resolve();
        },
        close: () => Promise.resolve(),
      }),
  };
  return { handle, written };
}

type Pickers = { showSaveFilePicker?: unknown; showOpenFilePicker?: unknown };
const pickers = window as unknown as Pickers;

afterEach(() => {
  delete pickers.showSaveFilePicker;
  delete pickers.showOpenFilePicker;
  vi.restoreAllMocks();
  disposeBenchmarkBridges();
});

/** A started bridge whose document is named `name`, at revision 5, packaging to three bytes. */
async function bridgeWithDocument(name = 'Poster') {
  const fake = fakeEngine({
    get_document_name: () => name,
    extract_raw_snapshot: () => new Uint8Array([1, 2, 3]),
  });
  fake.metrics.document_revision = 5n;
  return benchmarkBridge(fake);
}

const savedRevisions = (fake: Awaited<ReturnType<typeof bridgeWithDocument>>['fake']) =>
  fake.calls.filter((c) => c.method === 'mark_saved').map((c) => c.args[0]);

describe('the file name a document is saved under', () => {
  test.each([
    ['Poster', 'Poster.tavro'],
    ['Poster.tavro', 'Poster.tavro'],
    ['Poster.TAVRO', 'Poster.TAVRO'],
    ['  ', 'Untitled.tavro'],
  ])('%s', (name, want) => expect(tavroFileName(name)).toBe(want));
});

describe('saving', () => {
  test('Save As asks for a file; Save afterwards writes the same file without asking; the revision is saved', async () => {
    const { bridge, fake } = await bridgeWithDocument();
    const first = fileHandle('Poster.tavro');
    const picker = vi.fn(() => Promise.resolve(first.handle));
    pickers.showSaveFilePicker = picker;

    await bridge.saveDocument({ askLocation: true });
    await bridge.saveDocument();
    await bridge.saveDocument({ askLocation: true });
    expect(picker).toHaveBeenCalledTimes(2);
    expect(picker.mock.calls[0]).toEqual([
      expect.objectContaining({ suggestedName: 'Poster.tavro' }) as unknown,
    ]);
    expect(first.written).toHaveLength(3);
    expect(first.written[0]).toEqual(new Uint8Array([1, 2, 3]));
    expect(savedRevisions(fake)).toEqual([5n, 5n, 5n]);
  });

  test('a dismissed picker rejects and leaves the document unsaved', async () => {
    const { bridge, fake } = await bridgeWithDocument();
    pickers.showSaveFilePicker = () =>
      Promise.reject(new DOMException('The user aborted a request.', 'AbortError'));
    await expect(bridge.saveDocument()).rejects.toThrow('The user aborted a request.');
    expect(savedRevisions(fake)).toEqual([]);
  });

  test('without save pickers every save is a download of a new copy', async () => {
    const { bridge, fake } = await bridgeWithDocument('Poster.tavro');
    const downloads: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      downloads.push(this.download);
    });
    expect(await bridge.saveDocument()).toEqual({ kind: 'download' });
    expect(await bridge.saveDocument()).toEqual({ kind: 'download' });
    expect(downloads).toEqual(['Poster.tavro', 'Poster.tavro']);
    expect(savedRevisions(fake)).toEqual([5n, 5n]);
  });

  test('a new document forgets the file, so Save asks again', async () => {
    const { bridge } = await bridgeWithDocument();
    const picker = vi.fn(() => Promise.resolve(fileHandle('Poster.tavro').handle));
    pickers.showSaveFilePicker = picker;
    await bridge.saveDocument();
    bridge.newDocument();
    await bridge.saveDocument();
    expect(picker).toHaveBeenCalledTimes(2);
  });
});

describe('opening', () => {
  test('the picked file opens, and Save then writes it back without asking', async () => {
    const { bridge, fake } = await bridgeWithDocument();
    const picked = fileHandle('Old.tavro', new Uint8Array([9, 9]));
    pickers.showOpenFilePicker = () => Promise.resolve([picked.handle]);
    const save = vi.fn();
    pickers.showSaveFilePicker = save;

    expect(await bridge.openDocument()).toBe(true);
    const opened = fake.calls.find((c) => c.method === 'open_tavro');
    expect(opened?.args[0]).toEqual(new Uint8Array([9, 9]));
    await bridge.saveDocument();
    expect(save).not.toHaveBeenCalled();
    expect(picked.written).toHaveLength(1);
  });

  test('a dismissed open picker opens nothing; a refused file keeps the document and its file', async () => {
    const { bridge, fake } = await bridgeWithDocument();
    pickers.showOpenFilePicker = () => Promise.reject(new DOMException('aborted', 'AbortError'));
    expect(await bridge.openDocument()).toBe(false);
    expect(fake.count('open_tavro')).toBe(0);

    const saved = fileHandle('Poster.tavro');
    pickers.showSaveFilePicker = () => Promise.resolve(saved.handle);
    await bridge.saveDocument();
    pickers.showOpenFilePicker = () => Promise.resolve([fileHandle('Bad.tavro').handle]);
    fake.answer('open_tavro', () => {
      throw new Error('not a tavro. file');
    });
    await expect(bridge.openDocument()).rejects.toThrow('not a tavro. file');
    const save = vi.fn();
    pickers.showSaveFilePicker = save;
    await bridge.saveDocument();
    expect(save).not.toHaveBeenCalled();
    expect(saved.written).toHaveLength(2);
  });
});
