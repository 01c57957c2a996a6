// Figures of the editor's workspace in headless Chromium (the built ui/dist,
// the engine loader wrapped by engine-probe.mjs):
//   - the layer tree on a page of 1,000,000 nodes: one scroll step, from
//     setting the list's scroll position to the new window's rows being in
//     the page (the engine's window fetch plus React's render of the rows),
//     for wheel-sized steps and for jumps across the whole list;
//   - a tool key: from the key event to the canvas carrying the tool's class,
//     and whether that happened before the next animation frame;
//   - wheel panning on a page of 100,000 nodes: the interval between drawn
//     frames and the engine's CPU per frame (the wheel steps since the frame
//     before plus the scene building).
//   make ui && node ui/e2e/workspace-bench.mjs
import { copyFile, mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium, serveStatic } from '../../tools/browser.mjs';

const root = fileURLToPath(new URL('../../', import.meta.url));
const dist = join(root, 'ui/dist');

const dir = await mkdtemp(join(tmpdir(), 'tavro-bench-'));
await mkdir(join(dir, 'engine'));
await copyFile(
  fileURLToPath(new URL('./engine-probe.mjs', import.meta.url)),
  join(dir, 'engine/tavro-engine.mjs'),
);
await copyFile(join(dist, 'engine/tavro-engine.mjs'), join(dir, 'engine/tavro-engine-real.mjs'));
const server = await serveStatic([dir, dist], { spa: true });
const browser = await launchChromium();

const sorted = (values) => [...values].sort((a, b) => a - b);
const at = (values, q) => sorted(values)[Math.min(values.length - 1, Math.floor(q * values.length))];
const ms = (v) => `${v.toFixed(2)} ms`;
const row = (label, values) =>
  `| ${label} | ${values.length} | ${ms(at(values, 0.5))} | ${ms(at(values, 0.95))} | ${ms(Math.max(...values))} |`;

async function openEditor() {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  page.on('crash', () => console.error('the page crashed'));
  page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
  await page.goto(server.url);
  await page.waitForSelector('[data-ready="true"]', { timeout: 60000 });
  return { context, page };
}

/** Main-thread seconds spent in script, style and layout so far (the DevTools performance metrics). */
async function busySeconds(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  const value = (name) => metrics.find((m) => m.name === name)?.value ?? 0;
  return value('ScriptDuration') + value('RecalcStyleDuration') + value('LayoutDuration');
}

/**
 * Scroll steps of the layer tree on a generated page of `count` nodes. Each step sets the list's scroll
 * position and waits until the rows of the new window are in the page. Two figures per step: the wall
 * time until then (which also holds the browser's frame work and the wait for React's scheduled render),
 * and the main thread's script, style and layout time in that span (the window fetch, React's render
 * and commit, the browser laying the rows out).
 */
async function layerTreeSteps(count) {
  const { context, page } = await openEditor();
  const generated = await page.evaluate((n) => {
    const bridge = window.__TAVRO_EDITOR__;
    const started = performance.now();
    bridge.generateBenchmark(0, n);
    bridge.clearSelection();
    return { ms: performance.now() - started, nodes: bridge.getLayerView(0, 1, { collapsed: [] }).total };
  }, count);
  await page.waitForFunction((n) => {
    const content = document.querySelector('.tavro-layer-tree-content');
    return content && content.getBoundingClientRect().height >= n * 32 * 0.9;
  }, count);
  // The window fetch alone, timed around each call of the bridge.
  await page.evaluate(() => {
    const bridge = window.__TAVRO_EDITOR__;
    const fetch = bridge.getLayerView.bind(bridge);
    window.__fetches = [];
    bridge.getLayerView = (...args) => {
      const started = performance.now();
      const answer = fetch(...args);
      window.__fetches.push(performance.now() - started);
      return answer;
    };
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  const step = (top) =>
    page.evaluate(async (wanted) => {
      const list = document.querySelector('.tavro-layer-tree');
      const total = Math.round(document.querySelector('.tavro-layer-tree-content').offsetHeight / 32);
      const started = performance.now();
      let shown = () => false;
      const took = await new Promise((resolve) => {
        const done = (value) => {
          observer.disconnect();
          clearTimeout(timer);
          resolve(value);
        };
        const timer = setTimeout(() => done(null), 2000);
        const observer = new MutationObserver(() => {
          if (shown()) done(performance.now() - started);
        });
        observer.observe(list, { childList: true, subtree: true, attributes: true, characterData: true });
        list.scrollTop = wanted;
        // The position the list took (clamped, and rounded far down a long list).
        const first = Math.floor(list.scrollTop / 32);
        const last = Math.min(total - 1, first + Math.ceil(list.clientHeight / 32) + 3);
        shown = () =>
          list.querySelector(`[data-row="${first}"]`) && list.querySelector(`[data-row="${last}"]`);
        list.dispatchEvent(new Event('scroll'));
        if (shown()) done(performance.now() - started);
      });
      if (took === null) throw new Error(`the rows at scroll position ${wanted} never showed`);
      // Lays the new rows out, as the next frame would.
      void list.getBoundingClientRect().height;
      return took;
    }, top);
  const measure = async (targets) => {
    const wall = [];
    const busy = [];
    for (const top of targets) {
      await page.evaluate(
        () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))),
      );
      const before = await busySeconds(cdp);
      wall.push(await step(top));
      busy.push(((await busySeconds(cdp)) - before) * 1000);
    }
    return { wall, busy };
  };
  // A wheel notch scrolls about 100 px: 200 steps down from the top, then 200 jumps across the list.
  const wheel = await measure(Array.from({ length: 200 }, (_, i) => (i + 1) * 100));
  const jumps = await measure(
    Array.from({ length: 200 }, (_, i) => Math.round((((i * 7919) % 200) / 199) * count * 32)),
  );
  const fetches = await page.evaluate(() => window.__fetches);
  const lastRow = await page.evaluate(() => {
    const rows = [...document.querySelectorAll('.tavro-layer-tree [data-row]')];
    return { rendered: rows.length, last: Math.max(...rows.map((r) => Number(r.dataset.row))) };
  });
  await context.close();
  return { generated, wheel, jumps, fetches, lastRow };
}

