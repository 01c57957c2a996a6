// Figures of the editor in headless Chromium (the built ui/dist, the engine
// loader wrapped by engine-probe.mjs):
//   - start to first drawn frame: from the navigation's start to the first
//     frame the engine drew, with an empty document and with a document file
//     of 100,000 rectangles opened as soon as the engine exists;
//   - a drag of 1,000 selected nodes on that page: engine time per animation
//     frame spent in the frame's pointer moves and render_if_needed.
//   make ui && node ui/e2e/editor-bench.mjs [runs]
import { copyFile, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium, serveStatic } from '../../tools/browser.mjs';

const root = fileURLToPath(new URL('../../', import.meta.url));
const dist = join(root, 'ui/dist');
const runs = Number(process.argv[2] ?? 5);

// The 100,000-node document, written by the engine itself: 10 x 10 rectangles
// every 12 units, 400 to a row.
const PITCH = 12;
const { loadTavroEngine } = await import(join(root, 'build/wasm/tavro-engine.mjs'));
const api = await loadTavroEngine();
const maker = await api.TavroEngine.create(null, 1280, 800, 1);
for (let i = 0; i < 100000; i++)
  maker.create_rectangle((i % 400) * PITCH, Math.floor(i / 400) * PITCH, 10, 10, 0.2, 0.4, 0.8, 1);
const bigFile = maker.save_tavro(true);
maker.free();

const dir = await mkdtemp(join(tmpdir(), 'tavro-bench-'));
await mkdir(join(dir, 'engine'));
await mkdir(join(dir, 'bench'));
await copyFile(
  fileURLToPath(new URL('./engine-probe.mjs', import.meta.url)),
  join(dir, 'engine/tavro-engine.mjs'),
);
await copyFile(join(dist, 'engine/tavro-engine.mjs'), join(dir, 'engine/tavro-engine-real.mjs'));
await writeFile(join(dir, 'bench/100k.tavro'), bigFile);
const server = await serveStatic([dir, dist], { spa: true });
const browser = await launchChromium();

const sorted = (values) => [...values].sort((a, b) => a - b);
const at = (values, q) => sorted(values)[Math.min(values.length - 1, Math.floor(q * values.length))];
const ms = (v) => `${v.toFixed(1)} ms`;

async function startToFirstFrame(openUrl) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    const page = await context.newPage();
    await page.addInitScript((url) => {
      window.__probe = url ? { openUrl: url } : {};
    }, openUrl);
    await page.goto(server.url);
    await page.waitForFunction(() => typeof window.__probe.firstDrawAt === 'number', null, {
      timeout: 60000,
    });
    times.push(await page.evaluate(() => window.__probe.firstDrawAt));
    await context.close();
  }
  return times;
}

async function dragFrames() {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.__probe = { openUrl: '/bench/100k.tavro' };
  });
  await page.goto(server.url);
  await page.waitForSelector('[data-ready="true"]');
  // A block of 40 x 25 neighbouring rectangles selected and shown filling the canvas, as a user zoomed in on
  // part of a large page would see it.
  const start = await page.evaluate((pitch) => {
    const bridge = window.__TAVRO_EDITOR__;
    const inBlock = (b) =>
      b.minX >= 200 * pitch && b.minX < 240 * pitch && b.minY >= 100 * pitch && b.minY < 125 * pitch;
    const block = bridge.getPageNodeBounds().filter(inBlock);
    bridge.clearSelection();
    for (const node of block) bridge.selectNode(node.id, true);
    bridge.zoomToSelection();
    const d = bridge.getDiagnostics();
    const box = document.querySelector('canvas').getBoundingClientRect();
    const first = block[0];
    return {
      point: [
        box.left + ((first.minX + first.maxX) / 2 - d.cameraX) * d.cameraZoom + box.width / 2,
        box.top + ((first.minY + first.maxY) / 2 - d.cameraY) * d.cameraZoom + box.height / 2,
      ],
      selected: d.selectedNodes,
    };
  }, PITCH);
  await page.evaluate(() => {
    window.__probe.timing = true;
  });
  const [x, y] = start.point;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= 240; i++) {
    await page.mouse.move(x + i * 1.5, y + i * 0.75);
    if (i % 2 === 0) await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
  }
  await page.mouse.up();
  const frames = await page.evaluate(() => window.__probe.frames);
  await context.close();
  return {
    whole: frames.map((f) => f.moves + f.draw),
    engine: frames.map((f) => f.moves + f.build),
    selected: start.selected,
  };
}

try {
  const empty = await startToFirstFrame(null);
  const big = await startToFirstFrame('/bench/100k.tavro');
  console.log(`| document | runs | median | max |`);
  console.log(`|---|---|---|---|`);
  console.log(`| empty | ${runs} | ${ms(at(empty, 0.5))} | ${ms(Math.max(...empty))} |`);
  console.log(
    `| 100,000 rectangles (file opened at start) | ${runs} | ${ms(at(big, 0.5))} | ${ms(Math.max(...big))} |`,
  );
  const drag = await dragFrames();
  const line = (label, values) =>
    `| ${label} | ${ms(at(values, 0.5))} | ${ms(at(values, 0.95))} | ${ms(Math.max(...values))} |`;
  console.log(`\ndrag of ${drag.selected} selected nodes, ${drag.whole.length} drawn frames`);
  console.log('| per frame | p50 | p95 | max |');
  console.log('|---|---|---|---|');
  console.log(line('pointer moves + render_if_needed (wall time)', drag.whole));
  console.log(line('pointer moves + scene building (engine CPU)', drag.engine));
} finally {
  await browser.close();
  await server.close();
  await rm(dir, { recursive: true, force: true });
}
