// The SVG comparison against librsvg: its PNG reading and difference figure
// on small made-up images, then a fixed sample of the Adwaita icons, each of
// which Tavro must draw within 2 % of rsvg-convert.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { deflateSync } from 'node:zlib';
import {
  ADWAITA_DIR,
  WITHIN,
  compareFiles,
  decodePng,
  meanDifference,
  missingTools,
} from './svg-compare.mjs';

// ---------------------------------------------------------------------------
// A minimal PNG writer: one filter type for every row, CRCs left at zero
// (the reader does not check them).

function chunk(type, body) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, 'latin1');
  return Buffer.concat([head, body, Buffer.alloc(4)]);
}

function paeth(a, b, c) {
  const p = a + b - c;
  const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// rows: arrays of samples (bytes); bpp: bytes per pixel.
function encodePng({ width, colour, rows, bpp, filter, interlace = 0, depth = 8, extra = [] }) {
  const lines = rows.map((row, y) => {
    const prev = rows[y - 1] ?? row.map(() => 0);
    const out = row.map((v, x) => {
      const left = x >= bpp ? row[x - bpp] : 0;
      const upLeft = x >= bpp ? prev[x - bpp] : 0;
      const predictor = [0, left, prev[x], (left + prev[x]) >> 1, paeth(left, prev[x], upLeft)][filter];
      return (v - predictor) & 0xff;
    });
    return Buffer.from([filter, ...out]);
  });
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(rows.length, 4);
  header[8] = depth;
  header[9] = colour;
  header[12] = interlace;
  const idat = deflateSync(Buffer.concat(lines));
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    ...extra,
    // Split in two to check that the IDAT chunks are joined.
    chunk('IDAT', idat.subarray(0, idat.length >> 1)),
    chunk('IDAT', idat.subarray(idat.length >> 1)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// A 3x3 image whose samples change from pixel to pixel and row to row, so
// that every filter predicts something other than zero.
const PIXELS = [
  [
    [10, 200, 30, 255],
    [250, 5, 128, 0],
    [17, 99, 240, 77],
  ],
  [
    [0, 0, 0, 255],
    [255, 255, 255, 255],
    [100, 150, 200, 128],
  ],
  [
    [33, 66, 99, 10],
    [199, 1, 254, 200],
    [128, 128, 128, 255],
  ],
];

// Colour type -> how a pixel is written and what reading it gives back.
const LAYOUTS = [
  { name: 'RGBA', colour: 6, bpp: 4, write: (p) => p, read: (p) => p },
  { name: 'RGB', colour: 2, bpp: 3, write: (p) => p.slice(0, 3), read: (p) => [...p.slice(0, 3), 255] },
  { name: 'grey', colour: 0, bpp: 1, write: (p) => [p[0]], read: (p) => [p[0], p[0], p[0], 255] },
  {
    name: 'grey+alpha',
    colour: 4,
    bpp: 2,
    write: (p) => [p[0], p[3]],
    read: (p) => [p[0], p[0], p[0], p[3]],
  },
];

const flat = (rows) => rows.flat(2);

describe('PNG reading', () => {
  for (const layout of LAYOUTS) {
    test(`${layout.name}, every filter type`, () => {
      for (let filter = 0; filter <= 4; filter++) {
        const rows = PIXELS.map((row) => row.flatMap(layout.write));
        const png = encodePng({ width: 3, colour: layout.colour, rows, bpp: layout.bpp, filter });
        const image = decodePng(png);
        assert.equal(image.width, 3);
        assert.equal(image.height, 3);
        assert.deepEqual(
          [...image.rgba],
          flat(PIXELS.map((row) => row.map(layout.read))),
          `filter ${filter}`,
        );
      }
    });
  }

  test('palette with partial transparency', () => {
    const palette = chunk('PLTE', Buffer.from([255, 0, 0, 0, 255, 0, 0, 0, 255]));
    const alpha = chunk('tRNS', Buffer.from([0, 128])); // the third entry stays opaque
    for (let filter = 0; filter <= 4; filter++) {
      const rows = [
        [0, 1, 2],
        [2, 1, 0],
      ];
      const png = encodePng({ width: 3, colour: 3, rows, bpp: 1, filter, extra: [palette, alpha] });
      const red = [255, 0, 0, 0];
      const green = [0, 255, 0, 128];
      const blue = [0, 0, 255, 255];
      assert.deepEqual(
        [...decodePng(png).rgba],
        flat([red, green, blue, blue, green, red]),
        `filter ${filter}`,
      );
    }
  });

  test('refuses what it cannot read, saying why', () => {
    const rows = [[1, 2, 3]];
    const cases = [
      [Buffer.from('GIF89a....'), /not a PNG/],
      [encodePng({ width: 1, colour: 2, rows, bpp: 3, filter: 0, interlace: 1 }), /interlaced/],
      [encodePng({ width: 1, colour: 2, rows, bpp: 3, filter: 0, depth: 16 }), /bit depth 16/],
      [encodePng({ width: 3, colour: 3, rows, bpp: 1, filter: 0 }), /without PLTE/],
      [encodePng({ width: 1, colour: 2, rows, bpp: 3, filter: 7 }), /filter type 7/],
    ];
    for (const [png, message] of cases) assert.throws(() => decodePng(png), message);
  });
});

describe('difference over white', () => {
  const image = (...pixels) => ({ width: pixels.length, height: 1, rgba: Uint8Array.from(pixels.flat()) });
  const cases = [
    ['same pixels', image([1, 2, 3, 255]), image([1, 2, 3, 255]), 0],
    ['any colour fully transparent is white', image([0, 0, 0, 0]), image([255, 255, 255, 255]), 0],
    ['black and nothing', image([0, 0, 0, 255]), image([0, 0, 0, 0]), 100],
    ['half-transparent black is mid grey', image([0, 0, 0, 128]), image([127, 127, 127, 255]), 0],
    [
      'one channel of two pixels',
      image([255, 0, 0, 255], [0, 0, 0, 0]),
      image([0, 0, 0, 255], [0, 0, 0, 0]),
      100 / 6,
    ],
  ];
  for (const [name, a, b, expected] of cases) {
    test(name, () => assert.ok(Math.abs(meanDifference(a, b) - expected) < 0.01, `${meanDifference(a, b)}`));
  }
  test('images of different sizes are refused', () => {
    assert.throws(
      () => meanDifference(image([0, 0, 0, 0]), image([0, 0, 0, 0], [0, 0, 0, 0])),
      /sizes differ/,
    );
  });
});

// ---------------------------------------------------------------------------
// Icons drawn within 2 % today, from every folder of the theme. Between them
// they cover fill-opacity, even-odd fills, nested transforms and arcs, a
// frame without a viewBox, a size that is not a whole number, masks and
// filters that the import skips (their content lies outside the frame),
// overlapping shapes that share an edge, and thin slivers.
const SAMPLE = [
  'actions/camera-switch-symbolic.svg',
  'actions/document-send-symbolic.svg',
  'actions/edit-copy-symbolic.svg',
  'actions/edit-delete-symbolic.svg',
  'actions/selection-mode-symbolic.svg',
  'actions/tools-check-spelling-symbolic.svg',
  'actions/view-mirror-symbolic.svg',
  'apps/help-contents-symbolic.svg',
  'categories/applications-engineering-symbolic.svg',
  'categories/applications-graphics-symbolic.svg',
  'categories/emoji-people-symbolic.svg',
  'devices/colorimeter-colorhug-symbolic.svg',
  'devices/input-dialpad-symbolic.svg',
  'devices/input-gaming-symbolic.svg',
  'devices/media-optical-cd-symbolic.svg',
  'emblems/emblem-favorite-symbolic.svg',
  'emblems/emblem-synchronizing-symbolic.svg',
  'emblems/emblem-system-symbolic.svg',
  'emotes/face-angel-symbolic.svg',
  'emotes/face-monkey-symbolic.svg',
  'legacy/preferences-color-symbolic.svg',
  'legacy/preferences-desktop-appearance-symbolic.svg',
  'legacy/preferences-system-details-symbolic.svg',
  'legacy/preferences-system-parental-controls-symbolic.svg',
  'legacy/text-editor-symbolic.svg',
  'legacy/web-browser-symbolic.svg',
  'mimetypes/application-rss+xml-symbolic.svg',
  'mimetypes/package-x-generic-symbolic.svg',
  'mimetypes/x-office-spreadsheet-symbolic.svg',
  'places/folder-symbolic.svg',
  'places/start-here-symbolic.svg',
  'status/mail-read-symbolic.svg',
  'status/microphone-sensitivity-low-symbolic.svg',
  'status/network-wired-offline-symbolic.svg',
  'status/night-light-symbolic.svg',
  'status/notifications-disabled-symbolic.svg',
  'status/semi-starred-symbolic-rtl.svg',
  'status/weather-storm-symbolic.svg',
  'ui/checkbox-mixed-symbolic.svg',
  'ui/radio-checked-symbolic.svg',
  'ui/window-close-symbolic.svg',
];

const missing = missingTools();

describe('Adwaita icons against rsvg-convert', () => {
  test(`each sample icon within ${WITHIN} % at scale 4`, { skip: missing ?? false }, async () => {
    const files = SAMPLE.map((name) => path.join(ADWAITA_DIR, name));
    const absent = files.filter((file) => !existsSync(file));
    assert.deepEqual(absent, [], 'icons gone from the theme: pick others for the sample');

    const results = await compareFiles(files, { scale: 4, jobs: 2 });
    const wrong = results
      .filter((r) => r.failed || r.difference > WITHIN)
      .map((r) => {
        const name = path.relative(ADWAITA_DIR, r.file);
        return r.failed
          ? `${name}: ${r.failed.tool} failed: ${r.failed.message}`
          : `${name}: ${r.difference.toFixed(2)} %`;
      });
    assert.deepEqual(wrong, []);
  });
});
