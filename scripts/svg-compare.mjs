#!/usr/bin/env node
// Renders SVG files with `tavro convert` and with librsvg's `rsvg-convert` at
// the same pixel size and says how far apart the two images are.
//
//   node scripts/svg-compare.mjs [PATH...] [--first N] [--scale N] [--jobs N] [--worst N]
//                                [--json FILE] [--keep DIR] [--tavro BIN]
//   node scripts/svg-compare.mjs [PATH...] --time [--first N] [--tavro BIN]
//
// PATH is an .svg file or a folder searched for them (default: the Adwaita
// icon theme's scalable icons); --first N keeps the first N by sorted path.
// Tavro draws the drawing's own frame at --scale (default 4, so 16 px icons
// become 64 px and small differences show); rsvg-convert is then asked for
// exactly Tavro's pixel size. Both images are put over white and compared
// channel by channel: a file's figure is the mean absolute difference over
// all pixels and the three colour channels, as a percentage of 255. The
// report gives the count, the share of files within 2 %, a histogram, the
// worst files with the warnings Tavro printed while importing them, and the
// files either tool failed on.
// --json FILE writes every file's figure; --keep DIR keeps both images of
// every file there (see keptName) to look at side by side.
//
// --time instead runs, one after the other, `tavro convert F.svg F.png` and
// `rsvg-convert F.svg -o F.png` for each file and prints the total wall time
// of each tool's processes.
import { spawn, spawnSync } from 'node:child_process';
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';

const here = path.dirname(fileURLToPath(import.meta.url));
export const DEFAULT_TAVRO = path.join(here, '..', 'build', 'native', 'cli', 'tavro');
export const ADWAITA_DIR = '/usr/share/icons/Adwaita/scalable';
export const WITHIN = 2; // percent: the line between "close" and "different"

// ---------------------------------------------------------------------------
// PNG decoding (8-bit, non-interlaced) into RGBA.

const SIGNATURE = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);
// Colour type -> samples per pixel.
const CHANNELS = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes the per-row filters: returns the raw samples,
// `height` rows of `stride` bytes.
function unfilter(data, height, stride, bpp) {
  const out = Buffer.alloc(height * stride);
  if (data.length < height * (stride + 1)) throw new Error('PNG: image data is too short');
  for (let y = 0; y < height; y++) {
    const type = data[y * (stride + 1)];
    const src = y * (stride + 1) + 1;
    const row = y * stride;
    const prev = row - stride;
    for (let x = 0; x < stride; x++) {
      const raw = data[src + x];
      const left = x >= bpp ? out[row + x - bpp] : 0;
      const up = y > 0 ? out[prev + x] : 0;
      const upLeft = y > 0 && x >= bpp ? out[prev + x - bpp] : 0;
      let value;
      switch (type) {
        case 0:
          value = raw;
          break;
        case 1:
          value = raw + left;
          break;
        case 2:
          value = raw + up;
          break;
        case 3:
          value = raw + ((left + up) >> 1);
          break;
        case 4:
          value = raw + paeth(left, up, upLeft);
          break;
        default:
          throw new Error(`PNG: unknown filter type ${type} on row ${y}`);
      }
      out[row + x] = value & 0xff;
    }
  }
  return out;
}

