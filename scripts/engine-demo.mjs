// A short demonstration that the WebAssembly engine works: load it in
// Node.js, draw a few rectangles in a headless engine and print the pages and
// layers read-outs.
import { loadTavroEngine } from '../build/wasm/tavro-engine.mjs';

const { TavroEngine } = await loadTavroEngine();
const engine = await TavroEngine.create(null, 1280, 800, 1);
try {
  console.log(`Tavro engine loaded (renderer: ${engine.backend_name()})`);
  const swatches = [
    [0, 0, 160, 90, 0.95, 0.33, 0.25, 1],
    [200, 40, 120, 120, 0.2, 0.55, 0.95, 1],
    [360, 10, 240, 60, 0.3, 0.8, 0.45, 0.8],
  ];
  for (const [x, y, w, h, r, g, b, a] of swatches) {
    const node = engine.create_rectangle(x, y, w, h, r, g, b, a);
    console.log(`created rectangle ${w}x${h} at (${x}, ${y}): node handle ${node}`);
  }
  const flags = engine.drain_events();
  const changed = ['document', 'pages', 'layers', 'selection', 'history'].filter((_, bit) => flags & (1 << bit));
  console.log(`changed: ${changed.join(', ')}`);
  console.log('\npages:');
  console.log(JSON.stringify(JSON.parse(engine.get_pages_json()), null, 2));
  console.log('\nlayers:');
  for (const row of JSON.parse(engine.get_layer_range_json(0, 100))) {
    console.log(`  ${'  '.repeat(row.depth)}${row.name} (kind ${row.kind}, id ${row.id})`);
  }
} finally {
  engine.free();
}
