import { afterEach, describe, expect, it, vi } from 'vitest';
import { BUNDLED_FONTS, bundledFontFileName } from './bundledFonts';
import {
  bundledFontUrl,
  fetchBundledFonts,
  fontFailureNotice,
  forgetBundledFonts,
  registerBundledFonts,
} from './fontLoader';

afterEach(() => forgetBundledFonts());

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the bundled fonts', () => {
  it('start with the default face, have one file name each, and are served under fonts/', () => {
    const names = BUNDLED_FONTS.map(bundledFontFileName);
    expect(names[0]).toBe('Inter-Regular.otf');
    expect(new Set(names).size).toBe(names.length);
    expect(names.slice(-2)).toEqual(['wqy-microhei.ttc', 'NotoColorEmoji.ttf']);
    expect(bundledFontUrl(BUNDLED_FONTS[0], '/')).toBe('/fonts/Inter-Regular.otf');
    expect(bundledFontUrl(BUNDLED_FONTS[0], './')).toBe('./fonts/Inter-Regular.otf');
  });
});

describe('fetchBundledFonts', () => {
  it('fetches each font once per page, and again only the ones that failed', async () => {
    const failing = bundledFontUrl(BUNDLED_FONTS[1]);
    const fetchBytes = vi.fn((url: string) =>
      url === failing ? Promise.reject(new Error('offline')) : Promise.resolve(new Uint8Array([1])),
    );
    const first = fetchBundledFonts(fetchBytes);
    expect(fetchBytes.mock.calls.map((c) => c[0])).toEqual(BUNDLED_FONTS.map((f) => bundledFontUrl(f)));
    await expect(first[1]).rejects.toThrow('offline');
    await settle();

    const second = fetchBundledFonts(fetchBytes);
    expect(fetchBytes).toHaveBeenCalledTimes(BUNDLED_FONTS.length + 1);
    expect(fetchBytes.mock.calls.at(-1)?.[0]).toBe(failing);
    expect(second[0]).toBe(first[0]);
    await expect(second[1]).rejects.toThrow('offline');
  });
});

describe('registerBundledFonts', () => {
  it('settles at once without fonts', async () => {
    const target = { registerFontBytes: vi.fn() };
    const { first, all } = registerBundledFonts(target, []);
    await first;
    expect(await all).toEqual([]);
    expect(target.registerFontBytes).not.toHaveBeenCalled();
  });
});

describe('fontFailureNotice', () => {
  it.each([
    {
      failures: ['The font a.ttf could not be loaded: 404'],
      notice: 'The font a.ttf could not be loaded: 404',
    },
    { failures: ['a', 'b', 'c'], notice: '3 fonts could not be loaded; text is drawn with the others.' },
  ])('$notice', ({ failures, notice }) => {
    expect(fontFailureNotice(failures)).toBe(notice);
  });
});