// Returns { width, height, rgba } with rgba a Uint8Array of width*height*4.
export function decodePng(buf) {
  if (buf.length < 8 || !buf.subarray(0, 8).equals(SIGNATURE)) throw new Error('not a PNG file');
  let header = null;
  let palette = null;
  let paletteAlpha = null;
  const idat = [];
  for (let at = 8; at + 8 <= buf.length;) {
    const length = buf.readUInt32BE(at);
    const type = buf.toString('latin1', at + 4, at + 8);
    const body = buf.subarray(at + 8, at + 8 + length);
    if (body.length < length) throw new Error(`PNG: ${type} chunk is cut short`);
    at += 12 + length;
    if (type === 'IHDR') {
      header = {
        width: body.readUInt32BE(0),
        height: body.readUInt32BE(4),
        depth: body[8],
        colour: body[9],
        interlace: body[12],
      };
    } else if (type === 'PLTE') palette = body;
    else if (type === 'tRNS') paletteAlpha = body;
    else if (type === 'IDAT') idat.push(body);
    else if (type === 'IEND') break;
  }
  if (!header) throw new Error('PNG: no IHDR chunk');
  const { width, height, depth, colour, interlace } = header;
  const channels = CHANNELS[colour];
  if (channels === undefined) throw new Error(`PNG: unknown colour type ${colour}`);
  if (depth !== 8) throw new Error(`PNG: bit depth ${depth} is not supported (only 8)`);
  if (interlace !== 0) throw new Error('PNG: interlaced images are not supported');
  if (colour === 3 && !palette) throw new Error('PNG: palette image without PLTE');

  const stride = width * channels;
  const samples = unfilter(inflateSync(Buffer.concat(idat)), height, stride, channels);
  const rgba = new Uint8Array(width * height * 4);
  for (let i = 0, s = 0; i < width * height; i++, s += channels) {
    const o = i * 4;
    switch (colour) {
      case 0:
        rgba[o] = rgba[o + 1] = rgba[o + 2] = samples[s];
        rgba[o + 3] = 255;
        break;
      case 4:
        rgba[o] = rgba[o + 1] = rgba[o + 2] = samples[s];
        rgba[o + 3] = samples[s + 1];
        break;
      case 2:
        rgba.set(samples.subarray(s, s + 3), o);
        rgba[o + 3] = 255;
        break;
      case 6:
        rgba.set(samples.subarray(s, s + 4), o);
        break;
      case 3: {
        const index = samples[s];
        if (index * 3 + 2 >= palette.length) throw new Error(`PNG: palette index ${index} out of range`);
        rgba.set(palette.subarray(index * 3, index * 3 + 3), o);
        rgba[o + 3] = paletteAlpha && index < paletteAlpha.length ? paletteAlpha[index] : 255;
        break;
      }
    }
  }
  return { width, height, rgba };
}

// ---------------------------------------------------------------------------
// Comparing two images over white.

// Mean absolute difference of two same-sized RGBA images, each put over
// white, over all pixels and the R, G, B channels, as a percentage of 255.
export function meanDifference(a, b) {
  if (a.width !== b.width || a.height !== b.height) {
    throw new Error(`sizes differ: ${a.width}x${a.height} and ${b.width}x${b.height}`);
  }
  let sum = 0;
  for (let o = 0; o < a.rgba.length; o += 4) {
    const alphaA = a.rgba[o + 3] / 255;
    const alphaB = b.rgba[o + 3] / 255;
    for (let c = 0; c < 3; c++) {
      const overA = a.rgba[o + c] * alphaA + 255 * (1 - alphaA);
      const overB = b.rgba[o + c] * alphaB + 255 * (1 - alphaB);
      sum += Math.abs(overA - overB);
    }
  }
  const count = a.width * a.height * 3;
  return count === 0 ? 0 : (100 * sum) / (count * 255);
}

// ---------------------------------------------------------------------------
// Running the two tools.

// Every .svg below the given files and folders, sorted by path.
export function listSvgs(paths) {
  const found = [];
  const walk = (p) => {
    if (statSync(p).isDirectory()) {
      for (const name of readdirSync(p)) walk(path.join(p, name));
    } else if (p.endsWith('.svg')) found.push(p);
  };
  for (const p of paths) walk(p);
  return found.sort();
}

