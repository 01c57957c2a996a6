// Raster export of the selection: the engine draws the selected region alone
// into the editor's canvas, fitted and centred; that part of the canvas is
// copied at the output size into an off-screen canvas and encoded; then the
// engine draws the normal view again. Without a region or a clean render the
// selection's SVG export is rasterised instead, where the target offers one.
import type { NodeBounds } from '../bridge/readouts';
import type { IdText, TavroEngine } from '../engine/engineApi';

export type RasterFormat = 'png' | 'jpeg' | 'webp';

/** The selection as SVG text, and what the SVG writer could not express. */
export interface SvgExport {
  svg: string;
  warnings: string[];
}

/** What raster export needs of the engine bridge. */
export interface RasterExportTarget {
  /** The canvas the engine draws on; null without an engine. */
  getCanvas(): HTMLCanvasElement | null;
  /** Every node of the active page with its world box, depth and visibility. */
  getPageNodeBounds(): readonly NodeBounds[];
  /** The selected nodes' ids (empty when nothing is selected). */
  getSelectedNodeIds(): readonly IdText[];
  /**
   * Draws the world box (minX, minY, maxX, maxY) alone, fitted and centred, with show and hide lists of
   * comma-separated ids (empty: no filter). False: nothing was drawn.
   */
  renderCleanRegionFrame(...box: Parameters<TavroEngine['render_clean_region_frame']>): boolean;
  /** Draws the editor's normal view at once. */
  forceRender(): void;
  /** The selection's SVG export (null without an engine); throws the engine's message. */
  exportSelectedSvg?(): SvgExport | null;
}

/** The platform pieces raster export draws with (a test's fakes stand in for them). */
export interface RasterEnvironment {
  devicePixelRatio: number;
  createCanvas(width: number, height: number): HTMLCanvasElement;
  /** The SVG as a drawable image; rejects when the platform cannot draw it. */
  loadSvgImage(svg: string): Promise<CanvasImageSource>;
}

export interface RasterExport {
  blob: Blob;
  /** The image's size in pixels. */
  width: number;
  height: number;
  /** The exported region's size in world units. */
  baseWidth: number;
  baseHeight: number;
  warnings: string[];
}

/** A world box to export and its size (each side at least 1 unit). */
export interface ExportRegion {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
  baseWidth: number;
  baseHeight: number;
}

/** A rectangle in canvas pixels, and the zoom that fits the region into the canvas. */
export interface CanvasRect {
  x: number;
  y: number;
  width: number;
  height: number;
  zoom: number;
}

export const MIN_EXPORT_SCALE = 0.25;
export const MAX_EXPORT_SCALE = 8;
/** The longest side of an exported image, in pixels. */
export const MAX_EXPORT_SIDE = 4096;
export const EXPORT_QUALITY = 0.92;
/** The side of a rasterised SVG that states no size. */
const DEFAULT_SVG_SIDE = 256;
const MIN_FIT_ZOOM = 0.01;

/** The scale clamped to 0.25..8; 1 when it is not a positive number. */
export function clampExportScale(scale: number): number {
  if (!(scale > 0)) return 1;
  return Math.min(MAX_EXPORT_SCALE, Math.max(MIN_EXPORT_SCALE, scale));
}

/** The encoder's content type for a format: JPEG, WebP, else PNG. */
export function outputType(format: string): string {
  if (format === 'jpeg') return 'image/jpeg';
  if (format === 'webp') return 'image/webp';
  return 'image/png';
}

/**
 * The union box of the selected visible nodes, or with nothing selected of the visible top-level nodes; null when
 * no node qualifies.
 */
export function exportRegion(
  bounds: readonly NodeBounds[],
  selectedIds: Iterable<IdText> | null | undefined,
): ExportRegion | null {
  const selected = new Set(selectedIds ?? []);
  const chosen =
    selected.size > 0
      ? (b: NodeBounds) => b.visible && selected.has(b.id)
      : (b: NodeBounds) => b.visible && b.depth === 0;
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const b of bounds) {
    if (!chosen(b) || ![b.minX, b.minY, b.maxX, b.maxY].every(Number.isFinite)) continue;
    minX = Math.min(minX, b.minX);
    minY = Math.min(minY, b.minY);
    maxX = Math.max(maxX, b.maxX);
    maxY = Math.max(maxY, b.maxY);
  }
  if (minX > maxX || minY > maxY) return null;
  return {
    minX,
    minY,
    maxX,
    maxY,
    baseWidth: Math.max(1, maxX - minX),
    baseHeight: Math.max(1, maxY - minY),
  };
}

/** base × scale, shrunk uniformly so that the longer side is at most 4096; each side rounded, at least 1. */
export function outputSize(
  baseWidth: number,
  baseHeight: number,
  scale: number,
): { width: number; height: number } {
  const width = baseWidth * scale;
  const height = baseHeight * scale;
  const shrink = Math.min(1, MAX_EXPORT_SIDE / Math.max(width, height));
  return {
    width: Math.max(1, Math.round(width * shrink)),
    height: Math.max(1, Math.round(height * shrink)),
  };
}

/** Where a region fitted and centred in a canvas of the CSS size lies, in canvas pixels. */
export function fitRect(
  canvasCssWidth: number,
  canvasCssHeight: number,
  baseWidth: number,
  baseHeight: number,
  devicePixelRatio: number,
): CanvasRect {
  const zoom = Math.max(Math.min(canvasCssWidth / baseWidth, canvasCssHeight / baseHeight), MIN_FIT_ZOOM);
  const width = baseWidth * zoom * devicePixelRatio;
  const height = baseHeight * zoom * devicePixelRatio;
  return {
    x: (canvasCssWidth * devicePixelRatio - width) / 2,
    y: (canvasCssHeight * devicePixelRatio - height) / 2,
    width,
    height,
    zoom,
  };
}

