// The hardware benchmark dialog in a browser tab: the built UI (ui/dist)
// under the editor's policy in headless Chromium, opened by its address
// switch, running the engine's CPU suite and one GPU scenario on the real
// renderer, and exporting the figures as a CSV download.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { launchChromium, serveStatic } from '../../tools/browser.mjs';

const dist = fileURLToPath(new URL('../dist/', import.meta.url));
const POLICY = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'";

let server;
let browser;
before(async () => {
  server = await serveStatic([dist], { headers: { 'Content-Security-Policy': POLICY }, spa: true });
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

describe('hardware benchmark dialog', () => {
  test('opens from the address, runs the CPU suite and a GPU scenario, and exports them as CSV', async () => {
    const context = await browser.newContext({
      viewport: { width: 1280, height: 800 },
      acceptDownloads: true,
    });
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(message.text());
    });
    await page.goto(`${server.url}?benchmark=1`);
    const dialog = page.getByRole('dialog', { name: 'Hardware Bench Suite' });
    await dialog.waitFor({ timeout: 20000 });
    assert.match(await dialog.textContent(), /replaces the current page's content/);

    await dialog.getByLabel('Nodes').selectOption('100');
    await dialog.getByLabel('Measure each scenario for').selectOption('2');
    for (const box of await dialog.getByRole('checkbox').all()) {
      const name = await box.evaluate((input) => input.parentElement.textContent);
      if (!name.startsWith('CPU suite') && name !== 'Scenario B — Dense Scene') await box.uncheck();
    }
    await dialog.getByRole('button', { name: 'Run Benchmarks' }).click();
    await page.waitForSelector('[data-testid="bench-dialog"][data-phase="done"]', { timeout: 30000 });

    // The CPU suite ran on its scratch document; the page holds the generated scene, and nothing animates it.
    assert.match(await dialog.locator('dt:text-is("Generate scene") + dd').textContent(), /^\d+\.\d\d ms$/);
    await page.waitForFunction(() => window.__TAVRO_EDITOR__.getDiagnostics().isIdle, null, {
      timeout: 5000,
    });
    assert.equal(
      (await page.evaluate(() => window.__TAVRO_EDITOR__.getDiagnostics())).totalDocumentNodes,
      100,
    );

    const [download] = await Promise.all([
      page.waitForEvent('download'),
      dialog.getByRole('button', { name: 'CSV' }).click(),
    ]);
    assert.match(download.suggestedFilename(), /^tavro-benchmark-.*\.csv$/);
    const [header, row, end, ...rest] = (await readFile(await download.path(), 'utf8')).split('\r\n');
    assert.equal(
      header,
      'scenario,nodes,visible,culled,drawCalls,avgFps,p50Ms,p95Ms,p99Ms,gpuTimeMs,backend,status',
    );
    const fields = row.split(',');
    assert.equal(fields.length, 12, row);
    assert.deepEqual(
      [fields[0], fields[1], fields[10], fields[11]],
      ['Scenario B — Dense Scene', '100', 'WebGL 2', 'ok'],
    );
    assert.ok(Number(fields[2]) > 0, `nodes were drawn: ${row}`);
    assert.ok(Number(fields[5]) > 0, `frames were measured: ${row}`);
    assert.deepEqual([end, rest], ['', []]);

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
    await context.close();
  });
});
