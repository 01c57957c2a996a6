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
//   firstDrawAt   performance.now() of the first draw that drew something
//   openUrl       a document file fetched and opened as soon as the engine exists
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
  ...probe,
});

const DEVICE_LOST = 'GPU device lost or out of memory';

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
      const result = real.apply(engine, args);
      if (name === 'render_if_needed' && result === true && probe.firstDrawAt === null)
        probe.firstDrawAt = performance.now();
      return result;
    };
  }
}

export async function loadTavroEngine(options) {
  const module = await loadReal(options);
  if (typeof window === 'undefined') return module;
  const opening = probe.openUrl
    ? fetch(probe.openUrl).then(async (r) => new Uint8Array(await r.arrayBuffer()))
    : null;
  const create = module.TavroEngine.create.bind(module.TavroEngine);
  module.TavroEngine.create = async (...args) => {
    probe.creates += 1;
    if (probe.hold) await probe.hold;
    const engine = await create(...args);
    probe.live += 1;
    if (opening) engine.open_tavro(await opening);
    watch(engine);
    return engine;
  };
  return module;
}
