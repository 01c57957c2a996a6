// The font files the editor carries: faces of Debian's font packages, copied
// into the build under fonts/ (vite.config.ts) and registered with the engine
// at start-up in this order (fontLoader.ts). The order matters: the first
// family is the engine's default face, and each family is a fallback for the
// characters the ones before it lack. Read by the build in Node and by the
// page, so it holds plain data only.

export interface BundledFont {
  /** Where the Debian package installs the file. */
  path: string;
  /** The Debian package that installs it. */
  debianPackage: string;
}

const INTER = '/usr/share/fonts/opentype/inter';
const NOTO = '/usr/share/fonts/truetype/noto';

const inter = (face: string): BundledFont => ({
  path: `${INTER}/Inter-${face}.otf`,
  debianPackage: 'fonts-inter',
});
const notoSans = (script: string, face: string): BundledFont => ({
  path: `${NOTO}/NotoSans${script}-${face}.ttf`,
  debianPackage: 'fonts-noto-core',
});

export const BUNDLED_FONTS: readonly BundledFont[] = [
  ...['Regular', 'Italic', 'Medium', 'SemiBold', 'Bold', 'BoldItalic'].map(inter),
  ...['Arabic', 'Hebrew', 'Devanagari'].flatMap((script) =>
    ['Regular', 'Bold'].map((face) => notoSans(script, face)),
  ),
  { path: '/usr/share/fonts/truetype/wqy/wqy-microhei.ttc', debianPackage: 'fonts-wqy-microhei' },
  { path: `${NOTO}/NotoColorEmoji.ttf`, debianPackage: 'fonts-noto-color-emoji' },
];

/** The folder of the build (and of the dev server) that serves the fonts. */
export const FONTS_FOLDER = 'fonts';

/** The file's name in that folder: the name it has in its package. */
export function bundledFontFileName(font: BundledFont): string {
  return font.path.slice(font.path.lastIndexOf('/') + 1);
}
