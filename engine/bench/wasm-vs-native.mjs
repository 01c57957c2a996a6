#!/usr/bin/env node
// Runs the engine cases of engine_cases.cpp through the WebAssembly module
// in Node.js, runs the native build of the same cases, and prints both
// columns with their ratio, for the median and the fastest of the runs (a
// markdown table, as kept in BENCHMARKS.md).
//   node engine/bench/wasm-vs-native.mjs [--quick]
//   node engine/bench/wasm-vs-native.mjs --create N   (only creates N
//     rectangles in wasm, to time the whole process against
//     `tavro_engine_cases --create N`)
// Needs build/wasm (make wasm) and build/native's tavro_engine_cases
// (make native); without the native program only the wasm column is shown.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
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
];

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
  return out;
}

function nativeColumn() {
  const program = `${root}build/native/engine/bench/tavro_engine_cases`;
  if (!existsSync(program)) return null;
  return JSON.parse(execFileSync(program, quick ? ['--quick'] : [], { encoding: 'utf8' }));
}

const createOnly = process.argv.indexOf('--create');
if (createOnly > 0) {
  const { loadTavroEngine } = await import(new URL('../../build/wasm/tavro-engine.mjs', import.meta.url));
  const api = await loadTavroEngine();
  fillRectangles(await api.TavroEngine.create(null, 1440, 900, 1), Number(process.argv[createOnly + 1]));
  process.exit(0);
}

const native = nativeColumn();
const wasm = await wasmColumn();
const fmt = (ms) =>
  ms === undefined ? '—' : ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${ms.toFixed(0)} ms`;
const ratio = (w, n) => (n ? `${(w / n).toFixed(2)}x` : '—');
console.log('| work | native | wasm | ratio | native fastest | wasm fastest | ratio |');
console.log('|---|---|---|---|---|---|---|');
for (const [key, label] of CASES) {
  const n = native?.[key];
  const w = wasm[key];
  console.log(
    `| ${label} | ${fmt(n?.median)} | ${fmt(w.median)} | ${ratio(w.median, n?.median)} ` +
      `| ${fmt(n?.fastest)} | ${fmt(w.fastest)} | ${ratio(w.fastest, n?.fastest)} |`,
  );
}
