// Loads the engine the way the editor does (module script, .wasm fetched next
// to the loader) and publishes what it saw as window.tavroLoadResult.
import { loadTavroEngine } from './tavro-engine.mjs';

const violations = [];
document.addEventListener('securitypolicyviolation', (event) => {
  violations.push(`${event.violatedDirective}: ${event.blockedURI}`);
});

async function check() {
  const { TavroEngine } = await loadTavroEngine();
  const engine = await TavroEngine.create(null, 800, 600, window.devicePixelRatio);
  try {
    const node = engine.create_rectangle(10, 20, 100, 50, 1, 0, 0, 1);
    return {
      backend: engine.backend_name(),
      nodeType: typeof node,
      pages: JSON.parse(engine.get_pages_json()),
      layers: JSON.parse(engine.get_layer_range_json(0, 50)),
    };
  } finally {
    engine.free();
  }
}

window.tavroLoadResult = check().then(
  (result) => ({ ...result, violations }),
  (error) => ({ error: String(error?.stack ?? error), violations }),
);
