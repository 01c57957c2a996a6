// Fetches the bundled fonts from the page's fonts/ folder and registers them
// with the engine in the list's order. Fetches start together, once per page
// (a failed one is fetched again by the next caller); registrations follow
// the list, each after the one before it has settled, so that the default
// face and the fallback order are the same whichever file arrives first. A
// font that cannot be fetched or that the engine refuses is reported and
// skipped: the editor goes on without it.
import { errorMessage } from '../shell/errorMessage';
import { BUNDLED_FONTS, bundledFontFileName, FONTS_FOLDER, type BundledFont } from './bundledFonts';

/** The engine's font source of the editor's own fonts. */
export const BUNDLED_FONT_SOURCE = 0;

/** What registers a font file: the engine bridge. */
export interface FontTarget {
  registerFontBytes(bytes: Uint8Array, source: number, family: string): unknown;
}

/** Fetches one URL's bytes; rejects with the reason. */
export type FetchBytes = (url: string) => Promise<Uint8Array>;

async function fetchPageBytes(url: string): Promise<Uint8Array> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${response.status} ${response.statusText}`.trim());
  return new Uint8Array(await response.arrayBuffer());
}

/** Where the page serves a bundled font. */
export function bundledFontUrl(font: BundledFont, base: string = import.meta.env.BASE_URL): string {
  return `${base}${FONTS_FOLDER}/${bundledFontFileName(font)}`;
}

/** The page's fetches by list position; a failed one is dropped, so that the next caller fetches it again. */
let pageFetches: (Promise<Uint8Array> | null)[] = [];

/** Starts fetching every bundled font (once per page); one promise per font, in the list's order. */
export function fetchBundledFonts(fetchBytes: FetchBytes = fetchPageBytes): Promise<Uint8Array>[] {
  return BUNDLED_FONTS.map((font, index) => {
    const earlier = pageFetches[index];
    if (earlier) return earlier;
    const attempt = fetchBytes(bundledFontUrl(font));
    pageFetches[index] = attempt;
    attempt.catch(() => {
      if (pageFetches[index] === attempt) pageFetches[index] = null;
    });
    return attempt;
  });
}

/** Forgets the page's fetches (tests). */
export function forgetBundledFonts(): void {
  pageFetches = [];
}

export interface BundledFontRegistration {
  /** Settles once the first font (the default face) is registered or has failed. */
  first: Promise<void>;
  /** Settles once every font is registered or has failed, with the failures' texts. */
  all: Promise<string[]>;
}

/** The text of a font that could not be used. */
export function fontFailureText(font: BundledFont, error: unknown): string {
  return `The font ${bundledFontFileName(font)} could not be loaded: ${errorMessage(error)}`;
}

/**
 * Registers the fetched fonts (one promise per bundled font, in the list's order) with the target, one after
 * another in that order. `report` hears each failure as it happens.
 */
export function registerBundledFonts(
  target: FontTarget,
  fetches: readonly Promise<Uint8Array>[],
  report: (message: string) => void = () => undefined,
): BundledFontRegistration {
  const failures: string[] = [];
  const registerOne = async (index: number): Promise<void> => {
    const font = BUNDLED_FONTS[index];
    try {
      target.registerFontBytes(await fetches[index], BUNDLED_FONT_SOURCE, '');
    } catch (error) {
      const message = fontFailureText(font, error);
      failures.push(message);
      report(message);
    }
  };
  const first = fetches.length > 0 ? registerOne(0) : Promise.resolve();
  const all = (async () => {
    await first;
    for (let index = 1; index < fetches.length; index += 1) await registerOne(index);
    return failures;
  })();
  return { first, all };
}

/** The notice line's text for the fonts that could not be used. */
export function fontFailureNotice(failures: readonly string[]): string {
  return failures.length === 1
    ? failures[0]
    : `${failures.length} fonts could not be loaded; text is drawn with the others.`;
}