function run(command, args) {
  return new Promise((resolve) => {
    const child = spawn(command, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.on('error', (error) => resolve({ code: -1, stderr: error.message }));
    child.on('close', (code, signal) => resolve({ code: signal ? `signal ${signal}` : code, stderr }));
  });
}

// The import's own notes, e.g. "skipped <mask>", from Tavro's warnings.
function importWarnings(stderr, file) {
  const prefix = `tavro: warning: ${file}: `;
  return stderr
    .split('\n')
    .filter((line) => line.startsWith('tavro: warning: '))
    .map((line) => (line.startsWith(prefix) ? line.slice(prefix.length) : line.slice(16)));
}

// The last lines a failed run printed, or its exit status.
function complaint(result) {
  return result.stderr.trim().split('\n').slice(-3).join(' | ') || `exit ${result.code}`;
}

function readPng(file) {
  try {
    return { image: decodePng(readFileSync(file)) };
  } catch (error) {
    return { error: `unreadable PNG: ${error.message}` };
  }
}

// Compares one file; `work` is a scratch folder of this file's own.
// Returns { file, difference, width, height, warnings } or
// { file, failed: { tool, message }, warnings }.
async function compareOne(file, work, { tavro, scale }) {
  const tavroPng = path.join(work, 'tavro.png');
  const rsvgPng = path.join(work, 'rsvg.png');
  const byTavro = await run(tavro, ['convert', file, tavroPng, '--scale', String(scale)]);
  const warnings = importWarnings(byTavro.stderr, file);
  const fail = (tool, message) => ({ file, failed: { tool, message }, warnings });

  if (byTavro.code !== 0 || !existsSync(tavroPng)) return fail('tavro', complaint(byTavro));
  const ours = readPng(tavroPng);
  if (ours.error) return fail('tavro', ours.error);
  const { width, height } = ours.image;
  const byRsvg = await run('rsvg-convert', ['-w', String(width), '-h', String(height), file, '-o', rsvgPng]);
  if (byRsvg.code !== 0 || !existsSync(rsvgPng)) return fail('rsvg', complaint(byRsvg));
  const theirs = readPng(rsvgPng);
  if (theirs.error) return fail('rsvg', theirs.error);
  if (theirs.image.width !== width || theirs.image.height !== height) {
    return fail('rsvg', `drew ${theirs.image.width}x${theirs.image.height}, not ${width}x${height}`);
  }
  return { file, difference: meanDifference(ours.image, theirs.image), width, height, warnings };
}

// Compares the files, `jobs` at a time; results come back in the files' order.
// With `keep` (a folder), each file's two images stay there as
// <category>-<name>-tavro.png and ...-rsvg.png.
export async function compareFiles(
  files,
  { tavro = DEFAULT_TAVRO, scale = 4, jobs = 2, keep = null, onResult } = {},
) {
  const scratch = mkdtempSync(path.join(tmpdir(), 'tavro-svg-compare-'));
  if (keep) mkdirSync(keep, { recursive: true });
  const results = new Array(files.length);
  let next = 0;
  const worker = async () => {
    while (next < files.length) {
      const index = next++;
      const work = mkdtempSync(path.join(scratch, `${index}-`));
      const result = await compareOne(files[index], work, { tavro, scale });
      if (keep) {
        const stem = path.join(keep, keptName(files[index]));
        for (const tool of ['tavro', 'rsvg']) {
          const png = path.join(work, `${tool}.png`);
          if (existsSync(png)) copyFileSync(png, `${stem}-${tool}.png`);
        }
      }
      results[index] = result;
      onResult?.(result);
      rmSync(work, { recursive: true, force: true });
    }
  };
  try {
    await Promise.all(Array.from({ length: Math.max(1, jobs) }, worker));
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
  return results;
}

// "…/scalable/places/folder-symbolic.svg" -> "places-folder-symbolic".
export function keptName(file) {
  return `${path.basename(path.dirname(file))}-${path.basename(file, '.svg')}`;
}

// Whether both tools and, by default, the icon theme are there; a reason if not.
export function missingTools(tavro = DEFAULT_TAVRO, { icons = true } = {}) {
  if (!existsSync(tavro)) return `no tavro binary at ${tavro} (build the native tree first)`;
  if (spawnSync('rsvg-convert', ['--version']).error) return 'rsvg-convert is not installed (librsvg2-bin)';
  if (icons && !existsSync(ADWAITA_DIR)) return `no icon theme at ${ADWAITA_DIR} (adwaita-icon-theme)`;
  return null;
}

// ---------------------------------------------------------------------------
// Reports.

const BINS = [0.5, 1, 2, 5, 10, 20, Infinity];

export function summarize(results) {
  const compared = results.filter((r) => !r.failed);
  const within = compared.filter((r) => r.difference <= WITHIN).length;
  const histogram = BINS.map((upper, i) => ({
    lower: i === 0 ? 0 : BINS[i - 1],
    upper,
    count: compared.filter((r) => r.difference > (i === 0 ? -1 : BINS[i - 1]) && r.difference <= upper)
      .length,
  }));
  return {
    count: results.length,
    compared: compared.length,
    within,
    share: compared.length ? within / compared.length : 0,
    histogram,
    failed: results.filter((r) => r.failed),
  };
}

function printReport(results, worst, scale) {
  const s = summarize(results);
  const pct = (x) => `${x.toFixed(2)} %`;
  console.log(`${s.count} files at scale ${scale}; ${s.compared} compared, ${s.failed.length} failed`);
  console.log(`within ${WITHIN} %: ${s.within} of ${s.compared} (${(100 * s.share).toFixed(1)} %)`);
  console.log('\nmean difference   files');
  const widest = Math.max(1, ...s.histogram.map((b) => b.count));
  for (const b of s.histogram) {
    const label = b.upper === Infinity ? `> ${b.lower} %` : `${b.lower}-${b.upper} %`;
    const bar = '#'.repeat(Math.ceil((40 * b.count) / widest));
    console.log(`  ${label.padEnd(14)} ${String(b.count).padStart(5)}  ${bar}`);
  }
  const ranked = results.filter((r) => !r.failed).sort((a, b) => b.difference - a.difference);
  console.log(`\nworst ${Math.min(worst, ranked.length)}:`);
  for (const r of ranked.slice(0, worst)) {
    const notes = r.warnings.length ? `  [${[...new Set(r.warnings)].join('; ')}]` : '';
    console.log(`  ${pct(r.difference).padStart(8)}  ${r.width}x${r.height}  ${r.file}${notes}`);
  }
  if (s.failed.length) {
    console.log('\nfailed:');
    for (const r of s.failed) console.log(`  ${r.file}: ${r.failed.tool}: ${r.failed.message}`);
  }
  const warned = results.filter((r) => r.warnings.length);
  if (warned.length) {
    const counts = new Map();
    for (const r of warned) for (const w of new Set(r.warnings)) counts.set(w, (counts.get(w) ?? 0) + 1);
    console.log(`\nimport warnings (${warned.length} files):`);
    for (const [w, n] of [...counts].sort((a, b) => b[1] - a[1]))
      console.log(`  ${String(n).padStart(5)}  ${w}`);
  }
}

// ---------------------------------------------------------------------------
// Timing.

function timeRuns(label, files, commandFor) {
  let total = 0;
  let failed = 0;
  for (const file of files) {
    const [command, args] = commandFor(file);
    const start = process.hrtime.bigint();
    const result = spawnSync(command, args, { stdio: 'ignore' });
    total += Number(process.hrtime.bigint() - start) / 1e9;
    if (result.error || result.status !== 0) failed++;
  }
  const each = files.length ? (1000 * total) / files.length : 0;
  const notes = failed ? `, ${failed} failed` : '';
  console.log(
    `  ${label.padEnd(14)} ${total.toFixed(2).padStart(8)} s total  ${each.toFixed(1)} ms per file${notes}`,
  );
}

function printTimes(files, tavro) {
  const scratch = mkdtempSync(path.join(tmpdir(), 'tavro-svg-time-'));
  const out = (file) => path.join(scratch, path.basename(file, '.svg') + '.png');
  console.log(`${files.length} files, one process per file, one after the other:`);
  try {
    timeRuns('tavro convert', files, (f) => [tavro, ['convert', f, out(f)]]);
    timeRuns('rsvg-convert', files, (f) => ['rsvg-convert', [f, '-o', out(f)]]);
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

// ---------------------------------------------------------------------------

function parseArgs(argv) {
  const options = {
    paths: [],
    scale: 4,
    jobs: 2,
    worst: 20,
    json: null,
    keep: null,
    time: false,
    tavro: DEFAULT_TAVRO,
  };
  const numeric = { '--scale': 'scale', '--jobs': 'jobs', '--worst': 'worst', '--first': 'first' };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg in numeric) {
      const n = Number(value());
      if (!(n > 0)) throw new Error(`${arg} takes a positive number`);
      options[numeric[arg]] = n;
    } else if (arg === '--json') options.json = value();
    else if (arg === '--keep') options.keep = value();
    else if (arg === '--tavro') options.tavro = value();
    else if (arg === '--time') options.time = true;
    else if (arg === '-h' || arg === '--help') options.help = true;
    else if (arg.startsWith('-')) throw new Error(`unknown option ${arg}`);
    else options.paths.push(arg);
  }
  if (options.paths.length === 0) options.paths.push(ADWAITA_DIR);
  return options;
}

async function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    console.error(`svg-compare: ${error.message}`);
    return 2;
  }
  if (options.help) {
    const text = readFileSync(fileURLToPath(import.meta.url), 'utf8');
    console.log(
      text
        .split('\nimport ')[0]
        .replace(/^#!.*\n/, '')
        .replace(/^\/\/ ?/gm, ''),
    );
    return 0;
  }
  const missing = missingTools(options.tavro, { icons: false });
  if (missing) {
    console.error(`svg-compare: ${missing}`);
    return 2;
  }
  let files;
  try {
    files = listSvgs(options.paths).slice(0, options.first);
  } catch (error) {
    console.error(`svg-compare: ${error.message}`);
    return 2;
  }
  if (files.length === 0) {
    console.error('svg-compare: no .svg files found');
    return 2;
  }
  if (options.time) {
    printTimes(files, options.tavro);
    return 0;
  }
  let done = 0;
  const progress = process.stderr.isTTY
    ? () => process.stderr.write(`\r${++done}/${files.length}`)
    : () => {};
  const results = await compareFiles(files, { ...options, onResult: progress });
  if (process.stderr.isTTY) process.stderr.write('\n');
  printReport(results, options.worst, options.scale);
  if (options.json) {
    const rows = results.map(({ file, difference, width, height, warnings, failed }) =>
      failed ? { file, failed, warnings } : { file, difference, width, height, warnings },
    );
    writeFileSync(options.json, JSON.stringify(rows, null, 2) + '\n');
  }
  return 0;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = await main();
}
