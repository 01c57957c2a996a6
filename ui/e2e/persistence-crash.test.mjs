// The recovery copy survives a crash: in headless Chromium, a page edits a
// document with autosave running (persistence worker, IndexedDB), the
// browser is killed outright, and a new browser on the same profile is
// offered the copy, which holds everything up to the last autosave.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveStatic, startChromiumProcess } from '../../tools/browser.mjs';

const root = fileURLToPath(new URL('../../', import.meta.url));
// The editor's policy: scripts and workers of its own origin, WebAssembly.
const POLICY = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'";

let server;
let profile;
before(async () => {
  server = await serveStatic([join(root, 'build/ui-harness'), join(root, 'build/wasm')], {
    headers: { 'Content-Security-Policy': POLICY },
  });
  profile = await mkdtemp(join(tmpdir(), 'tavro-crash-'));
});
after(async () => {
  await server?.close();
  if (profile) await rm(profile, { recursive: true, force: true, maxRetries: 5 });
});

async function openHarness(page) {
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(`${server.url}persistence.html`);
  await page.waitForFunction(() => document.getElementById('status')?.textContent !== 'starting');
  const status = await page.textContent('#status');
  assert.equal(status, 'ready', `${status}; ${problems.join('; ')}`);
  return problems;
}

test('a killed browser is offered everything up to the last autosave', async () => {
  const first = await startChromiumProcess(profile);
  let saved;
  try {
    const problems = await openHarness(first.page);
    assert.equal(
      await first.page.evaluate(() => window.tavroHarness.offer()),
      null,
      'a fresh profile has no copy',
    );
    // A checkpoint, then rounds that append journal records.
    for (let round = 0; round < 4; round++) {
      await first.page.evaluate(() => window.tavroHarness.edit(5));
      assert.equal(await first.page.evaluate(() => window.tavroHarness.settle()), 'saved');
    }
    saved = await first.page.evaluate(() => window.tavroHarness.state());
    assert.equal(saved.usingWorker, true, 'packaged by the persistence worker');
    assert.ok(saved.workerRounds >= 1);
    assert.equal(saved.appended, true, 'the last rounds appended journal records');
    // Edits after the last autosave, killed before their round runs: the
    // page's thread is kept busy from then on, so their round cannot start
    // however late the kill lands.
    const late = await first.page.evaluate(() => {
      const layers = window.tavroHarness.edit(3);
      setTimeout(() => {
        for (;;);
      }, 0);
      return layers;
    });
    assert.notEqual(late, saved.layers);
    assert.deepEqual(problems, []);
  } finally {
    await first.kill();
  }

  const second = await startChromiumProcess(profile);
  try {
    await openHarness(second.page);
    const offer = await second.page.evaluate(() => window.tavroHarness.offer());
    assert.ok(offer && offer.checkpointBytes > 0, `no recovery offer: ${JSON.stringify(offer)}`);
    assert.ok(offer.journalBytes > 0, 'the offer holds journal records');
    const layers = await second.page.evaluate(() => window.tavroHarness.restore());
    assert.equal(layers, saved.layers);
    assert.equal((await second.page.evaluate(() => window.tavroHarness.state())).status, 'saved');
  } finally {
    await second.kill();
  }
});