/** The SVG root's size: its width and height attributes, else the viewBox's last two numbers, else 256 square. */
export function svgSize(svg: string): { width: number; height: number } {
  const root = /<svg\b[^>]*>/i.exec(svg)?.[0] ?? '';
  const attribute = (name: string) => new RegExp(`\\s${name}\\s*=\\s*(["'])(.*?)\\1`, 'i').exec(root)?.[2];
  const positive = (n: number) => Number.isFinite(n) && n > 0;
  const width = parseFloat(attribute('width') ?? '');
  const height = parseFloat(attribute('height') ?? '');
  if (positive(width) && positive(height)) return { width, height };
  const box = (attribute('viewBox') ?? '')
    .split(/[\s,]+/)
    .filter((part) => part !== '')
    .map(Number);
  const [boxWidth, boxHeight] = box.slice(-2);
  if (box.length >= 2 && positive(boxWidth) && positive(boxHeight))
    return { width: boxWidth, height: boxHeight };
  return { width: DEFAULT_SVG_SIDE, height: DEFAULT_SVG_SIDE };
}

/** The browser's canvases and image decoder. */
export function browserEnvironment(): RasterEnvironment {
  return {
    devicePixelRatio: window.devicePixelRatio || 1,
    createCanvas(width, height) {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      return canvas;
    },
    async loadSvgImage(svg) {
      const url = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml;charset=utf-8' }));
      try {
        const image = new Image();
        image.src = url;
        await image.decode();
        return image;
      } finally {
        URL.revokeObjectURL(url);
      }
    },
  };
}

/**
 * The selection (or the whole page's visible content when nothing is selected) as an image of the format at the
 * scale. Throws the reason when no image can be made.
 */
export async function exportSelectedRaster(
  target: RasterExportTarget,
  format: RasterFormat,
  scale: number,
  env: RasterEnvironment = browserEnvironment(),
): Promise<RasterExport> {
  const clamped = clampExportScale(scale);
  const type = outputType(format);
  const region = exportRegion(target.getPageNodeBounds(), target.getSelectedNodeIds());
  const canvas = target.getCanvas();
  const image = region && canvas ? captureRegion(target, canvas, region, clamped, type, env) : null;
  if (!region || !image) {
    const reason = region ? 'The selection could not be drawn for export.' : 'Nothing to export';
    return rasterizeSvgExport(target, type, clamped, env, reason);
  }
  return {
    blob: await encode(image, type),
    width: image.width,
    height: image.height,
    baseWidth: region.baseWidth,
    baseHeight: region.baseHeight,
    warnings: [],
  };
}

/**
 * Draws the region alone and copies it into an off-screen canvas of the output size; null when the engine drew
 * nothing. The copy follows the clean render in the same task: a WebGL canvas keeps its drawing only until the
 * page is composited.
 */
function captureRegion(
  target: RasterExportTarget,
  canvas: HTMLCanvasElement,
  region: ExportRegion,
  scale: number,
  type: string,
  env: RasterEnvironment,
): HTMLCanvasElement | null {
  const box = canvas.getBoundingClientRect();
  if (!(box.width > 0 && box.height > 0)) return null;
  if (!target.renderCleanRegionFrame(region.minX, region.minY, region.maxX, region.maxY, '', '')) return null;
  try {
    const source = fitRect(box.width, box.height, region.baseWidth, region.baseHeight, env.devicePixelRatio);
    const size = outputSize(region.baseWidth, region.baseHeight, scale);
    const output = env.createCanvas(size.width, size.height);
    const context = context2d(output, type);
    context.imageSmoothingQuality = 'high';
    context.drawImage(canvas, source.x, source.y, source.width, source.height, 0, 0, size.width, size.height);
    return output;
  } finally {
    target.forceRender();
  }
}

/**
 * The selection's SVG export drawn at its own size times the scale. The route comes with SVG export: a target
 * without `exportSelectedSvg` fails with `reason`, why the canvas route made no image.
 */
async function rasterizeSvgExport(
  target: RasterExportTarget,
  type: string,
  scale: number,
  env: RasterEnvironment,
  reason: string,
): Promise<RasterExport> {
  if (!target.exportSelectedSvg) throw new Error(reason);
  const exported = target.exportSelectedSvg();
  if (!exported) throw new Error(reason);
  const base = svgSize(exported.svg);
  const width = Math.max(1, Math.round(base.width * scale));
  const height = Math.max(1, Math.round(base.height * scale));
  const output = env.createCanvas(width, height);
  const context = context2d(output, type);
  try {
    context.drawImage(await env.loadSvgImage(exported.svg), 0, 0, width, height);
  } catch {
    throw new Error('Failed to rasterize SVG export');
  }
  return {
    blob: await encode(output, type),
    width,
    height,
    baseWidth: base.width,
    baseHeight: base.height,
    warnings: exported.warnings,
  };
}

/** The canvas's 2D context, painted white for JPEG (which has no transparency). */
function context2d(canvas: HTMLCanvasElement, type: string): CanvasRenderingContext2D {
  const context = canvas.getContext('2d');
  if (!context) throw new Error('The export image could not be created.');
  if (type === 'image/jpeg') {
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, canvas.width, canvas.height);
  }
  return context;
}

function encode(canvas: HTMLCanvasElement, type: string): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob(
      (blob) => (blob ? resolve(blob) : reject(new Error('The export image could not be encoded.'))),
      type,
      EXPORT_QUALITY,
    ),
  );
}
