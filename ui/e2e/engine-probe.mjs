// A stand-in for the engine loader (engine/tavro-engine.mjs) in browser tests
// and benchmarks: it loads the real loader, served beside it as
// tavro-engine-real.mjs, and wraps each engine the page creates so that the
// test can see what happens to it. Everything it learns is in
// globalThis.__probe:
//   live          engines created and not yet freed
//   creates       calls of TavroEngine.create
//   calls         engine method calls made by the page
//   hold          a promise set by the test: creation waits for it
//   lostFrames    the next this many draws throw the renderer's device-loss error
//   reinitializes renderer re-creations
//   loadAt, loadedAt, createdAt, firstDrawAt
//                 performance.now() when the page asked for the engine module,
//                 had it, had its first engine, and had its first drawn frame
//   openUrl       a document file fetched and opened as soon as the engine exists
//   spent         with `timing` set, milliseconds spent in each engine method
//   frames        with `timing` set, each frame that drew: milliseconds of
//                 the pointer moves and wheel steps since the last drawn
//                 frame (moves), of the draw (draw), and of the scene
//                 building within it (build: the draw without the graphics
//                 API's calls), and when it was drawn (at)
// The persistence worker imports the same loader; there the probe only passes
// the real module through.
import { loadTavroEngine as loadReal } from './tavro-engine-real.mjs';

const probe = (globalThis.__probe ??= {});
Object.assign(probe, {
  live: 0,
  creates: 0,
  calls: 0,
  lostFrames: 0,
  reinitializes: 0,
  firstDrawAt: null,
  timing: false,
  spent: {},
  frames: [],
  ...probe,
});

const DEVICE_LOST = 'GPU device lost or out of memory';
let pendingMoves = 0;

function watch(engine) {
  const proto = Object.getPrototypeOf(engine);
  for (const name of Object.getOwnPropertyNames(proto)) {
    const real = proto[name];
    if (name === 'constructor' || typeof real !== 'function') continue;
    engine[name] = (...args) => {
      probe.calls += 1;
      if (name === 'free') probe.live -= 1;
      if (name === 'reinitialize_renderer') probe.reinitializes += 1;
      if ((name === 'render_if_needed' || name === 'force_render') && probe.lostFrames > 0) {
        probe.lostFrames -= 1;
        throw new Error(DEVICE_LOST);
      }
      const started = probe.timing ? performance.now() : 0;
      const result = real.apply(engine, args);
      if (probe.timing) {
        const took = performance.now() - started;
        probe.spent[name] = (probe.spent[name] ?? 0) + took;
        if (name === 'on_pointer_move' || name === 'on_wheel') pendingMoves += took;
        if (name === 'render_if_needed' && result === true) {
          const metrics = proto.get_metrics.call(engine);
          probe.frames.push({
            moves: pendingMoves,
            draw: took,
            build: metrics.cpu_update_ms,
            at: started + took,
          });
          metrics.free();
          pendingMoves = 0;
        }
      }
      if (name === 'render_if_needed' && result === true && probe.firstDrawAt === null)
        probe.firstDrawAt = performance.now();
      return result;
    };
  }
}

export async function loadTavroEngine(options) {
  probe.loadAt ??= performance.now();
  const module = await loadReal(options);
  probe.loadedAt ??= performance.now();
  if (typeof window === 'undefined') return module;
  const opening = probe.openUrl
    ? fetch(probe.openUrl).then(async (r) => new Uint8Array(await r.arrayBuffer()))
    : null;
  const create = module.TavroEngine.create.bind(module.TavroEngine);
  module.TavroEngine.create = async (...args) => {
    probe.creates += 1;
    if (probe.hold) await probe.hold;
    const engine = await create(...args);
    probe.createdAt ??= performance.now();
    probe.live += 1;
    if (opening) engine.open_tavro(await opening);
    watch(engine);
    return engine;
  };
  return module;
}
