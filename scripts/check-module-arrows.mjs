#!/usr/bin/env node
// Checks that the engine's modules depend on each other only along the
// allowed arrows, and that the desktop host uses no engine header.
//
//   node scripts/check-module-arrows.mjs [ROOT]     (ROOT: the checkout)
//
// Looked at, in every folder engine/<module>/ (all files below it, so src/,
// include/, tests/, fuzz/ and loose files such as the benchmarks'):
//  - each `#include "tavro/<other>/..."` (or <...>) must name the module
//    itself or one of its allowed modules; a relative include that climbs
//    into another module's folder counts as an include of that module;
//  - each `tavro_module(NAME DEPS ...)` must be named after its folder and
//    list only allowed modules, and `target_link_libraries` may link only
//    allowed modules' libraries (tavro_<module>).
// Files under cli/ (the command-line tool) may include only the engine's API
// headers (tavro/api/) and link only its library, as any program built on the
// engine; files under host/ may include only tavro/host/ headers and link no
// engine library. A folder under engine/ that the table does not name is an error
// until it is added to the table. Modules of the table whose folder does not
// exist yet are simply not checked.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// Module -> the modules it may use. Arrows point one way only: a module
// never appears in the list of a module it lists.
export const ALLOWED = {
  core: [],
  geometry: ['core'],
  history: ['core'],
  serialization: ['history', 'core'],
  vector: ['geometry', 'core'],
  text: ['core'],
  // Images: decoding and limits.
  media: ['vector', 'geometry', 'core'],
  // SVG: reading into shapes, writing shapes out.
  svg: ['vector', 'geometry', 'core'],
  renderer: ['media', 'vector', 'text', 'geometry', 'core'],
  app: ['renderer', 'media', 'svg', 'vector', 'text', 'serialization', 'history', 'geometry', 'core'],
  api: ['app', 'renderer', 'media', 'svg', 'vector', 'text', 'serialization', 'history', 'geometry', 'core'],
  // The embind layer: the engine's API, and core for the id types.
  wasm: ['api', 'core'],
  // Benchmarks drive the engine through its API and, like the api tests, set
  // up and read the editor behind it; no product code outside api uses app.
  bench: ['api', 'app', 'renderer', 'media', 'svg', 'vector', 'text', 'serialization', 'history', 'geometry', 'core'],
};

const SOURCE = /\.(h|hh|hpp|hxx|inl|ipp|c|cc|cpp|cxx)$/;
const INCLUDE = /^\s*#\s*include\s*([<"])([^>"]+)[>"]/;
const TAVRO_HEADER = /^tavro\/([^/]+)\//;

function* walk(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) yield* walk(full);
    else if (entry.isFile()) yield full;
  }
}

function lineOf(text, index) {
  let line = 1;
  for (let i = text.indexOf('\n'); i !== -1 && i < index; i = text.indexOf('\n', i + 1)) line += 1;
  return line;
}

