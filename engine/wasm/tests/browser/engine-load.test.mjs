// The WebAssembly engine in headless Chromium: loaded by a module script under
// the editor's content security policy, it creates a headless engine and
// reports a rectangle in its layer read-out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { servePages } from './harness.mjs';

const ctx = servePages();

test('loads the engine and reads a rectangle back from the layers', async () => {
  const page = await ctx.browser.newPage();
  const problems = [];
  page.on('console', (message) => {
    // The browser's own request for a favicon is none of the page's doing.
    if (new URL(message.location().url || 'about:blank').pathname === '/favicon.ico') return;
    if (['error', 'warning'].includes(message.type())) problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(error.message));
  const contentTypes = new Map();
  page.on('response', (response) => {
    contentTypes.set(new URL(response.url()).pathname, response.headers()['content-type']);
  });

  await page.goto(`${ctx.server.url}load.html`);
  const result = await page.evaluate(() => window.tavroLoadResult);

  assert.ok(result, `the page script did not run: ${problems.join('; ')}`);
  assert.ok(result.error === undefined, `the page failed: ${result.error}`);
  assert.deepEqual(result.violations, []);
  assert.deepEqual(problems, []);
  // Served as application/wasm, the module compiles while it downloads.
  assert.equal(contentTypes.get('/tavro-engine-module.wasm'), 'application/wasm');

  assert.equal(result.backend, 'None');
  assert.equal(result.nodeType, 'bigint');
  assert.equal(result.pages.length, 1);
  assert.equal(result.layers.length, 1);
  assert.match(result.layers[0].id, /^[1-9][0-9]*$/);
  assert.equal(typeof result.layers[0].kind, 'number');
});
