// The editor as a user meets it in a browser tab: the built UI (ui/dist)
// served under the editor's policy in headless Chromium, driven by real
// pointer and keyboard events. The engine loader is wrapped by a probe
// (engine-probe.mjs) that counts engines and engine calls.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFile, mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../../tools/browser.mjs';
import {
  DIST,
  canvasPixel,
  diagnostics,
  drag,
  layers,
  newPage as newEditorPage,
  openEditor as openAt,
  serveEditor,
} from './editorPage.mjs';

/** The empty canvas, and the first fill the rectangle tool gives (#3b82f6). */
const CANVAS = [230, 232, 237];
const BLUE = [59, 130, 246];

let server;
let browser;
let probeDir;
before(async () => {
  probeDir = await mkdtemp(join(tmpdir(), 'tavro-probe-'));
  await mkdir(join(probeDir, 'engine'));
  await copyFile(
    fileURLToPath(new URL('./engine-probe.mjs', import.meta.url)),
    join(probeDir, 'engine/tavro-engine.mjs'),
  );
  await copyFile(join(DIST, 'engine/tavro-engine.mjs'), join(probeDir, 'engine/tavro-engine-real.mjs'));
  server = await serveEditor([probeDir]);
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await server?.close();
  if (probeDir) await rm(probeDir, { recursive: true, force: true });
});

/** A page in a fresh context (or `context`), with its problems collected. */
const newPage = (context) => newEditorPage(browser, { context });
const openEditor = (page, path = '') => openAt(page, server, path);

const pixel = canvasPixel;

function assertColour(got, want, label) {
  assert.ok(
    got.every((v, i) => Math.abs(v - want[i]) <= 4),
    `${label}: got ${got}, want ${want}`,
  );
}

