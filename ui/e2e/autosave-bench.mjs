// Per-edit autosave cost in headless Chromium: on a generated page of
// 10,000, 100,000 and 1,000,000 nodes, each of 200 edits changes one
// property and is followed by an autosave round (the persistence worker
// and IndexedDB as the editor uses them). Prints, per size, the time of
// the first round (a checkpoint of the whole document) and the p50, p95
// and maximum of the edit rounds: their time on the UI thread (engine
// calls, reading the journal, starting the write) and their whole time
// (until the store's transaction completed).
//   make wasm harness && node ui/e2e/autosave-bench.mjs [edits]
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium, serveStatic } from '../../tools/browser.mjs';

const root = fileURLToPath(new URL('../../', import.meta.url));
const edits = Number(process.argv[2] ?? 200);
const server = await serveStatic([join(root, 'build/ui-harness'), join(root, 'build/wasm')]);
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.goto(`${server.url}persistence.html`);
  await page.waitForFunction(() => document.getElementById('status')?.textContent !== 'starting');
  const ms = (v) => v.toFixed(2);
  console.log(
    '| nodes | first round (checkpoint) | UI thread p50 | p95 | max | whole round p50 | p95 | checkpoints |',
  );
  console.log('|---|---|---|---|---|---|---|---|');
  for (const nodes of [10000, 100000, 1000000]) {
    const r = await page.evaluate(([n, count]) => window.tavroHarness.bench(n, count), [nodes, edits]);
    if (r.status !== 'saved') throw new Error(`autosave ended in ${r.status}`);
    console.log(
      `| ${nodes.toLocaleString('en')} | ${ms(r.checkpointMs)} ms | ${ms(r.ui.p50)} ms | ${ms(r.ui.p95)} ms | ` +
        `${ms(r.ui.max)} ms | ${ms(r.total.p50)} ms | ${ms(r.total.p95)} ms | ${r.checkpoints} |`,
    );
  }
} finally {
  await browser.close();
  await server.close();
}
