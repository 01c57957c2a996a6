// The WebAssembly engine draws on a WebGL 2 canvas in headless Chromium
// (SwiftShader) and the page reads the pixels back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { servePages } from './harness.mjs';

const ctx = servePages();

const BACKGROUND = [230, 232, 237];

function assertNear(got, want, label, tolerance = 3) {
  const ok = got.every((v, i) => Math.abs(v - want[i]) <= tolerance);
  assert.ok(ok, `${label}: got ${got}, want ${want}`);
}

test('draws a scene on a WebGL 2 canvas, recovers from a lost context', async () => {
  const page = await ctx.browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${ctx.server.url}render.html`);
  const result = await page.evaluate(() => window.tavroRenderResult);
  assert.ok(result, 'the page script did not run');
  assert.equal(result.error, undefined, result.error);
  assert.deepEqual(errors, []);

  assert.equal(result.backend, 'WebGL 2');
  assert.equal(result.first, true);
  assert.equal(result.second, false, 'nothing changed: no frame');
  assertNear(result.pixels.background, BACKGROUND, 'background');
  assertNear(result.pixels.rect, [255, 0, 0], 'rectangle');
  assertNear(result.pixels.ellipse, [0, 0, 255], 'ellipse');
  assertNear(result.pixels.ellipseCorner, BACKGROUND, 'outside the ellipse');

  assert.equal(result.clean, true);
  assertNear(result.cleanPixels.centre, [0, 0, 255], 'clean frame centre');
  assertNear(result.cleanPixels.left, BACKGROUND, 'clean frame beside the ellipse');

  if (result.lostError !== undefined) {
    assert.equal(result.lostError, 'GPU device lost or out of memory');
    assert.equal(result.afterRecovery, true);
    assertNear(result.recoveredPixels.rect, [255, 0, 0], 'rectangle after recovery');
  }
  assertNear(result.effects.differenceOnBlack, [255, 0, 0], 'difference over black');
  assertNear(result.effects.differenceOnWhite, [0, 255, 255], 'difference over white');
  assertNear(result.effects.card, [51, 102, 255], 'the card stays sharp above its shadow');
  assert.ok(result.effects.shadow[0] > 10 && result.effects.shadow[0] < 200, `soft shadow: ${result.effects.shadow}`);
  assertNear(result.effects.white, [255, 255, 255], 'white beyond the shadow');
  // Image fills in each scale mode, as natively: the image's halves along
  // the middle row of a 200 x 100 layer.
  const red = [255, 0, 0];
  const blue = [0, 0, 255];
  const expected = {
    fill: [[50, red], [150, blue]],
    fillSquare: [[5, red], [85, red], [115, blue], [195, blue]],
    fit: [[25, BACKGROUND], [60, red], [140, blue], [175, BACKGROUND]],
    crop: [[5, red], [195, blue]],
    tile: [[95, red], [105, blue], [115, red], [125, blue]],
  };
  for (const [name, probes] of Object.entries(expected))
    for (const [x, want] of probes) assertNear(result.images[name][x], want, `${name} at x ${x}`, 8);
  assert.equal(result.afterDispose, false);
});