describe('editor in a browser tab', () => {
  test('mounts, draws the canvas, and a drag with the rectangle tool draws a rectangle', async () => {
    const page = await newPage();
    const box = await openEditor(page);
    assert.equal(await page.title(), 'tavro. — Design Editor');
    assert.equal((await diagnostics(page)).activeBackend, 'WebGL 2');
    assertColour(await pixel(page, 300, 200), CANVAS, 'empty canvas');

    await page.keyboard.press('r');
    await drag(page, box, [200, 150], [400, 300]);
    await page.waitForFunction(() => window.__TAVRO_EDITOR__.getLayerRange(0, 10).length === 1);
    const [row] = await layers(page);
    assert.equal(row.name, 'Rectangle 1');
    assert.equal(row.selected, true);
    assertColour(await pixel(page, 300, 225), BLUE, 'inside the rectangle');
    assertColour(await pixel(page, 450, 225), CANVAS, 'beside the rectangle');

    // Moving it with the select tool moves its pixels.
    await page.keyboard.press('v');
    await drag(page, box, [300, 225], [500, 425]);
    await page.waitForFunction(() => window.__TAVRO_EDITOR__.getDiagnostics().undoCount === 2);
    assertColour(await pixel(page, 500, 425), BLUE, 'the moved rectangle');
    assertColour(await pixel(page, 250, 175), CANVAS, 'where it was');

    // Ctrl+wheel zooms about the pointer; a plain wheel pans.
    await page.mouse.move(box.x + 640, box.y + 400);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -100);
    await page.keyboard.up('Control');
    await page.waitForFunction(() => window.__TAVRO_EDITOR__.getDiagnostics().cameraZoom > 1);
    assert.deepEqual(page.problems, []);
    await page.context().close();
  });

  test('an idle editor asks for no frames and makes no engine calls', async () => {
    const page = await newPage();
    await page.addInitScript(() => {
      window.__frames = 0;
      const request = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (callback) => {
        window.__frames += 1;
        return request(callback);
      };
    });
    await openEditor(page);
    // Let the start-up settle (first frame, recovery check).
    await page.waitForTimeout(1000);
    const before = await page.evaluate(() => ({ frames: window.__frames, calls: window.__probe.calls }));
    await page.waitForTimeout(5000);
    const afterIdle = await page.evaluate(() => ({ frames: window.__frames, calls: window.__probe.calls }));
    assert.deepEqual(afterIdle, before);
    await page.context().close();
  });

  test('leaving the editor while its engine is created leaves no engine and no listener behind', async () => {
    const page = await newPage();
    await page.addInitScript(() => {
      // Creation waits until the test lets it go.
      window.__probe = {};
      window.__probe.hold = new Promise((resolve) => (window.__release = resolve));
      // The editor's own listeners (the test driver adds pointer listeners of its own to the window, not
      // pointer moves).
      window.__listeners = { window: 0, canvas: 0 };
      const counted = (target, type) =>
        target === window
          ? type === 'pointermove' && 'window'
          : target instanceof HTMLCanvasElement && ['pointerdown', 'wheel'].includes(type) && 'canvas';
      const add = EventTarget.prototype.addEventListener;
      const remove = EventTarget.prototype.removeEventListener;
      EventTarget.prototype.addEventListener = function (type, ...rest) {
        const where = counted(this, type);
        if (where) window.__listeners[where] += 1;
        return add.call(this, type, ...rest);
      };
      EventTarget.prototype.removeEventListener = function (type, ...rest) {
        const where = counted(this, type);
        if (where) window.__listeners[where] -= 1;
        return remove.call(this, type, ...rest);
      };
    });
    await page.goto(server.url);
    await page.waitForFunction(() => window.__probe.creates === 1);
    // An unknown path leaves the editor screen and is sent back to "/", which makes a new editor screen,
    // while the first one's engine is still on its way.
    await page.evaluate(() => {
      history.pushState({}, '', '/elsewhere');
      dispatchEvent(new PopStateEvent('popstate'));
    });
    await page.waitForFunction(() => window.__probe.creates === 2);
    await page.evaluate(() => window.__release());
    await page.waitForSelector('[data-ready="true"]');
    await page.waitForFunction(() => window.__probe.live === 1);
    const state = await page.evaluate(() => ({ ...window.__listeners, live: window.__probe.live }));
    // One editor: one window pointer-move listener, the canvas's press and wheel listeners.
    assert.deepEqual(state, { window: 1, canvas: 2, live: 1 });
    await page.context().close();
  });

  test('device loss: two automatic recoveries, the third loss in a row shows the error bar; Retry Graphics draws again', async () => {
    const page = await newPage();
    const box = await openEditor(page);
    await page.keyboard.press('r');
    await drag(page, box, [100, 100], [200, 200]);
    await page.waitForFunction(() => window.__TAVRO_EDITOR__.getLayerRange(0, 10).length === 1);

    await page.evaluate(() => {
      window.__probe.lostFrames = 3;
      window.__probe.reinitializes = 0;
      window.__TAVRO_EDITOR__.pan(10, 0);
    });
    const bar = page.getByTestId('graphics-error');
    await bar.waitFor();
    assert.equal(await bar.textContent(), 'Graphics Error: GPU device lost or out of memoryRetry Graphics');
    assert.equal(await page.evaluate(() => window.__probe.reinitializes), 2);

    // A real loss of the WebGL context: the bar stays until the context is back and the user retries.
    await page.evaluate(() => {
      window.__lose = document
        .querySelector('canvas')
        .getContext('webgl2')
        .getExtension('WEBGL_lose_context');
      window.__lose.loseContext();
    });
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
    await page.evaluate(() => window.__lose.restoreContext());
    await page.waitForFunction(() => !document.querySelector('canvas').getContext('webgl2').isContextLost());
    await page.getByRole('button', { name: 'Retry Graphics' }).click();
    await bar.waitFor({ state: 'detached' });
    await page.evaluate(() => window.__TAVRO_EDITOR__.pan(-10, 0));
    assertColour(await pixel(page, 150, 150), BLUE, 'the rectangle after recovery');
    await page.context().close();
  });

  test('a reload after an edit offers the recovery copy, which holds the edit', async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await newPage(context);
    const box = await openEditor(page);
    await page.keyboard.press('o');
    await drag(page, box, [300, 300], [420, 380]);
    await page.keyboard.press('r');
    await drag(page, box, [500, 300], [600, 380]);
    await page.waitForFunction(() => window.__TAVRO_EDITOR__.getDiagnostics().autosaveStatus === 'saved');
    const drawn = (await layers(page)).map((row) => row.name);
    const colours = [await pixel(page, 360, 340), await pixel(page, 550, 340)];

    await page.reload();
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    assert.equal(await dialog.locator('h2').textContent(), 'Recover your local document');
    assert.match(await dialog.textContent(), /A document saved in this browser at .+ is available\./);
    await page.getByRole('button', { name: 'Restore' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(
      (await layers(page)).map((row) => row.name),
      drawn,
    );
    assertColour(await pixel(page, 360, 340), colours[0], 'the restored ellipse');
    assertColour(await pixel(page, 550, 340), colours[1], 'the restored rectangle');

    // Discarding on the next start leaves nothing to offer after that.
    await page.reload();
    await page.getByRole('button', { name: 'Discard' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.reload();
    await page.waitForSelector('[data-ready="true"]');
    await page.waitForTimeout(500);
    assert.equal(await dialog.count(), 0);
    assert.deepEqual(page.problems, []);
    await context.close();
  });

  test('a narrow window shows the hint in place of the workspace', async () => {
    const context = await browser.newContext({ viewport: { width: 900, height: 700 } });
    const page = await newPage(context);
    await page.goto(server.url);
    const hint = page.getByTestId('small-window-hint');
    await hint.waitFor();
    assert.equal(await page.locator('main.tavro-workspace').isVisible(), false);
    await page.setViewportSize({ width: 1300, height: 700 });
    await hint.waitFor({ state: 'detached' });
    await page.waitForSelector('[data-ready="true"]');
    assert.equal(await page.locator('canvas').isVisible(), true);
    await context.close();
  });
});
