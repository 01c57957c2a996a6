// Driving the built editor (ui/dist) in headless Chromium: its server under
// the editor's content policy, fresh pages with their problems collected,
// real pointer drags in canvas pixels, and the bridge's read-outs.
import { fileURLToPath } from 'node:url';
import { serveStatic } from '../../tools/browser.mjs';

export const DIST = fileURLToPath(new URL('../dist/', import.meta.url));
// As the desktop host's policy, images may also come from blob: and data: URLs (the previews of image fills).
export const POLICY =
  "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' data: blob:";

/** ui/dist (after any folders of `before`, which take precedence) as the editor's host serves it. */
export function serveEditor(before = []) {
  return serveStatic([...before, DIST], { headers: { 'Content-Security-Policy': POLICY }, spa: true });
}

/**
 * A page in a fresh context of `browser` (its own storage) unless `context` is given, with its page errors
 * and console errors collected in `page.problems`.
 */
export async function newPage(browser, { context, viewport = { width: 1280, height: 800 } } = {}) {
  const ctx = context ?? (await browser.newContext({ viewport }));
  const page = await ctx.newPage();
  page.problems = [];
  page.on('pageerror', (error) => page.problems.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') page.problems.push(message.text());
  });
  return page;
}

/** Opens the editor at `path` of `server` and waits until it is ready; resolves to the canvas's box. */
export async function openEditor(page, server, path = '') {
  await page.goto(`${server.url}${path}`);
  await page.waitForSelector('[data-testid="editor"][data-ready="true"]', { timeout: 20000 });
  return page.locator('canvas').boundingBox();
}

/** A press at `from`, a move in `steps` to `to` and a release; points in CSS pixels of `box`. */
export async function drag(page, box, from, to, { steps = 6 } = {}) {
  await page.mouse.move(box.x + from[0], box.y + from[1]);
  await page.mouse.down();
  await page.mouse.move(box.x + to[0], box.y + to[1], { steps });
  await page.mouse.up();
}

/** The canvas's colour at (x, y) in CSS pixels, read back from its drawing buffer once pending frames are drawn. */
export function canvasPixel(page, x, y) {
  return page.evaluate(
    async ([px, py]) => {
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const canvas = document.querySelector('canvas');
      const scale = canvas.width / canvas.getBoundingClientRect().width;
      const copy = document.createElement('canvas');
      copy.width = 1;
      copy.height = 1;
      const context = copy.getContext('2d');
      context.drawImage(canvas, px * scale, py * scale, 1, 1, 0, 0, 1, 1);
      return Array.from(context.getImageData(0, 0, 1, 1).data.slice(0, 3));
    },
    [x, y],
  );
}

/** A click at a point of `box`. */
export function click(page, box, at) {
  return page.mouse.click(box.x + at[0], box.y + at[1]);
}

/** The page's layer rows, top first. */
export const layers = (page) => page.evaluate(() => window.__TAVRO_EDITOR__.getLayerRange(0, 1000));
export const diagnostics = (page) => page.evaluate(() => window.__TAVRO_EDITOR__.getDiagnostics());
/** The selection's properties (the first node's position, size and rotation), or null. */
export const selectedProps = (page) => page.evaluate(() => window.__TAVRO_EDITOR__.getSelectedNodeProps());
export const activeTool = (page) => page.evaluate(() => window.__TAVRO_EDITOR__.getTool());
