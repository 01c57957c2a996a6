#!/usr/bin/env node
// Runs the engine cases of engine_cases.cpp through the WebAssembly module
// in Node.js, runs the native build of the same cases, and prints both
// columns with their ratio (a markdown table, as kept in BENCHMARKS.md).
// Each round runs the native program, then the wasm cases in a fresh Node.js
// process; the figures are medians over the rounds, and each ratio is the
// median of the rounds' own ratios, so that a machine whose speed drifts
// from one round to the next still gives a fair comparison.
//   node engine/bench/wasm-vs-native.mjs [--quick] [--rounds N]   (default 3)
//   node engine/bench/wasm-vs-native.mjs --cpu N        (the CPU benchmark of
//     N nodes, run_wasm_cpu_benchmark: natively, in Node.js and in headless
//     Chromium, side by side)
//   node engine/bench/wasm-vs-native.mjs --create N     (only creates N
//     rectangles in wasm, to time the whole process against
//     `tavro_engine_cases --create N`)
// Needs build/wasm (make wasm) and build/native's tavro_engine_cases
// (make native); without the native program only the wasm column is shown.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../../', import.meta.url));
const quick = process.argv.includes('--quick');
const small = quick ? 10000 : 100000;
const large = quick ? 100000 : 1000000;

const CASES = [
  ['create_large', `create ${large.toLocaleString('en')} rectangles, one command each`],
  [
    'save_small_stored_first',
    `save ${small.toLocaleString('en')} nodes, stored, first call in a fresh engine`,
  ],
  ['save_small_stored', `save ${small.toLocaleString('en')} nodes, stored (later calls)`],
  ['extract_raw_small', `\`extract_raw_snapshot\`, ${small.toLocaleString('en')} nodes`],
  ['save_large_lz4', `save ${large.toLocaleString('en')} nodes, LZ4`],
  ['open_large_lz4', `open ${large.toLocaleString('en')} nodes, LZ4`],
  ['text_keystroke_10k', 'a keystroke into a 10,000-character text node (edit and layout)'],
];

// 10,000 characters of words, a paragraph every 500 or so (as engine_cases.cpp).
function longText() {
  const words = ['the', 'quick', 'brown', 'fox', 'jumps', 'over', 'a', 'lazy', 'dog'];
  let s = '';
  for (let i = 0; s.length < 10000; i += 1) s += words[i % 9] + (i % 90 === 89 ? '\n' : ' ');
  return s.slice(0, 10000);
}
const TEXT_TOOL = 7;

// The median and the fastest of `runs` runs, in milliseconds.
function runsMs(runs, work) {
  const times = [];
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    work();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], fastest: times[0] };
}

function fillRectangles(engine, n) {
  for (let i = 0; i < n; i += 1) {
    engine.create_rectangle((i % 1000) * 12, Math.floor(i / 1000) * 12, 10, 10, 0.2, 0.4, 0.8, 1);
  }
}

async function wasmColumn() {
  const { loadTavroEngine } = await import(new URL('../../build/wasm/tavro-engine.mjs', import.meta.url));
  const api = await loadTavroEngine();
  const out = {};
  let e = await api.TavroEngine.create(null, 1440, 900, 1);
  fillRectangles(e, small);
  out.save_small_stored_first = runsMs(1, () => e.save_tavro(false));
  out.save_small_stored = runsMs(7, () => e.save_tavro(false));
  out.extract_raw_small = runsMs(7, () => e.extract_raw_snapshot());
  e.free();

  e = await api.TavroEngine.create(null, 1440, 900, 1);
  out.create_large = runsMs(1, () => fillRectangles(e, large));
  let file;
  out.save_large_lz4 = runsMs(3, () => {
    file = e.save_tavro(true);
  });
  e.free();

  e = await api.TavroEngine.create(null, 1440, 900, 1);
  out.open_large_lz4 = runsMs(3, () => e.open_tavro(file));
  e.free();

  e = await api.TavroEngine.create(null, 1440, 900, 1);
  e.register_font_bytes(readFileSync('/usr/share/fonts/opentype/inter/Inter-Regular.otf'), 0, '');
  e.set_tool(TEXT_TOOL);
  e.on_pointer_down(720, 450, 0, false, false, false);
  e.on_pointer_up();
  e.text_insert(longText());
  out.text_keystroke_10k = runsMs(201, () => e.text_insert('e'));
  e.free();
  return out;
}

function nativeColumn() {
  const program = `${root}build/native/engine/bench/tavro_engine_cases`;
  if (!existsSync(program)) return null;
  return JSON.parse(execFileSync(program, quick ? ['--quick'] : [], { encoding: 'utf8' }));
}

