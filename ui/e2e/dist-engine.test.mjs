// The built UI (ui/dist) carries the WebAssembly engine under engine/: in
// headless Chromium, under the policy the desktop host serves, the page
// loads it from there and creates an engine.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { launchChromium, serveStatic } from '../../tools/browser.mjs';

const dist = fileURLToPath(new URL('../dist/', import.meta.url));
const POLICY = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'";

let server;
let browser;
before(async () => {
  server = await serveStatic([dist], { headers: { 'Content-Security-Policy': POLICY } });
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

test('the built page loads the engine it carries', async () => {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error' && !message.location().url?.endsWith('/favicon.ico'))
      problems.push(message.text());
  });
  await page.goto(`${server.url}index.html`);
  const result = await page.evaluate(async () => {
    const { loadTavroEngine } = await import('/engine/tavro-engine.mjs');
    const api = await loadTavroEngine();
    const engine = await api.TavroEngine.create(null, 640, 480, 1);
    engine.create_rectangle(0, 0, 20, 20, 1, 0, 0, 1);
    const out = { backend: engine.backend_name(), pages: JSON.parse(engine.get_pages_json()) };
    engine.free();
    return out;
  });
  assert.equal(result.backend, 'None');
  assert.equal(result.pages[0].nodeCount, 1);
  assert.deepEqual(problems, []);
});