/** Tool keys: key event to the canvas's class, and whether it beat the next animation frame. */
async function toolKeys(runs) {
  const { context, page } = await openEditor();
  await page.evaluate(() => {
    const canvas = document.querySelector('canvas');
    window.__keyTimes = [];
    window.addEventListener(
      'keydown',
      (event) => {
        const pressed = event.timeStamp;
        let frameAt = null;
        requestAnimationFrame((now) => (frameAt = now));
        const before = canvas.className;
        const observer = new MutationObserver(() => {
          if (canvas.className === before) return;
          observer.disconnect();
          const changed = performance.now();
          window.__keyTimes.push({ took: changed - pressed, beforeFrame: frameAt === null });
        });
        observer.observe(canvas, { attributes: true, attributeFilter: ['class'] });
      },
      true,
    );
  });
  await page.locator('canvas').click({ position: { x: 5, y: 5 } });
  const keys = ['r', 'v', 'o', 'f', 'l', 'h'];
  for (let i = 0; i < runs; i++) {
    await page.keyboard.press(keys[i % keys.length]);
    await page.evaluate(
      () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))),
    );
  }
  const times = await page.evaluate(() => window.__keyTimes);
  await context.close();
  return times;
}

/** Wheel panning over a generated page of `count` nodes, at 100 % or with the whole page fitted in view. */
async function wheelPan(count, steps, fitted) {
  const { context, page } = await openEditor();
  await page.evaluate(
    ([n, fit]) => {
      const bridge = window.__TAVRO_EDITOR__;
      bridge.generateBenchmark(0, n);
      bridge.clearSelection();
      bridge.zoomToFit();
      if (!fit) bridge.zoomTo100();
    },
    [count, fitted],
  );
  const box = await page.locator('canvas').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))),
  );
  const visible = await page.evaluate(() => window.__TAVRO_EDITOR__.getDiagnostics().visibleNodes);
  await page.evaluate(() => {
    window.__probe.timing = true;
    window.__probe.frames = [];
  });
  // A trackpad's steady scroll: a wheel event every 8 ms, whatever the frame rate.
  for (let i = 0; i < steps; i++) {
    await page.mouse.wheel(i % 120 < 60 ? 6 : -6, 4);
    await page.waitForTimeout(8);
  }
  await page.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))),
  );
  const frames = await page.evaluate(() => window.__probe.frames);
  await context.close();
  const intervals = frames.slice(1).map((f, i) => f.at - frames[i].at);
  return {
    visible,
    frames: frames.length,
    intervals,
    cpu: frames.map((f) => f.moves + f.build),
    whole: frames.map((f) => f.moves + f.draw),
  };
}

try {
  const header = ['| measured | samples | p50 | p95 | max |', '|---|---|---|---|---|'];
  const tree = await layerTreeSteps(Number(process.env.TREE_NODES ?? 1_000_000));
  console.log(
    `layer tree: ${tree.generated.nodes} nodes generated in ${ms(tree.generated.ms)}; ` +
      `after the jumps ${tree.lastRow.rendered} rows in the page, the last shown is row ${tree.lastRow.last}`,
  );
  console.log(
    [
      ...header,
      row('scroll step of 100 px: main-thread script, style and layout', tree.wheel.busy),
      row('scroll step of 100 px: wall time to the rows in the page', tree.wheel.wall),
      row('jump across the list: main-thread script, style and layout', tree.jumps.busy),
      row('jump across the list: wall time to the rows in the page', tree.jumps.wall),
      row('window fetch (getLayerView) alone', tree.fetches),
    ].join('\n'),
  );

  const keys = await toolKeys(60);
  const beforeFrame = keys.filter((k) => k.beforeFrame).length;
  console.log(
    `\ntool key to canvas class: ${beforeFrame} of ${keys.length} changed before the next animation frame`,
  );
  console.log(
    [
      ...header,
      row(
        'key event to class',
        keys.map((k) => k.took),
      ),
    ].join('\n'),
  );

  for (const fitted of [false, true]) {
    const pan = await wheelPan(100_000, 480, fitted);
    console.log(
      `\nwheel panning on 100,000 nodes ${fitted ? 'fitted in view' : 'at 100 %'} ` +
        `(${pan.visible} visible at the start): ${pan.frames} drawn frames`,
    );
    console.log(
      [
        ...header,
        row('interval between drawn frames', pan.intervals),
        row('engine CPU per frame (wheel steps + scene building)', pan.cpu),
        row('wheel steps + render_if_needed (wall time)', pan.whole),
      ].join('\n'),
    );
  }
} finally {
  await browser.close();
  await server.close();
  await rm(dir, { recursive: true, force: true });
}