function wasmColumnInChild() {
  const args = [fileURLToPath(import.meta.url), '--wasm-json', ...(quick ? ['--quick'] : [])];
  return JSON.parse(execFileSync(process.execPath, args, { encoding: 'utf8', maxBuffer: 1 << 20 }));
}

const argAfter = (flag) => {
  const i = process.argv.indexOf(flag);
  return i > 0 ? process.argv[i + 1] : undefined;
};

if (argAfter('--create') !== undefined) {
  const { loadTavroEngine } = await import(new URL('../../build/wasm/tavro-engine.mjs', import.meta.url));
  const api = await loadTavroEngine();
  fillRectangles(await api.TavroEngine.create(null, 1440, 900, 1), Number(argAfter('--create')));
  process.exit(0);
}
// run_wasm_cpu_benchmark(count) in the module under headless Chromium, or
// null when the browser cannot be started.
async function cpuInChromium(count) {
  let browser;
  let server;
  try {
    const { launchChromium, serveStatic } = await import(new URL('../../tools/browser.mjs', import.meta.url));
    server = await serveStatic([`${root}build/wasm/`]);
    browser = await launchChromium();
    const page = await browser.newPage();
    await page.goto(`${server.url}tavro-engine.mjs`);
    return JSON.parse(
      await page.evaluate(async (n) => {
        const { loadTavroEngine } = await import('./tavro-engine.mjs');
        const api = await loadTavroEngine();
        const engine = await api.TavroEngine.create(null, 1440, 900, 1);
        return engine.run_wasm_cpu_benchmark(n);
      }, count),
    );
  } catch (error) {
    console.error(`headless Chromium: ${error.message}`);
    return null;
  } finally {
    await browser?.close();
    await server?.close();
  }
}

if (argAfter('--cpu') !== undefined) {
  const count = Number(argAfter('--cpu'));
  const { loadTavroEngine } = await import(new URL('../../build/wasm/tavro-engine.mjs', import.meta.url));
  const api = await loadTavroEngine();
  const engine = await api.TavroEngine.create(null, 1440, 900, 1);
  const wasm = JSON.parse(engine.run_wasm_cpu_benchmark(count));
  engine.free();
  const chromium = (await cpuInChromium(count)) ?? {};
  const program = `${root}build/native/engine/bench/tavro_engine_cases`;
  const native = existsSync(program)
    ? JSON.parse(execFileSync(program, ['--cpu', String(count)], { encoding: 'utf8' }))
    : {};
  const show = (v) => (v === undefined ? '—' : Number.isInteger(v) ? String(v) : v.toFixed(3));
  const ratio = (v, n) => (v !== undefined && n ? `${(v / n).toFixed(2)}x` : '—');
  console.log('| figure | native | wasm, Node.js | ratio | wasm, Chromium | ratio |');
  console.log('|---|---|---|---|---|---|');
  for (const key of Object.keys(wasm)) {
    const n = native[key];
    console.log(
      `| ${key} | ${show(n)} | ${show(wasm[key])} | ${ratio(wasm[key], n)} ` +
        `| ${show(chromium[key])} | ${ratio(chromium[key], n)} |`,
    );
  }
  process.exit(0);
}
if (process.argv.includes('--wasm-json')) {
  console.log(JSON.stringify(await wasmColumn()));
  process.exit(0);
}

const median = (values) => {
  const sorted = values.filter((v) => v !== undefined).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : undefined;
};
const rounds = Number(argAfter('--rounds') ?? 3);
const results = [];
for (let r = 0; r < rounds; r += 1) results.push({ native: nativeColumn(), wasm: wasmColumnInChild() });

const fmt = (ms) =>
  ms === undefined ? '—' : ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${ms.toFixed(0)} ms`;
const fmtRatio = (x) => (x === undefined ? '—' : `${x.toFixed(2)}x`);
console.log(`${rounds} round(s)`);
console.log('| work | native | wasm | ratio | ratio of the fastest runs |');
console.log('|---|---|---|---|---|');
for (const [key, label] of CASES) {
  const n = median(results.map((r) => r.native?.[key]?.median));
  const w = median(results.map((r) => r.wasm[key].median));
  const ratio = median(
    results.map((r) => (r.native ? r.wasm[key].median / r.native[key].median : undefined)),
  );
  const fastest = median(
    results.map((r) => (r.native ? r.wasm[key].fastest / r.native[key].fastest : undefined)),
  );
  console.log(`| ${label} | ${fmt(n)} | ${fmt(w)} | ${fmtRatio(ratio)} | ${fmtRatio(fastest)} |`);
}
