import { describe, expect, test } from 'vitest';
import { fakeExport, node } from './fakeTarget';
import {
  clampExportScale,
  exportRegion,
  exportSelectedRaster,
  fitRect,
  outputSize,
  outputType,
  svgSize,
} from './rasterExport';

describe('scale and output type', () => {
  test.each([
    [2, 2],
    [0.25, 0.25],
    [0.1, 0.25],
    [8, 8],
    [12, 8],
    [Infinity, 8],
    [0, 1],
    [-3, 1],
    [NaN, 1],
  ])('scale %s is used as %s', (scale, expected) => {
    expect(clampExportScale(scale)).toBe(expected);
  });

  test.each([
    ['png', 'image/png'],
    ['jpeg', 'image/jpeg'],
    ['webp', 'image/webp'],
    ['gif', 'image/png'],
  ])('format %s is encoded as %s', (format, type) => {
    expect(outputType(format)).toBe(type);
  });
});

describe('the exported region', () => {
  const page = [
    node('1', [0, 0, 100, 50]),
    node('2', [200, 100, 260, 140]),
    node('3', [10, 10, 20, 20], { depth: 1 }),
    node('4', [-500, -500, -400, -400], { visible: false }),
    node('5', [900, 900, 950, 950], { depth: 1, visible: false }),
  ];
  test.each([
    ['nothing selected: the visible top-level nodes', null, [0, 0, 260, 140]],
    ['an empty selection counts as none', [], [0, 0, 260, 140]],
    ['one selected node', ['2'], [200, 100, 260, 140]],
    ['a child node', ['3'], [10, 10, 20, 20]],
    ['hidden selected nodes are left out', ['1', '4', '5'], [0, 0, 100, 50]],
    ['a selection of hidden nodes only', ['4', '5'], null],
    ['ids not on the page', ['99'], null],
  ])('%s', (_, selected, box) => {
    const region = exportRegion(page, selected);
    expect(region && [region.minX, region.minY, region.maxX, region.maxY]).toEqual(box);
  });

  test.each([
    ['a normal box', [5, 5, 105, 55], 100, 50],
    ['a line keeps at least one unit of height', [0, 10, 300, 10], 300, 1],
    ['a point is one unit square', [7, 7, 7, 7], 1, 1],
  ] as const)('base size of %s', (_, box, width, height) => {
    const region = exportRegion([node('1', [...box])], null);
    expect([region?.baseWidth, region?.baseHeight]).toEqual([width, height]);
  });

  test('an empty page has no region', () => {
    expect(exportRegion([], null)).toBeNull();
  });
});

describe('output size', () => {
  test.each([
    [100, 50, 2, 200, 100],
    [100, 50, 0.25, 25, 13],
    [5000, 1000, 2, 4096, 819],
    [1000, 5000, 2, 819, 4096],
    [4096, 4096, 1, 4096, 4096],
    [3000, 3000, 8, 4096, 4096],
    [1, 1, 0.25, 1, 1],
    [10000, 1, 1, 4096, 1],
  ])('%s × %s at %sx is %s × %s', (w, h, scale, width, height) => {
    expect(outputSize(w, h, scale)).toEqual({ width, height });
  });
});

describe('the region fitted in the canvas', () => {
  test.each([
    ['wider region, ratio 1', [800, 600, 400, 100, 1], { x: 0, y: 200, width: 800, height: 200, zoom: 2 }],
    ['taller region, ratio 2', [800, 600, 100, 300, 2], { x: 600, y: 0, width: 400, height: 1200, zoom: 2 }],
    ['same shape as the canvas', [800, 600, 80, 60, 1.5], { x: 0, y: 0, width: 1200, height: 900, zoom: 10 }],
    [
      'a huge region stops at zoom 0.01',
      [800, 600, 1e6, 1e6, 1],
      { x: -4600, y: -4700, width: 10000, height: 10000, zoom: 0.01 },
    ],
  ] as const)('%s', (_, [cw, ch, bw, bh, dpr], rect) => {
    expect(fitRect(cw, ch, bw, bh, dpr)).toEqual(rect);
  });
});

describe('SVG size', () => {
  const svg = (attributes: string) => `<svg xmlns="http://www.w3.org/2000/svg" ${attributes}><rect/></svg>`;
  test.each([
    ['width and height', svg('width="120.5" height="40" viewBox="0 0 9 9"'), 120.5, 40],
    ['width and height in single quotes', svg("width='30' height='20'"), 30, 20],
    ['the viewBox without a size', svg('viewBox="10 20 300 150"'), 300, 150],
    ['the viewBox with commas', svg('viewBox="0,0,64,32"'), 64, 32],
    ['only a width', svg('width="50" viewBox="0 0 70 80"'), 70, 80],
    ['neither', svg(''), 256, 256],
    ['a zero-sized viewBox', svg('viewBox="0 0 0 0"'), 256, 256],
  ])('%s', (_, text, width, height) => {
    expect(svgSize(text)).toEqual({ width, height });
  });
});

