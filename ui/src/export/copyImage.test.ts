import { afterEach, describe, expect, test, vi } from 'vitest';
import { CLIPBOARD_IMAGE_UNSUPPORTED_NOTICE, COPIED_PNG_NOTICE, copySelectionAsPng } from './copyImage';
import { fakeExport, node } from './fakeTarget';

/** A clipboard that keeps what it is given; `refuse` makes its write fail. */
function installClipboard({ withItems = true, withWrite = true, refuse = false } = {}) {
  const items: Record<string, unknown>[] = [];
  vi.stubGlobal(
    'ClipboardItem',
    withItems
      ? class {
          constructor(readonly data: Record<string, unknown>) {
            items.push(data);
          }
        }
      : undefined,
  );
  const write = vi.fn(() =>
    refuse ? Promise.reject(new Error('Write permission denied.')) : Promise.resolve(),
  );
  vi.stubGlobal('navigator', { clipboard: withWrite ? { write } : {} });
  return { items, write };
}

describe('copy as PNG', () => {
  afterEach(() => vi.unstubAllGlobals());

  test('the selection goes on the clipboard as a PNG at 2x', async () => {
    const { items, write } = installClipboard();
    const { log, target, env } = fakeExport({ bounds: [node('1', [0, 0, 40, 30])] });
    await expect(copySelectionAsPng(target, env)).resolves.toBe(COPIED_PNG_NOTICE);
    expect(write).toHaveBeenCalledTimes(1);
    expect(Object.keys(items[0])).toEqual(['image/png']);
    const png = (await items[0]['image/png']) as Blob;
    expect(png.type).toBe('image/png');
    expect(log).toContainEqual(['createCanvas', 80, 60]);
  });

  test.each([
    ['no clipboard items', { withItems: false }],
    ['no clipboard write', { withWrite: false }],
  ])('with %s nothing is exported', async (_, platform) => {
    installClipboard(platform);
    const { log, target, env } = fakeExport({ bounds: [node('1', [0, 0, 40, 30])] });
    await expect(copySelectionAsPng(target, env)).resolves.toBe(CLIPBOARD_IMAGE_UNSUPPORTED_NOTICE);
    expect(log).toEqual([]);
  });

  test.each([
    ['the export fails', { bounds: [] }, {}, 'Nothing to export'],
    [
      'the clipboard refuses',
      { bounds: [node('1', [0, 0, 4, 4])] },
      { refuse: true },
      'Write permission denied.',
    ],
  ])('when %s its message is the error', async (_, setup, platform, message) => {
    installClipboard(platform);
    const { target, env } = fakeExport(setup);
    await expect(copySelectionAsPng(target, env)).rejects.toThrow(message);
  });
});
