import { describe, expect, test, vi } from 'vitest';
import {
  CLIPBOARD_DATA_TYPE,
  CLIPBOARD_MARKER_TYPE,
  choosePaste,
  extractSvgElement,
  writeCopiedLayers,
  type ClipboardData,
} from './clipboard';
import {
  FILE_OFFSET,
  importMediaFiles,
  importsSvg,
  mediaImporterOf,
  NO_SVG_IMPORT,
  normaliseImage,
  pngName,
  type MediaImporter,
} from './mediaImport';

/** A clipboard holding the given types' values and file items. */
function clipboard(values: Record<string, string> = {}, files: File[] = [], asItems = true): ClipboardData {
  const store = new Map(Object.entries(values));
  return {
    get types() {
      return [...store.keys(), ...(files.length > 0 ? ['Files'] : [])];
    },
    getData: (type) => store.get(type) ?? '',
    setData: (type, value) => void store.set(type, value),
    items: asItems ? files.map((file) => ({ kind: 'file', type: file.type, getAsFile: () => file })) : [],
    files,
  };
}

const png = (name = 'a.png') =>
  new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], name, { type: 'image/png' });

describe('copy', () => {
  test('the marker and the bytes go on the clipboard, and a paste reads the same bytes back', () => {
    const data = clipboard();
    const bytes = new Uint8Array(40000).map((_, i) => (i * 7) % 256);
    writeCopiedLayers(data, bytes);
    expect(data.getData(CLIPBOARD_MARKER_TYPE)).toBe('1');
    expect(choosePaste(data)).toEqual({ kind: 'layers', bytes });
  });

  test('an empty copy puts only the marker there', () => {
    const data = clipboard();
    writeCopiedLayers(data, new Uint8Array(0));
    expect(data.types).toEqual([CLIPBOARD_MARKER_TYPE]);
  });
});

describe('what a paste takes', () => {
  const svg = '<svg xmlns="http://www.w3.org/2000/svg"><rect width="4" height="4"/></svg>';
  test.each([
    ['no clipboard data', null, { kind: 'layers', bytes: null }],
    [
      'the marker without bytes',
      clipboard({ [CLIPBOARD_MARKER_TYPE]: '1' }),
      { kind: 'layers', bytes: null },
    ],
    [
      'the marker with bytes that are not base64',
      clipboard({ [CLIPBOARD_MARKER_TYPE]: '1', [CLIPBOARD_DATA_TYPE]: '%%%' }),
      { kind: 'layers', bytes: null },
    ],
    ['plain text without SVG', clipboard({ 'text/plain': 'hello' }), { kind: 'layers', bytes: null }],
    ['SVG markup in text', clipboard({ 'text/plain': `copied: ${svg} done` }), { kind: 'svg', svg }],
  ])('%s', (_, data, want) => {
    expect(choosePaste(data)).toEqual(want);
  });

  test("this editor's marker wins over an image on the same clipboard", () => {
    const data = clipboard({ [CLIPBOARD_MARKER_TYPE]: '1' }, [png()]);
    expect(choosePaste(data).kind).toBe('layers');
  });

  test('image file items are taken before the text, and the file list when there are no items', () => {
    const file = png();
    expect(choosePaste(clipboard({ 'text/plain': svg }, [file]))).toEqual({ kind: 'files', files: [file] });
    expect(choosePaste(clipboard({}, [file], false))).toEqual({ kind: 'files', files: [file] });
  });
});

describe('the SVG element in a text', () => {
  test.each([
    ['<SVG viewBox="0 0 1 1"></Svg>', '<SVG viewBox="0 0 1 1"></Svg>'],
    ['a <svg><svg><g/></svg></svg> b', '<svg><svg><g/></svg></svg>'],
    ['<svg/> and more', '<svg/>'],
    ['x <svg><rect/></svg><svg></svg>', '<svg><rect/></svg>'],
    ['<svgx></svgx>', null],
    ['<svg><rect/>', null],
    ['</svg><svg></svg>', '<svg></svg>'],
  ])('%s', (text, want) => {
    expect(extractSvgElement(text)).toBe(want);
  });
});

