// Pointer gestures through the JavaScript surface: the calls the canvas
// makes, with numbers, booleans and JSON as the editor passes them.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';

const loaderUrl = new URL('../../../build/wasm/tavro-engine.mjs', import.meta.url);
const { loadTavroEngine } = await import(loaderUrl);

let api;
before(async () => {
  api = await loadTavroEngine();
});

const layers = (engine) => JSON.parse(engine.get_layer_range_json(0, 100));

test('a drawn rectangle is one undo step, and dragging it another', async () => {
  const engine = await api.TavroEngine.create(null, 800, 600, 1);
  engine.set_tool(3);
  assert.equal(engine.get_tool(), 3);
  engine.on_pointer_down(400, 300, 0, false, false, false);
  assert.equal(engine.is_dragging(), true);
  engine.on_pointer_move(450, 340, false, false);
  engine.on_pointer_up();
  assert.equal(engine.is_dragging(), false);
  const [rect] = layers(engine);
  assert.equal(rect.name, 'Rectangle 1');
  const props = JSON.parse(engine.get_selected_node_props_json());
  assert.equal(props.width, 50);
  assert.equal(props.height, 40);

  engine.set_tool(0);
  engine.on_pointer_down(420, 320, 0, false, false, false);
  engine.on_pointer_move(440, 320, false, false);
  assert.equal(engine.cancel_interaction(), true);
  assert.equal(engine.cancel_interaction(), false);
  engine.on_pointer_down(420, 320, 0, false, false, false);
  engine.on_pointer_move(440, 320, false, false);
  engine.on_pointer_up();
  assert.equal(JSON.parse(engine.get_selected_node_props_json()).x, 20);
  assert.equal(engine.undo(), true);
  assert.equal(JSON.parse(engine.get_selected_node_props_json()).x, 0);
  assert.equal(engine.undo(), true);
  assert.deepEqual(layers(engine), []);
  engine.free();
});

test('tools, edge pan and read-outs', async () => {
  const engine = await api.TavroEngine.create(null, 800, 600, 1);
  engine.set_tool(99);
  assert.equal(engine.get_tool(), 0);
  assert.equal(engine.tick_edge_pan(0, 300, 0.016, false, false), false);
  engine.on_pointer_down(500, 500, 0, false, false, false);  // a marquee
  assert.equal(engine.tick_edge_pan(0, 300, 0.016, false, false), true);
  engine.on_pointer_up();
  assert.equal(engine.get_selection_measurements_json(10, 10), 'null');
  assert.equal(engine.hit_test_instance_layer_name(10, 10), '');
  engine.on_double_click(10, 10);
  engine.free();
});