// CMake text with its comments blanked out (offsets kept, for line numbers).
function withoutCMakeComments(text) {
  return text.replace(/#[^\n]*/g, (comment) => ' '.repeat(comment.length));
}

// The calls `name(...)` of a CMake file: their arguments, each with its line.
function cmakeCalls(text, name) {
  const calls = [];
  const clean = withoutCMakeComments(text);
  const call = new RegExp(`\\b${name}\\s*\\(([^)]*)\\)`, 'g');
  for (let m; (m = call.exec(clean)); ) {
    const start = m.index + m[0].indexOf('(') + 1;
    const args = [];
    for (const arg of m[1].matchAll(/[^\s]+/g)) args.push({ text: arg[0], line: lineOf(clean, start + arg.index) });
    calls.push({ line: lineOf(clean, m.index), args });
  }
  return calls;
}

/**
 * Checks the tree at `root`; answers the errors (each one line naming the
 * file, the line and the arrow) and what was looked at.
 */
export function checkTree(root) {
  const errors = [];
  const stats = { modules: 0, files: 0, includes: 0 };
  const rel = (file) => path.relative(root, file).split(path.sep).join('/');
  const engineDir = path.join(root, 'engine');
  const known = new Set(Object.keys(ALLOWED));

  // An include of `target` from `module` (null for the host, 'cli' for the
  // command-line tool): the error
  // text, or null when the arrow is allowed.
  const arrowError = (module, target) => {
    if (module === null) return target === 'host' ? null : `host -> ${target}: the host uses no engine header`;
    if (module === 'cli')
      return target === 'api' ? null : `cli -> ${target}: the command-line tool uses only the engine's API (tavro/api)`;
    if (target === module) return null;
    if (!known.has(target)) return `${module} -> ${target}: "${target}" is not an engine module of the table`;
    if (!ALLOWED[module].includes(target)) return `${module} -> ${target}: not an allowed arrow`;
    return null;
  };

  const checkSources = (dir, module) => {
    for (const file of walk(dir)) {
      if (!SOURCE.test(file)) continue;
      stats.files += 1;
      const lines = readFileSync(file, 'utf8').split('\n');
      lines.forEach((text, i) => {
        const m = INCLUDE.exec(text);
        if (!m) return;
        let target;
        const header = TAVRO_HEADER.exec(m[2]);
        if (header) {
          target = header[1];
        } else if (m[1] === '"' && m[2].startsWith('..')) {
          // A relative include that leaves the file's own module.
          const resolved = path.resolve(path.dirname(file), m[2]);
          const inEngine = path.relative(engineDir, resolved).split(path.sep);
          if (inEngine[0] !== '..' && inEngine.length > 1) target = inEngine[0];
        }
        if (target === undefined) return;
        stats.includes += 1;
        const error = arrowError(module, target);
        if (error) errors.push(`${rel(file)}:${i + 1}: ${error} (#include ${m[1]}${m[2]}${m[1] === '<' ? '>' : '"'})`);
      });
    }
  };

  // Libraries named in the CMake files below `dir`, for `module` (null: host).
  const checkCMake = (dir, module) => {
    for (const file of walk(dir)) {
      if (path.basename(file) !== 'CMakeLists.txt' && !file.endsWith('.cmake')) continue;
      const text = readFileSync(file, 'utf8');
      const linked = (arg) => {
        const m = /^tavro_(\w+)$/.exec(arg.text);
        if (!m || !(known.has(m[1]) || m[1] === 'host')) return;
        const error = arrowError(module, m[1]);
        if (error) errors.push(`${rel(file)}:${arg.line}: ${error} (${arg.text})`);
      };
      for (const call of cmakeCalls(text, 'tavro_module')) {
        const [name, ...rest] = call.args;
        if (module !== null && name && name.text !== module)
          errors.push(`${rel(file)}:${call.line}: tavro_module(${name.text}) in the folder of module "${module}"`);
        rest.filter((a) => a.text !== 'DEPS').forEach(linked);
      }
      // The first argument is the target that links, not a dependency.
      for (const call of cmakeCalls(text, 'target_link_libraries')) call.args.slice(1).forEach(linked);
    }
  };

  if (existsSync(engineDir)) {
    for (const entry of readdirSync(engineDir).sort()) {
      const dir = path.join(engineDir, entry);
      if (!statSync(dir).isDirectory()) continue;
      if (!known.has(entry)) {
        errors.push(
          `engine/${entry}: a module folder that the table does not know; add it to ALLOWED in ` +
            `scripts/check-module-arrows.mjs with the modules it may use`,
        );
        continue;
      }
      stats.modules += 1;
      checkSources(dir, entry);
      checkCMake(dir, entry);
    }
  }
  const cliDir = path.join(root, 'cli');
  if (existsSync(cliDir)) {
    checkSources(cliDir, 'cli');
    checkCMake(cliDir, 'cli');
  }
  const hostDir = path.join(root, 'host');
  if (existsSync(hostDir)) {
    checkSources(hostDir, null);
    checkCMake(hostDir, null);
  }
  return { errors, stats };
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  const root = path.resolve(process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '..'));
  const { errors, stats } = checkTree(root);
  for (const error of errors) console.error(error);
  const looked = `${stats.modules} modules, ${stats.files} files, ${stats.includes} includes`;
  if (errors.length) {
    console.error(`module arrows: ${errors.length} forbidden (${looked})`);
    process.exit(1);
  }
  console.log(`module arrows: all allowed (${looked})`);
}