describe('image files for the engine', () => {
  test.each([
    ['photo.heic', 'photo.png'],
    ['archive.tar.gz', 'archive.tar.png'],
    ['noext', 'noext.png'],
    ['', 'Pasted Image.png'],
  ])('%s is re-encoded as %s', (name, want) => {
    expect(pngName(name)).toBe(want);
  });

  test('PNG, JPEG and WebP pass unchanged; other images and untyped files are re-encoded; others are skipped', async () => {
    const encoded = new Uint8Array([1, 2, 3]);
    const encode = vi.fn(() => Promise.resolve(encoded));
    const jpeg = new File([new Uint8Array([9])], 'b.jpg', { type: 'image/jpeg' });
    expect(await normaliseImage(jpeg, 'b.jpg', encode)).toEqual({
      name: 'b.jpg',
      bytes: new Uint8Array([9]),
    });
    const gif = new File([new Uint8Array([7])], 'c.gif', { type: 'image/gif' });
    expect(await normaliseImage(gif, 'c.gif', encode)).toEqual({ name: 'c.png', bytes: encoded });
    const untyped = new File([new Uint8Array([7])], 'scan');
    expect(await normaliseImage(untyped, 'scan', encode)).toEqual({ name: 'scan.png', bytes: encoded });
    const text = new File(['hi'], 'notes.txt', { type: 'text/plain' });
    expect(await normaliseImage(text, 'notes.txt', encode)).toBeNull();
    const broken = new File([new Uint8Array([0])], 'd.bmp', { type: 'image/bmp' });
    expect(await normaliseImage(broken, 'd.bmp', () => Promise.reject(new Error('no')))).toBeNull();
    expect(encode).toHaveBeenCalledTimes(2);
  });

  test('files land one after another, 24 units apart; a failed import is reported and the next goes on', async () => {
    const placed: [string, number, number][] = [];
    const svgs: string[] = [];
    const importer: MediaImporter = {
      importSvg: (text) => svgs.push(text),
      importImageBytes: (name, _bytes, x, y) => {
        if (name === 'bad.png') throw new Error('image is too large');
        placed.push([name, x, y]);
      },
    };
    const files = [
      png(''),
      png('bad.png'),
      new File(['<?xml?><svg><g/></svg>'], 'logo.SVG'),
      png('d.png'),
      new File(['hi'], 'notes.txt', { type: 'text/plain' }),
    ];
    const result = await importMediaFiles(files, {
      importer,
      origin: { x: 100, y: -50 },
      unnamed: (index) => `Pasted Image ${index + 1}.png`,
      extractSvg: extractSvgElement,
    });
    expect(result).toEqual({ imported: 3, error: 'image is too large' });
    expect(placed).toEqual([
      ['Pasted Image 1.png', 100, -50],
      ['d.png', 100 + 3 * FILE_OFFSET, -50 + 3 * FILE_OFFSET],
    ]);
    expect(svgs).toEqual(['<svg><g/></svg>']);

    // An importer that places SVG drawings puts each where an image in its place would go.
    const dropped: [string, number, number][] = [];
    const placing: MediaImporter = {
      importSvg: () => {
        throw new Error('placed drawings go through importSvgAt');
      },
      importSvgAt: (text, x, y) => dropped.push([text, x, y]),
      importImageBytes: () => undefined,
    };
    await importMediaFiles([png('a.png'), new File(['<svg/>'], 'b.svg')], {
      importer: placing,
      origin: { x: 10, y: 20 },
      unnamed: (index) => `Pasted Image ${index + 1}.png`,
    });
    expect(dropped).toEqual([['<svg/>', 10 + FILE_OFFSET, 20 + FILE_OFFSET]]);
  });

  test('an importer of images alone takes the images and reports an SVG it cannot take', async () => {
    const placed: string[] = [];
    const importer: MediaImporter = { importImageBytes: (name) => placed.push(name) };
    const result = await importMediaFiles([new File(['<svg/>'], 'logo.svg'), png('a.png')], {
      importer,
      origin: { x: 0, y: 0 },
      unnamed: (index) => `Pasted Image ${index + 1}.png`,
    });
    expect(result).toEqual({ imported: 1, error: NO_SVG_IMPORT });
    expect(placed).toEqual(['a.png']);
    expect(importsSvg(importer)).toBe(false);
    expect(importsSvg(mediaImporterOf({ importImageBytes: () => 1, importSvg: () => 1 }))).toBe(true);
  });
});
