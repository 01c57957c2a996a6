// Stand-ins for the engine bridge and the platform's canvases in the export
// tests: every call lands in one log, in order.
import type { NodeBounds } from '../bridge/readouts';
import type { RasterEnvironment, RasterExportTarget, SvgExport } from './rasterExport';

export type LogEntry = [string, ...unknown[]];

export interface FakeCanvasOptions {
  /** getContext('2d') answers null. */
  noContext?: boolean;
  /** drawImage throws. */
  drawThrows?: boolean;
  /** toBlob answers null. */
  noBlob?: boolean;
}

/** A canvas whose 2D context and encoder record their calls; toBlob answers a blob of the type's name. */
export function fakeCanvas(
  log: LogEntry[],
  width: number,
  height: number,
  options: FakeCanvasOptions = {},
): HTMLCanvasElement {
  const context = {
    fillStyle: '',
    imageSmoothingQuality: 'low',
    fillRect: (...args: unknown[]) => log.push(['fillRect', context.fillStyle, ...args]),
    drawImage: (...args: unknown[]) => {
      if (options.drawThrows) throw new Error('draw failed');
      log.push(['drawImage', ...args]);
    },
  };
  const canvas = {
    width,
    height,
    getContext: (kind: string) => (kind === '2d' && !options.noContext ? context : null),
    toBlob: (done: (blob: Blob | null) => void, type: string, quality: number) => {
      log.push(['toBlob', type, quality]);
      done(options.noBlob ? null : new Blob([type], { type }));
    },
  };
  return canvas as unknown as HTMLCanvasElement;
}

/** The editor's canvas: a CSS box and a backing store of box × pixel ratio. */
export function editorCanvas(cssWidth: number, cssHeight: number, pixelRatio: number): HTMLCanvasElement {
  return {
    width: cssWidth * pixelRatio,
    height: cssHeight * pixelRatio,
    getBoundingClientRect: () => ({ width: cssWidth, height: cssHeight }),
  } as unknown as HTMLCanvasElement;
}

export interface FakeSetup {
  bounds?: readonly NodeBounds[];
  selected?: readonly string[];
  canvas?: HTMLCanvasElement | null;
  renders?: boolean;
  svg?: SvgExport | null;
  pixelRatio?: number;
  output?: FakeCanvasOptions;
  /** The SVG image cannot be decoded. */
  svgFails?: boolean;
}

/** A target and an environment over one log; the editor canvas is 800 × 600 CSS pixels unless given. */
export function fakeExport(setup: FakeSetup = {}): {
  log: LogEntry[];
  target: RasterExportTarget;
  env: RasterEnvironment;
  canvas: HTMLCanvasElement | null;
} {
  const log: LogEntry[] = [];
  const pixelRatio = setup.pixelRatio ?? 1;
  const canvas = setup.canvas === undefined ? editorCanvas(800, 600, pixelRatio) : setup.canvas;
  const target: RasterExportTarget = {
    getCanvas: () => canvas,
    getPageNodeBounds: () => setup.bounds ?? [],
    getSelectedNodeIds: () => setup.selected ?? [],
    renderCleanRegionFrame: (...args) => {
      log.push(['renderCleanRegionFrame', ...args]);
      return setup.renders ?? true;
    },
    forceRender: () => void log.push(['forceRender']),
  };
  if (setup.svg !== undefined) target.exportSelectedSvg = () => setup.svg ?? null;
  const image = { decoded: 'svg' } as unknown as CanvasImageSource;
  const env: RasterEnvironment = {
    devicePixelRatio: pixelRatio,
    createCanvas: (width, height) => {
      log.push(['createCanvas', width, height]);
      return fakeCanvas(log, width, height, setup.output);
    },
    loadSvgImage: (svg) => {
      log.push(['loadSvgImage', svg]);
      return setup.svgFails ? Promise.reject(new Error('undecodable')) : Promise.resolve(image);
    },
  };
  return { log, target, env, canvas };
}

/** A node's bounds entry: visible at depth 0 unless told. */
export function node(
  id: string,
  [minX, minY, maxX, maxY]: [number, number, number, number],
  { depth = 0, visible = true, selected = false } = {},
): NodeBounds {
  return { id, depth, visible, selected, minX, minY, maxX, maxY };
}
