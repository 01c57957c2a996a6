import { afterEach, describe, expect, test, vi } from 'vitest';
import { downloadBytes, exportFileName, formatExtension } from './download';

describe('export file names', () => {
  test.each([
    ['Poster', '@2x', 'png', 'Poster@2x.png'],
    ['Poster', '@2x', 'jpg', 'Poster@2x.jpg'],
    ['', '@2x', 'png', 'tavro-export@2x.png'],
    ['  ', '', 'svg', 'tavro-export.svg'],
    ['Icon', '', 'pdf', 'Icon.pdf'],
    ['my file.v2', '@3x', 'webp', 'my file.v2@3x.webp'],
  ])('%j + %j + %j is %j', (name, suffix, extension, expected) => {
    expect(exportFileName(name, suffix, extension)).toBe(expected);
  });

  test.each([
    ['png', 'png'],
    ['jpeg', 'jpg'],
    ['webp', 'webp'],
    ['svg', 'svg'],
    ['pdf', 'pdf'],
  ] as const)('format %s has the extension %s', (format, extension) => {
    expect(formatExtension(format)).toBe(extension);
  });
});

describe('downloads', () => {
  afterEach(() => vi.useRealTimers());

  test.each([
    ['bytes', new Uint8Array([1, 2, 3]), 'application/pdf'],
    ['a blob', new Blob([new Uint8Array([1, 2, 3])], { type: 'image/png' }), 'image/png'],
  ])('%s are clicked out through a named link and the URL released a second later', async (_, data, type) => {
    vi.useFakeTimers();
    const blobs: Blob[] = [];
    const create = vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      blobs.push(blob as Blob);
      return 'blob:export-1';
    });
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
    const clicked: { href: string; download: string; attached: boolean }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ href: this.href, download: this.download, attached: this.isConnected });
    });

    downloadBytes(data, 'Poster@2x.png', type);

    expect(create).toHaveBeenCalledTimes(1);
    expect(blobs[0].type).toBe(type);
    expect(Array.from(new Uint8Array(await blobs[0].arrayBuffer()))).toEqual([1, 2, 3]);
    expect(clicked).toEqual([{ href: 'blob:export-1', download: 'Poster@2x.png', attached: true }]);
    expect(document.querySelector('a')).toBeNull();
    vi.advanceTimersByTime(999);
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(revoke).toHaveBeenCalledWith('blob:export-1');
  });
});