describe('raster export through the canvas', () => {
  const selection = {
    bounds: [node('1', [10, 20, 110, 70]), node('2', [500, 500, 600, 600])],
    selected: ['1'],
  };

  test('the selected region is drawn alone, copied at the output size and encoded, then the view comes back', async () => {
    const { log, target, env, canvas } = fakeExport({ ...selection, pixelRatio: 2 });
    const result = await exportSelectedRaster(target, 'png', 2, env);
    // Fit zoom min(800 / 100, 600 / 50) = 8: the region is 1600 × 800 canvas pixels, centred in 1600 × 1200.
    expect(log).toEqual([
      ['renderCleanRegionFrame', 10, 20, 110, 70, '', ''],
      ['createCanvas', 200, 100],
      ['drawImage', canvas, 0, 200, 1600, 800, 0, 0, 200, 100],
      ['forceRender'],
      ['toBlob', 'image/png', 0.92],
    ]);
    expect(result).toMatchObject({ width: 200, height: 100, baseWidth: 100, baseHeight: 50, warnings: [] });
    expect(result.blob.type).toBe('image/png');
  });

  test('JPEG gets a white background before the copy', async () => {
    const { log, target, env } = fakeExport(selection);
    const result = await exportSelectedRaster(target, 'jpeg', 1, env);
    const steps = log.map((entry) => entry[0]);
    expect(log[steps.indexOf('fillRect')]).toEqual(['fillRect', '#ffffff', 0, 0, 100, 50]);
    expect(steps.indexOf('fillRect')).toBeLessThan(steps.indexOf('drawImage'));
    expect(result.blob.type).toBe('image/jpeg');
  });

  test('the scale is clamped and the longer side limited', async () => {
    const { log, target, env } = fakeExport({ bounds: [node('1', [0, 0, 5000, 1000])] });
    const result = await exportSelectedRaster(target, 'webp', 40, env);
    expect(log).toContainEqual(['createCanvas', 4096, 819]);
    expect([result.width, result.height]).toEqual([4096, 819]);
  });

  test.each([
    ['no 2D context', { noContext: true }, 'The export image could not be created.'],
    ['a failing copy', { drawThrows: true }, 'draw failed'],
  ])('with %s the view is still drawn again', async (_, output, message) => {
    const { log, target, env } = fakeExport({ ...selection, output });
    await expect(exportSelectedRaster(target, 'png', 2, env)).rejects.toThrow(message);
    expect(log.at(-1)).toEqual(['forceRender']);
  });

  test('an image the encoder refuses fails', async () => {
    const { target, env } = fakeExport({ ...selection, output: { noBlob: true } });
    await expect(exportSelectedRaster(target, 'png', 2, env)).rejects.toThrow('could not be encoded');
  });
});

describe('when the canvas cannot make the image', () => {
  const drawable = { bounds: [node('1', [0, 0, 10, 10])] };
  const cases = [
    ['the region is empty', { bounds: [] }, 'Nothing to export'],
    ['there is no canvas', { ...drawable, canvas: null }, 'The selection could not be drawn for export.'],
    [
      'the clean render draws nothing',
      { ...drawable, renders: false },
      'The selection could not be drawn for export.',
    ],
  ] as const;

  test.each(cases)('without SVG export: fails when %s', async (_, setup, message) => {
    const { log, target, env } = fakeExport(setup);
    await expect(exportSelectedRaster(target, 'png', 2, env)).rejects.toThrow(message);
    expect(log.filter((entry) => entry[0] !== 'renderCleanRegionFrame')).toEqual([]);
  });

  const svg = { svg: '<svg width="30" height="20"></svg>', warnings: ['Text nodes were skipped'] };
  test.each(cases)('with SVG export: rasterises the SVG when %s', async (_, setup) => {
    const { log, target, env } = fakeExport({ ...setup, svg });
    const result = await exportSelectedRaster(target, 'jpeg', 3, env);
    expect(log.filter((entry) => entry[0] !== 'renderCleanRegionFrame')).toEqual([
      ['createCanvas', 90, 60],
      ['fillRect', '#ffffff', 0, 0, 90, 60],
      ['loadSvgImage', svg.svg],
      ['drawImage', { decoded: 'svg' }, 0, 0, 90, 60],
      ['toBlob', 'image/jpeg', 0.92],
    ]);
    expect(result).toMatchObject({
      width: 90,
      height: 60,
      baseWidth: 30,
      baseHeight: 20,
      warnings: svg.warnings,
    });
  });

  test('an SVG the platform cannot draw fails with its own message', async () => {
    const { target, env } = fakeExport({ bounds: [], svg, svgFails: true });
    await expect(exportSelectedRaster(target, 'png', 1, env)).rejects.toThrow(
      'Failed to rasterize SVG export',
    );
  });
});
