// Loads the Tavro engine's WebAssembly module in a browser, a web worker or
// Node.js, and resolves to its JavaScript surface:
//   { TavroEngine, FrameMetrics, worker_package_tavro }
//
// options.wasmBinary  the module's bytes (ArrayBuffer or typed array);
// options.wasmUrl     where to fetch them, relative to this file (default:
//                     tavro-engine-module.wasm next to it).
// In Node.js the bytes are read from disk when the URL is a file URL.
import createTavroModule from './tavro-engine-module.mjs';

const WASM_FILE = 'tavro-engine-module.wasm';

function isNode() {
  return typeof process === 'object' && typeof process.versions?.node === 'string';
}

async function readFileUrl(url) {
  // A computed specifier keeps bundlers from pulling Node's fs into browser code.
  const fsModule = 'node:fs/promises';
  const { readFile } = await import(/* @vite-ignore */ fsModule);
  return readFile(url);
}

export async function loadTavroEngine(options = {}) {
  const moduleOptions = {};
  if (options.wasmBinary) {
    moduleOptions.wasmBinary = options.wasmBinary;
  } else {
    const url = new URL(options.wasmUrl ?? WASM_FILE, import.meta.url);
    if (isNode() && url.protocol === 'file:') {
      moduleOptions.wasmBinary = await readFileUrl(url);
    } else {
      moduleOptions.locateFile = () => url.href;
    }
  }
  const module = await createTavroModule(moduleOptions);
  const { TavroEngine, FrameMetrics, worker_package_tavro } = module;

  // free() is the documented release of both classes. On an engine,
  // embind's delete() becomes free() too: the engine is released behind the
  // busy guard and its small handle stays, so that later calls are refused
  // with a clear message.
  TavroEngine.prototype.delete = TavroEngine.prototype.free;
  FrameMetrics.prototype.free = FrameMetrics.prototype.delete;

  return { TavroEngine, FrameMetrics, worker_package_tavro };
}
